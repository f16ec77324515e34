#include "engine/sending/FaxSender.h"

#include <cctype>
#include <new>

#include "codec/TextInput.h"
#include "engine/modem/ModemCommands.h"
#include "engine/sending/SenderStates.h"
#include "engine/session/FaxSession.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/T30Frames.h"
#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

namespace {

enum class Kind { kAtOnce, kReply, kWaits };

Kind KindOf(TSendFaxState s) {
  switch (s) {
  case sndQueryNextFax:
  case sndStartFax:
  case sndDial:
  case sndSendHeader:
  case sndOpenCover:
  case sndStartPageData:
  case sndPostPageCmd:
  case sndClass2PageEnd:
  case sndClass2NextPage:
  case sndFaxDone:
  case sndNoMoreFaxes:
  case sndAbort:
    return Kind::kAtOnce;
  case sndRedialWait:
  case sndWaitXon:
  case sndWaitOutRoom:
  case sndSendTextCover:
  case sndSendPageData:
  case sndWaitOutEmpty:
  case sndIdle:
  case sndWaitHeaderRoom:
  case sndNone:
  case sndUnused33:
    return Kind::kWaits;
  default:
    return Kind::kReply;
  }
}

bool FrameState(TSendFaxState s) {
  return s == sndClass1Answer || s == sndTrainResult || s == sndPostPageReply;
}

// Puts the frame (its check sequence removed) into Reply as the modem delivered it and lets
// the Class 1 layer interpret it. A frame too long for the buffer is dropped whole: parsing its
// kept tail would find a wrong address byte.
int TakeFrame(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  r.Hdlc.Pending = false;
  const std::string raw = r.Hdlc.Delivered();
  if (raw.empty())
    return 0;
  m.Reply = raw;
  bool retrain = false;
  // Retrain is not used: FTT and RTN differ, and the states branch on LastFcf.
  return HandleFrame(r, retrain, m.FinalFrame);
}

// The reader of the reply states: true when a line completed (or a frame ended the fax).
bool ReadReplies(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  while (ReadReplyLine(r, r.Hdlc)) {
    r.BadFrame = false;
    if (r.Hdlc.Pending) {
      if (ReplyHasOK(r)) {
        const int rc = TakeFrame(r);
        m.Reply = "OK";
        if (rc != 0) {
          Fail(r, rc);
          return true;
        }
        return true;
      }
      // ERROR after a frame: its check sequence was bad; the state decides.
      r.Hdlc.Pending = false;
      r.BadFrame = true;
      return true;
    }
    if (ReplyHasError(r)) {
      if (r.State != sndSendPostPage && r.State != sndPostPageReply) {
        Fail(r, errBadModemReply);
        return true;
      }
    } else if (ReplyHasHangup(r)) {
      if (r.State != sndClass2PageStatus && r.State != sndClass20PageStatus) {
        m.HangupCode = static_cast<int16_t>(ParseHangupCode(r));
        Fail(r, errBadModemReply);
        return true;
      }
    } else if (IsClass1(r) && FrameState(r.State) && ReplyHasConnect(r)) {
      // The frame's bytes follow raw up to DLE ETX: no line rules apply to them.
      r.Hdlc.Start();
    }
    return true;
  }
  return false;
}

void StateQueryNextFax(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  if (!AskNextFax(r)) {
    SetState(r, sndNoMoreFaxes);
    return;
  }
  PostLogCode(r, lcTransmitStarted);
  s.DialAttempt = 0;
  s.SendingCover = false;
  m.CoverIsApf = false;
  s.PageCount = 0;
  s.CoverPages = 0;
  r.PageRetries = 0;
  m.HangupCode = 0;
  s.BytesDone = 0;
  s.Page = 1;
  s.PageLength = 0;
  s.RemoteID.clear();
  r.ResendPage = false;
  if (s.Options & foSoftwareFlow)
    FlowOff(r);
  if (!s.FaxFile.empty()) {
    if (const int rc = OpenApfFile(r, s.FaxFile.view())) {
      Fail(r, rc);
      return;
    }
    s.PageCount = m.ApfHeader.PageCount;
  } else if (s.CoverFile.empty()) {
    Fail(r, errNoFileName);
    return;
  }
  SetState(r, sndStartFax);
}

void TakeResolution(TFaxSenderRec& r) {
  TFaxModemRec& m = M(r);
  m.PrevResolutionChar = m.ResolutionChar;
  m.ResolutionChar = PageIsFine(m) ? '1' : '0';
  if (m.PrevResolutionChar != ' ' && m.PrevResolutionChar != m.ResolutionChar)
    SetSessionError(r, errMixedResolution);
}

void StateStartFax(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  for (std::size_t i = 0; i < s.StationID.size(); ++i)
    s.StationID[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(s.StationID[i])));
  if (!s.CoverFile.empty()) {
    s.CoverPages = 1;
    s.SendingCover = true;
    m.CoverIsApf = CoverIsApfName(r);
  }
  if (!s.FaxFile.empty()) {
    int rc = SeekApfPage(m, s.Page);
    if (rc == 0)
      rc = ReadPageHeader(r);
    if (rc != 0) {
      Fail(r, rc);
      return;
    }
    TakeResolution(r);
  } else {
    m.ResolutionChar = '0';
    if (m.CoverIsApf) {
      if (const int rc = OpenCoverFile(r)) {
        Fail(r, rc);
        return;
      }
      m.ResolutionChar = PageIsFine(m) ? '1' : '0';
      CloseApfFile(r);
    }
  }
  s.Progress = prgInitializing;
  StatusNow(r);
  if (IsClass1(r)) {
    SendCommand(r, "AT+FCLASS=1");
    SetState(r, sndClass1Set);
  } else {
    SendCommand(r, m.Class2Commands.ClassCmd.view());
    SetState(r, sndClass2Set);
  }
}

