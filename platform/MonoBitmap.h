#pragma once
// The monochrome image shared by the codec, the viewer, the printer and the cover renderer.
//
// Bit sense (that of a monochrome device bitmap): rows run top to bottom, stride bytes apart; the
// leftmost pixel of a row is bit 7 of its first byte; a 1 bit is white paper and a 0 bit black
// ink. Unpacked fax lines use the opposite sense (1 = black), which is why page bitmaps are built
// inverted for showing and printing. Bits of a row beyond the width are padding and carry no
// pixel.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class MonoBitmap {
 public:
  static constexpr uint8_t kWhiteByte = 0xFF;
  static constexpr uint8_t kBlackByte = 0x00;

  // Rows of a monochrome bitmap are word-aligned: the default stride for a width.
  static int32_t StrideFor(int32_t width) {
    return width <= 0 ? 0 : static_cast<int32_t>(((static_cast<int64_t>(width) + 15) / 16) * 2);
  }

  MonoBitmap() = default;
  // A width x height image, every pixel white, with word-aligned rows.
  MonoBitmap(int32_t width, int32_t height);
  // An image over bytes already laid out at the given stride (at least (width + 7) / 8 and
  // bytes.size() at least stride x height; otherwise the image is empty).
  MonoBitmap(int32_t width, int32_t height, int32_t stride, std::vector<uint8_t> bytes);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Stride() const { return stride_; }
  bool IsEmpty() const { return width_ <= 0 || height_ <= 0; }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  const uint8_t* Row(int32_t y) const { return bytes_.data() + static_cast<size_t>(y) * stride_; }
  uint8_t* Row(int32_t y) { return bytes_.data() + static_cast<size_t>(y) * stride_; }

  // Pixels outside the image read as white; writes outside it are ignored.
  bool IsBlack(int32_t x, int32_t y) const;
  void SetBlack(int32_t x, int32_t y, bool black);

  // Every byte of every row, padding included.
  void Fill(bool black);
  // Flips every bit (black becomes white and back), padding included.
  void Invert();

  bool operator==(const MonoBitmap&) const = default;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t stride_ = 0;
  std::vector<uint8_t> bytes_;
};

struct MonoRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Copies the source rectangle onto the destination rectangle, resizing as it goes. Shrinking keeps
// black: a destination pixel is black when any source pixel that falls into it is black, so thin
// lines survive a reduction. Enlarging repeats pixels. Source pixels outside the source image read
// as white; destination pixels outside the destination image are not written. Empty rectangles
// copy nothing.
void StretchMono(const MonoBitmap& src, const MonoRect& from, MonoBitmap& dst, const MonoRect& to);

// The whole image resized to width x height with the rule above (an empty image for a size that
// is not positive).
MonoBitmap ScaleMono(const MonoBitmap& src, int32_t width, int32_t height);

} // namespace qv
