#pragma once
// A serial line in memory, for simulators and tests: no device, bytes in both directions.
//
// The host side is a port (TQvComPort::SetBackend, then open). The peer side (a simulated
// modem, a test) calls PeerWrite to send bytes to the host and PeerRead to take what the host
// wrote. The host's output stays in the port's output buffer until the peer reads it, so output
// levels and back-pressure behave as on a line whose far end reads at its own pace: a peer that
// wants the host to stop sending simply stops reading.
//
// SetOnHostOutput installs a callback run (on the host's writing thread, without any lock held)
// whenever the host queued output or flow characters, or took input that makes room again; a
// peer may call PeerRead or PeerWrite from it. When that happens inside the peer's own PeerWrite
// (the host asks for XON), the callback runs as PeerWrite returns, never nested in it. A call
// under way on another host thread may still finish after SetOnHostOutput(nullptr) returned.
// Modem lines: the host sets DTR and RTS (read them with Dtr/Rts); the peer sets carrier detect.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/SerialBackend.h"

namespace qv {

class SerialBackendMemory final : public SerialBackend {
 public:
  explicit SerialBackendMemory(std::string name = "memory line");

  // ---- peer side ----------------------------------------------------------------------------
  // Bytes to the host; returns how many the host's input buffer took (the rest is not sent).
  size_t PeerWrite(const uint8_t* data, size_t n);
  size_t PeerWrite(const std::string& s) {
    return PeerWrite(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  }
  // Up to max bytes the host wrote, oldest first (XON/XOFF the host sent come first).
  size_t PeerRead(uint8_t* buf, size_t max);
  std::string PeerReadAll();
  // Bytes the host queued that the peer has not read.
  size_t PeerPending();
  void SetCarrier(bool on) { carrier_ = on; }
  // The device vanishes (code: the port error the host sees) or comes back (0).
  void SetLineLost(int code) { lineLost_ = code; }
  bool Dtr() const { return dtr_; }
  bool Rts() const { return rts_; }
  int32_t Baud() const { return baud_; }
  SerialLineSettings Line();
  bool IsOpen() const { return open_; }
  // How often the host changed the bit rate (a baud change must not flush: see the tests).
  int BaudChanges() const { return baudChanges_; }
  void SetOnHostOutput(std::function<void()> callback);

  // ---- SerialBackend --------------------------------------------------------------------------
  int Open(const std::string& device, std::string& errorText) override;
  void Close() override;
  void Start(BackendSink* sink) override;
  void Stop() override;
  void Wake() override;
  int SetLine(const SerialLineSettings& line) override;
  int SetBaud(int32_t baud) override;
  int SetModemLines(bool dtr, bool rts) override;
  bool CarrierDetect() override { return carrier_; }
  int LineLostCode() override { return lineLost_; }
  void FlushInput() override {}
  void FlushOutput() override {}
  size_t DeviceOutQueued() override { return 0; }
  bool SetObeyXoff(bool) override { return false; }
  std::string Name() const override { return name_; }

 private:
  BackendSink* Acquire();
  void Release();

  std::string name_;
  std::mutex mu_; // sink_, users_ and line; never held while the sink is called
  std::condition_variable idle_;
  BackendSink* sink_ = nullptr;
  int users_ = 0; // sink calls under way
  SerialLineSettings line_;
  std::function<void()> onHostOutput_;
  std::atomic<bool> open_{false};
  std::atomic<bool> carrier_{false};
  std::atomic<int> lineLost_{0};
  std::atomic<bool> dtr_{false};
  std::atomic<bool> rts_{false};
  std::atomic<int32_t> baud_{0};
  std::atomic<int> baudChanges_{0};
};

} // namespace qv
