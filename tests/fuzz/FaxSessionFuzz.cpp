// Fuzzes a whole fax session with the modem's side of the line taken from the input: a receive
// or a send session (the first byte: bit 2 send, bits 0-1 Class 1, 2 or 2.0) on the memory line
// and the manual clock. The rest is a list of chunks (a length byte, then that many bytes); the
// line hands the next chunk to the engine each time the engine ends a turn of its own: a command
// line (CR) or a frame or a page's data (a DLE pair). When the chunks run out the line falls
// silent.
//
// Properties checked after each run: nothing crashes, the session ends by itself or, waiting for
// a call, ends on a cancel; the port's triggers are gone; and every received file is either
// absent or a whole APF file whose page count is its pages.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/modem/ModemReplies.h"
#include "engine/session/FaxSession.h"
#include "tests/fuzz/FuzzEngineLine.h"
#include "tests/fuzz/FuzzScratchDir.h"

namespace {

// A one-page fax of eight white lines, made by `faxtool encode`.
const uint8_t kPage[] = {
    0x41, 0x50, 0x46, 0x31, 0x30, 0x1a, 0xc6, 0x4d, 0x93, 0x5d, 0x00, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00,
    0x01, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x4e, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00, 0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00,
    0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00, 0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00,
    0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00, 0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00,
    0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00, 0x06, 0x00, 0x00, 0x80, 0xb2, 0x59, 0x01, 0x00,
    0x0c, 0x00, 0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

// Hands out the chunks, one per turn of the engine.
class Chunks {
 public:
  Chunks(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Next(std::string& out) {
    if (at_ >= size_)
      return false;
    const size_t n = std::min<size_t>(data_[at_], size_ - at_ - 1);
    out.assign(reinterpret_cast<const char*>(data_ + at_ + 1), n);
    at_ += 1 + n;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

void CheckReceivedFiles() {
  for (const auto& e : std::filesystem::directory_iterator(fuzzdir::ScratchDir())) {
    if (e.path().filename() == "page.apf")
      continue;
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (!fuzzeng::ReadApfShape(file).whole) {
      std::fprintf(stderr, "received file %s (%zu bytes) is not a whole APF file\n",
                   e.path().c_str(), file.size());
      std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  static const bool show = std::getenv("QV_FUZZ_SHOW") != nullptr;
  const std::string page = fuzzdir::FreshFile("page.apf", kPage, sizeof kPage);
  const bool send = (data[0] & 4) != 0;
  const qv::TFaxClass cls = (data[0] & 3) == 0   ? qv::fcClass1
                            : (data[0] & 3) == 1 ? qv::fcClass2
                                                 : qv::fcClass2_0;
  Chunks chunks(data + 1, size - 1);
  {
    fuzzeng::EngineLine rig;
    if (send ? !rig.OpenSender(cls) : !rig.OpenReceiver(cls, fuzzdir::ScratchDir().string()))
      std::abort();
    if (send)
      rig.faxes.push_back({"5551234", page, ""});
    // A turn of the engine ends with CR (a command) or a DLE pair other than DLE DLE (the end of
    // a frame or of a page's data).
    bool dle = false;
    std::string queued;
    rig.Line().SetOnHostOutput([&] {
      const std::string out = rig.Line().PeerReadAll();
      bool turn = false;
      for (char c : out) {
        turn = turn || c == '\r' || (dle && c != 0x10);
        dle = !dle && c == 0x10;
      }
      if (show && !out.empty())
        std::fprintf(stderr, "host: %s [%zu bytes, last %02x]\n",
                     qv::PrintableOnly(out.substr(0, 80)).c_str(), out.size(),
                     static_cast<uint8_t>(out.back()));
      std::string answer;
      if (turn && chunks.Next(answer))
        queued += answer;
    });
    // A modem answers once the engine waits for it, not while it is still writing: an answer
    // put on the line at once could be flushed with the engine's input before it is read.
    auto deliver = [&] {
      if (queued.empty())
        return;
      if (show)
        std::fprintf(stderr, "  modem: %s\n", qv::PrintableOnly(queued).c_str());
      rig.Line().PeerWrite(queued);
      queued.clear();
    };
    rig.idle = deliver;
    rig.Clock().SetIdleHook([&](int64_t deadline) {
      deliver();
      const int64_t now = rig.Clock().NowMs();
      rig.Clock().Advance(std::max<int64_t>(1, std::min<int64_t>(50, deadline - now)));
    });
    rig.Start();
    // Ten minutes of the line's time is more than any session waits for one answer.
    if (!rig.Run(10 * 60 * 1000)) {
      rig.Cancel();
      if (!rig.Run(5 * 60 * 1000)) {
        std::fprintf(stderr, "the session did not end on a cancel\n");
        std::abort();
      }
    }
    if (rig.Rec().Session->Running)
      std::abort();
    if (show)
      std::fprintf(stderr, "ended: %d\n", rig.Rec().Session->SessionError());
    rig.Clock().SetIdleHook(nullptr);
  }
  CheckReceivedFiles();
  return 0;
}
