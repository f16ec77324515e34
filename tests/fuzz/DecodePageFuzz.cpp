// Fuzzes the T.4 decoder on one page: the first byte picks the page's flags (resolution, width,
// line records or raw stream), the second the unpacker's settings; the rest is the page's data.
#include <vector>

#include "codec/ApfFile.h"
#include "tests/fuzz/FuzzInputFile.h"
#include "tests/fuzz/FuzzPageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  qv::TApfFileHeader header = qv::NewApfFileHeader();
  header.PageCount = 1;
  qv::TApfPageHeader page;
  page.Flags = data[0] & 0x07;
  page.ImageLength = static_cast<int32_t>(size - 2);
  std::vector<uint8_t> file;
  const auto fh = qv::ApfFileHeaderToBytes(header);
  const auto ph = qv::ApfPageHeaderToBytes(page);
  file.insert(file.end(), fh.begin(), fh.end());
  file.insert(file.end(), ph.begin(), ph.end());
  file.insert(file.end(), data + 2, data + size);
  fuzzdec::DecodeBothWays(fuzzimg::WriteInput(file.data(), file.size()), 1, data[1]);
  return 0;
}
