#pragma once
// A SoftModem on the serial-port layer's line in memory, kept in step with a manual clock: the
// in-process way to run the engine against the far fax machine.
//
//   qv::ManualClock clock;
//   auto line = std::make_shared<qv::SerialBackendMemory>();
//   qv::softmodem::SoftModem modem(options);
//   qv::softmodem::SoftModemLine wire(modem, *line, clock);
//   qv::TQvComPort port(clock);
//   port.SetBackend(line);
//   port.SetOpen(true);                       // the engine talks to the port as to a modem
//
// Bytes move whenever the host writes (the line's host-output callback), whenever the clock
// moves (an observer runs the modem in 20 ms blocks, moving bytes between blocks) and on Pump().
// While the host idles on the manual clock (Clock::Idle / IdleUntil, e.g. waiting for input),
// the idle hook moves time on in 20 ms steps until the modem has said something to the host or
// taken bytes from it, or the deadline is reached (without a deadline, at most 60 s per call).
// Flow control is back-pressure: while the modem is not clear to send, the host's bytes stay in
// the port's output buffer. The line's carrier detect is on while a call is up; the host
// dropping DTR (or closing the port) hangs up a call in progress.
#include <cstdint>
#include <mutex>
#include <string>

#include "SoftModem.h"
#include "platform/Clock.h"
#include "platform/SerialBackendMemory.h"

namespace qv::softmodem {

class SoftModemLine {
 public:
  // idleHook: install the idle hook on the clock (leave false when the test drives time itself).
  SoftModemLine(ModemPeer& modem, SerialBackendMemory& line, ManualClock& clock,
                bool idleHook = true);
  ~SoftModemLine();
  SoftModemLine(const SoftModemLine&) = delete;
  SoftModemLine& operator=(const SoftModemLine&) = delete;

  // Moves bytes both ways at the present time.
  void Pump();
  // Bytes the host's input buffer had no room for yet.
  size_t HeldForHost();

  // For the fax sender's software flow control: the modem's flow control reaches the host as
  // XOFF (when it cannot take more) and XON (when it can again) in the data towards the host,
  // and the host's bytes are taken whatever it says: a host that does not obey overruns it.
  void SetSoftwareFlow(bool on);

 private:
  void OnAdvance();
  void OnIdle(int64_t deadlineMs);
  void PumpLocked();

  ModemPeer& modem_;
  SerialBackendMemory& line_;
  ManualClock& clock_;
  bool idleHook_;
  int observer_ = 0;
  std::recursive_mutex mu_;
  int64_t lastMs_ = 0;         // clock time the modem has run up to
  std::string toHost_;         // modem output the host's buffer has not taken yet
  uint64_t movedToHost_ = 0;   // bytes given to the host so far
  uint64_t movedFromHost_ = 0; // bytes taken from the host so far
  bool dtr_ = false;
  bool softwareFlow_ = false;
  bool xoffSent_ = false;
};

} // namespace qv::softmodem