void StateDial(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  r.Hdlc.InFrame = r.Hdlc.Pending = r.BadFrame = false;
  const std::string number = DialCharacters(std::string(m.DialPrefix.view()) + s.PhoneNumber.str());
  SendCommand(r, std::string(m.ToneDial ? "ATDT" : "ATDP") + number);
  ArmTimeout(r, m.DialWait);
  s.Progress = prgDialing;
  StatusNow(r);
  SetState(r, IsClass1(r) ? sndClass1Answer : sndClass2Answer);
}

void StateRedialWait(TFaxSenderRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  if (trigger == s.TimeoutTimer) {
    SetState(r, sndDial);
    return;
  }
  // Whatever the modem says meanwhile is not a reason to dial early.
  if (trigger == s.DataTrigger)
    DrainInput(r);
}

void StateFaxDone(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  CloseCoverText(r);
  CloseApfFile(r);
  r.PageRetries = 0;
  s.SendingCover = false;
  s.Progress = prgFinished;
  StatusNow(r);
  PostLogCode(r, lcTransmitFinished);
  SetState(r, sndQueryNextFax);
  SwitchInitBaud(r, false);
}

void EndTheSession(TFaxSenderRec& r) {
  PostStatus(r, false, true);
  EndSession(r);
  M(r).InitSent = false;
  SetState(r, sndIdle);
}

void StateAbort(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  CloseApfFile(r);
  CloseCoverText(r);
  if (s.Options & foSoftwareFlow)
    FlowOff(r);
  PostLogCode(r, lcTransmitFailed);
  SenderHangup(r);
  if ((s.Options & (foExitOnError | foAbortNoConnect)) || IsEndingMessage(r.StepMsg)) {
    s.Progress = prgUserAbort;
    EndTheSession(r);
  } else {
    SetState(r, sndQueryNextFax);
  }
  SwitchInitBaud(r, false);
}

