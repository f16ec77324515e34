/*
 * Buffers a serial port's traffic between its callers and a backend, and calls trigger handlers
 * when input, output space or time makes a trigger due. Written bytes wait in out_ until the
 * backend peeks at them and reports them taken; received bytes pass through Received into in_,
 * where ReadChar picks them up. The dispatcher thread, or DispatchPending in manual mode, collects
 * due triggers with CollectDueLocked and hands them to Deliver, which calls the handlers with mu_
 * released. Open needs a core held by a shared_ptr, and Close sets the stop flag before it closes
 * the backend.
 */
#include "platform/ComPortCore.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ErrorCodes.h"

namespace qv {

namespace {

// The handler call in progress on this thread, so that DataWaiting inside a data-trigger call
// counts only the bytes that call has not read yet.
struct CallContext {
  const ComPortCore* core;
  bool dataCall;
  // Starts as the input size when the handler is called and goes down with each ReadChar on this
  // thread; later arrivals do not raise it.
  size_t remaining;
};
// A stack, because a handler of one port may dispatch another port on the same thread. Being per
// thread, it lets a read from elsewhere count as outside the call.
thread_local std::vector<CallContext> tCalls;

// Searches the whole stack, so a port counts as busy even when a call for another port is nested
// on top of it. DataCallOf looks at the innermost call only.
bool InsideHandlerOf(const ComPortCore* core) {
  for (const auto& c : tCalls)
    if (c.core == core)
      return true;
  return false;
}

CallContext* DataCallOf(const ComPortCore* core) {
  if (tCalls.empty() || tCalls.back().core != core || !tCalls.back().dataCall)
    return nullptr;
  return &tCalls.back();
}

// While an armed "output used at most" trigger waits only on the device's own queue, which
// raises no event when it drains, the dispatcher looks again this often.
constexpr int64_t kDeviceQueuePollMs = 10;

std::string Hex4(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%04X", v);
  return b;
}

} // namespace

// ---- Ring ----------------------------------------------------------------------------------

void ComPortCore::Ring::Push(const uint8_t* p, size_t n) {
  // Never 0, since the constructor raises both buffer sizes to at least 1; the modulo operations
  // in this class depend on that. Bytes beyond the capacity are left out, so callers check the
  // free space first.
  const size_t cap = buf_.size();
  for (size_t i = 0; i < n && size_ < cap; ++i) {
    buf_[(head_ + size_) % cap] = p[i];
    ++size_;
  }
}

size_t ComPortCore::Ring::Peek(uint8_t* p, size_t n) const {
  n = std::min(n, size_);
  for (size_t i = 0; i < n; ++i)
    p[i] = buf_[(head_ + i) % buf_.size()];
  return n;
}

// Dropping more than is held just empties the ring. For example, with a capacity of 8, head_ 6 and
// 5 bytes held, dropping 3 moves head_ to (6 + 3) % 8 = 1 and leaves 2 bytes.
void ComPortCore::Ring::Drop(size_t n) {
  n = std::min(n, size_);
  head_ = (head_ + n) % buf_.size();
  size_ -= n;
  if (size_ == 0)
    head_ = 0;
}

// ---- life ----------------------------------------------------------------------------------

ComPortCore::ComPortCore(Clock& clock, std::shared_ptr<SerialBackend> backend,
                         const PortConfig& config)
    : clock_(clock), backend_(std::move(backend)), config_(config),
      in_(static_cast<size_t>(std::max(config.inSize, 1))),
      out_(static_cast<size_t>(std::max(config.outSize, 1))) {}

// With a dispatcher thread this cannot run while the loop does, because the thread holds a
// reference of its own. Such a port has to be closed explicitly; letting go of the last outside
// reference does not end it.
ComPortCore::~ComPortCore() {
  Close();
}

int ComPortCore::Open(const std::string& device, std::string& errorText) {
  int rc = backend_->Open(device, errorText);
  if (rc != 0)
    return rc;
  rc = backend_->SetLine(config_.line);
  if (rc != 0) {
    backend_->Close();
    errorText = "the line settings are not supported by " + backend_->Name();
    return rc;
  }
  {
    std::lock_guard<std::mutex> g(mu_);
    // Set before the backend starts, because InputRoom offers no room and Received discards its
    // data while the port is not open.
    open_ = true;
    stop_ = false;
    openedAtMs_ = clock_.NowMs();
  }
  // The observer holds a weak reference, so the clock does not keep a port alive. It wakes the
  // waiters when the clock reports a change, and they then compare their deadlines with the new
  // time.
  std::weak_ptr<ComPortCore> weak = weak_from_this();
  clockObserver_ = clock_.AddObserver([weak] {
    if (auto core = weak.lock()) {
      std::lock_guard<std::mutex> g(core->mu_);
      core->NotifyLocked();
    }
  });
  backend_->Start(this);
  if (config_.dispatch == DispatchMode::kThread) {
    // The thread keeps the core alive: a handler may close the port and drop the last other
    // reference while the loop still has to see the stop.
    dispatcher_ = std::thread([self = shared_from_this()] { self->DispatcherLoop(); });
  }
  return 0;
}

// A second call returns at once, which lets the destructor call this unconditionally. The lock is
// released before the join, because the loop needs mu_ to see stop_ and leave. The notification
// also ends a WaitForInput in progress, whose condition includes a closed port.
void ComPortCore::Close() {
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_)
      return;
    open_ = false;
    stop_ = true;
    NotifyLocked();
  }
  if (dispatcher_.joinable()) {
    // A handler that closes its own port: the loop ends after this call returns.
    if (std::this_thread::get_id() == dispatcher_.get_id())
      dispatcher_.detach();
    else
      dispatcher_.join();
  }
  backend_->Stop();
  backend_->Close();
  clock_.RemoveObserver(clockObserver_);
  clockObserver_ = 0;
}

