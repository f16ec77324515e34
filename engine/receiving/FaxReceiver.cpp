#include "engine/receiving/FaxReceiver.h"

#include <cstdio>
#include <new>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/modem/ModemReplies.h"
#include "engine/modem/ModulationTable.h"
#include "engine/receiving/ReceivedPageData.h"
#include "engine/session/FaxSession.h"
#include "engine/session/SessionSteps.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/FrameReader.h"
#include "engine/t30/T30Frames.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

namespace {

constexpr uint8_t kDc2 = 0x12;
constexpr int32_t kDcsWaitTicks = 54;
constexpr int kFlowFull = 6144;
constexpr int kFlowResume = 2048;
constexpr int kFlowSendsXoff = 2;

// The one place a state changes (it logs the change in the port's dispatch log).
void SetState(TFaxReceiverRec& r, TReceiveFaxState next) {
  if (r.State == next) {
    return;
  }
  LogStateChange(r, ReceiveStateName(r.State), ReceiveStateName(next));
  r.State = next;
}

void DisarmTimeout(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  if (s.TimeoutTimer != 0) {
    PortArmTimerTrigger(s.Port, static_cast<int>(s.TimeoutTimer), 0, false);
  }
}

void Fail(TFaxReceiverRec& r, int code) {
  SetSessionError(r, code);
  SetState(r, rcvAbort);
}

void FlowOn(TFaxReceiverRec& r) {
  if (S(r).Options & foSoftwareFlow) {
    PortSoftwareFlowOn(S(r).Port, kFlowFull, kFlowResume, kFlowSendsXoff);
  }
}

void FlowOff(TFaxReceiverRec& r) {
  if (S(r).Options & foSoftwareFlow) {
    PortSoftwareFlowOff(S(r).Port);
  }
}

// A station ID fit for the local-ID command: no quotes and no controls.
std::string IdForModem(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != '"') {
      out += c;
    }
  }
  return out;
}

// "AT+FRM=" for page data. V.17 senders train short for pages after the training check, and
// T.31 gives the short-train form its own code: one above the long one (146 for 145).
std::string PageCarrierCommand(const TFaxModemRec& m) {
  const std::string code(m.ModulationString.view());
  if (code == "73" || code == "97" || code == "121" || code == "145") {
    return "AT+FRM=" + std::to_string(std::stoi(code) + 1);
  }
  return "AT+FRM=" + code;
}

bool LineHas(const TFaxReceiverRec& r, std::string_view text) {
  return r.Modem->Reply.view().find(text) != std::string_view::npos;
}

bool LineStarts(const TFaxReceiverRec& r, std::string_view word) {
  return !word.empty() && ReplyHasResultWord(r.Modem->Reply, word);
}

// ---- reading replies and frames

// A Class 1 modem answers "AT+FRM=" with +FCERROR when it hears another modulation than the
// one asked for: typically the far machine repeating a V.21 frame it got no answer to. Those
// states listen for the frame instead of ending the call.
bool CarrierErrorState(TFaxReceiverRec& r) {
  return IsClass1(r) && (r.State == rcvTrainConnect || r.State == rcvPageConnect) &&
         ReplyHasResult(M(r).Reply.view(), "+FCERROR");
}

bool FrameState(TReceiveFaxState s) {
  return s == rcvGetDCS || s == rcvGetPostPage || s == rcvGetDCN;
}

// A frame the modem confirmed, as the Class 1 layer read it. DCN ends the call: normally in
// rcvGetDCN, as a failure elsewhere; FTT or RTN asks for the training again. Otherwise (and for
// the DCN awaited) the frame's "OK" goes to the state.
void TakeFrame(TFaxReceiverRec& r, const ReplyRead& read) {
  TFaxModemRec& m = M(r);
  if (IsFcf(m.LastFcf, fcfTSI)) {
    // The field is right-aligned in its 20 places: the ID is the text, as Class 2 reports it.
    S(r).RemoteID = TrimControls(S(r).RemoteID.view());
  }
  if (read.frameCode == errCancelled || IsFcf(m.LastFcf, fcfDCN)) {
    if (r.State != rcvGetDCN) {
      Fail(r, errCancelled);
      return;
    }
    S(r).ErrorCode = 0;
  } else if (read.retrain) {
    DelayMs(200);
    SendHdlcReceive(r);
    SetState(r, rcvGetDCS);
    return;
  }
  m.Reply = "OK";
}

