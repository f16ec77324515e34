#pragma once
// The common base of the send and receive components: one engine record (the sender's or the
// receiver's), the settings of the engine behind properties, the links to a serial port, a status
// display and a fax log, the start and cancel of sessions, and the engine's messages turned into
// virtual methods and events on the user-interface thread.
//
// Using it (through TQvSendFax or TQvReceiveFax)
//   TQvComPort port;  TQvSendFax fax;  TQvFaxStatus status;
//   fax.SetComPort(&port);                 // sets the port up for fax (8N1, 19200, 8192 bytes)
//   fax.SetStatusDisplay(&status);         // links both ways; so does SetFaxLog
//   fax.SetOnFaxFinish([](TQvCustomAbstractFax&, int code) { ... });
//   fax.BeginSending();                    // raises the start check's errors only
//   ...                                    // events come as the UI thread drains Channel()
//   fax.AbortSession();                    // the finish event then reports -6005
//
// Events run on the thread that created the component, when it drains the component's channel
// (Channel().DispatchAll(), or the waker the program installs with Channel().SetWaker). An
// exception that escapes a handler (or the log's file write) is caught there: it is reported
// through OnEventFailure (or on standard error without one), a query then takes its negative
// answer, and the engine goes on.
//
// Closing the port through ClosePort() ends a running session the same way, with its events.
// Destroying a component while its session runs ends the session: the channel is closed first
// (a step waiting for an answer is released), the session is cancelled on the calling thread,
// then the port is closed (joining its dispatcher) before the engine record is freed.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/modem/FaxClass.h"
#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSession.h"
#include "platform/BoundedString.h"
#include "platform/Clock.h"
#include "platform/ErrorCodes.h"
#include "platform/MessageChannel.h"

namespace qv {

class TQvComPort;
class TQvAbstractFaxStatus;
class TQvFaxLog;
class TQvCustomAbstractFax;

// A set of fax classes in one byte: bit n for the class of ordinal n.
using TFaxClassSet = uint8_t;
constexpr TFaxClassSet FaxClassBit(TFaxClass c) {
  return static_cast<TFaxClassSet>(1u << c);
}
constexpr bool HasFaxClass(TFaxClassSet set, TFaxClass c) {
  return (set & FaxClassBit(c)) != 0;
}

// A status display or a fax log bound to one fax component through its Fax property. The
// component tells its partners when it goes away, and a partner that goes away unlinks itself.
class FaxPartner {
 public:
  FaxPartner() = default;
  FaxPartner(const FaxPartner&) = delete;
  FaxPartner& operator=(const FaxPartner&) = delete;

  TQvCustomAbstractFax* Fax() const { return fax_; }
  void SetFax(TQvCustomAbstractFax* fax);

 protected:
  virtual ~FaxPartner();
  // The partner's own reaction to a new Fax (or to none).
  virtual void FaxChanged() {}

 private:
  friend class TQvCustomAbstractFax;
  TQvCustomAbstractFax* fax_ = nullptr;
};

enum class FaxRole : uint8_t { kNone, kSend, kReceive };

// What the status display and the fax log show of a send component besides the common values.
class SendFaxDetails {
 public:
  virtual const std::string& PhoneNumber() const = 0;
  virtual const std::string& CoverFile() const = 0;
  // The attempt in progress for the current fax, from 1.
  virtual uint16_t DialAttempt() const = 0;
  virtual uint16_t DialRetryWait() const = 0; // seconds

 protected:
  ~SendFaxDetails() = default;
};

// The longest redial wait whose tick count fits the session's 16-bit field (65525 ticks).
constexpr uint16_t kMaxDialRetryWaitSecs = 3599;

class TQvCustomAbstractFax {
 public:
  using StatusEvent = std::function<void(TQvCustomAbstractFax& cp, bool first, bool last)>;
  using LogEvent = std::function<void(TQvCustomAbstractFax& cp, TFaxLogCode code)>;
  using CodeEvent = std::function<void(TQvCustomAbstractFax& cp, int code)>;
  // An exception that escaped a handler: the message it came with, its code and its text.
  using FailureEvent = std::function<void(TQvCustomAbstractFax& cp, uint32_t msg, int16_t code,
                                          const std::string& what)>;

  virtual ~TQvCustomAbstractFax();
  TQvCustomAbstractFax(const TQvCustomAbstractFax&) = delete;
  TQvCustomAbstractFax& operator=(const TQvCustomAbstractFax&) = delete;

  FaxRole Role() const { return role_; }
  bool IsSender() const { return role_ == FaxRole::kSend; }
  bool IsReceiver() const { return role_ == FaxRole::kReceive; }
  // The send component's details; null for a receive component.
  virtual const SendFaxDetails* SendDetails() const { return nullptr; }

  // ---- partners -----------------------------------------------------------------------------
  TQvComPort* ComPort() const { return comPort_; }
  void SetComPort(TQvComPort* port);
  TQvAbstractFaxStatus* StatusDisplay() const { return statusDisplay_; }
  void SetStatusDisplay(TQvAbstractFaxStatus* display);
  TQvFaxLog* FaxLog() const { return faxLog_; }
  void SetFaxLog(TQvFaxLog* log);

