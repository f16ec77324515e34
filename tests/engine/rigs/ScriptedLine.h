#pragma once
// A port on a line in memory with a scripted modem on the far end, under a manual clock: each
// command line the engine writes (up to CR) goes to a reply function whose answer is put on the
// line at once (or, after Dribble(), one byte at a time while the engine waits, so that replies
// arrive split across reads). Silence is an empty answer; the manual clock then runs to the
// engine's limit.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/modem/FaxModem.h"
#include "engine/session/FaxSessionRec.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/SerialBackendMemory.h"

namespace qv::test {

class ScriptedLine {
 public:
  using Replier = std::function<std::string(const std::string& command)>;

  explicit ScriptedLine(Replier replier)
      : clockScope_(clock_), port_(clock_), replier_(std::move(replier)) {
    line_ = std::make_shared<SerialBackendMemory>();
    line_->SetOnHostOutput([this] { OnHostOutput(); });
    port_.SetBackend(line_);
    port_.SetDispatchMode(DispatchMode::kManual);
    port_.SetOpen(true);
    CreateModemData(modem_);
    session_.Port = port_.Handle();
    rec_.Session = &session_;
    rec_.Modem = modem_;
  }
  ~ScriptedLine() {
    clock_.SetIdleHook(nullptr);
    port_.SetOpen(false);
    FreeModemData(modem_);
  }

  FaxEngineRec& Rec() { return rec_; }
  TFaxModemRec& Modem() { return *modem_; }
  ManualClock& TheClock() { return clock_; }
  SerialBackendMemory& Line() { return *line_; }
  uint16_t Handle() { return port_.Handle(); }
  TQvComPort& Port() { return port_; }
  void ClosePort() { port_.SetOpen(false); }
  // Delivers the port triggers that are due (the port runs without a dispatcher thread).
  int Dispatch() { return port_.DispatchPending(); }
  // Every command line the engine wrote, without its CR.
  const std::vector<std::string>& Commands() const { return commands_; }
  // Raw bytes the engine wrote that were not command lines (frames, training data).
  void SetRawSink(std::function<void(const std::string&)> sink) { raw_ = std::move(sink); }
  // From now on answers go out one byte every msPerByte of the engine's waiting.
  void Dribble(int64_t msPerByte) {
    dribbleMs_ = msPerByte;
    clock_.SetIdleHook([this](int64_t deadline) {
      const int64_t now = clock_.NowMs();
      clock_.Advance(std::max<int64_t>(1, std::min(dribbleMs_, deadline - now)));
      if (!queued_.empty()) {
        line_->PeerWrite(queued_.substr(0, 1));
        queued_.erase(0, 1);
      }
    });
  }

 private:
  void OnHostOutput() {
    const std::string bytes = line_->PeerReadAll();
    if (raw_) {
      raw_(bytes);
      return;
    }
    for (char c : bytes) {
      if (c != '\r') {
        pending_ += c;
        continue;
      }
      commands_.push_back(pending_);
      const std::string answer = replier_(pending_);
      pending_.clear();
      if (dribbleMs_ > 0)
        queued_ += answer;
      else if (!answer.empty())
        line_->PeerWrite(answer);
    }
  }

  ManualClock clock_;
  ScopedDefaultClock clockScope_;
  TQvComPort port_;
  std::shared_ptr<SerialBackendMemory> line_;
  Replier replier_;
  std::function<void(const std::string&)> raw_;
  std::string pending_;
  std::string queued_; // answers still to dribble out
  int64_t dribbleMs_ = 0;
  std::vector<std::string> commands_;
  TFaxSessionRec session_;
  TFaxModemRec* modem_ = nullptr;
  FaxEngineRec rec_;
};

} // namespace qv::test
