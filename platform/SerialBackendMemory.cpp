/*
 * Carries bytes between a port core and a simulated far end with no queue of its own: the peer's
 * calls go straight to the core's sink. Start installs the sink and Stop takes it away. Peer calls
 * bracket their use of it with Acquire and Release, so Stop can wait for them. Wake tells the
 * peer, through the installed callback, that there is something to do.
 */
#include "platform/SerialBackendMemory.h"

#include "platform/ErrorCodes.h"

namespace qv {

namespace {
bool ValidBaud(int32_t baud) {
  switch (baud) {
  case 300:
  case 1200:
  case 2400:
  case 4800:
  case 9600:
  case 19200:
  case 38400:
  case 57600:
  case 115200:
    return true;
  default:
    return false;
  }
}
} // namespace

SerialBackendMemory::SerialBackendMemory(std::string name) : name_(std::move(name)) {}

int SerialBackendMemory::Open(const std::string&, std::string& errorText) {
  bool expected = false;
  // The exchange lets just one of two racing opens win; the loser returns before DTR and RTS are
  // touched.
  if (!open_.compare_exchange_strong(expected, true)) {
    errorText = name_ + " is already in use";
    return errHardware;
  }
  // Opening a line raises DTR and RTS, as a serial device does.
  dtr_ = true;
  rts_ = true;
  return 0;
}

void SerialBackendMemory::Close() {
  Stop();
  dtr_ = false;
  rts_ = false;
  open_ = false;
}

namespace {
// Set while this thread is inside PeerWrite: a wake-up then waits for PeerWrite to return.
thread_local int tInPeerWrite = 0;
thread_local bool tWakeDeferred = false;
} // namespace

void SerialBackendMemory::Start(BackendSink* sink) {
  std::lock_guard<std::mutex> g(mu_);
  sink_ = sink;
}

void SerialBackendMemory::Stop() {
  std::unique_lock<std::mutex> lock(mu_);
  // Clearing sink_ first makes Acquire refuse new users, so users_ can only fall while this waits.
  // Calling Stop from inside a sink call would wait for itself.
  sink_ = nullptr;
  idle_.wait(lock, [&] { return users_ == 0; });
}

BackendSink* SerialBackendMemory::Acquire() {
  std::lock_guard<std::mutex> g(mu_);
  if (!sink_)
    return nullptr;
  ++users_;
  return sink_;
}

void SerialBackendMemory::Release() {
  std::lock_guard<std::mutex> g(mu_);
  if (--users_ == 0)
    idle_.notify_all();
}

void SerialBackendMemory::SetOnHostOutput(std::function<void()> callback) {
  std::lock_guard<std::mutex> g(mu_);
  onHostOutput_ = std::move(callback);
}

void SerialBackendMemory::Wake() {
  if (tInPeerWrite) {
    tWakeDeferred = true;
    return;
  }
  // The callback is copied and run after mu_ is released, because it may call PeerRead or
  // PeerWrite, which lock mu_ in Acquire.
  std::function<void()> cb;
  {
    std::lock_guard<std::mutex> g(mu_);
    cb = onHostOutput_;
  }
  if (cb)
    cb();
}

size_t SerialBackendMemory::PeerWrite(const uint8_t* data, size_t n) {
  size_t take = 0;
  if (BackendSink* sink = Acquire()) {
    ++tInPeerWrite;
    // With 100 bytes offered and room for 30, 30 are delivered and 30 is returned.
    take = std::min(n, sink->InputRoom());
    if (take)
      sink->Received(data, take);
    --tInPeerWrite;
    Release();
  }
  if (!tInPeerWrite && tWakeDeferred) {
    // Cleared before Wake, so that a PeerWrite made by the callback can defer a wake-up of its
    // own.
    tWakeDeferred = false;
    Wake();
  }
  return take;
}

size_t SerialBackendMemory::PeerRead(uint8_t* buf, size_t max) {
  if (max == 0)
    return 0;
  BackendSink* sink = Acquire();
  if (!sink)
    return 0;
  size_t n = 0;
  // Flow characters count against max, and the room test comes first so that none is taken and
  // then lost. With max 10 and one XOFF due, at most 9 output bytes follow.
  for (int c; n < max && (c = sink->TakeFlowChar()) >= 0;)
    buf[n++] = static_cast<uint8_t>(c);
  const size_t got = sink->PeekOutput(buf + n, max - n);
  if (got)
    sink->OutputTaken(got);
  Release();
  return n + got;
}

std::string SerialBackendMemory::PeerReadAll() {
  std::string all;
  uint8_t buf[1024];
  for (size_t n; (n = PeerRead(buf, sizeof buf)) > 0;)
    all.append(reinterpret_cast<char*>(buf), n);
  return all;
}

size_t SerialBackendMemory::PeerPending() {
  BackendSink* sink = Acquire();
  if (!sink)
    return 0;
  const size_t n = sink->OutputQueued();
  Release();
  return n;
}

SerialLineSettings SerialBackendMemory::Line() {
  std::lock_guard<std::mutex> g(mu_);
  return line_;
}

int SerialBackendMemory::SetLine(const SerialLineSettings& line) {
  if (!ValidBaud(line.baud))
    return errBaudrate;
  if (line.dataBits < 5 || line.dataBits > 8)
    return errBytesize;
  if (line.stopBits < 1 || line.stopBits > 2)
    return errDefault;
  std::lock_guard<std::mutex> g(mu_);
  line_ = line;
  baud_ = line.baud;
  return 0;
}

int SerialBackendMemory::SetBaud(int32_t baud) {
  if (!ValidBaud(baud))
    return errBaudrate;
  std::lock_guard<std::mutex> g(mu_);
  line_.baud = baud;
  baud_ = baud;
  ++baudChanges_;
  return 0;
}

int SerialBackendMemory::SetModemLines(bool dtr, bool rts) {
  dtr_ = dtr;
  rts_ = rts;
  return 0;
}

} // namespace qv