// The caller holds mu_, as for the other methods named Locked. The counter lets the dispatcher
// recognise a change that makes nothing due yet, such as a newly armed timer, and work out its
// deadline afresh.
void ComPortCore::NotifyLocked() {
  ++wakeGen_;
  cv_.notify_all();
}

void ComPortCore::WakeAll() {
  {
    std::lock_guard<std::mutex> g(mu_);
    NotifyLocked();
  }
  backend_->Wake();
}

// ---- data ----------------------------------------------------------------------------------

int ComPortCore::WriteChar(uint8_t ch) {
  return WriteBlock(&ch, 1);
}

// Accepts the whole block or none of it: with 10 bytes free, a block of 11 is refused and the
// queue stays as it was. An empty block succeeds even on a closed port, as it returns before that
// check.
int ComPortCore::WriteBlock(const void* data, size_t n) {
  if (n == 0)
    return 0;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_)
      return errCommNotOpen;
    if (n > out_.Free())
      return errOutputBufferTooSmall;
    const auto* p = static_cast<const uint8_t*>(data);
    out_.Push(p, n);
    if (log_)
      LogLocked("WRITE", std::to_string(n) + " " + LogPreview(p, n));
    NotifyLocked();
  }
  // Called after mu_ is released, since the backend fetches the bytes through PeekOutput, which
  // takes the same lock.
  backend_->Wake();
  return 0;
}

// Inside a data-trigger call this lets a read-until-empty loop end although input keeps coming. If
// the call began with 5 bytes, has read all 5 and 3 more arrived, then n = min(3, 0) = 0 and the
// answer is false; the new bytes bring a call of their own.
bool ComPortCore::DataWaiting() {
  std::lock_guard<std::mutex> g(mu_);
  size_t n = in_.Size();
  if (const CallContext* c = DataCallOf(this))
    n = std::min(n, c->remaining);
  return n > 0;
}

size_t ComPortCore::InUsed() {
  std::lock_guard<std::mutex> g(mu_);
  return in_.Size();
}

int ComPortCore::ReadChar(uint8_t& ch) {
  bool wakeBackend = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (in_.Size() == 0)
      return errBufferIsEmpty;
    // A full buffer made the backend stop taking input; this byte makes room again.
    const bool wasFull = in_.Free() == 0;
    in_.Peek(&ch, 1);
    in_.Drop(1);
    if (CallContext* c = DataCallOf(this))
      if (c->remaining > 0)
        --c->remaining;
    // Allows the data trigger to fire again for what is left. Without it, a handler that reads
    // only part of the input would not be called again until more arrived.
    dataFresh_ = true;
    // What is left may be due again; a pass under way looks again by itself.
    if (!InsideHandlerOf(this) && in_.Size() > 0)
      NotifyLocked();
    const bool wasThrottled = hwThrottled_;
    const int before = pendingFlowChar_;
    UpdateFlowLocked();
    // The backend needs a wake only if this read changed something for it: room in a full buffer,
    // the end of hardware throttling, or a flow character to send.
    wakeBackend = wasFull || (wasThrottled && !hwThrottled_) || pendingFlowChar_ != before;
  }
  if (wakeBackend)
    backend_->Wake();
  return 0;
}

