#pragma once
// The fax receiver on a port whose line leads to a peer modem (the Class 2 simulator, the Class 1
// soft modem, a scripted modem), on one manual clock that is also the default clock, with the
// receive component's side played by a message channel on the test thread: it names received
// files in a folder of the test's own, accepts or refuses calls, and logs every message.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/modem/ModemCommands.h"
#include "engine/receiving/FaxReceiver.h"
#include "engine/receiving/ReceivedFileNames.h"
#include "engine/session/FaxSession.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/MessageChannel.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/TempDir.h"

namespace qvtest {

class ReceiverRig {
 public:
  ReceiverRig()
      : clockScope_(clock_), line_(std::make_shared<qv::SerialBackendMemory>()), port_(clock_),
        channel_([this](uint32_t m, uintptr_t w, intptr_t l) { return Handle(m, w, l); }, clock_) {
    port_.SetBackend(line_);
    port_.SetDispatchMode(qv::DispatchMode::kManual);
  }
  ~ReceiverRig() {
    channel_.Close();
    port_.SetOpen(false);
    qv::FreeReceiver(rec_);
  }
  ReceiverRig(const ReceiverRig&) = delete;
  ReceiverRig& operator=(const ReceiverRig&) = delete;

  // Opens the port (after the peer is wired to the line) and creates the receiver, which saves
  // into the rig's folder and ends the session after one call.
  void Open(qv::TFaxClass cls, const std::string& stationId = "QUORVELLE RX") {
    port_.SetOpen(true);
    ASSERT_EQ(qv::CreateReceiver(rec_, stationId, port_.Handle(), &channel_), 0);
    rec_->Session->FaxClass = cls;
    rec_->Session->StatusInterval = 1;
    rec_->Session->DestinationDir = dir.Path();
    rec_->OneFax = true;
  }

  qv::ManualClock& Clock() { return clock_; }
  qv::SerialBackendMemory& Line() { return *line_; }
  qv::TQvComPort& Port() { return port_; }
  qv::TFaxReceiverRec& Rec() { return *rec_; }
  qv::TFaxSessionRec& Session() { return *rec_->Session; }
  bool Finished() const { return finished_; }
  int16_t FinishCode() const { return finishCode_; }
  std::vector<int16_t> Errors() const {
    std::vector<int16_t> e;
    for (const auto& m : seen_)
      if (m.first == qv::WM_FAXERROR)
        e.push_back(qv::AsErrorCode(static_cast<int64_t>(m.second)));
    return e;
  }
  int LogCount(qv::TFaxLogCode code) const {
    int n = 0;
    for (const auto& m : seen_)
      n += m.first == qv::WM_FAXLOG && m.second == code;
    return n;
  }
  // The files the component named, in order.
  const std::vector<std::string>& Files() const { return files_; }

  bool accept = true;
  std::string fixedName; // the name the component gives; empty: the next counter name
  // Called for every message before the rig's own handling (e.g. to cancel at some point).
  std::function<void(uint32_t msg, uintptr_t wParam)> onMessage;
  TempDir dir;

  void Start() { qv::RunSession(*rec_, qv::ReceiverSessionInit, qv::ReceiverStep); }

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

 private:
  intptr_t Handle(uint32_t msg, uintptr_t w, intptr_t) {
    seen_.emplace_back(msg, w);
    if (onMessage)
      onMessage(msg, w);
    if (msg == qv::WM_FAXFINISH) {
      finished_ = true;
      finishCode_ = qv::AsErrorCode(static_cast<int64_t>(w));
    } else if (msg == qv::WM_FAXQUERYNAME) {
      const std::string name = fixedName.empty() ? qv::NextCounterName(*rec_->Session) : fixedName;
      files_.push_back(name);
      qv::StoreFileName(*rec_, name);
    } else if (msg == qv::WM_FAXQUERYACCEPT) {
      return accept ? 1 : 0;
    }
    return 0;
  }

  qv::ManualClock clock_;
  qv::ScopedDefaultClock clockScope_;
  std::shared_ptr<qv::SerialBackendMemory> line_;
  qv::TQvComPort port_;
  qv::MessageChannel channel_;
  qv::TFaxReceiverRec* rec_ = nullptr;
  std::vector<std::pair<uint32_t, uintptr_t>> seen_;
  std::vector<std::string> files_;
  bool finished_ = false;
  int16_t finishCode_ = 0;
};

// A received APF file read independently of the codec: its station ID and each page's flags
// and raw data.
struct ReceivedPage {
  uint16_t flags = 0;
  std::string data;
};
struct ReceivedFile {
  bool valid = false;
  std::string stationId;    // as the length byte gives it
  std::string stationField; // all 20 characters
  std::vector<ReceivedPage> pages;
};

inline ReceivedFile ReadReceivedFile(const std::string& path) {
  ReceivedFile f;
  const std::vector<uint8_t> b = ReadBytes(path);
  if (b.size() < 64 || std::memcmp(b.data(), "APF10\x1A", 6) != 0)
    return f;
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint32_t>(b[at + i]) << (8 * i);
    return v;
  };
  f.stationId.assign(reinterpret_cast<const char*>(&b[11]), std::min<size_t>(b[10], 20));
  f.stationField.assign(reinterpret_cast<const char*>(&b[11]), 20);
  const uint32_t count = le(32, 2);
  size_t pos = le(34, 4);
  for (uint32_t p = 0; p < count; ++p) {
    if (pos + 16 > b.size())
      return f;
    const uint32_t len = le(pos, 4);
    ReceivedPage page;
    page.flags = static_cast<uint16_t>(le(pos + 4, 2));
    if (pos + 16 + len > b.size())
      return f;
    page.data.assign(reinterpret_cast<const char*>(&b[pos + 16]), len);
    f.pages.push_back(page);
    pos += 16 + len;
  }
  f.valid = pos == b.size();
  return f;
}

} // namespace qvtest
