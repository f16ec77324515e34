/*
 * Sends faxes one after another as a state machine driven by port triggers. SenderSessionInit
 * prepares the modem and sets the first state; after that SenderStep passes the record and kRules
 * to RunSteps. KindOf tells how a state is driven, ReadReplies collects the modem's answer, and
 * RunState calls the handler, which picks the next state through SetState. A finished fax leads
 * back to the query for the next one, until none is left. Errors go through Fail to sndAbort,
 * which hangs up and then either takes the next fax or ends the session.
 */
#include "engine/sending/FaxSender.h"

#include <cctype>
#include <new>

#include "codec/TextInput.h"
#include "engine/modem/ModemCommands.h"
#include "engine/sending/SenderStates.h"
#include "engine/session/FaxSession.h"
#include "engine/session/SessionSteps.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/T30Frames.h"
#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

namespace {

// Sorts the states by what drives them: kAtOnce needs no event, kWaits looks at the trigger
// itself, kReply needs a line or frame from the modem. A state not listed here counts as kReply,
// so a new state of another kind must be added to one of the lists.
StepKind KindOf(const TFaxSenderRec& r) {
  switch (r.State) {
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
    return StepKind::kAtOnce;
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
    return StepKind::kWaits;
  default:
    return StepKind::kReply;
  }
}

// The states that may read HDLC frames instead of text lines. ReadReplies asks this only together
// with IsClass1, because in Class 2 the modem handles the frames itself.
bool FrameState(TSendFaxState s) {
  return s == sndClass1Answer || s == sndTrainResult || s == sndPostPageReply;
}

// The reader of the reply states: true when a line completed (or a frame ended the fax). A bad
// frame is left to the state; so are the errors of the post-page exchange (the message goes out
// again) and the hang-up report of a Class 2 page's status.
bool ReadReplies(TFaxSenderRec& r) {
  const ReplyRead read = ReadReply(r, r.Hdlc, IsClass1(r) && FrameState(r.State));
  // Nothing complete yet: BadFrame keeps its value and the state goes on waiting.
  if (read.kind == ReplyKind::kNone)
    return false;
  r.BadFrame = read.kind == ReplyKind::kBadFrame;
  switch (read.kind) {
  case ReplyKind::kFrame:
    // Retrain is not used: FTT and RTN differ, and the states branch on LastFcf.
    M(r).Reply = "OK";
    if (read.frameCode != 0)
      Fail(r, read.frameCode);
    break;
  case ReplyKind::kError:
    if (r.State != sndSendPostPage && r.State != sndPostPageReply)
      Fail(r, errBadModemReply);
    break;
  case ReplyKind::kHangup:
    if (r.State != sndClass2PageStatus && r.State != sndClass20PageStatus) {
      // The code is parsed while Reply still holds the hang-up line, and kept in HangupCode beside
      // the general error.
      M(r).HangupCode = static_cast<int16_t>(ParseHangupCode(r));
      Fail(r, errBadModemReply);
    }
    break;
  default:
    break;
  }
  return true;
}

// Starts the next fax with fresh counters. The query comes first because it supplies the file
// names tested below; the retry and dial counts must not carry over, since HandleBusy and
// RetrainingRefusedLastPage decide by them.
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
  // The fax before may have left XON/XOFF handling on; the setup commands start without it.
  if (s.Options & foSoftwareFlow)
    FlowOff(r);
  if (!s.FaxFile.empty()) {
    if (const int rc = OpenApfFile(r, s.FaxFile.view())) {
      Fail(r, rc);
      return;
    }
    // PageCount comes from the fax file alone. With only a cover it stays 0, and the cover is
    // counted in CoverPages.
    s.PageCount = m.ApfHeader.PageCount;
  } else if (s.CoverFile.empty()) {
    Fail(r, errNoFileName);
    return;
  }
  SetState(r, sndStartFax);
}

