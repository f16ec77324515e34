#include "PtyRunner.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

namespace qv::softmodem {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool Readable(int fd) {
  if (fd < 0) {
    return false;
  }
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace

CallOutcome RunOutcome(const ModemPeer& modem, RunEnd end) {
  CallOutcome o = modem.Outcome();
  if (end != RunEnd::CallOver && !(end == RunEnd::Stopped && modem.Finished())) {
    o.success = false;
    if (!modem.Finished()) {
      o.code = kOutcomeHarnessEnd;
      o.text = end == RunEnd::TimedOut  ? "timed out"
               : end == RunEnd::Stopped ? "stopped"
                                        : "pty error";
    }
  }
  return o;
}

RunEnd RunOnPty(ModemPeer& modem, const PtyLink& pty, const PaceOptions& pace, int stopFd) {
  // Host data the modem must hold before it may send it ahead of the clock: about a second of
  // it at the line's rate, so that a host the scheduler stops for a while (a real modem holds
  // a few seconds) finds the modem still sending when it comes back.
  auto aheadBytes = [&] { return static_cast<size_t>(modem.HostDataBitRate() / 8); };
  const int fd = pty.Master();
  const auto start = Clock::now();
  double offsetMs = static_cast<double>(modem.NowMs()); // simulated minus real
  double lastHostMs = 0;
  double finishedMs = -1;
  double fastAnchorReal = -1;
  int64_t fastAnchorSim = 0;
  bool dataOnLine = false;
  double lastDataMs = -1;  // when the host's latest data of this transmission came in
  double frozenUntil = -1; // simulated time stands still and the host waits for its answer
  std::string pendingOut;
  uint8_t buf[512];

  for (;;) {
    if (Readable(stopFd)) {
      return RunEnd::Stopped;
    }
    double real = MsSince(start);
    if (real > pace.timeoutSec * 1000.0) {
      return RunEnd::TimedOut;
    }
    if (modem.Finished() && finishedMs < 0) {
      finishedMs = real;
    }
    if (finishedMs >= 0 && pendingOut.empty() &&
        real - std::max(finishedMs, lastHostMs) > pace.lingerSec * 1000.0) {
      return RunEnd::CallOver;
    }

    // Host to modem, only while the modem is clear to send: the host's further bytes wait in
    // the pty until it is.
    while (modem.ClearToSend()) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) {
        lastHostMs = MsSince(start); // taken after the read: the host wrote no later
        if (modem.HostDataOnLine()) {
          lastDataMs = lastHostMs;
        }
        modem.Write(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO) {
        return RunEnd::LinkError;
      }
      break;
    }

    // Modem to host. The answer that ends a host's +FTM transmission (its OK) reaches the host
    // no sooner than minDataSec after the host's last data came in, and simulated time stands
    // still until then, so nothing else happens on the line meanwhile: hosts time a page from
    // their own start (efax's comes after its first bytes) to this answer, and efax divides by
    // the whole seconds it took and dies of SIGFPE on zero.
    const bool hostData = modem.HostDataOnLine();
    std::string said = modem.Read();
    if (dataOnLine && !hostData && !said.empty() && lastDataMs >= 0) {
      frozenUntil = lastDataMs + pace.minDataSec * 1000.0;
    }
    if (!hostData) {
      lastDataMs = -1;
    }
    dataOnLine = hostData;
    pendingOut += said;
    const bool frozen = pace.adaptive && MsSince(start) < frozenUntil;
    while (!pendingOut.empty() && !frozen) {
      ssize_t n = write(fd, pendingOut.data(), pendingOut.size());
      if (n > 0) {
        pendingOut.erase(0, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        return RunEnd::LinkError;
      }
      break;
    }
    if (frozen) {
      pollfd p[2] = {{fd, static_cast<short>(modem.ClearToSend() ? POLLIN : 0), 0},
                     {stopFd, POLLIN, 0}};
      int timeout = static_cast<int>(frozenUntil - MsSince(start)) + 1;
      poll(p, stopFd >= 0 ? 2 : 1, std::max(1, std::min(timeout, 20)));
      offsetMs = static_cast<double>(modem.NowMs()) - MsSince(start);
      continue;
    }

    // Fast only where no real-time observer can tell the difference. Not while the host has
    // the turn, and not while the line is silent during a call: then both ends wait on their
    // own timers, and running ahead would let the far machine's run out before the host's
    // (a host that missed a frame must get to repeat its command in true time). During the
    // host's data only while the modem holds enough of it to send ahead or the host has ended
    // it; when the host falls behind (or has yet to start), its data goes out at real speed as
    // with a real modem.
    const bool dataAhead =
        !hostData || modem.HostDataEnded() || modem.HostDataHeld() >= aheadBytes();
    bool fast = pace.adaptive && !modem.HostHasTurn() && !modem.LineSilent() &&
                pendingOut.size() < 4096 && dataAhead;
    if (fast) {
      if (fastAnchorReal < 0) {
        fastAnchorReal = real;
        fastAnchorSim = modem.NowMs();
      }
      bool allowed = pace.speed <= 0 || static_cast<double>(modem.NowMs() - fastAnchorSim) <=
                                            (real - fastAnchorReal) * pace.speed;
      if (allowed) {
        modem.Advance(ModemPeer::kPeerBlockMs);
        offsetMs = static_cast<double>(modem.NowMs()) - MsSince(start);
        continue;
      }
    } else {
      fastAnchorReal = -1;
      // Catch simulated time up with the clock, one block at a time.
      if (static_cast<double>(modem.NowMs() + ModemPeer::kPeerBlockMs) <= real + offsetMs) {
        modem.Advance(ModemPeer::kPeerBlockMs);
        continue;
      }
    }

    // Nothing due: wait for the host, for room towards it, or for the next block.
    double waitMs =
        static_cast<double>(modem.NowMs() + ModemPeer::kPeerBlockMs) - (real + offsetMs);
    if (fast) {
      waitMs = 1; // throttled by --speed
    }
    pollfd p[2] = {{fd, 0, 0}, {stopFd, POLLIN, 0}};
    if (modem.ClearToSend()) {
      p[0].events |= POLLIN;
    }
    if (!pendingOut.empty()) {
      p[0].events |= POLLOUT;
    }
    int timeout = waitMs < 1 ? 1 : static_cast<int>(waitMs);
    if (finishedMs >= 0 && timeout > 50) {
      timeout = 50;
    }
    poll(p, stopFd >= 0 ? 2 : 1, timeout);
  }
}

} // namespace qv::softmodem
