#pragma once
// Shared by the engine's fuzz targets: a receiver or a sender on a port whose line is in memory,
// under a manual clock that is also the default clock and a port without a dispatcher thread, so
// that a whole session runs deterministically on the fuzzing thread. The component's side is a
// message channel on the same thread: it names received files in the scratch folder (the next
// counter name), accepts every call and hands out the faxes of a list.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/receiving/FaxReceiver.h"
#include "engine/receiving/ReceivedFileNames.h"
#include "engine/sending/FaxSender.h"
#include "engine/session/FaxSession.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/MessageChannel.h"
#include "platform/SerialBackendMemory.h"

namespace fuzzeng {

class EngineLine {
 public:
  EngineLine()
      : clockScope_(clock_), line_(std::make_shared<qv::SerialBackendMemory>()), port_(clock_),
        channel_([this](uint32_t m, uintptr_t w, intptr_t l) { return Handle(m, w, l); }, clock_) {
    port_.SetBackend(line_);
    port_.SetDispatchMode(qv::DispatchMode::kManual);
  }
  ~EngineLine() {
    line_->SetOnHostOutput(nullptr);
    channel_.Close();
    port_.SetOpen(false);
    if (receiver_)
      qv::FreeReceiver(receiver_);
    if (sender_)
      qv::FreeSender(sender_);
  }
  EngineLine(const EngineLine&) = delete;
  EngineLine& operator=(const EngineLine&) = delete;

  // One of the two, once; false when it cannot be made.
  bool OpenReceiver(qv::TFaxClass cls, const std::string& folder) {
    port_.SetOpen(true);
    if (qv::CreateReceiver(receiver_, "QUORVELLE RX", port_.Handle(), &channel_) != 0)
      return false;
    receiver_->Session->FaxClass = cls;
    receiver_->Session->StatusInterval = 1;
    receiver_->Session->DestinationDir = folder;
    receiver_->OneFax = true;
    return true;
  }
  bool OpenSender(qv::TFaxClass cls) {
    port_.SetOpen(true);
    if (qv::CreateSender(sender_, "QUORVELLE TX", port_.Handle(), &channel_) != 0)
      return false;
    sender_->Session->FaxClass = cls;
    sender_->Session->StatusInterval = 1;
    return true;
  }

  qv::ManualClock& Clock() { return clock_; }
  qv::SerialBackendMemory& Line() { return *line_; }
  qv::TFaxReceiverRec& Receiver() { return *receiver_; }
  qv::TFaxSenderRec& Sender() { return *sender_; }
  qv::FaxEngineRec& Rec() {
    return receiver_ ? static_cast<qv::FaxEngineRec&>(*receiver_)
                     : static_cast<qv::FaxEngineRec&>(*sender_);
  }
  bool Finished() const { return finished_; }
  const std::vector<std::string>& Files() const { return files_; }

  struct Fax {
    std::string number, faxFile, coverFile;
  };
  std::vector<Fax> faxes;
  // Runs in Run between the steps, while the engine waits.
  std::function<void()> idle;

  void Start() {
    if (receiver_)
      qv::RunSession(*receiver_, qv::ReceiverSessionInit, qv::ReceiverStep);
    else
      qv::RunSession(*sender_, qv::SenderSessionInit, qv::SenderStep);
  }
  // The port's triggers, the component's messages and stepMs of simulated time in turn, until
  // the finish or limitMs of simulated time.
  bool Run(int64_t limitMs, int64_t stepMs = 50) {
    const int64_t until = clock_.NowMs() + limitMs;
    while (!finished_ && clock_.NowMs() < until) {
      port_.DispatchPending();
      channel_.DispatchAll();
      if (idle)
        idle();
      if (!finished_)
        clock_.Advance(stepMs);
    }
    return finished_;
  }
  // As the user's Cancel does, from this thread.
  void Cancel() { qv::CancelSession(Rec()); }

 private:
  intptr_t Handle(uint32_t msg, uintptr_t, intptr_t) {
    if (msg == qv::WM_FAXFINISH) {
      finished_ = true;
    } else if (msg == qv::WM_FAXQUERYNAME && receiver_) {
      const std::string name = qv::NextCounterName(*receiver_->Session);
      files_.push_back(name);
      qv::StoreFileName(*receiver_, name);
    } else if (msg == qv::WM_FAXQUERYACCEPT) {
      return 1;
    } else if (msg == qv::WM_FAXQUERYNEXT && sender_) {
      if (next_ >= faxes.size())
        return 0;
      const Fax& f = faxes[next_++];
      return qv::StoreNextFax(*sender_, f.number, f.faxFile, f.coverFile) ? 1 : 0;
    }
    return 0;
  }

  qv::ManualClock clock_;
  qv::ScopedDefaultClock clockScope_;
  std::shared_ptr<qv::SerialBackendMemory> line_;
  qv::TQvComPort port_;
  qv::MessageChannel channel_;
  qv::TFaxReceiverRec* receiver_ = nullptr;
  qv::TFaxSenderRec* sender_ = nullptr;
  std::vector<std::string> files_;
  size_t next_ = 0;
  bool finished_ = false;
};

// A received APF file read on its own: its page count, and whether the pages it counts fill the
// file exactly (each page header's length inside the file, nothing behind the last).
struct ApfShape {
  bool whole = false;
  uint32_t counted = 0;
  std::vector<std::string> pages;
};

inline ApfShape ReadApfShape(const std::vector<uint8_t>& b) {
  ApfShape s;
  if (b.size() < 64 || b[0] != 'A' || b[1] != 'P' || b[2] != 'F' || b[3] != '1' || b[4] != '0' ||
      b[5] != 0x1A)
    return s;
  auto le = [&b](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
  };
  s.counted = le(32, 2);
  size_t pos = le(34, 4);
  for (uint32_t p = 0; p < s.counted; ++p) {
    if (pos > b.size() || b.size() - pos < 16)
      return s;
    const uint32_t len = le(pos, 4);
    if (b.size() - pos - 16 < len)
      return s;
    s.pages.emplace_back(reinterpret_cast<const char*>(&b[pos + 16]), len);
    pos += 16 + len;
  }
  s.whole = pos == b.size();
  return s;
}

} // namespace fuzzeng
