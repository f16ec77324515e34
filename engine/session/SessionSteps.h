#pragma once
// The steps the sender and the receiver take alike: their records' parts made and freed, the
// modem prepared for a session, the one logged change of state and the step loop that every
// port trigger of a session runs through. Each direction keeps its own states and the rules
// that tell them apart (a StateMachine); the loop is the same for both.
//
// Using it (a direction's step procedure)
//   constexpr StepRules<TFaxSenderRec> kRules{KindOf, ReadReplies, NoReply, RunState, Abort};
//   void SenderStep(FaxWindow, uint32_t msg, uint32_t trigger, int32_t lParam) {
//     auto* r = static_cast<TFaxSenderRec*>(SessionOfLParam(lParam));
//     if (r && r->Session)
//       RunSteps(*r, kRules, msg, trigger);
//   }
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/modem/FaxModem.h"
#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSession.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

inline TFaxSessionRec& S(FaxEngineRec& r) {
  return *r.Session;
}
inline TFaxModemRec& M(FaxEngineRec& r) {
  return *r.Modem;
}
inline bool IsClass1(const FaxEngineRec& r) {
  return r.Session->FaxClass == fcClass1;
}
// The status report goes out at the end of this step.
inline void StatusNow(FaxEngineRec& r) {
  r.Modem->StatusNow = true;
}
// The session's time-out timer armed with ticks (none outside a session).
void ArmTimeout(FaxEngineRec& r, int32_t ticks);

// A new engine record with its modem and session records: 0, or -8 when memory runs out
// (nothing left allocated). The record's own set-up (a converter, say) comes after.
template <class Record>
int NewEngineRecord(std::unique_ptr<Record>& owned, std::string_view stationId, uint16_t port,
                    FaxWindow window) {
  owned = TryMakeUnique<Record>();
  if (!owned)
    return errOutOfMemory;
  if (CreateModemData(owned->Modem) != 0 || CreateSession(*owned, stationId, port, window) != 0) {
    FreeModemData(owned->Modem);
    owned.reset();
    return errOutOfMemory;
  }
  return 0;
}
// The modem and session records of an engine record.
void FreeEngineParts(FaxEngineRec& rec);

// The session's initialisation, both directions: the fax class found by detection when none is
// set, the Class 2 command set of the class, the modem's init strings once per modem (InitSent).
// False when the modem did not answer (reported by InitFailed).
bool PrepareModem(FaxEngineRec& rec);
// Reports -8071 for an initialisation the modem did not answer, unless a cancel came meanwhile:
// that exchange gave up for it, and the first step takes the cancel.
void InitFailed(FaxEngineRec& rec);

// What the last call left in the session record: its counters, the far station and the names.
void ForgetCall(TFaxSessionRec& s);

// The command that puts the modem into the session's fax class.
void SendClassCommand(FaxEngineRec& rec);

// The one place a state machine's change of state is written to the port's dispatch log.
void LogStateChange(const FaxEngineRec& rec, const char* from, const char* to);

// What a state does in a step.
enum class StepKind : uint8_t {
  kAtOnce, // acts without waiting: it runs at once
  kReply,  // waits for the modem's reply lines (and Class 1 frames): runs on each, again while
           // input waits
  kInput,  // reads input of its own (page data): runs again while input waits
  kWaits,  // waits for a trigger of its own (a time, room in the output buffer)
};

// A direction's states as the step loop sees them: functions of its own record.
template <class Record> struct StepRules {
  StepKind (*kind)(const Record& r);
  // Reads the modem's replies: true when a line completed (or a frame ended the call).
  bool (*readReplies)(Record& r);
  // A reply state's call that brought no data (its time limit, another trigger).
  void (*noReply)(Record& r, uint32_t trigger);
  // The current state's handler; line: the step read a complete line for it.
  void (*runState)(Record& r, uint32_t trigger, bool line);
  // Goes to the abort state (a cancel, a lost line).
  void (*abort)(Record& r);
};

// The parts of the loop below that need no state (FaxSession.h's step helpers).
bool StepBegins(FaxEngineRec& rec, uint32_t msg, uint32_t& trigger);
bool TakeEndingOrStatus(FaxEngineRec& rec, uint32_t& msg, uint32_t trigger);
bool StatusOnly(const FaxEngineRec& rec, uint32_t trigger);
bool InputWaiting(const FaxEngineRec& rec);

// One step: the trigger taken, a cancel or a lost line turned into the abort, the periodic
// status (a call of the status timer only reports), the reply read in a reply state, then the
// states run while they act at once or have input waiting.
template <class Record>
void RunSteps(Record& rec, const StepRules<Record>& rules, uint32_t msg, uint32_t trigger) {
  if (!StepBegins(rec, msg, trigger))
    return;
  for (bool first = true;; first = false) {
    bool line = false;
    if (TakeEndingOrStatus(rec, msg, trigger)) {
      rules.abort(rec);
    } else if (first && StatusOnly(rec, trigger)) {
      return;
    } else if (rules.kind(rec) == StepKind::kReply) {
      if (trigger == rec.Session->DataTrigger) {
        line = rules.readReplies(rec);
        if (!line)
          return;
      } else {
        rules.noReply(rec, trigger);
      }
    }
    // A reader that ended the call left a state that takes no line.
    rules.runState(rec, trigger, line && rules.kind(rec) == StepKind::kReply);
    if (!rec.Session->Running)
      return;
    // Later passes read what is waiting: they are data passes, whatever began the call.
    msg = 0;
    trigger = rec.Session->DataTrigger;
    const StepKind next = rules.kind(rec);
    if (next == StepKind::kWaits || (next != StepKind::kAtOnce && !InputWaiting(rec)))
      return;
  }
}

} // namespace qv