size_t ComPortCore::PeekInput(uint8_t* buf, size_t max) {
  std::lock_guard<std::mutex> g(mu_);
  return in_.Peek(buf, max);
}

// Adds what the device still holds to the bytes queued here, while OutFree looks at this queue
// alone. With a 4096-byte buffer, 100 bytes queued and 300 in the device, used is 400 and free is
// 3996. The cap at 65535 keeps a larger sum from wrapping round to a small number.
uint16_t ComPortCore::OutUsedLocked() {
  const size_t used = out_.Size() + backend_->DeviceOutQueued();
  return static_cast<uint16_t>(std::min<size_t>(used, 0xFFFF));
}

uint16_t ComPortCore::OutUsed() {
  std::lock_guard<std::mutex> g(mu_);
  return OutUsedLocked();
}

uint16_t ComPortCore::OutFree() {
  std::lock_guard<std::mutex> g(mu_);
  return static_cast<uint16_t>(std::min<size_t>(out_.Free(), 0xFFFF));
}

void ComPortCore::FlushInput() {
  {
    std::lock_guard<std::mutex> g(mu_);
    in_.Clear();
    // Emptying the buffer can end a throttled state, so an XON may become pending here; WakeAll
    // below prompts the backend to fetch it.
    UpdateFlowLocked();
    if (log_)
      LogLocked("FLUSH", "input");
  }
  backend_->FlushInput();
  WakeAll();
}

void ComPortCore::FlushOutput() {
  {
    std::lock_guard<std::mutex> g(mu_);
    out_.Clear();
    if (log_)
      LogLocked("FLUSH", "output");
  }
  backend_->FlushOutput();
  WakeAll();
}

bool ComPortCore::WaitForInput(int64_t deadlineMs) {
  std::unique_lock<std::mutex> lock(mu_);
  // The wait also ends when the port closes, hence the second look at the size: only real input
  // gives true.
  return clock_.IdleUntil(lock, cv_, deadlineMs, [&] { return in_.Size() > 0 || !open_; }) &&
         in_.Size() > 0;
}

// ---- line ----------------------------------------------------------------------------------

void ComPortCore::SetModemLines(bool dtr, bool rts) {
  const int rc = backend_->SetModemLines(dtr, rts);
  std::lock_guard<std::mutex> g(mu_);
  if (log_) {
    std::string t = std::string("DTR=") + (dtr ? "on" : "off") + " RTS=" + (rts ? "on" : "off");
    if (rc == 1)
      t += " (the device has no modem lines)";
    if (rc < 0)
      t += " (failed " + std::to_string(rc) + ")";
    LogLocked("LINES", t);
  }
}

bool ComPortCore::CarrierDetect() {
  return backend_->CarrierDetect();
}

int ComPortCore::LineLostCode() {
  return backend_->LineLostCode();
}

int ComPortCore::SetBaudOnly(int32_t baud) {
  const int rc = backend_->SetBaud(baud);
  std::lock_guard<std::mutex> g(mu_);
  // The stored settings change only once the backend has accepted the new speed, so LineSettings
  // does not report a rejected one.
  if (rc == 0)
    config_.line.baud = baud;
  if (log_)
    LogLocked("BAUD", std::to_string(baud) + (rc ? " (failed " + std::to_string(rc) + ")" : ""));
  return rc;
}

SerialLineSettings ComPortCore::LineSettings() {
  std::lock_guard<std::mutex> g(mu_);
  return config_.line;
}

int ComPortCore::SetLine(const SerialLineSettings& line) {
  const int rc = backend_->SetLine(line);
  std::lock_guard<std::mutex> g(mu_);
  if (rc == 0)
    config_.line = line;
  // The parity value picks a letter from the string: 9600 baud, 8 data bits, parity value 0 and 1
  // stop bit are logged as "9600 8N1".
  if (log_)
    LogLocked("LINE", std::to_string(line.baud) + " " + std::to_string(line.dataBits) +
                          "NOEMS"[static_cast<int>(line.parity) % 5] +
                          std::to_string(line.stopBits) +
                          (rc ? " (failed " + std::to_string(rc) + ")" : ""));
  return rc;
}