// Runs the handler of the current state.
void RunState(TFaxSenderRec& r, uint32_t trigger, bool line) {
  switch (r.State) {
  case sndQueryNextFax:
    return StateQueryNextFax(r);
  case sndStartFax:
    return StateStartFax(r);
  case sndClass1Set:
    return StateClass1Set(r, line);
  case sndClass2Set:
    return StateClass2Set(r, line);
  case sndLocalIdSet:
    return StateLocalIdSet(r, line);
  case sndFlowSet:
    return StateFlowSet(r, line);
  case sndSendParams:
    return StateSendParams(r, line);
  case sndParamsSet:
    return StateParamsSet(r, line);
  case sndDial:
    return StateDial(r);
  case sndRedialWait:
    return StateRedialWait(r, trigger);
  case sndClass1Answer:
    return StateClass1Answer(r, line);
  case sndSendTSI:
    return StateSendTSI(r, line);
  case sndSendDCS:
    return StateSendDCS(r, line);
  case sndDCSDone:
    return StateDCSDone(r, line);
  case sndSendTCF:
    return StateSendTCF(r, line);
  case sndTCFDone:
    return StateTCFDone(r, line);
  case sndTrainResult:
    return StateTrainResult(r, line);
  case sndPageConnect:
    return StatePageConnect(r, line);
  case sndClass2Answer:
    return StateClass2Answer(r, line);
  case sndClass2Params:
    return StateClass2Params(r, line);
  case sndWaitXon:
    return StateWaitXon(r, trigger);
  case sndWaitOutRoom:
    return StateWaitOutRoom(r, trigger);
  case sndSendHeader:
    return StateSendHeader(r);
  case sndWaitHeaderRoom:
    return StateWaitHeaderRoom(r, trigger);
  case sndOpenCover:
    return StateOpenCover(r);
  case sndSendTextCover:
    return StateSendTextCover(r, trigger);
  case sndStartPageData:
    return StateStartPageData(r);
  case sndSendPageData:
    return StateSendPageData(r, trigger);
  case sndWaitOutEmpty:
    return StateWaitOutEmpty(r, trigger);
  case sndPageSent:
    return StatePageSent(r, line);
  case sndPostPageCmd:
    return StatePostPageCmd(r);
  case sndSendPostPage:
    return StateSendPostPage(r, line);
  case sndPostPageSent:
    return StatePostPageSent(r, line);
  case sndPostPageReply:
    return StatePostPageReply(r, line);
  case sndSendDCN:
    return StateSendDCN(r, line);
  case sndDCNSent:
    return StateDCNSent(r, line);
  case sndHungUp:
    return StateHungUp(r, line);
  case sndClass2PageEnd:
    return StateClass2PageEnd(r);
  case sndClass2SendEnd:
    return StateClass2SendEnd(r, line);
  case sndClass2PageStatus:
    return StateClass2PageStatus(r, line);
  case sndClass2Retry:
    return StateClass2Retry(r, line);
  case sndClass2NextPage:
    return StateClass2NextPage(r);
  case sndClass20PageStatus:
    return StateClass20PageStatus(r, line);
  case sndFaxDone:
    return StateFaxDone(r);
  case sndNoMoreFaxes:
    return EndTheSession(r);
  case sndAbort:
    return StateAbort(r);
  case sndIdle:
  case sndNone:
  case sndUnused33:
    return;
  }
}

// A reply state's time limit ran out.
void ReplyTimedOut(TFaxSenderRec& r) {
  if (r.State == sndPostPageReply) {
    // A blank ends the modem's frame reception; the post-page message goes out again.
    ModemWriteChar(r, ' ');
    r.Hdlc.InFrame = r.Hdlc.Pending = false;
    SetState(r, sndPostPageCmd);
  } else if (r.State == sndHungUp) {
    SenderHangup(r);
    SetState(r, sndFaxDone);
  } else {
    Fail(r, errTimedOut);
  }
}

} // namespace

