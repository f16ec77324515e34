#pragma once
// The device under a serial port: a termios device (SerialBackendTermios.h) or a line in memory
// (SerialBackendMemory.h). The port core owns the buffers; a backend only moves bytes between
// the device and the core's BackendSink and drives the line settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ComPortTypes.h"

namespace qv {

// Implemented by the port core. Every call takes the core's lock for its own duration; a backend
// may call them from any thread of its own between Start() and Stop().
class BackendSink {
 public:
  virtual ~BackendSink() = default;
  // Room left in the input buffer (taking hardware flow levels into account).
  virtual size_t InputRoom() = 0;
  // Bytes from the device; n is at most InputRoom(). Extra bytes are dropped.
  virtual void Received(const uint8_t* data, size_t n) = 0;
  // Copies up to max queued output bytes (oldest first) without removing them; 0 while output
  // is held (XOFF from the device).
  virtual size_t PeekOutput(uint8_t* buf, size_t max) = 0;
  // The first n bytes of PeekOutput went out on the line.
  virtual void OutputTaken(size_t n) = 0;
  // Bytes in the output buffer, held or not.
  virtual size_t OutputQueued() = 0;
  // XON or XOFF that must go out ahead of the queued output, or -1.
  virtual int TakeFlowChar() = 0;
};

class SerialBackend {
 public:
  virtual ~SerialBackend() = default;

  // Opens the device (0 or a -2xxx code with errorText saying what happened).
  virtual int Open(const std::string& device, std::string& errorText) = 0;
  virtual void Close() = 0;
  // Begins moving bytes; Stop() ends it and returns once the sink is no longer called.
  virtual void Start(BackendSink* sink) = 0;
  virtual void Stop() = 0;
  // The core has new output, input room again, or a flow character to send.
  virtual void Wake() = 0;

  virtual int SetLine(const SerialLineSettings& line) = 0; // 0 or -2002 / -2003 / -2004
  virtual int SetBaud(int32_t baud) = 0;                   // 0 or -2002
  // Modem control lines; a device without them (a pseudo-terminal) returns 1: not an error.
  virtual int SetModemLines(bool dtr, bool rts) = 0;
  virtual bool CarrierDetect() = 0;
  // The device has gone away (EIO or a hang-up while reading or writing): the port error that
  // says so, 0 while the line works. The backend keeps trying the device meanwhile.
  virtual int LineLostCode() { return 0; }
  // The device-side buffers (the kernel's) are discarded.
  virtual void FlushInput() = 0;
  virtual void FlushOutput() = 0;
  // Bytes written to the device and not yet on the line (the kernel's queue), when known. Called
  // under the core's lock: it must not call the sink.
  virtual size_t DeviceOutQueued() = 0;
  // The device obeys XOFF/XON itself (the kernel's IXON); returns false when the core must do it.
  virtual bool SetObeyXoff(bool on) = 0;
  // The device's name for messages and logs.
  virtual std::string Name() const = 0;
};

} // namespace qv