// Compares the page's resolution with the one before. The blank set at session start means there
// is nothing to compare yet. After '1', a page giving '0' sets errMixedResolution, but no state
// changes here, so the caller carries on with the fax.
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
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // char above 127 can be.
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
    // With no fax file the resolution comes from the cover: '0' for a text cover, or the page's
    // own for an APF cover. That file is opened only to read this and closed again at once.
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
  SendClassCommand(r);
  SetState(r, IsClass1(r) ? sndClass1Set : sndClass2Set);
}

void StateDial(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  // A redial also comes through here, so a frame half read in the previous attempt is dropped
  // before new replies arrive.
  r.Hdlc.InFrame = r.Hdlc.Pending = r.BadFrame = false;
  // Prefix and number are joined before filtering, so both obey the same character rules: "9," and
  // "555-01 23" give "9,5550123".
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

// Ends in sndIdle, whose handler does nothing, so a late trigger starts no further work.
void EndTheSession(TFaxSenderRec& r) {
  PostStatus(r, false, true);
  EndSession(r);
  M(r).InitSent = false;
  SetState(r, sndIdle);
}

// Cleans up after a failed or cancelled fax. The session ends when an option demands it or the
// step's message is an ending one; otherwise the next fax is queried, so one failure does not stop
// the queue.
void StateAbort(TFaxSenderRec& r) {
  TFaxSessionRec& s = S(r);
  CloseApfFile(r);
  CloseCoverText(r);
  if (s.Options & foSoftwareFlow)
    FlowOff(r);
  PostLogCode(r, lcTransmitFailed);
  // Blocks for one to three seconds or more, depending on the carrier.
  SenderHangup(r);
  if ((s.Options & (foExitOnError | foAbortNoConnect)) || IsEndingMessage(s.StepMsg)) {
    s.Progress = prgUserAbort;
    EndTheSession(r);
  } else {
    SetState(r, sndQueryNextFax);
  }
  SwitchInitBaud(r, false);
}

// Runs the handler of the current state.
void RunState(TFaxSenderRec& r, uint32_t trigger, bool line) {
  // The arguments follow KindOf: reply states get line, waiting states get trigger, and states
  // that act at once get neither.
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
  // Silence is not always a failure. A missing post-page reply repeats the message, and a modem
  // silent in sndHungUp is hung up here and the fax still ends as done. In the other reply states
  // the fax fails with errTimedOut.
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
  // Indexed by the state's numeric value, so the order must match TSendFaxState. sndUnused33 holds
  // index 33; without it the later names would shift by one.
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

// Setting the current state again is not logged. Otherwise the change is logged first, while
// r.State still holds the old one.
void SetState(TFaxSenderRec& r, TSendFaxState next) {
  if (r.State == next)
    return;
  LogStateChange(r, SendStateName(r.State), SendStateName(next));
  r.State = next;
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
    // PageRetries above 0 tells retraining after a refused page from the first training of a call,
    // where the same errors mean a real failure.
    return IsClass1(r) && r.PageRetries > 0 && !MorePagesToSend(r);
  default:
    return false;
  }
}

} // namespace

// Records the error and moves to sndAbort; the caller must return by itself. The refusal test
// depends on the current state, so it has to run before SetState. A time-out in sndTrainResult
// while the last page is being retried thus becomes errMidSession.
void Fail(TFaxSenderRec& r, int code) {
  if (RetrainingRefusedLastPage(r))
    code = errMidSession;
  SetSessionError(r, code);
  SetState(r, sndAbort);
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

// Counts the failed dial and either waits to redial or gives up. DialAttempts 0 means no limit;
// with 3, the first and second failure wait and the third gives up, as 3 > 3 is false.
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
  // This way skips sndAbort, so the file is closed and the failure logged here before the next fax
  // is queried.
  CloseApfFile(r);
  SetSessionError(r, errNumberBusy);
  PostLogCode(r, lcTransmitFailed);
  SetState(r, sndQueryNextFax);
}