int ComPortCore::SoftwareFlowOn(int fullLevel, int resumeLevel, int options) {
  // Remembers whether the backend takes over obeying XOFF. If it does not, Received filters the
  // flow characters and PeekOutput holds the output back.
  const bool device = (options & sfObeyXoff) ? backend_->SetObeyXoff(true) : false;
  if (!(options & sfObeyXoff))
    backend_->SetObeyXoff(false);
  {
    std::lock_guard<std::mutex> g(mu_);
    deviceObeysXoff_ = device;
    swOptions_ = options;
    swFull_ = fullLevel;
    swResume_ = resumeLevel;
    heldByXoff_ = false;
    UpdateFlowLocked();
    if (log_)
      LogLocked("FLOW", "software on options=" + std::to_string(options) + " full=" +
                            std::to_string(fullLevel) + " resume=" + std::to_string(resumeLevel));
  }
  WakeAll();
  return 0;
}

void ComPortCore::SoftwareFlowOff() {
  backend_->SetObeyXoff(false);
  {
    std::lock_guard<std::mutex> g(mu_);
    // Replaces an XOFF that is still waiting to be sent, as there is a single pending slot.
    if (xoffSent_)
      pendingFlowChar_ = kXon; // never leave the device stopped
    xoffSent_ = false;
    swOptions_ = 0;
    deviceObeysXoff_ = false;
    heldByXoff_ = false;
    if (log_)
      LogLocked("FLOW", "software off");
  }
  WakeAll();
}

// Run after the input size changes. Two levels keep the flow from flapping: with full 3000 and
// resume 1000, XOFF becomes pending at 3000 bytes and XON only once reads bring the count down to
// 1000. The resume level has to lie below the full level for that gap to exist. A full level of 0
// or less never asks for an XOFF.
void ComPortCore::UpdateFlowLocked() {
  if (swOptions_ & sfSendXoff) {
    if (!xoffSent_ && swFull_ > 0 && in_.Size() >= static_cast<size_t>(swFull_)) {
      xoffSent_ = true;
      pendingFlowChar_ = kXoff;
    } else if (xoffSent_ && in_.Size() <= static_cast<size_t>(std::max(swResume_, 0))) {
      xoffSent_ = false;
      pendingFlowChar_ = kXon;
    }
  }
  if (config_.line.hwFlow & hwfUseRTS) {
    // Without a configured full level, hardware throttling starts only when the buffer is
    // completely full.
    const size_t full =
        config_.bufferFull > 0 ? static_cast<size_t>(config_.bufferFull) : in_.Capacity();
    const size_t resume = static_cast<size_t>(std::max(config_.bufferResume, 0));
    if (!hwThrottled_ && in_.Size() >= full)
      hwThrottled_ = true;
    if (hwThrottled_ && in_.Size() <= resume)
      hwThrottled_ = false;
  } else {
    hwThrottled_ = false;
  }
}

// ---- BackendSink ---------------------------------------------------------------------------

size_t ComPortCore::InputRoom() {
  std::lock_guard<std::mutex> g(mu_);
  if (!open_ || hwThrottled_)
    return 0;
  size_t room = in_.Free();
  if (config_.line.hwFlow & hwfUseRTS && config_.bufferFull > 0) {
    const size_t full = static_cast<size_t>(config_.bufferFull);
    room = in_.Size() >= full ? 0 : std::min(room, full - in_.Size());
  }
  return room;
}

void ComPortCore::Received(const uint8_t* data, size_t n) {
  bool wakeBackend = false;
  {
    std::lock_guard<std::mutex> g(mu_);
    if (!open_)
      return;
    // Traced before filtering, so the trace also shows XON and XOFF characters that never reach
    // the input buffer.
    if (trace_)
      trace_->Add(false, data, n);
    const bool filter = (swOptions_ & sfObeyXoff) && !deviceObeysXoff_;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t b = data[i];
      if (filter && (b == kXoff || b == kXon)) {
        const bool held = (b == kXoff);
        // Only the change from held to released needs a wake: the backend was being told there was
        // nothing to send and has to ask again.
        if (heldByXoff_ && !held)
          wakeBackend = true;
        heldByXoff_ = held;
        continue;
      }
      if (in_.Free() == 0)
        break; // more than the room we gave: dropped
      in_.Push(&b, 1);
    }
    dataFresh_ = true;
    const int before = pendingFlowChar_;
    UpdateFlowLocked();
    if (pendingFlowChar_ != before)
      wakeBackend = true;
    NotifyLocked();
  }
  if (wakeBackend)
    backend_->Wake();
}

