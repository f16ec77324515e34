// Fuzzes the received page data on its way from the modem into the APF file: the bytes arrive in
// reads of a size the second byte picks, DLE pairs split across reads, pages end at DLE ETX (up
// to three pages), and a page the data runs out in is cut from the file as the receiver does
// with a broken call. The file then counts exactly its finished pages, holds nothing else, and
// every page holds its data with the DLE transparency undone (and Class 2's bit order put right).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/modem/FaxModem.h"
#include "engine/receiving/ReceivedPageData.h"
#include "tests/fuzz/FuzzEngineLine.h"
#include "tests/fuzz/FuzzScratchDir.h"

namespace {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;

// The page data the file must hold for the bytes from `at`, and where the page ended (size when
// it did not).
std::string ModelPage(const uint8_t* data, size_t size, size_t& at, bool reverse, bool& ended) {
  std::string page;
  uint8_t prev = 255;
  ended = false;
  for (; at < size; ++at) {
    const uint8_t c = data[at];
    if (c == kEtx && prev == kDle) {
      ++at;
      ended = true;
      break;
    }
    if (c == kDle && prev != kDle) {
      prev = kDle;
      continue;
    }
    prev = prev == kDle ? 255 : c;
    page += static_cast<char>(reverse ? qv::ReverseBits(c) : c);
  }
  return page;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  fuzzdir::FreshFile("unused", nullptr, 0);
  const uint8_t settings = data[0];
  const size_t chunk = size_t{data[1]} + 1;
  const qv::TFaxClass cls = (settings & 3) == 0   ? qv::fcClass1
                            : (settings & 3) == 1 ? qv::fcClass2
                                                  : qv::fcClass2_0;
  fuzzeng::EngineLine rig;
  if (!rig.OpenReceiver(cls, fuzzdir::ScratchDir().string()))
    std::abort();
  qv::TFaxReceiverRec& r = rig.Receiver();
  r.Modem->Fine = (settings & 4) != 0;
  r.Modem->Wide = (settings & 8) != 0;
  if (!qv::CreateReceiveFile(r))
    std::abort();

  data += 2;
  size -= 2;
  std::vector<std::string> want;
  size_t fed = 0, modelled = 0;
  for (int page = 0; page < 3 && (page == 0 || fed < size); ++page) {
    bool ends = false;
    const std::string expect = ModelPage(data, size, modelled, cls == qv::fcClass2, ends);
    ++r.Session->Page;
    r.Session->BytesDone = 0;
    r.PrevDataByte = 255;
    if (qv::WritePagePlaceholder(r) != 0)
      std::abort();
    bool ended = false;
    while (!ended && fed < size) {
      const size_t n = std::min(chunk, size - fed);
      rig.Line().PeerWrite(data + fed, n);
      fed += n;
      while (!ended && qv::PortDataWaiting(r.Session->Port))
        ended = qv::ReadPageData(r);
    }
    if (ended != ends || r.Session->ErrorCode != 0)
      std::abort();
    if (ended) {
      if (qv::FinishPage(r) != 0)
        std::abort();
      want.push_back(expect);
      // What was read past the page's end waits on the line for the next page.
      fed = modelled;
      while (qv::PortDataWaiting(r.Session->Port)) {
        uint8_t b = 0;
        qv::PortReadChar(r.Session->Port, b);
      }
    } else if (qv::DropPage(r) != 0) {
      std::abort();
    }
  }
  qv::CloseReceiveFile(r);

  std::ifstream in(rig.Files().at(0), std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  const fuzzeng::ApfShape shape = fuzzeng::ReadApfShape(file);
  if (!shape.whole || shape.counted != want.size() || shape.pages != want)
    std::abort();
  return 0;
}