// Returns false when the reply is no known dial failure, which leaves its meaning to the caller.
// No answer is treated like busy: it is redialled and in the end reported as errNumberBusy.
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
    // The modem takes "+++" as an escape only with silence before and after it; without the pauses
    // it would count as data and ATH0 would go down the line too.
    DelayMs(1000);
    SendChars(r, "+++");
    DelayMs(1000);
    SendCommand(r, "ATH0");
    DelayMs(1000);
    // Discards the answer to ATH0, so that the next command does not take it for its own.
    PortFlushInput(port);
    // If the carrier outlasts ATH0, the modem lines are used as the last resort.
    if (PortCarrierDetect(port))
      ResetModemLines(r);
  } else {
    SendCommand(r, "ATH0");
    DelayMs(1000);
    PortFlushInput(port);
  }
}

// Drops what is not a dial digit or dial modifier, such as blanks, hyphens and brackets. Letters
// are tested in upper case but kept as written, so "w" stays "w".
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

// Keeps printable ASCII except the double quote. A carriage return would end a modem command early
// and a quote would close a quoted argument.
std::string StationIdForModem(std::string_view s) {
  std::string out;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127 && c != '"')
      out += c;
  return out;
}

// On failure rec stays null and nothing is left to free. The engine parts need their own call when
// the converter fails, because they are released by FreeEngineParts, as in FreeSender.
int CreateSender(TFaxSenderRec*& rec, std::string_view stationId, uint16_t port, FaxWindow window) {
  rec = nullptr;
  std::unique_ptr<TFaxSenderRec> owned;
  if (const int rc = NewEngineRecord(owned, stationId, port, window))
    return rc;
  if (const int rc = NewTextConverter(owned->TextConverter)) {
    FreeEngineParts(*owned);
    return rc;
  }
  owned->Session->IsSender = true;
  rec = owned.release(); // the caller owns it until FreeSender
  return 0;
}

// Accepts null and clears the caller's pointer before anything is released, so a second call does
// nothing.
void FreeSender(TFaxSenderRec*& rec) {
  if (!rec)
    return;
  std::unique_ptr<TFaxSenderRec> owned(rec);
  rec = nullptr;
  DisposeTextConverter(owned->TextConverter);
  FreeEngineParts(*owned);
}

// Expects base to be a TFaxSenderRec; the cast does not check it. The state is set before the
// modem is touched, and ModemReady comes last, so a failed PrepareModem returns without setting
// it.
void SenderSessionInit(FaxEngineRec& base) {
  auto& r = static_cast<TFaxSenderRec&>(base);
  TFaxSessionRec& s = S(r);
  TFaxModemRec& m = M(r);
  {
    // Held only for the copy, so a thread setting properties does not wait for the modem work
    // below.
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
  ForgetCall(s);
  s.Page = 1;
  s.CoverFile.clear();
  s.CoverPages = 0;
  s.DialAttempt = 0;
  PortSetBaudOnly(s.Port, 19200);
  PortSetModemLines(s.Port, true, true);
  if (!PrepareModem(r))
    return;
  SwitchInitBaud(r, true);
  if (s.FaxClass == fcClass1)
    ProbeClass1Modulations(r, true);
  s.ModemReady = true;
}

namespace {

// The reply states' call without data: only their time limit acts.
void NoReply(TFaxSenderRec& r, uint32_t trigger) {
  if (trigger == S(r).TimeoutTimer)
    ReplyTimedOut(r);
}

// Unlike Fail this sets no error code; StateAbort recognises an ending session by StepMsg.
void Abort(TFaxSenderRec& r) {
  SetState(r, sndAbort);
}

constexpr StepRules<TFaxSenderRec> kRules{KindOf, ReadReplies, NoReply, RunState, Abort};

} // namespace

void SenderStep(FaxWindow, uint32_t msg, uint32_t trigger, int32_t lParam) {
  auto* rec = static_cast<TFaxSenderRec*>(SessionOfLParam(lParam));
  // The handlers use the session without testing it, so a message that leads to no record or no
  // session is dropped here.
  if (!rec || !rec->Session)
    return;
  RunSteps(*rec, kRules, msg, trigger);
}

} // namespace qv
