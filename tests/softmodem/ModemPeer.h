#pragma once
// What the line wiring (SoftModemLine, RunOnPty) needs of a software modem: a byte stream towards
// the host, flow control, simulated time and what the call did. The Class 1 soft modem and the
// Class 2 modem simulator both are one.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::softmodem {

struct CallOutcome;

class ModemPeer {
 public:
  static constexpr int kPeerBlockMs = 20; // time moves in steps of this many milliseconds

  virtual ~ModemPeer() = default;

  // Host to modem; modem to host (every byte produced so far, removed from the modem).
  virtual void Write(const void* data, size_t len) = 0;
  virtual std::string Read() = 0;
  virtual size_t Readable() const = 0;
  // Flow control towards the host (what the modem's CTS line would say).
  virtual bool ClearToSend() const = 0;

  // Moves simulated time on.
  virtual void Advance(int64_t ms) = 0;
  virtual int64_t NowMs() const = 0;

  // For pacing in real time (see PtyRunner.h).
  virtual bool HostHasTurn() const = 0;
  virtual bool HostDataOnLine() const = 0;
  virtual size_t HostDataHeld() const = 0;
  // The bit rate of the host's data on the line (page data), for how much a second holds.
  virtual int HostDataBitRate() const { return 14400; }
  virtual bool HostDataEnded() const = 0;
  virtual bool LineSilent() const = 0;

  // The host dropped DTR; the carrier-detect line; the call is over and how it went.
  virtual void HostDroppedDtr() = 0;
  virtual bool CallConnected() const = 0;
  virtual bool Finished() const = 0;
  virtual CallOutcome Outcome() const = 0;
};

} // namespace qv::softmodem