// Copies without removing; the bytes leave the queue when OutputTaken reports how many the device
// accepted. A partial write therefore loses nothing. TakeFlowChar is separate, so XON and XOFF can
// go out even while the output is held.
size_t ComPortCore::PeekOutput(uint8_t* buf, size_t max) {
  std::lock_guard<std::mutex> g(mu_);
  if (heldByXoff_)
    return 0;
  return out_.Peek(buf, max);
}

void ComPortCore::OutputTaken(size_t n) {
  std::lock_guard<std::mutex> g(mu_);
  if (trace_) {
    // The bytes are copied for the trace before the drop, because afterwards they are no longer in
    // the ring.
    std::vector<uint8_t> tmp(std::min(n, out_.Size()));
    out_.Peek(tmp.data(), tmp.size());
    trace_->Add(true, tmp.data(), tmp.size());
  }
  out_.Drop(n);
  NotifyLocked();
}

size_t ComPortCore::OutputQueued() {
  std::lock_guard<std::mutex> g(mu_);
  return out_.Size();
}

int ComPortCore::TakeFlowChar() {
  std::lock_guard<std::mutex> g(mu_);
  const int c = pendingFlowChar_;
  pendingFlowChar_ = -1;
  if (c >= 0) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (trace_)
      trace_->Add(true, &b, 1);
    if (log_)
      LogLocked("FLOW", c == kXoff ? "XOFF sent" : "XON sent");
  }
  return c;
}

// ---- triggers ------------------------------------------------------------------------------

int ComPortCore::SetAvailLevel(int level) {
  std::lock_guard<std::mutex> g(mu_);
  // A level of 0, or a negative one, turns the data trigger off.
  availLevel_ = std::max(level, 0);
  NotifyLocked();
  return kDataTrigger;
}

int ComPortCore::NewTimerTrigger() {
  return NewStatusTrigger(0);
}

// Kind 0 makes a timer, which is how NewTimerTrigger gets its handle from the same pool. Slot 0 is
// left out because kDataTrigger stands for the data trigger.
int ComPortCore::NewStatusTrigger(int kind) {
  if (kind != 0 && kind != kStatusOutFree && kind != kStatusOutUsed)
    return errBadArgument;
  std::lock_guard<std::mutex> g(mu_);
  for (int h = 1; h <= kMaxTriggers; ++h) {
    if (!triggers_[h].used) {
      // The generation survives the reset of the slot. If an event was collected with generation 4
      // and the slot is then deleted and given out again, the number has moved on, and
      // StillDueLocked drops the old event.
      const uint32_t gen = triggers_[h].gen + 1;
      triggers_[h] = Trigger{};
      triggers_[h].used = true;
      triggers_[h].kind = kind;
      triggers_[h].gen = gen;
      return h;
    }
  }
  return errNoMoreTriggers;
}

void ComPortCore::DeleteTrigger(int handle) {
  std::lock_guard<std::mutex> g(mu_);
  if (handle < 1 || handle > kMaxTriggers)
    return;
  const uint32_t gen = triggers_[handle].gen + 1;
  triggers_[handle] = Trigger{};
  triggers_[handle].gen = gen;
}

int ComPortCore::ArmTimerTrigger(int handle, int32_t ticks, bool activate) {
  std::lock_guard<std::mutex> g(mu_);
  if (handle < 1 || handle > kMaxTriggers || !triggers_[handle].used || triggers_[handle].kind != 0)
    return errBadTriggerHandle;
  Trigger& t = triggers_[handle];
  t.armed = activate;
  t.deadlineMs = clock_.NowMs() + TicksToMs(std::max(ticks, 0));
  // Raised on disarming too, so an expiry already collected in the current pass is cancelled along
  // with the timer. Negative ticks count as 0, which makes the timer due at once.
  ++t.gen;
  NotifyLocked();
  return 0;
}

int ComPortCore::ArmStatusTrigger(int handle, int level, bool activate) {
  std::lock_guard<std::mutex> g(mu_);
  if (handle < 1 || handle > kMaxTriggers || !triggers_[handle].used || triggers_[handle].kind == 0)
    return errBadTriggerHandle;
  Trigger& t = triggers_[handle];
  t.armed = activate;
  t.level = level;
  ++t.gen;
  NotifyLocked();
  return 0;
}

int ComPortCore::AddTriggerHandler(uintptr_t window, TTriggerProc proc, bool passOn) {
  if (!proc)
    return errBadArgument;
  std::lock_guard<std::mutex> g(mu_);
  // The same pair may be added more than once; each entry is called, and each removal takes away
  // one, starting with the oldest.
  handlers_.push_back(Handler{window, proc, passOn, false});
  if (log_)
    LogLocked("HANDLER", "added");
  NotifyLocked();
  return 0;
}

