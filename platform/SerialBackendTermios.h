#pragma once
// A serial device through termios: a real port (/dev/ttyS0, /dev/ttyUSB0) or a pseudo-terminal.
// One I/O thread moves bytes between the device and the port core; it sleeps in poll() and is
// woken through an eventfd when the core has output or input room again.
#include <termios.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/SerialBackend.h"
#include "platform/UucpLock.h"

namespace qv {

class SerialBackendTermios final : public SerialBackend {
 public:
  // lockDir: where UUCP lock files live (tests pass a folder of their own).
  explicit SerialBackendTermios(std::string lockDir = "/var/lock");
  ~SerialBackendTermios() override;

  int Open(const std::string& device, std::string& errorText) override;
  void Close() override;
  void Start(BackendSink* sink) override;
  void Stop() override;
  void Wake() override;
  int SetLine(const SerialLineSettings& line) override;
  int SetBaud(int32_t baud) override;
  int SetModemLines(bool dtr, bool rts) override;
  bool CarrierDetect() override;
  int LineLostCode() override { return lineLost_.load(); }
  void FlushInput() override;
  void FlushOutput() override;
  size_t DeviceOutQueued() override;
  bool SetObeyXoff(bool on) override;
  std::string Name() const override { return device_; }

  int Fd() const { return fd_; }

 private:
  void IoLoop();

  std::string lockDir_;
  std::string device_;
  int fd_ = -1;
  int wakeFd_ = -1;
  bool haveSaved_ = false;
  termios saved_{};
  UucpLock lock_;
  BackendSink* sink_ = nullptr;
  std::thread io_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> obeyXoff_{false};
  std::atomic<int> lineLost_{0};
};

// The termios speed constant of a bit rate, or 0 when there is none.
speed_t SpeedOfBaud(int32_t baud);

} // namespace qv
