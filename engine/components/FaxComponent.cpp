/*
 * Binds one engine record to a port, a display, a log and the program's event handlers. A subclass
 * calls AttachEngine first, because the properties and operations reach through engine_ to its
 * session and modem records. Control goes down through CheckPort and StartSession; reports come
 * back over channel_ to HandleMessage, which picks a Do... method or AnswerQuery and runs it under
 * Guarded. The links to display and log run both ways and are kept matched by SetFax, AddPartner
 * and RemovePartner. The progress getters ask the engine afresh on each call instead of caching
 * its values here.
 */
#include "engine/components/FaxComponent.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "engine/components/FaxStatusDisplay.h"
#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/session/FaxLog.h"
#include "platform/ComPort.h"
#include "platform/ComPortTypes.h"
#include "platform/ErrorTexts.h"
#include "platform/QvException.h"
#include "platform/Ticks.h"

namespace qv {

namespace {

// What a fax session needs of its port.
constexpr int32_t kFaxPortBaud = 19200;
// SetComPort gives both port buffers this size, and CheckPort refuses an output buffer below it:
// 8192 passes, 8191 throws.
constexpr int kFaxPortBuffer = 8192;

// Rethrows the exception being handled to learn its type, so it may be called only from inside a
// catch block; with no exception in flight the bare throw ends the program.
std::string TextOfCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

} // namespace

// ---- partners -------------------------------------------------------------------------------

FaxPartner::~FaxPartner() {
  // By now the derived part is gone, so the FaxChanged call inside SetFax reaches the empty base
  // version, not the partner's override.
  SetFax(nullptr);
}

// Leaves the old component before joining the new one, and calls FaxChanged once the links are
// settled. The early return for an unchanged value also stops the component's setters and this
// method from calling each other without end.
void FaxPartner::SetFax(TQvCustomAbstractFax* fax) {
  if (fax == fax_)
    return;
  if (fax_)
    fax_->RemovePartner(this);
  fax_ = fax;
  if (fax_)
    fax_->AddPartner(this);
  FaxChanged();
}

// A partner is listed once at most, so the destructor unlinks it once.
void TQvCustomAbstractFax::AddPartner(FaxPartner* p) {
  if (std::find(partners_.begin(), partners_.end(), p) == partners_.end())
    partners_.push_back(p);
}

// Clears the component's own pointers directly. Going through SetStatusDisplay or SetFaxLog would
// call back into SetFax, which is what runs this.
void TQvCustomAbstractFax::RemovePartner(FaxPartner* p) {
  std::erase(partners_, p);
  // A partner that leaves is no longer this component's display or log.
  if (static_cast<FaxPartner*>(statusDisplay_) == p)
    statusDisplay_ = nullptr;
  if (static_cast<FaxPartner*>(faxLog_) == p)
    faxLog_ = nullptr;
}

// ---- life -----------------------------------------------------------------------------------

TQvCustomAbstractFax::TQvCustomAbstractFax(FaxRole role, Clock& clock)
    : role_(role),
      channel_([this](uint32_t msg, uintptr_t w, intptr_t) { return HandleMessage(msg, w); },
               clock) {}

TQvCustomAbstractFax::~TQvCustomAbstractFax() {
  // Closed before the partners are unlinked, so that messages do not arrive while the display and
  // log pointers are being cleared.
  channel_.Close();
  // Every partner forgets this component; they stay usable with another one.
  const std::vector<FaxPartner*> partners = partners_;
  // Walks a copy because SetFax(nullptr) comes back through RemovePartner and erases from
  // partners_, which would invalidate the loop's iterators.
  for (FaxPartner* p : partners)
    p->SetFax(nullptr);
}

// engine_ has to be set before the two setters at the end, since they reach the session through
// it. They seed the Props copies with the session's current values.
void TQvCustomAbstractFax::AttachEngine(FaxEngineRec* engine, FaxInitProc init, FaxStepProc step) {
  engine_ = engine;
  init_ = init;
  step_ = step;
  // From now on the properties are read from their own copies (TFaxSessionRec::Props).
  SetStationID(Session().StationID.view());
  SetFaxFileExt(Session().FaxFileExt.view());
}

void TQvCustomAbstractFax::DetachEngine() {
  channel_.Close();
  if (!engine_ || !engine_->Session)
    return;
  // Sampled before the cancel, so the decision to close the port rests on whether a session was
  // under way on entry. A port without a running session is left as it is.
  const bool running = Session().Running;
  CancelSessionNow(*engine_);
  if (running && comPort_)
    comPort_->SetOpen(false);
}

// ---- partners' setters ------------------------------------------------------------------------

void TQvCustomAbstractFax::SetComPort(TQvComPort* port) {
  if (port == comPort_)
    return;
  // A null port only unlinks. Assigning the port already held returns above and leaves its
  // settings alone, so changes made to it after the first assignment survive.
  comPort_ = port;
  if (!port)
    return;
  port->SetDataBits(8);
  port->SetStopBits(1);
  port->SetParity(pNone);
  port->SetBaud(kFaxPortBaud);
  port->SetInSize(kFaxPortBuffer);
  port->SetOutSize(kFaxPortBuffer);
  port->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
}

void TQvCustomAbstractFax::SetStatusDisplay(TQvAbstractFaxStatus* display) {
  if (display == statusDisplay_)
    return;
  // A display left behind still names this component: it forgets it, so that it cannot act on
  // a component that is gone later.
  if (statusDisplay_ && statusDisplay_->Fax() == this)
    statusDisplay_->SetFax(nullptr);
  // Set before SetFax so that the display's FaxChanged already finds itself linked here. If the
  // display served another component, SetFax makes that one drop it first.
  statusDisplay_ = display;
  if (display)
    display->SetFax(this);
}

void TQvCustomAbstractFax::SetFaxLog(TQvFaxLog* log) {
  if (log == faxLog_)
    return;
  if (faxLog_ && faxLog_->Fax() == this)
    faxLog_->SetFax(nullptr);
  faxLog_ = log;
  if (log)
    log->SetFax(this);
}

// ---- properties -------------------------------------------------------------------------------

int32_t TQvCustomAbstractFax::InitBaud() const {
  return Modem().InitBaud;
}

void TQvCustomAbstractFax::SetInitBaud(int32_t baud) {
  // Both rates are stored in one call, so the current normal rate is handed back unchanged.
  StoreBaudRates(*engine_, baud, Modem().NormalBaud, Session().Port != 0);
}

int32_t TQvCustomAbstractFax::NormalBaud() const {
  return Modem().NormalBaud;
}

void TQvCustomAbstractFax::SetNormalBaud(int32_t baud) {
  StoreBaudRates(*engine_, Modem().InitBaud, baud, false);
}

TFaxClass TQvCustomAbstractFax::FaxClass() const {
  return Session().FaxClass;
}

void TQvCustomAbstractFax::SetFaxClass(TFaxClass cls) {
  Session().FaxClass = cls;
}

std::string TQvCustomAbstractFax::ModemInit() const {
  return Modem().ModemInit.str();
}

void TQvCustomAbstractFax::SetModemInit(std::string_view init) {
  StoreModemInit(Modem(), init);
}

std::string TQvCustomAbstractFax::StationID() const {
  // The lock covers the choice and the copy together, so a concurrent SetStationID cannot replace
  // the text halfway. The session's own value answers only while no property copy exists.
  const std::lock_guard<std::mutex> g(Session().PropertyLock);
  const auto& p = Session().Props.StationID;
  return p ? p->str() : Session().StationID.str();
}

void TQvCustomAbstractFax::SetStationID(std::string_view id) {
  const std::lock_guard<std::mutex> g(Session().PropertyLock);
  Session().Props.StationID = StationIdText(id);
}

bool TQvCustomAbstractFax::HasOption(uint16_t bit) const {
  return (Session().Options & bit) != 0;
}

void TQvCustomAbstractFax::SetOption(uint16_t bit, bool on) {
  uint16_t& options = Session().Options;
  // The operators widen to int, hence the cast back. With options 0x05, switching bit 0x04 off
  // gives 0x01, and switching it on again gives 0x05.
  options = static_cast<uint16_t>(on ? options | bit : options & ~bit);
}

uint16_t TQvCustomAbstractFax::StatusInterval() const {
  return static_cast<uint16_t>(Session().StatusInterval);
}

void TQvCustomAbstractFax::SetStatusInterval(uint16_t seconds) {
  Session().StatusInterval = seconds;
}

uint16_t TQvCustomAbstractFax::DesiredBPS() const {
  return Modem().DesiredBPS;
}

void TQvCustomAbstractFax::SetDesiredBPS(uint16_t bps) {
  Modem().DesiredBPS = bps;
}

bool TQvCustomAbstractFax::DesiredECM() const {
  // Any character other than '0' reads as on, while the setter writes only '0' or '1'.
  return Modem().EcmChar != '0';
}

void TQvCustomAbstractFax::SetDesiredECM(bool on) {
  Modem().EcmChar = on ? '1' : '0';
}

std::string TQvCustomAbstractFax::FaxFileExt() const {
  const std::lock_guard<std::mutex> g(Session().PropertyLock);
  const auto& p = Session().Props.FaxFileExt;
  return p ? p->str() : Session().FaxFileExt.str();
}

void TQvCustomAbstractFax::SetFaxFileExt(std::string_view ext) {
  const std::lock_guard<std::mutex> g(Session().PropertyLock);
  Session().Props.FaxFileExt = FileNameStr(ext);
}

// ---- operations -------------------------------------------------------------------------------

void TQvCustomAbstractFax::CheckPort() {
  if (!comPort_)
    throw EPortNotAssigned();
  AssignSessionPort(*engine_, comPort_->Handle());
  if (comPort_->OutSize() < kFaxPortBuffer)
    throw EOutputBufferTooSmall();
}

// Does not check the port itself: the caller runs CheckPort first, so that its exceptions surface
// before a session starts.
void TQvCustomAbstractFax::StartSession() {
  RunSession(*engine_, init_, step_);
}

void TQvCustomAbstractFax::AbortSession() {
  CancelSession(*engine_);
}

void TQvCustomAbstractFax::ClosePort() {
  // The cancel's events run inside: a handler that closes the port again finds it under way.
  if (closingPort_)
    return;
  closingPort_ = true;
  // Resets the flag on every way out, an exception included; otherwise one failed close would turn
  // later ones into no-ops.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{closingPort_};
  if (Session().Initializing)
    CancelSession(*engine_); // the exchange under way gives up; the first step is the cancel
  else
    CancelSessionNow(*engine_);
  if (comPort_)
    comPort_->SetOpen(false);
}

bool TQvCustomAbstractFax::SessionRunning() const {
  return Session().Running;
}

TFaxClassSet TQvCustomAbstractFax::ClassSupport() {
  // A session has the modem: the last answer stands.
  if (Session().Running || Session().ModemReady)
    return classSupport_;
  // May throw, in which case classSupport_ keeps its previous answer. A detection that returns
  // false, by contrast, stores the empty set.
  CheckPort();
  bool c1 = false, c2 = false, c20 = false;
  TFaxClassSet set = 0;
  if (DetectClassSupport(*engine_, c1, c2, false, c20)) {
    if (c1)
      set |= FaxClassBit(fcClass1);
    if (c2)
      set |= FaxClassBit(fcClass2);
    if (c20)
      set |= FaxClassBit(fcClass2_0);
  }
  classSupport_ = set;
  return set;
}

std::string TQvCustomAbstractFax::ProgressText(TFaxProgress code) {
  return LoadProgressText(code);
}

// Each getter takes its own snapshot, so two calls in a row may describe different moments of the
// session.
TFaxProgress TQvCustomAbstractFax::ProgressCode() const {
  return ReadProgressSnapshot(*engine_).Progress;
}

int16_t TQvCustomAbstractFax::LastError() const {
  return AsErrorCode(ReadProgressSnapshot(*engine_).ErrorCode);
}

std::string TQvCustomAbstractFax::RemoteStation() const {
  StationIdText id;
  GetRemoteStation(*engine_, id);
  return id.str();
}

uint16_t TQvCustomAbstractFax::LinkBPS() const {
  return static_cast<uint16_t>(ReadProgressSnapshot(*engine_).LinkBps);
}

bool TQvCustomAbstractFax::FineInUse() const {
  return ReadProgressSnapshot(*engine_).Fine;
}

bool TQvCustomAbstractFax::WideInUse() const {
  return ReadProgressSnapshot(*engine_).Wide;
}

bool TQvCustomAbstractFax::EcmInUse() const {
  return ReadProgressSnapshot(*engine_).Ecm;
}

uint16_t TQvCustomAbstractFax::HangupResult() const {
  return static_cast<uint16_t>(ReadProgressSnapshot(*engine_).HangupCode);
}

namespace {

struct PageProgress {
  uint16_t total = 0;
  uint16_t current = 0;
  int32_t bytes = 0;
  int32_t length = 0;
};

// Turns the engine's four output parameters into one value, so that each getter below can pick its
// field.
PageProgress ReadPageProgress(const FaxEngineRec& rec) {
  PageProgress p;
  GetPageProgress(rec, p.total, p.current, p.bytes, p.length);
  return p;
}

} // namespace

int32_t TQvCustomAbstractFax::PageCount() const {
  return ReadPageProgress(*engine_).total;
}

int32_t TQvCustomAbstractFax::PageNumber() const {
  return ReadPageProgress(*engine_).current;
}

int32_t TQvCustomAbstractFax::PageBytesDone() const {
  return ReadPageProgress(*engine_).bytes;
}

int32_t TQvCustomAbstractFax::PageBytesTotal() const {
  return ReadPageProgress(*engine_).length;
}

// ---- messages and events ----------------------------------------------------------------------

intptr_t TQvCustomAbstractFax::HandleMessage(uint32_t msg, uintptr_t wParam) {
  // The parameter is unsigned, but error and finish messages carry a signed code in it. The status
  // and log cases read wParam directly.
  const int code = AsErrorCode(static_cast<int64_t>(wParam));
  // A subclass's own Do... may throw too: nothing gets back into the engine (a message sent
  // from the UI thread, during a session's initialisation, calls this directly).
  switch (msg) {
  case WM_FAXSTATUS:
    // 1 marks the first status and 2 the last; any other value is an update in between.
    Guarded(msg, [&] { DoFaxStatus(wParam == 1, wParam == 2); });
    return 0;
  case WM_FAXLOG:
    // Only the low byte is the log code: 0x0105 is taken as 0x05.
    Guarded(msg, [&] { DoFaxLog(static_cast<TFaxLogCode>(wParam & 0xFF)); });
    return 0;
  case WM_FAXERROR:
    Guarded(msg, [&] { DoFaxError(code); });
    return 0;
  case WM_FAXFINISH:
    Guarded(msg, [&] { DoFaxFinish(code); });
    return 0;
  default:
    break;
  }
  // Whatever is not one of the four notifications is treated as a query for the subclass.
  intptr_t answer = 0;
  // A query whose handler failed takes the answer of a query nobody answered.
  if (!Guarded(msg, [&] { answer = AnswerQuery(msg); }))
    return 0;
  return answer;
}

bool TQvCustomAbstractFax::Guarded(uint32_t msg, const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (...) {
    // Both helpers inspect the exception in flight, so they must be called inside this catch
    // block.
    ReportFailure(msg, CodeForCurrentException(), TextOfCurrentException());
    return false;
  }
}

void TQvCustomAbstractFax::ReportFailure(uint32_t msg, int16_t code, const std::string& what) {
  // Recorded before the handler runs, so it can already read LastEventFailure. Standard error is
  // used only when there is no handler or the handler throws too.
  lastFailure_ = code;
  lastFailureText_ = what;
  if (onEventFailure_) {
    try {
      onEventFailure_(*this, msg, code, what);
      return;
    } catch (...) {
      // The report itself failed: say it where a person can still see it.
    }
  }
  std::cerr << "Quorvelle: a fax event handler failed (message 0x" << std::hex << msg << std::dec
            << "): " << what << '\n';
}

void TQvCustomAbstractFax::DoFaxStatus(bool first, bool last) {
  // Display and handler have separate guards: a display that throws is reported, and the program's
  // handler still gets the event.
  if (statusDisplay_)
    Guarded(WM_FAXSTATUS, [&] { statusDisplay_->UpdateDisplay(first, last); });
  if (onFaxStatus_)
    Guarded(WM_FAXSTATUS, [&] { onFaxStatus_(*this, first, last); });
}

void TQvCustomAbstractFax::DoFaxLog(TFaxLogCode code) {
  if (faxLog_)
    Guarded(WM_FAXLOG, [&] { faxLog_->AppendEntry(code); });
  // Guarded on its own, so a throwing handler cannot skip the clearing of faxFile_ below. The
  // handler can still read FaxFile for the closing entry.
  if (onFaxLog_)
    Guarded(WM_FAXLOG, [&] { onFaxLog_(*this, code); });
  // The call's file is named until its end has been told.
  if (code == lcReceiveFinished || code == lcReceiveSkipped || code == lcReceiveFailed)
    faxFile_.clear();
}

void TQvCustomAbstractFax::DoFaxError(int code) {
  if (onFaxError_)
    Guarded(WM_FAXERROR, [&] { onFaxError_(*this, code); });
}

void TQvCustomAbstractFax::DoFaxFinish(int code) {
  // The guard here lets an override that calls this method carry on with its own work after a
  // handler has thrown.
  if (onFaxFinish_)
    Guarded(WM_FAXFINISH, [&] { onFaxFinish_(*this, code); });
}

} // namespace qv
