// Fuzzes the cover template reader: any bytes give the whole items before the first damage, and
// those items, written again in the smallest encoding, read back as themselves and take no more
// bytes than they came from.
#include <cstdint>
#include <cstdlib>

#include "app/covers/CoverTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto items = qv::ReadCoverTemplate(data, size);
  const auto bytes = qv::WriteCoverTemplate(items);
  if (bytes.size() > size || qv::ReadCoverTemplate(bytes.data(), bytes.size()) != items)
    std::abort();
  return 0;
}
