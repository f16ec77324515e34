/*
 * Carries bytes between a modem object and an in-memory serial line, and runs the modem in fixed
 * blocks as a manual clock moves. Host output, clock steps, idling and explicit pumps all lead to
 * PumpLocked, which works under one recursive mutex and keeps the byte totals that OnIdle compares
 * to see progress. The modem, line and clock are held by reference and must outlive this object.
 */
#include "SoftModemLine.h"

#include <algorithm>

#include "platform/ComPortTypes.h"

namespace qv::softmodem {

SoftModemLine::SoftModemLine(ModemPeer& modem, SerialBackendMemory& line, ManualClock& clock,
                             bool idleHook)
    : modem_(modem), line_(line), clock_(clock), idleHook_(idleHook) {
  lastMs_ = clock_.NowMs();
  dtr_ = line_.Dtr();
  line_.SetOnHostOutput([this] { Pump(); });
  observer_ = clock_.AddObserver([this] { OnAdvance(); });
  if (idleHook_) {
    clock_.SetIdleHook([this](int64_t deadline) { OnIdle(deadline); });
  }
}

SoftModemLine::~SoftModemLine() {
  // The callbacks capture this, so they have to be gone before the object is.
  if (idleHook_) {
    clock_.SetIdleHook(nullptr);
  }
  clock_.RemoveObserver(observer_);
  line_.SetOnHostOutput(nullptr);
}

void SoftModemLine::Pump() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  PumpLocked();
}

size_t SoftModemLine::HeldForHost() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  return toHost_.size() + modem_.Readable();
}

void SoftModemLine::PumpLocked() {
  bool dtr = line_.Dtr();
  // Only a fall from on to off hangs up; a line that starts with DTR off does not.
  if (dtr_ && !dtr) {
    modem_.HostDroppedDtr();
  }
  dtr_ = dtr;
  for (bool moved = true; moved;) {
    moved = false;
    uint8_t buf[256];
    for (;;) {
      if (softwareFlow_) {
        // The flow character goes ahead of the modem's other output, as a real modem's does.
        const bool cts = modem_.ClearToSend();
        // Equal values mean the host was last told the opposite: ready with XOFF outstanding sends
        // XON, not ready with none outstanding sends XOFF.
        if (cts == xoffSent_) {
          const uint8_t flow = cts ? kXon : kXoff;
          line_.PeerWrite(&flow, 1);
          xoffSent_ = !cts;
        }
      } else if (!modem_.ClearToSend()) {
        break;
      }
      size_t n = line_.PeerRead(buf, sizeof buf);
      if (n == 0) {
        break;
      }
      modem_.Write(buf, n);
      movedFromHost_ += n;
      moved = true;
    }
    toHost_ += modem_.Read();
    if (!toHost_.empty()) {
      size_t n = line_.PeerWrite(toHost_);
      // What the host had no room for stays in front, so order is kept.
      toHost_.erase(0, n);
      movedToHost_ += n;
      moved = moved || n > 0;
    }
  }
  line_.SetCarrier(modem_.CallConnected());
}

void SoftModemLine::SetSoftwareFlow(bool on) {
  std::lock_guard<std::recursive_mutex> g(mu_);
  softwareFlow_ = on;
  xoffSent_ = false;
}

void SoftModemLine::OnAdvance() {
  std::lock_guard<std::recursive_mutex> g(mu_);
  int64_t now = clock_.NowMs();
  // Runs whole blocks only: with 20 ms blocks, a 50 ms step runs two and leaves 10 ms for the
  // next.
  while (lastMs_ + ModemPeer::kPeerBlockMs <= now) {
    modem_.Advance(ModemPeer::kPeerBlockMs);
    lastMs_ += ModemPeer::kPeerBlockMs;
    PumpLocked();
  }
}

void SoftModemLine::OnIdle(int64_t deadlineMs) {
  uint64_t toHost, fromHost;
  {
    std::lock_guard<std::recursive_mutex> g(mu_);
    PumpLocked();
    // Taken after the pump, so only bytes moved by later steps end the wait.
    toHost = movedToHost_;
    fromHost = movedFromHost_;
  }
  if (deadlineMs == kNoDeadline) {
    deadlineMs = clock_.NowMs() + 60000; // a caller without a deadline still gets control back
  }
  for (;;) {
    int64_t now = clock_.NowMs();
    if (now >= deadlineMs) {
      return;
    }
    int64_t step = std::min<int64_t>(ModemPeer::kPeerBlockMs, deadlineMs - now);
    clock_.Advance(step); // runs OnAdvance outside the lock
    std::lock_guard<std::recursive_mutex> g(mu_);
    if (movedToHost_ != toHost || movedFromHost_ != fromHost) {
      return;
    }
  }
}

} // namespace qv::softmodem
