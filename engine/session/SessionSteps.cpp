/*
 * Holds the parts of a session step that do not depend on direction. PrepareModem settles the fax
 * class and the init strings before the first step. After that RunSteps uses the helpers here to
 * decide whether a trigger counts, whether the session must end and whether waiting input
 * justifies another pass.
 */
#include "engine/session/SessionSteps.h"

#include <string>

#include "engine/modem/ModemCommands.h"
#include "platform/ComPortApi.h"
#include "platform/ComPortCore.h"

namespace qv {

void ArmTimeout(FaxEngineRec& r, int32_t ticks) {
  const TFaxSessionRec& s = S(r);
  // StopSession sets the handle to 0, so a call after it arms nothing.
  if (s.TimeoutTimer != 0)
    PortArmTimerTrigger(s.Port, static_cast<int>(s.TimeoutTimer), ticks, true);
}

void FreeEngineParts(FaxEngineRec& rec) {
  FreeSession(rec);
  FreeModemData(rec.Modem);
}

bool PrepareModem(FaxEngineRec& rec) {
  TFaxSessionRec& s = S(rec);
  TFaxModemRec& m = M(rec);
  bool ok = true;
  if (s.FaxClass == fcUnknown || s.FaxClass == fcDetect)
    ok = ChooseFaxClass(rec, fcDetect) != fcUnknown;
  // InitSent is set only when each string sent was answered with OK, so a failure on the second
  // one repeats both next time.
  if (ok && !m.InitSent) {
    ok = (m.ModemInit.empty() || CommandWaitOK(rec, m.ModemInit.view())) &&
         CommandWaitOK(rec, m.DefaultInitString.view());
    m.InitSent = ok;
  }
  if (ok && (s.FaxClass == fcClass2 || s.FaxClass == fcClass2_0))
    BuildClass2Commands(m, s.FaxClass == fcClass2_0);
  if (!ok)
    InitFailed(rec);
  return ok;
}

void InitFailed(FaxEngineRec& rec) {
  if (!rec.Session->CancelPending.load())
    SetSessionError(rec, errBadModemReply);
}

void ForgetCall(TFaxSessionRec& s) {
  s.BytesDone = 0;
  s.PageLength = 0;
  s.RemoteID.clear();
  s.PhoneNumber.clear();
  s.FaxFile.clear();
}

void SendClassCommand(FaxEngineRec& rec) {
  if (IsClass1(rec))
    SendCommand(rec, "AT+FCLASS=1");
  else
    SendCommand(rec, M(rec).Class2Commands.ClassCmd.view());
}

void LogStateChange(const FaxEngineRec& rec, const char* from, const char* to) {
  if (auto core = FindPort(rec.Session->Port); core && core->Logging())
    core->LogEvent("state", std::string(from) + " -> " + to);
}

bool StepBegins(FaxEngineRec& rec, uint32_t msg, uint32_t& trigger) {
  TFaxSessionRec& s = S(rec);
  // A session that has ended takes no step (its abort state ran, its triggers are gone).
  if (!AcceptTrigger(s, msg, trigger) || !s.Running)
    return false;
  s.StepMsg = msg;
  return true;
}

// The ending test comes first, so a cancel skips the periodic report; StepMsg then takes the
// message TakeEndingRequest may have changed.
bool TakeEndingOrStatus(FaxEngineRec& rec, uint32_t& msg, uint32_t trigger) {
  if (TakeEndingRequest(rec, msg)) {
    S(rec).StepMsg = msg;
    return true;
  }
  TakePeriodicStatus(rec, trigger);
  return false;
}

// DataTrigger is always 0, so without the zero test an unset status timer would match every data
// call and RunSteps would return before reading the reply.
bool StatusOnly(const FaxEngineRec& rec, uint32_t trigger) {
  return rec.Session->StatusTimer != 0 && trigger == rec.Session->StatusTimer;
}

bool InputWaiting(const FaxEngineRec& rec) {
  return PortDataWaiting(rec.Session->Port);
}

} // namespace qv