void FinishDocument(TFaxReceiverRec& r);

// A hang-up report where the receiver did not wait for one.
void TakeHangup(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  m.HangupCode = static_cast<int16_t>(ParseHangupCode(r));
  if (m.HangupCode == 0 && r.State == rcvClass2PageConnect && !r.PageOpen &&
      !S(r).FaxFile.empty() && m.ApfHeader.PageCount > 0) {
    // A normal end of the call where another page was asked for: the end of the document never
    // came (its page report was lost), the pages all did.
    FinishDocument(r);
    SetState(r, rcvClass2Hangup);
    return;
  }
  Fail(r, errMidSession);
}

// True when a line completed (or a frame ended the call).
bool ReadReplies(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  // A line its handler kept is not the start of the next one: joined, an ID or a stale "OK"
  // would pass for a new line.
  if (r.LineHandled) {
    r.LineHandled = false;
    m.Reply.clear();
    m.CrLfState = 0;
  }
  for (;;) {
    const ReplyRead read = ReadReply(r, r.Hdlc, IsClass1(r) && FrameState(r.State));
    switch (read.kind) {
    case ReplyKind::kNone:
      return false;
    case ReplyKind::kBadFrame:
      // Its check sequence was bad. Listen for it again.
      ResetReply(r);
      SendHdlcReceive(r);
      continue;
    case ReplyKind::kFrame:
      TakeFrame(r, read);
      break;
    case ReplyKind::kError:
      if (!CarrierErrorState(r)) {
        Fail(r, errBadModemReply);
      }
      break;
    case ReplyKind::kHangup:
      if (r.State != rcvClass2Hangup) {
        TakeHangup(r);
      }
      break;
    case ReplyKind::kLine:
      break;
    }
    r.LineHandled = true;
    return true;
  }
}

void ReceiverHangup(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  ResetModemLines(r);
  DelayMs(1000);
  PortWriteText(s.Port, "+++");
  DelayMs(1000);
  SendCommand(r, "ATH");
  DelayMs(1000);
  PortFlushInput(s.Port);
  r.Hdlc.InFrame = r.Hdlc.Pending = false;
}

// ---- the states of every call

void StateInit(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  m.PageDataCount = 0;
  r.PrevDataByte = 255;
  m.Reply.clear();
  r.DocState = rdsNewDocument;
  ForgetCall(s);
  s.Page = 0;
  m.RingCount = 0;
  m.Tries = 0;
  r.PageOpen = false;
  r.Accepted = false;
  r.EndOfMessage = false;
  r.Hdlc.InFrame = r.Hdlc.Pending = false;
  if (r.ConstantStatus && !r.StatusShown) {
    r.StatusShown = true;
    PostStatus(r, true, false);
  }
  FlowOff(r);
  PortSetModemLines(s.Port, true, true);
  SendClassCommand(r);
  SetState(r, IsClass1(r) ? rcvClass1Set : rcvClass2Set);
}

void StateClass1Set(TFaxReceiverRec& r) {
  if (!ReplyHasOK(r)) {
    Fail(r, errModemInitFailed);
    return;
  }
  SwitchInitBaud(r, true);
  DisarmTimeout(r);
  S(r).Progress = prgWaitingForCall;
  SetState(r, rcvWaitRing);
}

void StateClass2Set(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (!ReplyHasOK(r)) {
    Fail(r, errModemInitFailed);
    return;
  }
  SwitchInitBaud(r, true);
  SendCommand(r, std::string(m.Class2Commands.CapsCmd.view()) + "=1," + BpsDigit(m) + ",0,2,0," +
                     m.EcmChar + ",0,0");
  SetState(r, S(r).FaxClass == fcClass2_0 ? rcvCapsSet : rcvSetupDone);
}

void StateSetupCommand(TFaxReceiverRec& r, std::string_view next, TReceiveFaxState to) {
  if (!ReplyHasOK(r)) {
    Fail(r, errModemInitFailed);
    return;
  }
  SendCommand(r, next);
  SetState(r, to);
}

void StateSetupDone(TFaxReceiverRec& r) {
  if (!ReplyHasOK(r)) {
    Fail(r, errModemInitFailed);
    return;
  }
  DisarmTimeout(r);
  S(r).Progress = prgWaitingForCall;
  SetState(r, rcvWaitRing);
}