const char* SendStateName(TSendFaxState state) {
  static const char* const kNames[] = {
      "sndNone",
      "sndQueryNextFax",
      "sndStartFax",
      "sndClass1Set",
      "sndClass2Set",
      "sndLocalIdSet",
      "sndFlowSet",
      "sndSendParams",
      "sndParamsSet",
      "sndDial",
      "sndRedialWait",
      "sndClass1Answer",
      "sndSendTSI",
      "sndSendDCS",
      "sndDCSDone",
      "sndSendTCF",
      "sndTCFDone",
      "sndTrainResult",
      "sndPageConnect",
      "sndClass2Answer",
      "sndClass2Params",
      "sndWaitXon",
      "sndWaitOutRoom",
      "sndSendHeader",
      "sndOpenCover",
      "sndSendTextCover",
      "sndStartPageData",
      "sndSendPageData",
      "sndWaitOutEmpty",
      "sndPageSent",
      "sndPostPageCmd",
      "sndSendPostPage",
      "sndPostPageSent",
      "sndUnused33",
      "sndPostPageReply",
      "sndSendDCN",
      "sndDCNSent",
      "sndHungUp",
      "sndClass2PageEnd",
      "sndClass2SendEnd",
      "sndClass2PageStatus",
      "sndClass2Retry",
      "sndClass2NextPage",
      "sndClass20PageStatus",
      "sndFaxDone",
      "sndNoMoreFaxes",
      "sndAbort",
      "sndIdle",
      "sndWaitHeaderRoom",
  };
  const auto i = static_cast<std::size_t>(state);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

void SetState(TFaxSenderRec& r, TSendFaxState next) {
  if (r.State == next)
    return;
  if (auto core = FindPort(S(r).Port); core && core->Logging())
    core->LogEvent("state", std::string(SendStateName(r.State)) + " -> " + SendStateName(next));
  r.State = next;
}

bool IsClass1(TFaxSenderRec& r) {
  return S(r).FaxClass == fcClass1;
}
bool IsClass20(TFaxSenderRec& r) {
  return S(r).FaxClass == fcClass2_0;
}

namespace {

// After RTN to the last page a far machine may end the call instead of taking the training
// again: DCN, its carrier gone, silence, and the modem errors that follow on a dropping line
// all say the page was refused, not that the modem failed.
bool RetrainingRefusedLastPage(TFaxSenderRec& r) {
  switch (r.State) {
  case sndSendDCS:
  case sndDCSDone:
  case sndSendTCF:
  case sndTCFDone:
  case sndTrainResult:
    return IsClass1(r) && r.PageRetries > 0 && !MorePagesToSend(r);
  default:
    return false;
  }
}

} // namespace

void Fail(TFaxSenderRec& r, int code) {
  if (RetrainingRefusedLastPage(r))
    code = errMidSession;
  SetSessionError(r, code);
  SetState(r, sndAbort);
}

void StatusNow(TFaxSenderRec& r) {
  M(r).StatusNow = true;
}

void ArmTimeout(TFaxSenderRec& r, int32_t ticks) {
  PortArmTimerTrigger(S(r).Port, static_cast<int>(S(r).TimeoutTimer), ticks, true);
}
void ArmOutFree(TFaxSenderRec& r, int level) {
  PortArmStatusTrigger(S(r).Port, static_cast<int>(S(r).OutFreeTrigger), level, true);
}
void ArmOutUsed(TFaxSenderRec& r, int level) {
  PortArmStatusTrigger(S(r).Port, static_cast<int>(S(r).OutUsedTrigger), level, true);
}
void FlowOff(TFaxSenderRec& r) {
  PortSoftwareFlowOff(S(r).Port);
}
void FlowOn(TFaxSenderRec& r) {
  PortSoftwareFlowOn(S(r).Port, 0, 0, sfObeyXoff);
}

bool Got(TFaxSenderRec& r, std::string_view word) {
  return ReplyHasResult(M(r).Reply.view(), word);
}
bool GotWord(TFaxSenderRec& r, std::string_view word) {
  return ReplyHasResultWord(M(r).Reply.view(), word);
}

void HandleBusy(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  ++s.DialAttempt;
  if (s.DialAttempts == 0 || s.DialAttempts > s.DialAttempt) {
    s.Progress = prgRedialWait;
    StatusNow(r);
    ArmTimeout(r, s.DialRetryWait);
    SetState(r, sndRedialWait);
    return;
  }
  PostStatus(r, false, false);
  if (s.Options & foAbortNoConnect) {
    Fail(r, errNumberBusy);
    return;
  }
  CloseApfFile(r);
  SetSessionError(r, errNumberBusy);
  PostLogCode(r, lcTransmitFailed);
  SetState(r, sndQueryNextFax);
}

bool HandleDialFailure(TFaxSenderRec& r) {
  if (Got(r, "BUSY") || Got(r, "NO ANSWER"))
    HandleBusy(r);
  else if (Got(r, "VOICE"))
    Fail(r, errVoiceAnswer);
  else if (GotWord(r, "NO DIALTONE") || GotWord(r, "NO DIAL TONE"))
    Fail(r, errNoDialTone);
  else if (ReplyHasNoCarrier(r))
    Fail(r, errNoConnection);
  else
    return false;
  return true;
}

void SenderHangup(TFaxSenderRec& r) {
  const uint16_t port = S(r).Port;
  if (PortCarrierDetect(port)) {
    DelayMs(1000);
    SendChars(r, "+++");
    DelayMs(1000);
    SendCommand(r, "ATH0");
    DelayMs(1000);
    PortFlushInput(port);
    if (PortCarrierDetect(port))
      ResetModemLines(r);
  } else {
    SendCommand(r, "ATH0");
    DelayMs(1000);
    PortFlushInput(port);
  }
}

std::string DialCharacters(std::string_view s) {
  std::string out;
  for (char c : s) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const bool ok = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'D') || u == '*' || u == '#' ||
                    u == ',' || u == 'W' || u == '@' || u == '!' || u == 'P' || u == 'T';
    if (ok)
      out += c;
  }
  return out;
}

std::string StationIdForModem(std::string_view s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 && c != '"')
      out += c;
  return out;
}

