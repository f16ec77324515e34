#pragma once
// How an image reader places an image of a given width on the fax page: doubled in width, halved
// in height, shifted right to the middle. Every image reader applies this one rule at open.
#include <cstdint>

namespace qv {

struct ImageGeometry {
  bool DoubleWidth = false;
  bool HalfHeight = false;
  int32_t CenteringOffset = 0; // bytes the rows move right inside the raster
};

// Option bits as the converter record holds them.
constexpr uint16_t kGeoDoubleWidth = 1;
constexpr uint16_t kGeoHalfHeight = 2;
constexpr uint16_t kGeoCenterImage = 4;

// Double width when asked for at standard resolution and twice the image still fits behind the
// left margin; half height when asked for and neither fine resolution nor double width applies;
// centring when asked for and the image is more than 15 pixels narrower than the page.
constexpr ImageGeometry ImageGeometryFor(uint16_t options, bool highRes, int32_t pageWidth,
                                         int32_t leftMargin, int32_t imageWidth) {
  ImageGeometry g;
  const int64_t width = imageWidth;
  g.DoubleWidth = (options & kGeoDoubleWidth) != 0 && !highRes &&
                  2 * width <= static_cast<int64_t>(pageWidth) - leftMargin;
  g.HalfHeight = (options & kGeoHalfHeight) != 0 && !highRes && !g.DoubleWidth;
  if ((options & kGeoCenterImage) != 0 && pageWidth - width > 15) {
    const int64_t offset = g.DoubleWidth ? (pageWidth - 2 * width) / 32 : (pageWidth - width) / 16;
    g.CenteringOffset = offset > 0 ? static_cast<int32_t>(offset) : 0;
  }
  return g;
}

struct TFaxConverterRec;

// Sets the record's double width, half height and centering offset for an image of imageWidth
// pixels by the rule above.
void ApplyImageGeometry(TFaxConverterRec* conv, int32_t imageWidth);

// Moves the first rowBytes bytes of a raster line right by offset bytes and clears the bytes in
// front of them, when the moved row still ends inside the raster of rasterSize bytes.
void ShiftRowRight(uint8_t* data, int32_t rowBytes, int32_t offset, int32_t rasterSize);

} // namespace qv