void StateWaitRing(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (LineStarts(r, "RING")) {
    ++m.RingCount;
    m.Reply.clear();
    if (m.RingCount >= m.AnswerOnRing) {
      r.DocState = rdsNewDocument;
      if (!r.StatusShown) {
        r.StatusShown = true;
        PostStatus(r, true, false);
      }
      ArmTimeout(r, m.ReplyWait);
      SetState(r, rcvAnswer);
    }
  } else if (LineHas(r, "NO C")) {
    S(r).Progress = prgCallNotConnected;
    StatusNow(r);
    m.Reply.clear();
  } else if (ReplyHasConnect(r)) {
    Fail(r, errDataCall);
  } else if (LineHas(r, "VOICE")) {
    Fail(r, errVoiceAnswer);
  } else {
    ResetReply(r);
  }
}

void StateAnswer(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  SendCommand(r, "ATA");
  ArmTimeout(r, m.DialWait);
  StartTickTimer(m.ReplyTimer, m.DialWait);
  S(r).Progress = prgAnswering;
  StatusNow(r);
  SetState(r, IsClass1(r) ? rcvSendCSI : rcvClass2Answer);
}

// The component is asked whether it takes the call; a refused call is hung up.
bool CallAccepted(TFaxReceiverRec& r) {
  if (AskAccept(r)) {
    r.Accepted = true;
    return true;
  }
  if (!IsClass1(r)) {
    PortWriteText(S(r).Port, "AT+FKS\r");
  }
  SetSessionError(r, errFileRejected);
  ReceiverHangup(r);
  StatusNow(r);
  PostLogCode(r, lcReceiveSkipped);
  SetState(r, rcvAbort);
  return false;
}

// The call's first file, once it is accepted.
void StartCallFile(TFaxReceiverRec& r) {
  if (!CreateReceiveFile(r)) {
    Fail(r, S(r).ErrorCode != 0 ? S(r).ErrorCode : errFileNotFound);
    return;
  }
  PostLogCode(r, lcReceiveStarted);
  r.DocState = rdsMorePages;
  S(r).Page = 0;
}

// ---- Class 1

void StateSendCSI(TFaxReceiverRec& r) {
  if (ConnectCame(r)) {
    SendCSIFrame(r);
    ResetReply(r);
    SetState(r, rcvSendDIS);
  }
}

void StateSendDIS(TFaxReceiverRec& r) {
  if (ReplyHasConnect(r)) {
    SendCapsFrame(r, true);
    ResetReply(r);
  } else if (ReplyHasOK(r)) {
    DelayMs(200);
    SendHdlcReceive(r);
    ArmTimeout(r, kDcsWaitTicks);
    SetState(r, rcvGetDCS);
  } else {
    ResetReply(r);
  }
}

// After a DCS: the training check follows at the modulation it set.
void ListenForTraining(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  FlowOn(r);
  SendModulationCmd(r, "AT+FRM=" + std::string(m.ModulationString.view()));
  StartTickTimer(m.ReplyTimer, m.ReplyWait);
  SetState(r, rcvTrainConnect);
}

// The modem heard a frame where a high-speed carrier was asked for: it is read as the state
// `then` reads frames.
void ListenForFrameInstead(TFaxReceiverRec& r, TReceiveFaxState then) {
  ResetReply(r);
  SendHdlcReceive(r);
  SetState(r, then);
}

void StateGetDCS(TFaxReceiverRec& r) {
  if (FinalFrameCame(r)) {
    ListenForTraining(r);
  }
}

void StateRetryCommand(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (++m.Tries > 3) {
    Fail(r, errTimedOut);
    return;
  }
  SendCommand(r, "AT\r");
  SetState(r, rcvRetryIds);
}

void StateTrainConnect(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (CarrierErrorState(r)) {
    ListenForFrameInstead(r, rcvGetDCS);
  } else if (ReplyHasConnect(r)) {
    S(r).BytesDone = 0;
    m.TcfNonZero = 0;
    r.TcfDle = false;
    StartTickTimer(m.ReplyTimer, m.ReplyWait);
    SetState(r, rcvCheckTCF);
  } else {
    ResetReply(r);
  }
}

