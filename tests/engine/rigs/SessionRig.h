#pragma once
// A fax session, sending or receiving, on a port whose line leads to a peer modem (the Class 1
// soft modem, the Class 2 simulator, a scripted modem), on one manual clock that is also the
// default clock, with the fax component's side played by a message channel on the test thread:
// it logs every message with the session's progress when it came, and the role's rig
// (SenderRig.h, ReceiverRig.h) answers the component's queries.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/session/FaxSession.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/MessageChannel.h"
#include "platform/SerialBackendMemory.h"

namespace qvtest {

struct SeenMessage {
  uint32_t msg;
  uintptr_t wParam;
  qv::TFaxProgress progress; // the session's progress when it came
};

class SessionRig {
 public:
  SessionRig()
      : clockScope_(clock_), line_(std::make_shared<qv::SerialBackendMemory>()), port_(clock_),
        channel_([this](uint32_t m, uintptr_t w, intptr_t) { return Seen(m, w); }, clock_) {
    port_.SetBackend(line_);
    port_.SetDispatchMode(qv::DispatchMode::kManual);
  }
  virtual ~SessionRig() { Shut(); }
  SessionRig(const SessionRig&) = delete;
  SessionRig& operator=(const SessionRig&) = delete;

  qv::ManualClock& Clock() { return clock_; }
  qv::SerialBackendMemory& Line() { return *line_; }
  qv::TQvComPort& Port() { return port_; }
  const std::vector<SeenMessage>& Messages() const { return seen_; }
  bool Finished() const { return finished_; }
  int16_t FinishCode() const { return finishCode_; }
  std::vector<int16_t> Errors() const {
    std::vector<int16_t> e;
    for (const auto& m : seen_)
      if (m.msg == qv::WM_FAXERROR)
        e.push_back(qv::AsErrorCode(static_cast<int64_t>(m.wParam)));
    return e;
  }
  int LogCount(qv::TFaxLogCode code) const {
    int n = 0;
    for (const auto& m : seen_)
      n += m.msg == qv::WM_FAXLOG && m.wParam == code;
    return n;
  }
  // Progress codes in the order the status reports showed them (repeats folded).
  std::vector<int> ProgressSeen() const {
    std::vector<int> p;
    for (const auto& m : seen_)
      if (m.msg == qv::WM_FAXSTATUS && (p.empty() || p.back() != m.progress))
        p.push_back(m.progress);
    return p;
  }

  // Called for every message before the rig's own handling (e.g. to cancel at some point).
  std::function<void(uint32_t msg, uintptr_t wParam)> onMessage;

  // Alternates the port's triggers, the component's messages and 20 ms of simulated time until
  // the finish or the limit on simulated time.
  bool Run(int64_t limitMs = 600000) {
    const int64_t until = clock_.NowMs() + limitMs;
    while (!finished_ && clock_.NowMs() < until) {
      port_.DispatchPending();
      channel_.DispatchAll();
      if (!finished_)
        clock_.Advance(20);
    }
    return finished_;
  }

 protected:
  qv::MessageChannel* Channel() { return &channel_; }
  // The channel closed first, then the port: the role's rig frees its record after this.
  void Shut() {
    channel_.Close();
    port_.SetOpen(false);
  }
  // The role's answer to a query of the component (0 for other messages).
  virtual intptr_t Answer(uint32_t msg, uintptr_t wParam) = 0;
  // The session's progress now (0 before there is a session).
  virtual qv::TFaxProgress ProgressNow() const = 0;

 private:
  intptr_t Seen(uint32_t msg, uintptr_t w) {
    seen_.push_back({msg, w, ProgressNow()});
    if (onMessage)
      onMessage(msg, w);
    if (msg == qv::WM_FAXFINISH) {
      finished_ = true;
      finishCode_ = qv::AsErrorCode(static_cast<int64_t>(w));
    }
    return Answer(msg, w);
  }

  qv::ManualClock clock_;
  qv::ScopedDefaultClock clockScope_;
  std::shared_ptr<qv::SerialBackendMemory> line_;
  qv::TQvComPort port_;
  qv::MessageChannel channel_;
  std::vector<SeenMessage> seen_;
  bool finished_ = false;
  int16_t finishCode_ = 0;
};

} // namespace qvtest