int CreateSender(TFaxSenderRec*& rec, std::string_view stationId, uint16_t port, FaxWindow window) {
  rec = nullptr;
  auto owned = TryMakeUnique<TFaxSenderRec>();
  if (!owned)
    return errOutOfMemory;
  TFaxSenderRec* r = owned.get();
  if (CreateModemData(r->Modem) != 0 || CreateSession(*r, stationId, port, window) != 0) {
    FreeModemData(r->Modem);
    return errOutOfMemory;
  }
  if (const int rc = NewTextConverter(r->TextConverter)) {
    FreeSession(*r);
    FreeModemData(r->Modem);
    return rc;
  }
  r->Session->IsSender = true;
  rec = owned.release(); // the caller owns it until FreeSender
  return 0;
}

void FreeSender(TFaxSenderRec*& rec) {
  if (!rec)
    return;
  std::unique_ptr<TFaxSenderRec> owned(rec);
  rec = nullptr;
  DisposeTextConverter(owned->TextConverter);
  FreeSession(*owned);
  FreeModemData(owned->Modem);
}

void SenderSessionInit(FaxEngineRec& base) {
  auto& r = static_cast<TFaxSenderRec&>(base);
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  {
    const std::lock_guard<std::mutex> g(s.PropertyLock);
    if (s.Props.HeaderLine)
      r.HeaderLine = *s.Props.HeaderLine;
  }
  m.ResolutionChar = ' ';
  m.ApfHeader = TApfFileHeader{};
  r.State = sndQueryNextFax;
  s.Progress = prgInitializing;
  s.ErrorCode = 0;
  PostStatus(r, true, false);
  s.BytesDone = 0;
  s.Page = 1;
  s.PageLength = 0;
  s.RemoteID.clear();
  s.FaxFile.clear();
  s.CoverFile.clear();
  s.PhoneNumber.clear();
  s.CoverPages = 0;
  s.DialAttempt = 0;
  PortSetBaudOnly(s.Port, 19200);
  PortSetModemLines(s.Port, true, true);
  // A cancel that came in meanwhile ends the initialisation quietly: the first step takes it.
  auto cancelled = [&] { return s.CancelPending.load(); };
  if (s.FaxClass == fcUnknown || s.FaxClass == fcDetect) {
    if (ChooseFaxClass(r, fcDetect) == fcUnknown) {
      if (!cancelled())
        SetSessionError(r, errBadModemReply);
      return;
    }
  }
  if (!m.InitSent) {
    if ((!m.ModemInit.empty() && !CommandWaitOK(r, m.ModemInit.view())) ||
        !CommandWaitOK(r, m.DefaultInitString.view())) {
      if (!cancelled())
        SetSessionError(r, errBadModemReply);
      return;
    }
    m.InitSent = true;
  }
  if (s.FaxClass == fcClass2)
    BuildClass2Commands(m, false);
  if (s.FaxClass == fcClass2_0)
    BuildClass2Commands(m, true);
  SwitchInitBaud(r, true);
  if (s.FaxClass == fcClass1)
    ProbeClass1Modulations(r, true);
  s.ModemReady = true;
}

void SenderStep(FaxWindow, uint32_t msg, uint32_t trigger, int32_t lParam) {
  auto* rec = static_cast<TFaxSenderRec*>(SessionOfLParam(lParam));
  if (!rec || !rec->Session)
    return;
  TFaxSenderRec& r = *rec;
  TFaxSessionRec& s = S(r);
  if (!AcceptTrigger(s, msg, trigger))
    return;
  if (r.State == sndAbort || r.State == sndIdle)
    return;
  r.StepMsg = msg;
  for (;;) {
    if (TakeEndingRequest(r, msg)) {
      r.StepMsg = msg;
      SetState(r, sndAbort);
    } else {
      TakePeriodicStatus(r, trigger);
    }
    const bool statusOnly = s.StatusTimer != 0 && trigger == s.StatusTimer;
    if (!statusOnly && r.State != sndAbort) {
      bool line = false;
      if (KindOf(r.State) == Kind::kReply) {
        if (trigger == s.DataTrigger) {
          line = ReadReplies(r);
          if (!line)
            return;
        } else if (trigger == s.TimeoutTimer) {
          ReplyTimedOut(r);
        }
      }
      // A reader that ended the fax left sndAbort, which runs at once and takes no line.
      RunState(r, trigger, line && KindOf(r.State) == Kind::kReply);
    } else if (r.State == sndAbort) {
      RunState(r, trigger, false);
    }
    const Kind kind = KindOf(r.State);
    if (r.State == sndIdle || !s.Running)
      return;
    if (kind == Kind::kAtOnce || (kind == Kind::kReply && PortDataWaiting(s.Port))) {
      trigger = s.DataTrigger;
      msg = 0;
      continue;
    }
    return;
  }
}

} // namespace qv