// The training check: the share of non-zero bytes decides. The DLE state is kept across reads,
// so an ETX that comes in the next read still ends it.
void StateCheckTCF(TFaxReceiverRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  if (trigger == s.DataTrigger) {
    while (PortDataWaiting(s.Port) && !TickTimerExpired(m.ReplyTimer)) {
      uint8_t c = 0;
      if (PortReadChar(s.Port, c) != 0) {
        break;
      }
      if (r.TcfDle) {
        r.TcfDle = false;
        if (c == kEtx) {
          const bool good = s.BytesDone > 0 && m.TcfNonZero * 100 / s.BytesDone < 10;
          if (good) {
            ResetReply(r);
            SetState(r, rcvTrainOk);
            return;
          }
          SendAfterTurnaround(r, "AT+FTH=3");
          SetState(r, rcvSendFTT);
          return;
        }
        continue; // the byte after a DLE is not counted
      }
      ++s.BytesDone;
      if (c != 0) {
        ++m.TcfNonZero;
      }
      if (c == kDle) {
        r.TcfDle = true;
      }
    }
  }
  if (TickTimerExpired(m.ReplyTimer)) {
    Fail(r, errTimedOut);
  }
}

void StateSendFTT(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (ReplyHasConnect(r)) {
    SendShortFrame(r, fcfFTT);
    if (m.ModulationString == "24") {
      Fail(r, errTrainingFailed);
      return;
    }
    ResetReply(r);
  } else if (ReplyHasOK(r)) {
    SendHdlcReceive(r);
    SetState(r, rcvGetDCS);
  } else {
    ResetReply(r);
  }
}

void StateTrainOk(TFaxReceiverRec& r) {
  if (LineHas(r, "RRIER")) {
    FlowOff(r);
    SendAfterTurnaround(r, "AT+FTH=3");
    SetState(r, rcvSendCFR);
  } else {
    ResetReply(r);
  }
}

void StateSendCFR(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (ReplyHasConnect(r)) {
    FlowOn(r);
    SendShortFrame(r, fcfCFR);
    ResetReply(r);
  } else if (ReplyHasOK(r)) {
    // The page carrier is listened for first; the component's answer may take a second.
    SendModulationCmd(r, PageCarrierCommand(m));
    SetState(r, rcvPageConnect);
    // A further document of an accepted call gets its file at its first page.
    if (!r.Accepted && CallAccepted(r)) {
      StartCallFile(r);
    }
  } else {
    ResetReply(r);
  }
}

void StatePageConnect(TFaxReceiverRec& r) {
  if (CarrierErrorState(r)) {
    // The sender missed our CFR (and repeats its DCS) or our MCF (and repeats its post-page
    // message): the post-page state reads both.
    ListenForFrameInstead(r, rcvGetPostPage);
  } else if (ReplyHasConnect(r)) {
    S(r).Progress = prgGettingParams;
    StatusNow(r);
    SetState(r, rcvStartPage);
  } else {
    ResetReply(r);
  }
}

void StatePageCarrierLost(TFaxReceiverRec& r) {
  if (LineHas(r, "RRIER")) {
    SendHdlcReceive(r);
    SetState(r, rcvGetPostPage);
  } else {
    ResetReply(r);
  }
}

void StateGetPostPage(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (!FinalFrameCame(r)) {
    return;
  }
  if (IsFcf(m.LastFcf, fcfDCS)) {
    ListenForTraining(r); // a repeated DCS: our CFR was missed, the training comes again
    return;
  }
  m.MorePages = IsFcf(m.LastFcf, fcfMPS);
  r.EndOfMessage = IsFcf(m.LastFcf, fcfEOM);
  S(r).Progress = prgGettingPageEnd;
  StatusNow(r);
  SetState(r, rcvEndPage);
}

void StateEndPage(TFaxReceiverRec& r) {
  if (const int err = FinishPage(r)) {
    Fail(r, err);
    return;
  }
  SendAfterTurnaround(r, "AT+FTH=3"); // MCF answers the post-page message
  S(r).Progress = prgGettingDocEnd;
  StatusNow(r);
  SetState(r, rcvSendMCF);
}

void FinishDocument(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  CloseReceiveFile(r);
  PostLogCode(r, lcReceiveFinished);
  s.FaxFile.clear();
  s.Progress = prgGettingHangup;
  StatusNow(r);
}