void ComPortCore::RemoveTriggerHandler(uintptr_t window, TTriggerProc proc) {
  std::lock_guard<std::mutex> g(mu_);
  for (auto& h : handlers_)
    if (!h.dead && h.window == window && h.proc == proc) {
      h.dead = true; // not called again; the entry goes after the pass in progress
      if (log_)
        LogLocked("HANDLER", "removed");
      break;
    }
  // Entries may be erased only when no pass is running, because Deliver walks the list by index
  // with mu_ released between calls.
  if (inHandler_ == 0)
    std::erase_if(handlers_, [](const Handler& h) { return h.dead; });
}

// Returns the previous state so that nested callers can put it back. Triggers stay armed while
// suspended, and the notification after a resume gets overdue ones delivered.
bool ComPortCore::SuspendDispatch(bool suspend) {
  std::lock_guard<std::mutex> g(mu_);
  const bool old = suspended_;
  suspended_ = suspend;
  NotifyLocked();
  return old;
}

void ComPortCore::SetUserData(void* p, int slot) {
  if (slot < 1 || slot > kUserDataSlots)
    return;
  std::lock_guard<std::mutex> g(mu_);
  userData_[slot] = p;
}

void* ComPortCore::GetUserData(int slot) {
  if (slot < 1 || slot > kUserDataSlots)
    return nullptr;
  std::lock_guard<std::mutex> g(mu_);
  return userData_[slot];
}

// Input waits for a handler: a pass that reached nobody must not use up the data trigger (a
// session registers its handler after its first command, whose reply may already be here).
bool ComPortCore::DataDueLocked() {
  if (availLevel_ <= 0 || !dataFresh_ || in_.Size() < static_cast<size_t>(availLevel_))
    return false;
  return std::any_of(handlers_.begin(), handlers_.end(), [](const Handler& h) { return !h.dead; });
}

// Tests the same conditions as CollectDueLocked but disarms nothing, so it can serve as a wait
// condition. The two have to be changed together: if this one said yes where the other collects
// nothing, the dispatcher would spin.
bool ComPortCore::AnyDueLocked() {
  if (suspended_ || stop_)
    return false;
  if (DataDueLocked())
    return true;
  const int64_t now = clock_.NowMs();
  for (int h = 1; h <= kMaxTriggers; ++h) {
    const Trigger& t = triggers_[h];
    if (!t.used || !t.armed)
      continue;
    if (t.kind == 0 && now >= t.deadlineMs)
      return true;
    if (t.kind == kStatusOutFree && out_.Free() >= static_cast<size_t>(std::max(t.level, 0)))
      return true;
    if (t.kind == kStatusOutUsed && OutUsedLocked() <= t.level)
      return true;
  }
  return false;
}

int64_t ComPortCore::NextDeadlineLocked() {
  if (suspended_)
    return kNoDeadline;
  int64_t next = kNoDeadline;
  for (int h = 1; h <= kMaxTriggers; ++h) {
    const Trigger& t = triggers_[h];
    if (!t.used || !t.armed)
      continue;
    if (t.kind == 0)
      next = std::min(next, t.deadlineMs);
    // Polling is needed only when this queue alone already meets the level. With level 100 and 300
    // bytes in the device, an empty queue here is looked at every 10 ms; with 200 bytes queued
    // here, OutputTaken gives the wake instead.
    if (t.kind == kStatusOutUsed && static_cast<int>(out_.Size()) <= t.level)
      next = std::min(next, clock_.NowMs() + kDeviceQueuePollMs); // the device's queue drains
  }
  return next;
}

