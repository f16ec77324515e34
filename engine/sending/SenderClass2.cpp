// The sender's Class 2 and Class 2.0 road: the class and the session parameters, the dial, the
// modem's negotiation reports, the page CONNECT (and Class 2's XON), the end of each page and
// its status, retries, the next page.
#include <string>

#include "engine/modem/ModemCommands.h"
#include "engine/modem/ModemReplies.h"
#include "engine/sending/SenderStates.h"
#include "engine/session/FaxSession.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

constexpr int32_t kPageConnectTicks = 546; // "AT+FDT" to its CONNECT, about 30 s
constexpr int32_t kXonTicks = 18;

std::string Prefixless(TFaxSenderRec& r) {
  std::string text(M(r).Reply.view());
  StripReplyPrefix(text);
  return text;
}

bool RemoteCannotTakePage(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  return (PageIsWide(m) && !m.RemoteWide) || (PageIsFine(m) && !m.RemoteFine);
}

// The page status digit of a +FPTS / +FPS report; the same rules in Class 2 and 2.0.
void TakePageStatus(TFaxSenderRec& r, TSendFaxState onBadPage) {
  TFaxSessionRec& s = S(r);
  const std::string status = Prefixless(r);
  const char digit = status.empty() ? ' ' : status[0];
  if (digit == '1' || digit == '3') {
    s.Progress = prgPageAccepted;
    StatusNow(r);
    ResetReply(r);
  } else if (digit == '2') {
    s.Progress = prgPageFailed;
    StatusNow(r);
    ResetReply(r);
    SetState(r, onBadPage);
  } else if (digit == '4' || digit == '5') {
    StatusNow(r);
    Fail(r, errCancelled);
  } else {
    StatusNow(r);
    Fail(r, errPageEnd);
  }
}

// A hang-up number other than 0 before the page end's "OK" means the call broke off (the far
// end never confirmed the page or the end of the call): the fax failed, whatever came before.
bool HungUpBadly(TFaxSenderRec& r) {
  if (M(r).HangupCode == 0)
    return false;
  StatusNow(r);
  Fail(r, errMidSession);
  return true;
}

// A line before the page end's OK, the same in Class 2 and 2.0: a hang-up report is kept for
// the OK to judge, the page status is taken (in Class 2.0 with the page reports "AT+FNR" turned
// on), anything else is a page end the modem did not report.
void TakePageEndReport(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  if (ReplyHasHangup(r)) {
    m.HangupCode = static_cast<int16_t>(ParseHangupCode(r));
    ResetReply(r);
  } else if (GotWord(r, m.Class2Commands.PageStatusReply.view())) {
    TakePageStatus(r, sndClass2Retry);
  } else {
    StatusNow(r);
    Fail(r, errPageEnd);
  }
}

// States 4 to 8: a complete line that is not "OK" means the modem refused its set-up.
bool SetupAnswered(TFaxSenderRec& r, bool line) {
  if (!line)
    return false;
  if (Got(r, "OK"))
    return true;
  Fail(r, errModemInitFailed);
  return false;
}

} // namespace

void StateClass2Set(TFaxSenderRec& r, bool line) {
  TFaxModemRec& m = M(r);
  if (!SetupAnswered(r, line))
    return;
  SendCommand(r, std::string(m.Class2Commands.LocalIdCmd.view()) + "=\"" +
                     StationIdForModem(S(r).StationID.view()) + "\"");
  SetState(r, IsClass20(r) ? sndLocalIdSet : sndSendParams);
}

void StateLocalIdSet(TFaxSenderRec& r, bool line) {
  if (!SetupAnswered(r, line))
    return;
  SendCommand(r, "AT+FLO=2");
  SetState(r, sndFlowSet);
}

void StateFlowSet(TFaxSenderRec& r, bool line) {
  if (!SetupAnswered(r, line))
    return;
  SendCommand(r, "AT+FNR=1,1,1,0");
  SetState(r, sndSendParams);
}

void StateSendParams(TFaxSenderRec& r, bool line) {
  TFaxModemRec& m = M(r);
  if (!SetupAnswered(r, line))
    return;
  std::string cmd(m.Class2Commands.ParamsCmd.view());
  cmd += '=';
  cmd += m.ResolutionChar;
  cmd += ',';
  cmd += BpsDigit(m);
  cmd += PageIsWide(m) ? ",1" : ",0";
  cmd += ",2,0,";
  cmd += m.EcmChar;
  cmd += ",0,0";
  SendCommand(r, cmd);
  SetState(r, sndParamsSet);
}

void StateParamsSet(TFaxSenderRec& r, bool line) {
  if (SetupAnswered(r, line))
    SetState(r, sndDial);
}

void StateClass2Answer(TFaxSenderRec& r, bool line) {
  TFaxModemRec& m = M(r);
  if (!line)
    return;
  if (GotWord(r, m.Class2Commands.ConnectReply.view())) {
    ArmTimeout(r, m.ReplyWait);
    m.Reply.clear();
    SetState(r, sndClass2Params);
  } else if (!HandleDialFailure(r)) {
    ResetReply(r);
  }
}