void StateSendMCF(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (ReplyHasConnect(r)) {
    SendShortFrame(r, fcfMCF);
    ResetReply(r);
  } else if (ReplyHasOK(r) && m.MorePages) {
    SendModulationCmd(r, PageCarrierCommand(m));
    r.DocState = rdsMorePages;
    SetState(r, rcvPageConnect);
  } else if (ReplyHasOK(r) && r.EndOfMessage) {
    // EOM: this document is complete and another follows after a new phase B (CSI and DIS
    // again), in a file of its own.
    r.EndOfMessage = false;
    CloseReceiveFile(r);
    PostLogCode(r, lcReceiveFinished);
    S(r).FaxFile.clear();
    r.DocState = rdsNewDocument;
    SendHdlcTransmit(r);
    SetState(r, rcvSendCSI);
  } else if (ReplyHasOK(r)) {
    DelayMs(200);
    SendHdlcReceive(r);
    SetState(r, rcvGetDCN);
    FinishDocument(r);
  } else {
    ResetReply(r);
  }
}

void StateGetDCN(TFaxReceiverRec& r) {
  if (FinalFrameCame(r)) {
    SendCommand(r, "ATH");
    SetState(r, rcvHungUp);
  }
}

void StateHungUp(TFaxReceiverRec& r) {
  if (OkCame(r)) {
    S(r).Progress = prgGotHangupCode;
    StatusNow(r);
    SetState(r, rcvCallDone);
  }
}

// ---- Class 2 and 2.0

void StateClass2Answer(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (LineStarts(r, m.Class2Commands.ConnectReply.view())) {
    ArmTimeout(r, m.ReplyWait);
    m.Reply.clear();
    S(r).Progress = prgCallIsFax;
    SetState(r, rcvClass2Params);
  } else {
    ResetReply(r);
  }
}

// A session parameter report. The buffer is emptied after it (and after an ID), so that its
// text is never joined to the next line.
void TakeSessionParams(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  ArmTimeout(r, m.ReplyWait);
  std::string text(m.Reply.view());
  StripReplyPrefix(text);
  ParseClass2Params(m, text);
  S(r).Progress = prgGettingParams;
  StatusNow(r);
  m.Reply.clear();
}

void StateClass2Params(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  const TClass2CommandSet& c = m.Class2Commands;
  if (LineStarts(r, c.SenderIdReply.view())) {
    ArmTimeout(r, m.ReplyWait);
    std::string text(m.Reply.view());
    StripReplyPrefix(text);
    s.RemoteID = TrimReply(text);
    m.Reply.clear();
    if (!CallAccepted(r)) {
      return;
    }
    s.Progress = prgGotStationID;
    StatusNow(r);
    StartCallFile(r);
  } else if (LineStarts(r, c.SessionParamsReply.view())) {
    TakeSessionParams(r);
  } else if (ReplyHasOK(r)) {
    SendCommand(r, "AT+FDR");
    StatusNow(r);
    SetState(r, rcvClass2PageConnect);
  } else {
    ResetReply(r);
  }
}

void StateClass2PageConnect(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (LineStarts(r, m.Class2Commands.SessionParamsReply.view())) {
    TakeSessionParams(r);
  } else if (ReplyHasConnect(r)) {
    FlowOn(r);
    SetState(r, rcvStartPage);
  } else {
    ResetReply(r);
  }
}

void StateClass2PageStatus(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  if (LineStarts(r, m.Class2Commands.PageStatusReply.view())) {
    s.Progress = prgGettingPageEnd;
    StatusNow(r);
    std::string text(m.Reply.view());
    StripReplyPrefix(text);
    m.Reply.clear();
    const char ppr = text.empty() ? '\0' : text[0];
    if (ppr == '1' || ppr == '3' || ppr == '5') {
      if (const int err = FinishPage(r)) {
        Fail(r, err);
      }
    } else if (const int err = DropPage(r)) {
      Fail(r, err); // the page is cut from the file; the next one takes its place
    } else {
      --s.Page;
    }
  } else if (LineStarts(r, "+FET")) {
    s.Progress = prgGettingDocEnd;
    StatusNow(r);
    std::string text(m.Reply.view());
    StripReplyPrefix(text);
    m.Reply.clear();
    switch (text.empty() ? '\0' : text[0]) {
    case '0':
      r.DocState = rdsMorePages;
      break;
    case '1':
      r.DocState = rdsNewDocument;
      break;
    case '2':
      r.DocState = rdsEndOfDocument;
      break;
    case '3':
      r.DocState = rdsInterrupt;
      break;
    default:
      r.DocState = rdsOther;
      break;
    }
  } else if (ReplyHasOK(r)) {
    // No readable page report came, but the page's data did end with DLE ETX: the modem took
    // it whole, so it is kept as received (dropping it would lose a page the sender was told
    // had arrived).
    if (r.PageOpen) {
      if (const int err = FinishPage(r)) {
        Fail(r, err);
        return;
      }
    }
    SendCommand(r, "AT+FDR");
    if (r.DocState == rdsEndOfDocument) {
      FinishDocument(r);
      SetState(r, rcvClass2Hangup);
    } else {
      SetState(r, rcvClass2PageConnect);
    }
  } else {
    ResetReply(r);
  }
}

