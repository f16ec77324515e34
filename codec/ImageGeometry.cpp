#include "codec/ImageGeometry.h"

#include <cstring>

namespace qv {

void ShiftRowRight(uint8_t* data, int32_t rowBytes, int32_t offset, int32_t rasterSize) {
  if (offset <= 0 || rowBytes < 0 || static_cast<int64_t>(offset) + rowBytes >= rasterSize)
    return;
  std::memmove(data + offset, data, static_cast<size_t>(rowBytes));
  std::memset(data, 0, static_cast<size_t>(offset));
}

} // namespace qv
