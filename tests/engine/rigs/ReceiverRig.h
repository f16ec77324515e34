#pragma once
// The fax receiver on the session rig (SessionRig.h): the receive component's side names
// received files in a folder of the test's own and accepts or refuses calls.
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
#include "tests/engine/rigs/SessionRig.h"
#include "tests/support/TempDir.h"

namespace qvtest {

// The receiver on the rig's port: the component's side names received files in a folder of the
// test's own and accepts or refuses calls.
class ReceiverRig : public SessionRig {
 public:
  ~ReceiverRig() override {
    Shut();
    qv::FreeReceiver(rec_);
  }

  // Opens the port (after the peer is wired to the line) and creates the receiver, which saves
  // into the rig's folder and ends the session after one call.
  void Open(qv::TFaxClass cls, const std::string& stationId = "QUORVELLE RX") {
    Port().SetOpen(true);
    ASSERT_EQ(qv::CreateReceiver(rec_, stationId, Port().Handle(), Channel()), 0);
    rec_->Session->FaxClass = cls;
    rec_->Session->StatusInterval = 1;
    rec_->Session->DestinationDir = dir.Path();
    rec_->OneFax = true;
  }

  qv::TFaxReceiverRec& Rec() { return *rec_; }
  qv::TFaxSessionRec& Session() { return *rec_->Session; }
  // The files the component named, in order.
  const std::vector<std::string>& Files() const { return files_; }

  bool accept = true;
  std::string fixedName; // the name the component gives; empty: the next counter name
  TempDir dir;

  void Start() { qv::RunSession(*rec_, qv::ReceiverSessionInit, qv::ReceiverStep); }

 private:
  intptr_t Answer(uint32_t msg, uintptr_t) override {
    if (msg == qv::WM_FAXQUERYNAME) {
      const std::string name = fixedName.empty() ? qv::NextCounterName(*rec_->Session) : fixedName;
      files_.push_back(name);
      qv::StoreFileName(*rec_, name);
    } else if (msg == qv::WM_FAXQUERYACCEPT) {
      return accept ? 1 : 0;
    }
    return 0;
  }
  qv::TFaxProgress ProgressNow() const override {
    return rec_ ? rec_->Session->Progress : qv::TFaxProgress{0};
  }

  qv::TFaxReceiverRec* rec_ = nullptr;
  std::vector<std::string> files_;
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