// Due triggers in the order they are delivered: data, then status, then timers by deadline.
// One-shot triggers are disarmed as they are taken.
bool ComPortCore::CollectDueLocked(std::vector<Event>& events) {
  events.clear();
  if (suspended_ || stop_)
    return false;
  if (DataDueLocked()) {
    events.push_back({WM_PORTDATAAVAIL, kDataTrigger, 0});
    // Without this the same unread input would be collected on every pass, even if no handler
    // reads it.
    dataFresh_ = false; // again after a read or new input
  }
  for (int h = 1; h <= kMaxTriggers; ++h) {
    Trigger& t = triggers_[h];
    if (!t.used || !t.armed || t.kind == 0)
      continue;
    const bool holds = t.kind == kStatusOutFree
                           ? out_.Free() >= static_cast<size_t>(std::max(t.level, 0))
                           : OutUsedLocked() <= t.level;
    if (holds) {
      t.armed = false;
      // The generation is stored with the event so that StillDueLocked can tell whether the
      // trigger was changed before its turn came.
      events.push_back({WM_PORTSTATUS, static_cast<uint16_t>(h), t.gen});
    }
  }
  const int64_t now = clock_.NowMs();
  std::vector<std::pair<int64_t, int>> timers;
  for (int h = 1; h <= kMaxTriggers; ++h) {
    Trigger& t = triggers_[h];
    if (t.used && t.armed && t.kind == 0 && now >= t.deadlineMs) {
      t.armed = false;
      timers.emplace_back(t.deadlineMs, h);
    }
  }
  // Pairs sort by deadline and then by handle: timer 3 at 500, timer 1 at 700 and timer 2 at 500
  // are delivered as 2, 3, 1.
  std::sort(timers.begin(), timers.end());
  for (const auto& [deadline, h] : timers)
    events.push_back({WM_PORTTIMER, static_cast<uint16_t>(h), triggers_[h].gen});
  if (log_) {
    for (const auto& e : events) {
      if (e.msg == WM_PORTDATAAVAIL)
        LogLocked("TRIGGER", "data avail=" + std::to_string(in_.Size()));
      else if (e.msg == WM_PORTSTATUS)
        LogLocked("TRIGGER", "status handle=" + std::to_string(e.trigger) +
                                 " out used=" + std::to_string(OutUsedLocked()) +
                                 " free=" + std::to_string(out_.Free()));
      else
        LogLocked("TRIGGER", "timer handle=" + std::to_string(e.trigger));
    }
  }
  return !events.empty();
}

// An earlier call of the same pass may have changed what a collected event stands for: a timer
// re-armed or deleted (its old expiry must not reach the new owner), the input read, dispatching
// suspended (the trigger then waits for the resume).
bool ComPortCore::StillDueLocked(const Event& e) {
  if (e.msg == WM_PORTDATAAVAIL) {
    if (suspended_) {
      dataFresh_ = true;
      return false;
    }
    return availLevel_ > 0 && in_.Size() >= static_cast<size_t>(availLevel_);
  }
  Trigger& t = triggers_[e.trigger];
  if (!t.used || t.gen != e.gen) {
    if (log_)
      LogLocked("DROPPED", "trigger " + std::to_string(e.trigger) + " changed");
    return false;
  }
  if (suspended_) {
    t.armed = true; // still due: delivered after the resume
    return false;
  }
  return true;
}

// Checks each event again just before its turn and calls the handlers from newest to oldest. mu_
// is held for the checks but not during a call, so a handler may use the port freely. The result
// counts events, not handler calls.
int ComPortCore::Deliver(const std::vector<Event>& events) {
  int delivered = 0;
  // The port handle sits in the upper 16 bits: handle 5 becomes 0x00050000, from which
  // PortOfLParam gets 5 back.
  const int32_t lParam = static_cast<int32_t>(static_cast<uint32_t>(handle_.load()) << 16);
  for (const Event& e : events) {
    size_t count;
    {
      std::lock_guard<std::mutex> g(mu_);
      if (stop_)
        return delivered;
      if (!StillDueLocked(e))
        continue;
      // Handlers added during a call are appended beyond this count and first see the next event.
      // The indexes below it stay valid, since removal only marks entries while a pass is running.
      count = handlers_.size();
    }
    ++delivered;
    for (size_t i = count; i-- > 0;) {
      Handler h;
      size_t waiting;
      {
        std::lock_guard<std::mutex> g(mu_);
        if (stop_)
          return delivered;
        h = handlers_[i];
        // Taken anew for each handler, so an older one called after a newer one has read
        // everything starts with nothing waiting.
        waiting = in_.Size();
        if (h.dead)
          continue;
        if (log_)
          LogLocked("CALL", "msg=" + Hex4(e.msg) + " trigger=" + std::to_string(e.trigger));
      }
      {
        // Popped also when the handler throws (manual dispatch hands that to its caller).
        struct Call {
          Call(const CallContext& c) { tCalls.push_back(c); }
          ~Call() { tCalls.pop_back(); }
        } call({this, e.msg == WM_PORTDATAAVAIL, waiting});
        h.proc(h.window, e.msg, e.trigger, lParam);
      }
      if (!h.passOn)
        break;
    }
  }
  return delivered;
}