void StateClass2Params(TFaxSenderRec& r, bool line) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  const TClass2CommandSet& c = m.Class2Commands;
  if (!line)
    return;
  if (GotWord(r, c.RemoteParamsReply.view())) {
    ParseClass2Params(m, Prefixless(r));
    if (RemoteCannotTakePage(r)) {
      Fail(r, errRemoteIncompatible);
      return;
    }
    s.Progress = prgGettingParams;
    StatusNow(r);
    ResetReply(r);
  } else if (GotWord(r, c.CalledIdReply.view())) {
    s.RemoteID = TrimReply(Prefixless(r));
    s.Progress = prgGotStationID;
    StatusNow(r);
    ResetReply(r);
  } else if (GotWord(r, c.SessionParamsReply.view())) {
    ParseClass2Params(m, Prefixless(r));
    s.Progress = prgGettingParams;
    StatusNow(r);
    ResetReply(r);
  } else if (Got(r, "OK")) {
    SendCommand(r, "AT+FDT");
    ArmTimeout(r, kPageConnectTicks);
  } else if (ReplyHasConnect(r)) {
    if (IsClass20(r)) {
      ArmOutFree(r, 4096);
      ArmTimeout(r, m.DataTimeout);
      SetState(r, sndWaitOutRoom);
    } else {
      ArmTimeout(r, kXonTicks);
      SetState(r, sndWaitXon);
    }
  } else {
    ResetReply(r);
  }
}

void StateWaitXon(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  bool go = trigger == s.TimeoutTimer;
  if (trigger == s.DataTrigger) {
    uint8_t ch = 0;
    go = PortReadChar(s.Port, ch) == 0 && ch == kXon;
  }
  if (!go)
    return;
  ArmOutFree(r, 4096);
  ArmTimeout(r, M(r).DataTimeout);
  SetState(r, sndWaitOutRoom);
}

void StateWaitOutRoom(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  if (trigger == s.OutFreeTrigger) {
    s.Progress = prgSendingData;
    if (s.Options & foSoftwareFlow)
      FlowOn(r);
    r.HeaderStage = 0;
    SetState(r, sndSendHeader);
  } else if (trigger == s.TimeoutTimer) {
    Fail(r, errTimedOut);
  } else if (trigger == s.DataTrigger) {
    DrainInput(r);
  }
}

void StateClass2PageEnd(TFaxSenderRec& r) {
  M(r).Reply.clear();
  ArmTimeout(r, M(r).DataTimeout);
  S(r).Progress = prgSendingEOP;
  StatusNow(r);
  SetState(r, IsClass20(r) ? sndClass20PageStatus : sndClass2SendEnd);
}

void StateClass2SendEnd(TFaxSenderRec& r, bool line) {
  if (!line)
    return;
  if (!Got(r, "OK")) {
    Fail(r, errMidSession);
    return;
  }
  SendCommand(r, MorePagesToSend(r) ? "AT+FET=0" : "AT+FET=2");
  ArmTimeout(r, M(r).DataTimeout);
  SetState(r, sndClass2PageStatus);
}

void StateClass2PageStatus(TFaxSenderRec& r, bool line) {
  if (!line)
    return;
  if (!Got(r, "OK"))
    TakePageEndReport(r);
  else if (!HungUpBadly(r))
    SetState(r, sndClass2NextPage);
}

void StateClass2Retry(TFaxSenderRec& r, bool line) {
  TFaxSessionRec& s = S(r);
  if (!line)
    return;
  if (!Got(r, "OK")) {
    StatusNow(r);
    Fail(r, errMidSession);
    return;
  }
  if (++r.PageRetries > r.RetryLimit) {
    PortWriteText(s.Port, "AT+FKS\r");
    StatusNow(r);
    Fail(r, errMidSession);
    return;
  }
  SendCommand(r, "AT+FDT");
  ArmTimeout(r, kPageConnectTicks);
  if (const int rc = RepositionCurrentPage(r)) {
    Fail(r, rc);
    return;
  }
  SetState(r, sndClass2Params);
}

void StateClass2NextPage(TFaxSenderRec& r) {
  if (!MorePagesToSend(r)) {
    SetState(r, sndFaxDone);
    return;
  }
  if (const int rc = AdvancePage(r)) {
    Fail(r, rc);
    return;
  }
  SendCommand(r, "AT+FDT");
  ArmTimeout(r, kPageConnectTicks);
  SetState(r, sndClass2Params);
}

void StateClass20PageStatus(TFaxSenderRec& r, bool line) {
  if (!line)
    return;
  if (!Got(r, "OK")) {
    TakePageEndReport(r);
    return;
  }
  if (HungUpBadly(r))
    return;
  S(r).Progress = prgPageAccepted;
  StatusNow(r);
  SetState(r, sndClass2NextPage);
}

} // namespace qv
