#pragma once
// The session layer between the fax state machines (sender, receiver) and their component.
//
// Using it
//   CreateSession(rec, "MY ID", 0, &channel);   // once per component; Window is its channel
//   AssignSessionPort(rec, port.Handle());      // before each session
//   RunSession(rec, SenderSessionInit, SenderStep);
//   ...                                         // the steps run on the port's dispatcher
//   CancelSession(rec);                         // from the UI thread: returns at once; the
//                                               // finish message says when it is over
//   FreeSession(rec);                           // in the component's destructor
//
// Messages to the component go through its MessageChannel (the FaxWindow): WM_FAXQUERYNEXT to
// WM_FAXERROR are sent with a 1000 ms limit, WM_FAXFINISH is posted, so it comes after every
// message sent before it. lParam is the engine record.
//
// Threads and locks. Every step (the first one inside RunSession, every port trigger) runs under
// the session's Lock. A step may wait up to 1000 ms in a send for the UI thread, so the UI thread
// never takes Lock: CancelSession sets CancelPending and arms the cancel timer with 0 ticks, and
// the abort runs as a step on the dispatcher. During the synchronous initialisation (on the UI
// thread, letting messages run) a cancel only sets CancelPending: the exchange under way gives up
// and the first step is the cancel.
//
// Queries. A handler answers WM_FAXQUERYNEXT with StoreNextFax and WM_FAXQUERYNAME with
// StoreFileName; both claim the answer first (MessageChannel::ClaimAnswer) and return false,
// storing nothing, when the engine has stopped waiting. An unanswered query is the negative
// answer: no further fax, no name, the call refused.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/ErrorCodes.h"

namespace qv {

// Engine to component, and the cancel handed to the step procedure.
constexpr uint32_t WM_FAXCANCEL = 0x7EA0;
constexpr uint32_t WM_FAXQUERYNEXT = 0x7EA1;
constexpr uint32_t WM_FAXSTATUS = 0x7EA2;
constexpr uint32_t WM_FAXLOG = 0x7EA3;
constexpr uint32_t WM_FAXQUERYNAME = 0x7EA4;
constexpr uint32_t WM_FAXQUERYACCEPT = 0x7EA5;
constexpr uint32_t WM_FAXERROR = 0x7EA6;
constexpr uint32_t WM_FAXFINISH = 0x7EA7;
// Handed to the step procedure (never to the component) when the port's device has vanished:
// the session ends with the port's error.
constexpr uint32_t WM_FAXLINELOST = 0x7EAF;

// How long a sent message waits for the component.
constexpr int64_t kFaxSendLimitMs = 1000;

// The initialisation routine of a session: synchronous commands on the UI thread; a failure is
// reported with SetSessionError.
using FaxInitProc = void (*)(FaxEngineRec& rec);

// 0, or -8 when memory runs out (nothing allocated). The record gets its defaults.
int CreateSession(FaxEngineRec& rec, std::string_view stationId, uint16_t port, FaxWindow window);
void FreeSession(FaxEngineRec& rec);

// The session's copies of the component's properties (TFaxSessionRec::Props), taken under their
// lock; RunSession does it first.
void TakeSessionProperties(FaxEngineRec& rec);
// Starts a session on the session's Port: triggers, user data slot 2, the initialisation, the
// first step, then the step procedure registered as the port's trigger handler. Failures are
// reported through the messages.
void RunSession(FaxEngineRec& rec, FaxInitProc init, FaxStepProc step);
// Deletes the session's triggers (each handle set to 0), unregisters the step procedure and
// clears user data slot 2; ModemReady := false.
void StopSession(FaxEngineRec& rec);
// StopSession, Running := false, WM_FAXFINISH posted with the low 16 bits of ErrorCode.
void EndSession(FaxEngineRec& rec);
// From the UI thread; see above. Nothing without a running session.
void CancelSession(FaxEngineRec& rec);
// For a component going away, after its channel is closed (so that no step can wait for the UI
// thread): waits for a step in progress (also the one that just ended the session and posted its
// finish), then, when the session still runs, runs the cancel as a step on the calling thread
// under Lock and returns when it has ended (triggers removed, step procedure unregistered). A
// component whose session was still running then closes the port, which joins its dispatcher,
// before it frees the engine record. Not during the initialisation.
void CancelSessionNow(FaxEngineRec& rec);

void SetSessionError(FaxEngineRec& rec, int code);
// Takes the progress snapshot for the component's queries, then sends WM_FAXSTATUS.
void PostStatus(FaxEngineRec& rec, bool first, bool last);
void PostLogCode(FaxEngineRec& rec, TFaxLogCode code);

bool AskNextFax(FaxEngineRec& rec);
// The handler's answer: the number (cut at 40) and the file names, kept as given (file names are
// case-sensitive here). False, nothing stored, when the answer came too late.
bool StoreNextFax(FaxEngineRec& rec, std::string_view phoneNumber, std::string_view faxFile,
                  std::string_view coverFile);
void AskFileName(FaxEngineRec& rec);
bool StoreFileName(FaxEngineRec& rec, std::string_view name);
bool AskAccept(FaxEngineRec& rec);

// The engine record of a trigger call: user data slot 2 of the port in lParam's high word.
FaxEngineRec* SessionOfLParam(int32_t lParam);

// The common start of every step, for the state machines.
//
// AcceptTrigger: the data message's trigger becomes DataTrigger; false for a trigger that is
// none of the session's (the call returns at once).
bool AcceptTrigger(const TFaxSessionRec& s, uint32_t msg, uint32_t& trigger);
// A cancel (Progress 42, ErrorCode -6005, stored without a report) or a lost line (Progress 42,
// the port's error reported): true when the state machine must go to its abort state now. Also
// takes a cancel that came in while this step waited in a send.
bool TakeEndingRequest(FaxEngineRec& rec, uint32_t& msg);
// Whether the message of this call ends the session whatever the options (cancel, lost line).
constexpr bool IsEndingMessage(uint32_t msg) {
  return msg == WM_FAXCANCEL || msg == WM_FAXLINELOST;
}
// Ticks of `times` status periods; a period of 0 seconds counts as 1, since a status timer
// armed with 0 ticks fires again at once every time.
int32_t StatusPeriodTicks(const TFaxSessionRec& s, int32_t times = 1);

// The periodic report when the trigger is the status timer or StatusNow is set: flag cleared,
// report posted, status timer armed again.
void TakePeriodicStatus(FaxEngineRec& rec, uint32_t trigger);

// The progress text of a code: 1..42 their texts, every other code empty; at most 79 characters.
std::string LoadProgressText(TFaxProgress code);

} // namespace qv
