#pragma once
// TQvComPort: the serial-port component of the program, over a termios device or a line in
// memory.
//
// Using it
//   TQvComPort port;                        // on DefaultClock(); TQvComPort port(clock) for tests
//   port.SetComNumber(1);                    // COM N is /dev/ttyS<N-1>, or $QUORVELLE_COM<N>
//   port.SetOpen(true);                      // raises EPortOpenError (-2xxx) when it cannot open
//   port.SendText("AT\r");
//   bool ok = port.WaitForText("OK", 18, /*pump=*/false, /*ignoreCase=*/true);
//   uint16_t h = port.Handle();              // for the engine's Port* functions (ComPortApi.h)
//   port.SetOpen(false);                     // writes trace and dispatch log when they are on
//
// Opening takes the device exclusively: O_NOCTTY, TIOCEXCL, flock, and a UUCP lock file in
// /var/lock when that folder is writable; a device another program holds gives -2005 (in use),
// a missing one -2001, one we may not open -2007 with the advice to join the dialout group (the
// exception's message says which). The line is 8N1 at Baud unless set otherwise, with hardware
// flow control (CRTSCTS) when HWFlowOptions holds hwfUseRTS or hwfRequireCTS.
//
// Simulations: SetBackend(std::make_shared<SerialBackendMemory>()) before opening puts the port
// on a line in memory (see SerialBackendMemory.h for the peer side); SetDispatchMode(kManual)
// runs no dispatcher thread, and the owner calls DispatchPending() to deliver due triggers on
// its own thread, so that a whole session under a ManualClock is deterministic.
//
// Trace and dispatch log: Tracing / Logging take tlOn (collect from now on, a new trace when it
// was off), tlOff (stop, discard) and tlDump (write the file TraceName / LogName and switch off;
// nothing when off). Closing the port dumps whatever is on. The trace keeps the last TraceSize
// bytes of the line with their direction; the log one line per trigger, handler call, write,
// line or baud change (ComPortTrace.h shows the file formats).
//
// Threads: the component's own calls belong to the user-interface thread. The open port runs a
// dispatcher thread that calls trigger handlers (ComPortApi.h) and, on a device, an I/O thread.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/ComPortTypes.h"

namespace qv {

class ComPortCore;
class SerialBackend;

// Device path of COM n: $QUORVELLE_COM<n> when set and not empty, else /dev/ttyS<n-1>.
std::string ComPortDevicePath(int comNumber);

class TQvComPort {
 public:
  explicit TQvComPort(Clock& clock = DefaultClock());
  ~TQvComPort(); // closes the port (never raises)
  TQvComPort(const TQvComPort&) = delete;
  TQvComPort& operator=(const TQvComPort&) = delete;

  // ---- settings (taken at the next opening; the line settings also change an open port) ----
  int ComNumber() const { return comNumber_; }
  void SetComNumber(int n) { comNumber_ = n; }
  int32_t Baud() const;       // the open port's rate, also when the engine changed it by handle
  void SetBaud(int32_t baud); // raises on an open port that refuses the rate
  ParityMode Parity() const { return line_.parity; }
  void SetParity(ParityMode p);
  int DataBits() const { return line_.dataBits; }
  void SetDataBits(int bits);
  int StopBits() const { return line_.stopBits; }
  void SetStopBits(int bits);
  int HWFlowOptions() const { return line_.hwFlow; }
  void SetHWFlowOptions(int options); // hwf... bits
  int InSize() const { return inSize_; }
  void SetInSize(int n) { inSize_ = n; }
  int OutSize() const { return outSize_; }
  void SetOutSize(int n) { outSize_ = n; }
  int BufferFull() const { return bufferFull_; }
  void SetBufferFull(int n) { bufferFull_ = n; }
  int BufferResume() const { return bufferResume_; }
  void SetBufferResume(int n) { bufferResume_ = n; }
  bool AutoOpen() const { return autoOpen_; }
  void SetAutoOpen(bool on) { autoOpen_ = on; }
  // The device to open instead of ComPortDevicePath(ComNumber); empty for that default.
  const std::string& DevicePath() const { return devicePath_; }
  void SetDevicePath(const std::string& path) { devicePath_ = path; }

  // A backend of one's own (a line in memory); nullptr returns to the termios device.
  void SetBackend(std::shared_ptr<SerialBackend> backend) { backend_ = std::move(backend); }
  void SetDispatchMode(DispatchMode mode) { dispatchMode_ = mode; }
  Clock& TheClock() { return clock_; }

  // ---- opening ------------------------------------------------------------------------------
  bool Open() const { return core_ != nullptr; }
  void SetOpen(bool open);
  // The open port's handle; opens the port first when AutoOpen is on. 0 when closed.
  uint16_t Handle();
  std::shared_ptr<ComPortCore> Core() const { return core_; }

  // ---- the application's calls ------------------------------------------------------------------
  // Queues text for output; raises EPortDeviceError -3006 when it does not fit, -2007 when
  // closed.
  void SendText(const std::string& text);
  // Reads input until text has arrived (true) or ticks x 55 ms have passed (false). Pump lets
  // the calling thread's messages run meanwhile (PumpOneMessage). Raises -2007 when closed.
  bool WaitForText(const std::string& text, int32_t ticks, bool pump, bool ignoreCase);
  int OutBuffUsed();
  int OutBuffFree();
  int InBuffUsed();
  // Manual dispatch mode: delivers the due triggers on this thread.
  int DispatchPending();

  // ---- trace and dispatch log ------------------------------------------------------------------
  TraceLogState Tracing() const { return tracing_; }
  void SetTracing(TraceLogState state);
  TraceLogState Logging() const { return logging_; }
  void SetLogging(TraceLogState state);
  const std::string& TraceName() const { return traceName_; }
  void SetTraceName(const std::string& name) { traceName_ = name; }
  const std::string& LogName() const { return logName_; }
  void SetLogName(const std::string& name) { logName_ = name; }
  int TraceSize() const { return traceSize_; }
  void SetTraceSize(int bytes) { traceSize_ = bytes; }
  int LogSize() const { return logSize_; }
  void SetLogSize(int lines) { logSize_ = lines; }
  // The negative file code of the last trace or log file that could not be written, 0 when none.
  int LastDumpError() const { return lastDumpError_; }

 private:
  void ApplyLine();
  void DumpTrace();
  void DumpLog();
  void CloseNoThrow();

  Clock& clock_;
  int comNumber_ = 0;
  SerialLineSettings line_;
  int inSize_ = kDefaultBufferSize;
  int outSize_ = kDefaultBufferSize;
  int bufferFull_ = 0;
  int bufferResume_ = 0;
  bool autoOpen_ = false;
  std::string devicePath_;
  std::shared_ptr<SerialBackend> backend_;
  DispatchMode dispatchMode_ = DispatchMode::kThread;

  std::shared_ptr<ComPortCore> core_;
  uint16_t handle_ = 0;
  std::string portName_;

  TraceLogState tracing_ = tlOff;
  TraceLogState logging_ = tlOff;
  std::string traceName_ = "COMPORT.TRC";
  std::string logName_ = "COMPORT.LOG";
  int traceSize_ = kDefaultTraceSize;
  int logSize_ = kDefaultLogSize;
  int lastDumpError_ = 0;
};

} // namespace qv
