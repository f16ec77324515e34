/*
 * Stores the placing of an image in the converter record and moves decoded rows accordingly: the
 * readers pass the stored centering offset to ShiftRowRight.
 */
#include "codec/ImageGeometry.h"

#include <cstring>

#include "codec/FaxConverterRec.h"

namespace qv {

void ApplyImageGeometry(TFaxConverterRec* conv, int32_t imageWidth) {
  const ImageGeometry g =
      ImageGeometryFor(conv->Options, conv->HighRes, conv->PageWidth, conv->LeftMargin, imageWidth);
  conv->DoubleWidth = g.DoubleWidth;
  conv->HalfHeight = g.HalfHeight;
  conv->CenterOfs = g.CenteringOffset;
}

void ShiftRowRight(uint8_t* data, int32_t rowBytes, int32_t offset, int32_t rasterSize) {
  if (offset <= 0 || rowBytes < 0 || static_cast<int64_t>(offset) + rowBytes >= rasterSize)
    return;
  // Source and target overlap when the offset is smaller than the row, hence memmove, and the
  // front is cleared only afterwards.
  std::memmove(data + offset, data, static_cast<size_t>(rowBytes));
  std::memset(data, 0, static_cast<size_t>(offset));
}

} // namespace qv