  // ---- common properties ----------------------------------------------------------------------
  int32_t InitBaud() const;
  void SetInitBaud(int32_t baud);
  int32_t NormalBaud() const;
  void SetNormalBaud(int32_t baud);
  TFaxClass FaxClass() const;
  void SetFaxClass(TFaxClass cls);
  std::string ModemInit() const;
  void SetModemInit(std::string_view init);
  std::string StationID() const;
  void SetStationID(std::string_view id);
  const std::string& FaxFile() const { return faxFile_; }
  void SetFaxFile(std::string_view name) { faxFile_ = FileNameStr(name).str(); }
  bool AbortNoConnect() const { return HasOption(foAbortNoConnect); }
  void SetAbortNoConnect(bool on) { SetOption(foAbortNoConnect, on); }
  bool ExitOnError() const { return HasOption(foExitOnError); }
  void SetExitOnError(bool on) { SetOption(foExitOnError, on); }
  bool SoftwareFlow() const { return HasOption(foSoftwareFlow); }
  void SetSoftwareFlow(bool on) { SetOption(foSoftwareFlow, on); }
  uint16_t StatusInterval() const;
  void SetStatusInterval(uint16_t seconds);
  uint16_t DesiredBPS() const;
  void SetDesiredBPS(uint16_t bps);
  bool DesiredECM() const;
  void SetDesiredECM(bool on);
  std::string FaxFileExt() const;
  void SetFaxFileExt(std::string_view ext);

  // ---- events ---------------------------------------------------------------------------------
  void SetOnFaxStatus(StatusEvent e) { onFaxStatus_ = std::move(e); }
  void SetOnFaxLog(LogEvent e) { onFaxLog_ = std::move(e); }
  void SetOnFaxError(CodeEvent e) { onFaxError_ = std::move(e); }
  void SetOnFaxFinish(CodeEvent e) { onFaxFinish_ = std::move(e); }
  void SetOnEventFailure(FailureEvent e) { onEventFailure_ = std::move(e); }

  // ---- operations -----------------------------------------------------------------------------
  // Cancels the running session (nothing without one); the finish event follows with -6005.
  void AbortSession();
  // Closes the port; a session under way is ended first, on this (the UI) thread, so that its
  // last events come and its finish (-6005) follows. A step on the dispatcher that waits for
  // an answer meanwhile gives up after its 1000 ms.
  void ClosePort();
  // The classes the modem lists, asked synchronously; while a session runs, the set of the last
  // query without touching the modem. Raises what the start check raises.
  TFaxClassSet ClassSupport();
  bool SessionRunning() const;

  static std::string ProgressText(TFaxProgress code);
  // What the engine last reported (the copy taken before its latest message).
  TFaxProgress ProgressCode() const;
  int16_t LastError() const;
  std::string RemoteStation() const;
  uint16_t LinkBPS() const;
  bool FineInUse() const;
  bool WideInUse() const;
  bool EcmInUse() const;
  uint16_t HangupResult() const;
  int32_t PageCount() const;
  int32_t PageNumber() const;
  int32_t PageBytesDone() const;
  int32_t PageBytesTotal() const;

  // The component's handler window: drained by the UI thread.
  MessageChannel& Channel() { return channel_; }
  // The last exception caught from a handler (0 when none), with its text.
  int16_t LastEventFailure() const { return lastFailure_; }
  const std::string& LastEventFailureText() const { return lastFailureText_; }

 protected:
  TQvCustomAbstractFax(FaxRole role, Clock& clock);

  // Called by the subclass once its engine record exists (the record's first part).
  void AttachEngine(FaxEngineRec* engine, FaxInitProc init, FaxStepProc step);
  FaxEngineRec* Engine() const { return engine_; }
  // The subclass's destructor, before it frees the engine record: the teardown order above.
  void DetachEngine();

  // Before every session and class query: -1005 without a port, the port's handle into the
  // session (opening it when its AutoOpen is on), -3006 for an output buffer below 8192 bytes.
  void CheckPort();
  void StartSession();

  // Each called on the UI thread for its message.
  virtual void DoFaxStatus(bool first, bool last);
  virtual void DoFaxLog(TFaxLogCode code);
  virtual void DoFaxError(int code);
  virtual void DoFaxFinish(int code);
  // The queries of the subclass (next fax, name, accept): the answer, 0 when not handled.
  virtual intptr_t AnswerQuery(uint32_t msg) = 0;

  // Runs fn; an exception from it is reported for msg and swallowed. False when one came.
  bool Guarded(uint32_t msg, const std::function<void()>& fn);

 private:
  friend class FaxPartner;
  intptr_t HandleMessage(uint32_t msg, uintptr_t wParam);
  void ReportFailure(uint32_t msg, int16_t code, const std::string& what);
  bool HasOption(uint16_t bit) const;
  void SetOption(uint16_t bit, bool on);
  void AddPartner(FaxPartner* p);
  void RemovePartner(FaxPartner* p);
  TFaxSessionRec& Session() const { return *engine_->Session; }
  TFaxModemRec& Modem() const { return *engine_->Modem; }

  FaxRole role_;
  FaxEngineRec* engine_ = nullptr; // owned by the subclass
  FaxInitProc init_ = nullptr;
  FaxStepProc step_ = nullptr;
  MessageChannel channel_;
  TQvComPort* comPort_ = nullptr;
  TQvAbstractFaxStatus* statusDisplay_ = nullptr;
  TQvFaxLog* faxLog_ = nullptr;
  std::vector<FaxPartner*> partners_; // every display or log whose Fax is this component
  std::string faxFile_;
  TFaxClassSet classSupport_ = 0;
  StatusEvent onFaxStatus_;
  LogEvent onFaxLog_;
  CodeEvent onFaxError_;
  CodeEvent onFaxFinish_;
  FailureEvent onEventFailure_;
  bool closingPort_ = false;
  int16_t lastFailure_ = 0;
  std::string lastFailureText_;
};

// The published twin: the same class.
using TQvAbstractFax = TQvCustomAbstractFax;

} // namespace qv
