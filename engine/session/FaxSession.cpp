/*
 * Runs one fax session on a port for an engine record and carries its events to the component's
 * message channel. RunSession takes the port's triggers, runs the init and the first step on the
 * caller's thread, then registers SessionTrigger, through which the dispatcher drives later steps.
 * Lock keeps steps from overlapping, CancelLock guards the trigger handles and the end of the run,
 * and PropertyLock guards the properties. Lock is taken before CancelLock where both are held. The
 * order is CreateSession, RunSession, EndSession, FreeSession.
 */
#include "engine/session/FaxSession.h"

#include <algorithm>
#include <memory>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "platform/ComPortApi.h"
#include "platform/ErrorTexts.h"
#include "platform/MessageChannel.h"
#include "platform/Ticks.h"
#include "platform/TryAllocate.h"

namespace qv {

namespace {

constexpr int kEngineSlot = 2;
constexpr std::size_t kProgressTextMax = 79;

MessageChannel* ChannelOf(const TFaxSessionRec& s) {
  return static_cast<MessageChannel*>(s.Window);
}

intptr_t RecParam(FaxEngineRec& rec) {
  return reinterpret_cast<intptr_t>(&rec);
}

// Port in the high word, low word zero: port 3 gives 0x00030000. The shift is done unsigned, so a
// port from 0x8000 up does not overflow a signed int.
int32_t LParamOf(const TFaxSessionRec& s) {
  return static_cast<int32_t>(static_cast<uint32_t>(s.Port) << 16);
}

// False without a channel as well as on a failed send, so the asking functions read both as "no".
bool SendToComponent(FaxEngineRec& rec, uint32_t msg, uintptr_t wParam, intptr_t lParam,
                     intptr_t* result = nullptr) {
  MessageChannel* channel = ChannelOf(*rec.Session);
  return channel && channel->Send(msg, wParam, lParam, kFaxSendLimitMs, result);
}

// The port's trigger handler of every session: the step procedure under the session's lock,
// with a pending cancel or a lost line turned into their messages.
void SessionTrigger(uintptr_t, uint32_t msg, uint32_t trigger, int32_t lParam) {
  FaxEngineRec* rec = SessionOfLParam(lParam);
  if (!rec || !rec->Session)
    return;
  TFaxSessionRec& s = *rec->Session;
  const std::lock_guard<std::mutex> g(s.Lock);
  // A call the dispatcher began before the session ended.
  if (!s.Running || !s.StepProc)
    return;
  const bool cancelTimer = msg == WM_PORTTIMER && s.CancelTimer != 0 && trigger == s.CancelTimer;
  // The exchange delivers a cancel once, and it goes before a lost line. The trigger becomes
  // DataTrigger because AcceptTrigger does not accept CancelTimer.
  if (s.CancelPending.exchange(false)) {
    msg = WM_FAXCANCEL;
    trigger = s.DataTrigger;
  } else if (cancelTimer) {
    return; // its cancel was taken by an earlier call
  } else if (msg == WM_PORTTIMER && PortLineLost(s.Port) != 0) {
    // Line loss is looked at on timer messages only; the re-armed status timer keeps those coming.
    msg = WM_FAXLINELOST;
    trigger = s.DataTrigger;
  }
  s.StepProc(s.Window, msg, trigger, lParam);
}

void DeleteTriggerField(uint16_t port, uint32_t& handle) {
  // The port reuses freed slots: a kept handle could later name someone else's trigger.
  if (handle > 0)
    PortDeleteTrigger(port, static_cast<int>(handle));
  // Zero means "no trigger", so a second StopSession deletes nothing twice.
  handle = 0;
}

} // namespace

// On failure rec.Session is left as it was. On success it is overwritten, so an earlier record
// must have been freed first.
int CreateSession(FaxEngineRec& rec, std::string_view stationId, uint16_t port, FaxWindow window) {
  auto s = TryMakeUnique<TFaxSessionRec>(stationId, port, window);
  if (!s)
    return errOutOfMemory;
  rec.Session = s.release(); // owned by the engine record until FreeSession
  return 0;
}

void FreeSession(FaxEngineRec& rec) {
  std::unique_ptr<TFaxSessionRec> owned(rec.Session);
  rec.Session = nullptr;
}

FaxEngineRec* SessionOfLParam(int32_t lParam) {
  void* p = nullptr;
  PortGetUserData(PortOfLParam(lParam), p, kEngineSlot);
  return static_cast<FaxEngineRec*>(p);
}

// Only properties that were set replace the record's values.
void TakeSessionProperties(FaxEngineRec& rec) {
  TFaxSessionRec& s = *rec.Session;
  const std::lock_guard<std::mutex> g(s.PropertyLock);
  if (s.Props.StationID)
    s.StationID = *s.Props.StationID;
  if (s.Props.FaxFileExt)
    s.FaxFileExt = *s.Props.FaxFileExt;
  if (s.Props.DialPrefix && rec.Modem)
    rec.Modem->DialPrefix = *s.Props.DialPrefix;
}

// Returns nothing: a failed start is reported by SetSessionError and the finish message, as a
// later failure is.
void RunSession(FaxEngineRec& rec, FaxInitProc init, FaxStepProc step) {
  TFaxSessionRec& s = *rec.Session;
  const uint16_t port = s.Port;
  TakeSessionProperties(rec);
  s.Running = true;
  s.CancelPending = false;
  s.StepProc = step;

  // All six triggers are requested before any result is checked. A failed one is stored as 0, so
  // EndSession releases just those that were obtained.
  const int data = PortSetAvailLevel(port, 1);
  const int timeout = PortNewTimerTrigger(port);
  const int status = PortNewTimerTrigger(port);
  const int cancel = PortNewTimerTrigger(port);
  const int outFree = PortNewStatusTrigger(port, kStatusOutFree);
  const int outUsed = PortNewStatusTrigger(port, kStatusOutUsed);
  {
    const std::lock_guard<std::mutex> g(s.CancelLock);
    s.DataTrigger = data > 0 ? static_cast<uint32_t>(data) : 0;
    s.TimeoutTimer = timeout > 0 ? static_cast<uint32_t>(timeout) : 0;
    s.StatusTimer = status > 0 ? static_cast<uint32_t>(status) : 0;
    s.CancelTimer = cancel > 0 ? static_cast<uint32_t>(cancel) : 0;
    s.OutFreeTrigger = outFree > 0 ? static_cast<uint32_t>(outFree) : 0;
    s.OutUsedTrigger = outUsed > 0 ? static_cast<uint32_t>(outUsed) : 0;
  }
  if (data < 0 || timeout < 0 || status < 0 || cancel < 0 || outFree < 0 || outUsed < 0) {
    // A port that is not open says so; otherwise the slots ran out.
    SetSessionError(rec, data == errBadHandle ? errBadHandle : errNoMoreTriggers);
    EndSession(rec);
    return;
  }
  // Must precede the handler's registration, since SessionTrigger finds the record through this
  // slot.
  PortSetUserData(port, &rec, kEngineSlot);

  // While this is set, CancelSession only leaves its flag and CancelSessionNow returns at once, so
  // init runs without Lock.
  s.Initializing = true;
  init(rec);
  s.Initializing = false;
  if (s.SessionError() != 0) {
    PostStatus(rec, false, true);
    EndSession(rec);
    return;
  }

  {
    const std::lock_guard<std::mutex> g(s.Lock);
    // Message 0 starts the state machine; a cancel left during init replaces it.
    const uint32_t msg = s.CancelPending.exchange(false) ? WM_FAXCANCEL : 0;
    step(s.Window, msg, 0, LParamOf(s));
  }
  // The first step may already have ended the session, and its triggers are then gone.
  if (!s.Running)
    return;

  const int added = PortAddTriggerHandler(port, 0, SessionTrigger, true);
  if (added < 0) {
    const std::lock_guard<std::mutex> g(s.Lock);
    SetSessionError(rec, added);
    EndSession(rec);
    return;
  }
  // Starts the status cycle, which TakePeriodicStatus keeps going by re-arming.
  PortArmTimerTrigger(port, static_cast<int>(s.StatusTimer), StatusPeriodTicks(s), true);
}

void StopSession(FaxEngineRec& rec) {
  TFaxSessionRec& s = *rec.Session;
  const uint16_t port = s.Port;
  {
    // CancelSession arms its timer under the same lock, so it cannot arm a handle deleted here.
    const std::lock_guard<std::mutex> g(s.CancelLock);
    DeleteTriggerField(port, s.StatusTimer);
    DeleteTriggerField(port, s.TimeoutTimer);
    DeleteTriggerField(port, s.CancelTimer);
    DeleteTriggerField(port, s.OutFreeTrigger);
    DeleteTriggerField(port, s.OutUsedTrigger);
  }
  PortRemoveTriggerHandler(port, 0, SessionTrigger);
  void* held = nullptr;
  PortGetUserData(port, held, kEngineSlot);
  // The slot is cleared only if it holds this record: a start that failed before filling it must
  // leave another engine's entry alone.
  if (held == &rec)
    PortSetUserData(port, nullptr, kEngineSlot);
  s.ModemReady = false;
}

// Does not take Lock, because CancelSessionNow calls it with Lock held and the mutex is not
// recursive.
void EndSession(FaxEngineRec& rec) {
  TFaxSessionRec& s = *rec.Session;
  StopSession(rec);
  {
    const std::lock_guard<std::mutex> g(s.CancelLock);
    s.Running = false;
  }
  TakeProgressSnapshot(rec);
  // Posted, not sent, so the ending step does not wait for the component. The code travels as 16
  // bits: -1 arrives as 65535.
  if (MessageChannel* channel = ChannelOf(s))
    channel->Post(WM_FAXFINISH, static_cast<uint16_t>(s.SessionError()), RecParam(rec));
}

// Takes CancelLock only, so it does not wait for a step in progress.
void CancelSession(FaxEngineRec& rec) {
  TFaxSessionRec& s = *rec.Session;
  const std::lock_guard<std::mutex> g(s.CancelLock);
  if (!s.Running)
    return;
  s.CancelPending = true;
  // During the initialisation the first step takes the cancel; afterwards the cancel timer
  // brings the abort onto the dispatcher at once.
  if (!s.Initializing && s.CancelTimer != 0)
    PortArmTimerTrigger(s.Port, static_cast<int>(s.CancelTimer), 0, true);
}

// Waits for a running step to finish, so calling it from inside a step would deadlock on Lock.
void CancelSessionNow(FaxEngineRec& rec) {
  TFaxSessionRec& s = *rec.Session;
  if (s.Initializing)
    return;
  // Taken also when the session has ended: the step that ended it may still be on its way out
  // on the dispatcher (the finish is posted before it returns).
  const std::lock_guard<std::mutex> g(s.Lock);
  if (s.Running && s.StepProc) {
    s.CancelPending = false;
    s.StepProc(s.Window, WM_FAXCANCEL, s.DataTrigger, LParamOf(s));
  }
  // A state machine that did not end on the cancel is stopped all the same.
  if (s.Running)
    EndSession(rec);
}

void SetSessionError(FaxEngineRec& rec, int code) {
  // Stored before the snapshot, so the component finds the code there when the message arrives.
  rec.Session->ErrorCode = code;
  TakeProgressSnapshot(rec);
  SendToComponent(rec, WM_FAXERROR, static_cast<uint16_t>(AsErrorCode(code)), 0);
}

void PostStatus(FaxEngineRec& rec, bool first, bool last) {
  TakeProgressSnapshot(rec);
  // Bit 0 marks the first status, bit 1 the last: the closing call in RunSession sends 2.
  SendToComponent(rec, WM_FAXSTATUS, (first ? 1u : 0u) | (last ? 2u : 0u), RecParam(rec));
}

void PostLogCode(FaxEngineRec& rec, TFaxLogCode code) {
  TakeProgressSnapshot(rec);
  SendToComponent(rec, WM_FAXLOG, code, RecParam(rec));
}

bool AskNextFax(FaxEngineRec& rec) {
  intptr_t answer = 0;
  // Only the low byte of the answer counts, so 0x100 is a "no".
  return SendToComponent(rec, WM_FAXQUERYNEXT, 0, RecParam(rec), &answer) && (answer & 0xFF) != 0;
}

bool StoreNextFax(FaxEngineRec& rec, std::string_view phoneNumber, std::string_view faxFile,
                  std::string_view coverFile) {
  // Without the claim the record stays untouched, so a refused answer cannot change the fax data.
  if (!MessageChannel::ClaimAnswer())
    return false;
  TFaxSessionRec& s = *rec.Session;
  s.PhoneNumber = phoneNumber;
  s.FaxFile = faxFile;
  s.CoverFile = coverFile;
  return true;
}

void AskFileName(FaxEngineRec& rec) {
  SendToComponent(rec, WM_FAXQUERYNAME, 0, RecParam(rec));
}

bool StoreFileName(FaxEngineRec& rec, std::string_view name) {
  if (!MessageChannel::ClaimAnswer())
    return false;
  rec.Session->FaxFile = name;
  return true;
}

bool AskAccept(FaxEngineRec& rec) {
  intptr_t answer = 0;
  return SendToComponent(rec, WM_FAXQUERYACCEPT, 0, RecParam(rec), &answer) && (answer & 0xFF) != 0;
}

bool AcceptTrigger(const TFaxSessionRec& s, uint32_t msg, uint32_t& trigger) {
  // Rewrites the caller's trigger too, so data messages are known by DataTrigger whatever number
  // they came with.
  if (msg == WM_PORTDATAAVAIL)
    trigger = s.DataTrigger;
  if (trigger == s.DataTrigger)
    return true;
  // Unused fields hold 0 and are skipped, or trigger 0 would match them.
  for (uint32_t own : {s.TimeoutTimer, s.StatusTimer, s.OutFreeTrigger, s.OutUsedTrigger})
    if (own != 0 && trigger == own)
      return true;
  return false;
}

bool TakeEndingRequest(FaxEngineRec& rec, uint32_t& msg) {
  TFaxSessionRec& s = *rec.Session;
  if (msg == WM_FAXLINELOST) {
    // Set before SetSessionError, whose snapshot should already show the abort.
    s.Progress = prgUserAbort;
    const int code = PortLineLost(s.Port);
    // The port may no longer report the loss by now; errCantReadBlock then keeps the session from
    // ending with code 0.
    SetSessionError(rec, code != 0 ? code : errCantReadBlock);
    return true;
  }
  // A cancel that came in while this step waited in a send is taken here, at the next pass.
  if (msg == WM_FAXCANCEL || s.CancelPending.exchange(false)) {
    msg = WM_FAXCANCEL;
    s.Progress = prgUserAbort;
    // Written directly, so a cancel sends no WM_FAXERROR; the code reaches the component with the
    // finish.
    s.ErrorCode = errCancelled;
    return true;
  }
  return false;
}

void TakePeriodicStatus(FaxEngineRec& rec, uint32_t trigger) {
  TFaxSessionRec& s = *rec.Session;
  const bool statusTimer = s.StatusTimer != 0 && trigger == s.StatusTimer;
  // StatusNow brings a status out of turn; the re-arming below then counts a full period from it.
  if (!statusTimer && !rec.Modem->StatusNow)
    return;
  rec.Modem->StatusNow = false;
  PostStatus(rec, false, false);
  if (s.StatusTimer != 0)
    PortArmTimerTrigger(s.Port, static_cast<int>(s.StatusTimer), StatusPeriodTicks(s), true);
}

int32_t StatusPeriodTicks(const TFaxSessionRec& s, int32_t times) {
  // An interval of 0 becomes 1 second and 70000 becomes 65535. With interval 10 and times 3 the
  // result is the ticks of 30 seconds. The product is 32-bit, so at the longest interval times
  // must not exceed 32768.
  const int32_t seconds = static_cast<int32_t>(std::clamp<uint32_t>(s.StatusInterval, 1, 65535));
  return SecondsToTicks(times * seconds);
}

std::string LoadProgressText(TFaxProgress code) {
  std::string text = ProgressText(code);
  if (text.size() > kProgressTextMax)
    text.resize(kProgressTextMax);
  return text;
}

} // namespace qv