void StateClass2Hangup(TFaxReceiverRec& r) {
  TFaxModemRec& m = M(r);
  if (ReplyHasHangup(r)) {
    m.HangupCode = static_cast<int16_t>(ParseHangupCode(r));
    S(r).Progress = prgGotHangupCode;
    StatusNow(r);
    m.Reply.clear();
  } else if (LineStarts(r, "+FET")) {
    S(r).Progress = prgGettingHangup;
    StatusNow(r);
    m.Reply.clear();
  } else if (ReplyHasOK(r)) {
    SetState(r, rcvCallDone);
  } else {
    ResetReply(r);
  }
}

// ---- pages, both roads

void StateStartPage(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  ++s.Page;
  if (r.DocState == rdsNewDocument) {
    if (!s.FaxFile.empty()) {
      CloseReceiveFile(r);
      PostLogCode(r, lcReceiveFinished);
      s.FaxFile.clear();
    }
    if (!CreateReceiveFile(r)) {
      Fail(r, s.ErrorCode != 0 ? s.ErrorCode : errFileNotFound);
      return;
    }
    PostLogCode(r, lcReceiveStarted);
  }
  if (const int err = WritePagePlaceholder(r)) {
    Fail(r, err);
    return;
  }
  m.PageDataCount = 0;
  r.PrevDataByte = 255;
  ArmTimeout(r, m.ReplyWait);
  s.BytesDone = 0;
  if (!IsClass1(r)) {
    PortWriteChar(s.Port, kDc2); // the modem releases the page data on DC2
  }
  s.Progress = prgReceivingData;
  StatusNow(r);
  SetState(r, rcvPageData);
}

void StatePageData(TFaxReceiverRec& r, uint32_t trigger) {
  TFaxSessionRec& s = S(r);
  if (trigger == s.TimeoutTimer && !PortDataWaiting(s.Port)) {
    Fail(r, errTimedOut); // the line went silent in the middle of a page
    return;
  }
  if (!ReadPageData(r)) {
    return;
  }
  if (s.ErrorCode != 0) {
    StatusNow(r);
    SetState(r, rcvAbort); // already reported
    return;
  }
  r.PrevDataByte = 255;
  s.Progress = prgReceivingData;
  StatusNow(r);
  ResetReply(r);
  FlowOff(r);
  SetState(r, IsClass1(r) ? rcvPageCarrierLost : rcvClass2PageStatus);
}

// ---- the end of a call

void EndTheSession(TFaxReceiverRec& r) {
  EndSession(r);
  M(r).InitSent = false;
  SetState(r, rcvIdle);
}

void StateCallDone(TFaxReceiverRec& r) {
  SwitchInitBaud(r, false);
  if (r.OneFax) {
    EndTheSession(r);
    return;
  }
  if (!r.ConstantStatus) {
    PostStatus(r, false, true);
    r.StatusShown = false;
  }
  SetState(r, rcvInit);
}

void StateAbort(TFaxReceiverRec& r) {
  TFaxSessionRec& s = S(r);
  const bool ending = IsEndingMessage(s.StepMsg);
  FlowOff(r);
  if (!s.FaxFile.empty()) {
    FinishPage(r); // a page under way is kept as far as it came
    CloseReceiveFile(r);
    // A file the failed call left without a page is no fax: it is not left in the folder.
    if (M(r).ApfHeader.PageCount == 0) {
      std::remove(s.FaxFile.c_str());
    }
    PostLogCode(r, lcReceiveFailed);
  }
  ReceiverHangup(r);
  if ((r.StatusShown && !r.ConstantStatus) || ending) {
    PostStatus(r, false, true);
    r.StatusShown = false;
  }
  if ((s.Options & foExitOnError) || ending) {
    EndTheSession(r);
  } else {
    SetState(r, rcvInit);
  }
}

// ---- the step

