#include "PtyRunner.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

namespace qv::softmodem {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

RunEnd RunOnPty(SoftModem& modem, const PtyLink& pty, const PaceOptions& pace,
                const std::atomic<bool>& stop) {
  const int fd = pty.Master();
  const auto start = Clock::now();
  double offsetMs = static_cast<double>(modem.NowMs()); // simulated minus real
  double lastHostMs = 0;
  double finishedMs = -1;
  double fastAnchorReal = -1;
  int64_t fastAnchorSim = 0;
  double dataStartMs = -1;
  std::string pendingOut;
  uint8_t buf[512];

  for (;;) {
    if (stop.load()) {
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
        if (dataStartMs < 0 && modem.HostDataOnLine()) {
          dataStartMs = real; // the host's first data byte of this transmission
        }
        modem.Write(buf, static_cast<size_t>(n));
        lastHostMs = real;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO) {
        return RunEnd::LinkError;
      }
      break;
    }

    // Modem to host.
    pendingOut += modem.Read();
    while (!pendingOut.empty()) {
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

    bool hostData = modem.HostDataOnLine();
    if (!hostData) {
      dataStartMs = -1;
    }
    bool fast = pace.adaptive && !modem.HostHasTurn() && pendingOut.size() < 4096 &&
                !(hostData && (dataStartMs < 0 || real - dataStartMs < pace.minDataSec * 1000.0));
    if (fast) {
      if (fastAnchorReal < 0) {
        fastAnchorReal = real;
        fastAnchorSim = modem.NowMs();
      }
      bool allowed = pace.speed <= 0 || static_cast<double>(modem.NowMs() - fastAnchorSim) <=
                                            (real - fastAnchorReal) * pace.speed;
      if (allowed) {
        modem.Advance(SoftModem::kBlockMs);
        offsetMs = static_cast<double>(modem.NowMs()) - MsSince(start);
        continue;
      }
    } else {
      fastAnchorReal = -1;
      // Catch simulated time up with the clock, one block at a time.
      if (static_cast<double>(modem.NowMs() + SoftModem::kBlockMs) <= real + offsetMs) {
        modem.Advance(SoftModem::kBlockMs);
        continue;
      }
    }

    // Nothing due: wait for the host, for room towards it, or for the next block.
    double waitMs = static_cast<double>(modem.NowMs() + SoftModem::kBlockMs) - (real + offsetMs);
    if (fast) {
      waitMs = 1; // throttled by --speed
    }
    pollfd p{fd, 0, 0};
    if (modem.ClearToSend()) {
      p.events |= POLLIN;
    }
    if (!pendingOut.empty()) {
      p.events |= POLLOUT;
    }
    int timeout = waitMs < 1 ? 1 : static_cast<int>(waitMs);
    if (finishedMs >= 0 && timeout > 50) {
      timeout = 50;
    }
    poll(&p, 1, timeout);
  }
}

} // namespace qv::softmodem
