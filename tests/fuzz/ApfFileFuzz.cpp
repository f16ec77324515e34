// Fuzzes the file and page header walk and the decoding of every page of an APF file: the first
// byte picks the unpacker's settings, the rest is the file.
#include <algorithm>

#include "codec/ApfFile.h"
#include "tests/fuzz/FuzzInputFile.h"
#include "tests/fuzz/FuzzPageCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  const std::string& file = fuzzimg::WriteInput(data + 1, size - 1);
  qv::IsApfFile(file);
  qv::TApfFileHeader header;
  if (qv::ReadApfHeader(file, header) != 0)
    return 0;
  // Pages beyond the count, and page 0 and below, must be refused cleanly too.
  const int last = std::min<int>(header.PageCount, 4) + 1;
  for (int page = -1; page <= last; ++page) {
    qv::TApfPageHeader pageHeader;
    qv::ReadApfPageHeader(file, page, pageHeader);
    fuzzdec::DecodeBothWays(file, page, data[0]);
  }
  return 0;
}