StepKind KindOf(const TFaxReceiverRec& r) {
  switch (r.State) {
  case rcvClass1Set:
  case rcvClass2Set:
  case rcvCapsSet:
  case rcvFlowSet:
  case rcvSetupDone:
  case rcvWaitRing:
  case rcvSendCSI:
  case rcvSendDIS:
  case rcvGetDCS:
  case rcvTrainConnect:
  case rcvSendFTT:
  case rcvTrainOk:
  case rcvSendCFR:
  case rcvPageConnect:
  case rcvClass2Answer:
  case rcvClass2Params:
  case rcvClass2PageConnect:
  case rcvPageCarrierLost:
  case rcvGetPostPage:
  case rcvSendMCF:
  case rcvGetDCN:
  case rcvHungUp:
  case rcvClass2PageStatus:
  case rcvClass2Hangup:
    return StepKind::kReply;
  case rcvInit:
  case rcvAnswer:
  case rcvStartPage:
  case rcvEndPage: // the page is finished and MCF prepared at once, not at some later trigger
  case rcvCallDone:
  case rcvAbort:
    return StepKind::kAtOnce;
  case rcvRetryCommand:
  case rcvRetryIds:
  case rcvCheckTCF:
  case rcvIdle:
    return StepKind::kWaits;
  default:
    return StepKind::kInput;
  }
}

// A reply state's call without data: its time limit passed.
void NoReply(TFaxReceiverRec& r, uint32_t /*trigger*/) {
  switch (r.State) {
  case rcvSendCSI:
    if (M(r).Tries > 0) {
      SetState(r, rcvRetryCommand);
    } else {
      Fail(r, errTimedOut);
    }
    return;
  case rcvGetDCS:
    SetState(r, rcvRetryCommand);
    return;
  case rcvGetDCN:
    SetState(r, rcvCallDone);
    return;
  default:
    Fail(r, errTimedOut);
    return;
  }
}

void RunState(TFaxReceiverRec& r, uint32_t trigger, bool /*line*/) {
  switch (r.State) {
  case rcvInit:
    return StateInit(r);
  case rcvClass1Set:
    return StateClass1Set(r);
  case rcvClass2Set:
    return StateClass2Set(r);
  case rcvCapsSet:
    return StateSetupCommand(r, "AT+FLO=2", rcvFlowSet);
  case rcvFlowSet:
    return StateSetupCommand(r, "AT+FNR=1,1,1,0", rcvSetupDone);
  case rcvSetupDone:
    return StateSetupDone(r);
  case rcvWaitRing:
    return StateWaitRing(r);
  case rcvAnswer:
    return StateAnswer(r);
  case rcvSendCSI:
    return StateSendCSI(r);
  case rcvSendDIS:
    return StateSendDIS(r);
  case rcvGetDCS:
    return StateGetDCS(r);
  case rcvRetryCommand:
    return StateRetryCommand(r);
  case rcvRetryIds:
    SendHdlcTransmit(r);
    return SetState(r, rcvSendCSI);
  case rcvTrainConnect:
    return StateTrainConnect(r);
  case rcvCheckTCF:
    return StateCheckTCF(r, trigger);
  case rcvSendFTT:
    return StateSendFTT(r);
  case rcvTrainOk:
    return StateTrainOk(r);
  case rcvSendCFR:
    return StateSendCFR(r);
  case rcvPageConnect:
    return StatePageConnect(r);
  case rcvClass2Answer:
    return StateClass2Answer(r);
  case rcvClass2Params:
    return StateClass2Params(r);
  case rcvClass2PageConnect:
    return StateClass2PageConnect(r);
  case rcvStartPage:
    return StateStartPage(r);
  case rcvPageData:
    return StatePageData(r, trigger);
  case rcvPageCarrierLost:
    return StatePageCarrierLost(r);
  case rcvGetPostPage:
    return StateGetPostPage(r);
  case rcvEndPage:
    return StateEndPage(r);
  case rcvSendMCF:
    return StateSendMCF(r);
  case rcvGetDCN:
    return StateGetDCN(r);
  case rcvHungUp:
    return StateHungUp(r);
  case rcvClass2PageStatus:
    return StateClass2PageStatus(r);
  case rcvClass2Hangup:
    return StateClass2Hangup(r);
  case rcvCallDone:
    return StateCallDone(r);
  case rcvAbort:
    return StateAbort(r);
  case rcvIdle:
  case rcvNone:
  case rcvUnused6:
  case rcvUnused17:
    return;
  }
}