void ComPortCore::DispatcherLoop() {
  std::unique_lock<std::mutex> lock(mu_);
  std::vector<Event> events;
  while (!stop_) {
    if (!CollectDueLocked(events)) {
      // Any change (a timer armed, input, output taken) ends the wait, so that the deadline is
      // worked out again.
      const uint64_t gen = wakeGen_;
      clock_.WaitUntil(lock, cv_, NextDeadlineLocked(),
                       [&] { return stop_ || wakeGen_ != gen || AnyDueLocked(); });
      continue;
    }
    ++inHandler_;
    lock.unlock();
    Deliver(events);
    lock.lock();
    // Dead handlers are cleared and waiters notified only now. The notification serves
    // WaitDispatchIdle, whose condition includes a finished pass.
    --inHandler_;
    if (inHandler_ == 0)
      std::erase_if(handlers_, [](const Handler& h) { return h.dead; });
    NotifyLocked();
  }
}

// Runs passes on the caller's thread until nothing is due. A call from inside one of this port's
// handlers returns 0, which keeps handler calls from nesting.
int ComPortCore::DispatchPending() {
  // With a dispatcher thread it alone calls handlers: one call at a time.
  if (config_.dispatch != DispatchMode::kManual || InsideHandlerOf(this))
    return 0;
  int delivered = 0;
  std::vector<Event> events;
  // A handler that re-arms a zero-tick timer every time would never let this return.
  // Ends a pass, also when a handler throws.
  struct PassEnd {
    ComPortCore& core;
    ~PassEnd() {
      std::lock_guard<std::mutex> g(core.mu_);
      --core.inHandler_;
      if (core.inHandler_ == 0)
        std::erase_if(core.handlers_, [](const Handler& h) { return h.dead; });
      core.NotifyLocked();
    }
  };
  // Each pass collects afresh, so work that a handler makes due is delivered within the same call.
  // At the limit the function returns with the rest still due, and a later call carries on.
  for (int pass = 0; pass < 10000; ++pass) {
    {
      std::lock_guard<std::mutex> g(mu_);
      if (!CollectDueLocked(events))
        break;
      ++inHandler_;
    }
    // Created only after inHandler_ was raised, so its destructor always matches one increment. It
    // ends with the loop body, before the next collection.
    PassEnd end{*this};
    delivered += Deliver(events);
  }
  return delivered;
}

// Also satisfied when the port stops. Called from one of this port's own handlers it cannot
// succeed while the port runs, because the caller's own pass keeps inHandler_ above 0.
bool ComPortCore::WaitDispatchIdle(int64_t deadlineMs) {
  std::unique_lock<std::mutex> lock(mu_);
  return clock_.WaitUntil(lock, cv_, deadlineMs,
                          [&] { return stop_ || (inHandler_ == 0 && !AnyDueLocked()); });
}

// ---- trace and log -------------------------------------------------------------------------

void ComPortCore::SetTracing(bool on, size_t size) {
  std::lock_guard<std::mutex> g(mu_);
  // Switching on again starts an empty ring, and switching off discards the recorded data, so the
  // text has to be fetched first. SetLogging works the same way.
  trace_ = on ? std::make_unique<TraceRing>(size) : nullptr;
}

void ComPortCore::SetLogging(bool on, size_t lines) {
  std::lock_guard<std::mutex> g(mu_);
  log_ = on ? std::make_unique<DispatchLog>(lines) : nullptr;
}

bool ComPortCore::Tracing() {
  std::lock_guard<std::mutex> g(mu_);
  return trace_ != nullptr;
}

bool ComPortCore::Logging() {
  std::lock_guard<std::mutex> g(mu_);
  return log_ != nullptr;
}

std::string ComPortCore::TraceText() {
  std::lock_guard<std::mutex> g(mu_);
  return trace_ ? trace_->Format("Quorvelle serial trace: " + config_.name) : std::string();
}

std::string ComPortCore::LogText() {
  std::lock_guard<std::mutex> g(mu_);
  return log_ ? log_->Format("Quorvelle dispatch log: " + config_.name) : std::string();
}

void ComPortCore::LogEvent(const std::string& kind, const std::string& text) {
  std::lock_guard<std::mutex> g(mu_);
  if (log_)
    LogLocked(kind, text);
}

// Needs mu_ held and log_ set; callers test log_ first, which also spares them building the text
// when logging is off. Times count from the opening: opened at 12000 and logged at 12350 gives
// 350.
void ComPortCore::LogLocked(const std::string& kind, const std::string& text) {
  log_->Add(clock_.NowMs() - openedAtMs_, kind, text);
}

} // namespace qv