void Abort(TFaxReceiverRec& r) {
  SetState(r, rcvAbort);
}

constexpr StepRules<TFaxReceiverRec> kRules{KindOf, ReadReplies, NoReply, RunState, Abort};

} // namespace

int CreateReceiver(TFaxReceiverRec*& rec, std::string_view stationId, uint16_t port,
                   FaxWindow window) {
  rec = nullptr;
  std::unique_ptr<TFaxReceiverRec> owned;
  if (const int rc = NewEngineRecord(owned, stationId, port, window)) {
    return rc;
  }
  owned->Session->Page = 1;
  owned->Modem->PageDataCount = 0;
  owned->PrevDataByte = 255;
  owned->Session->IsSender = false;
  owned->State = rcvInit;
  rec = owned.release(); // the caller owns it until FreeReceiver
  return 0;
}

void FreeReceiver(TFaxReceiverRec*& rec) {
  if (rec == nullptr) {
    return;
  }
  std::unique_ptr<TFaxReceiverRec> owned(rec);
  rec = nullptr;
  FreeEngineParts(*owned);
}

void ReceiverSessionInit(FaxEngineRec& base) {
  auto& r = static_cast<TFaxReceiverRec&>(base);
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  r.State = rcvInit;
  s.ErrorCode = 0;
  s.Progress = prgNone;
  const DispatchSuspension suspended(r);
  bool ok = PrepareModem(r);
  if (!ok) {
    DrainInput(r);
    return;
  }
  if (s.FaxClass == fcClass1) {
    ok = CommandWaitOK(r, "AT+FCLASS=1");
    SwitchInitBaud(r, true);
  } else {
    const TClass2CommandSet& c = m.Class2Commands;
    ok = CommandWaitOK(r, c.ClassCmd.view());
    SwitchInitBaud(r, true);
    ok = ok && CommandWaitOK(r, "AT+FCR=1") &&
         CommandWaitOK(r, std::string(c.LocalIdCmd.view()) + "=\"" +
                              IdForModem(s.StationID.view()) + "\"") &&
         CommandWaitOK(r, std::string("AT+FAA=") + m.FaxAndDataChar);
  }
  if (ok && s.FaxClass == fcClass1) {
    ProbeClass1Modulations(r, false);
    while (m.Modulation > 1 && ModulationInfo(m.Modulation).Bps > m.DesiredBPS) {
      --m.Modulation;
    }
  }
  DrainInput(r);
  if (!ok) {
    InitFailed(r);
    return;
  }
  s.ModemReady = true;
}

void ReceiverStep(FaxWindow /*window*/, uint32_t msg, uint32_t trigger, int32_t lParam) {
  auto* r = static_cast<TFaxReceiverRec*>(SessionOfLParam(lParam));
  if (r == nullptr || r->Session == nullptr) {
    return;
  }
  RunSteps(*r, kRules, msg, trigger);
}

const char* ReceiveStateName(TReceiveFaxState state) {
  static const char* const kNames[] = {"rcvNone",
                                       "rcvInit",
                                       "rcvClass1Set",
                                       "rcvClass2Set",
                                       "rcvCapsSet",
                                       "rcvFlowSet",
                                       "rcvUnused6",
                                       "rcvSetupDone",
                                       "rcvWaitRing",
                                       "rcvAnswer",
                                       "rcvSendCSI",
                                       "rcvSendDIS",
                                       "rcvGetDCS",
                                       "rcvRetryCommand",
                                       "rcvRetryIds",
                                       "rcvTrainConnect",
                                       "rcvCheckTCF",
                                       "rcvUnused17",
                                       "rcvSendFTT",
                                       "rcvTrainOk",
                                       "rcvSendCFR",
                                       "rcvPageConnect",
                                       "rcvClass2Answer",
                                       "rcvClass2Params",
                                       "rcvClass2PageConnect",
                                       "rcvStartPage",
                                       "rcvPageData",
                                       "rcvPageCarrierLost",
                                       "rcvGetPostPage",
                                       "rcvEndPage",
                                       "rcvSendMCF",
                                       "rcvGetDCN",
                                       "rcvHungUp",
                                       "rcvClass2PageStatus",
                                       "rcvClass2Hangup",
                                       "rcvCallDone",
                                       "rcvAbort",
                                       "rcvIdle"};
  return state <= rcvIdle ? kNames[state] : "?";
}

} // namespace qv
