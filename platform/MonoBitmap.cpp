#include "platform/MonoBitmap.h"

#include <algorithm>
#include <utility>

namespace qv {

MonoBitmap::MonoBitmap(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0)
    return;
  width_ = width;
  height_ = height;
  stride_ = StrideFor(width);
  bytes_.assign(static_cast<size_t>(stride_) * height_, kWhiteByte);
}

MonoBitmap::MonoBitmap(int32_t width, int32_t height, int32_t stride, std::vector<uint8_t> bytes) {
  if (width <= 0 || height <= 0 || stride < (static_cast<int64_t>(width) + 7) / 8 ||
      bytes.size() < static_cast<size_t>(stride) * static_cast<size_t>(height))
    return;
  width_ = width;
  height_ = height;
  stride_ = stride;
  bytes_ = std::move(bytes);
}

bool MonoBitmap::IsBlack(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return false;
  return (Row(y)[x >> 3] & (0x80 >> (x & 7))) == 0;
}

void MonoBitmap::SetBlack(int32_t x, int32_t y, bool black) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    return;
  uint8_t& b = Row(y)[x >> 3];
  const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
  b = black ? static_cast<uint8_t>(b & ~bit) : static_cast<uint8_t>(b | bit);
}

void MonoBitmap::Fill(bool black) {
  std::fill(bytes_.begin(), bytes_.end(), black ? kBlackByte : kWhiteByte);
}

void MonoBitmap::Invert() {
  for (auto& b : bytes_)
    b = static_cast<uint8_t>(~b);
}

namespace {

// Which source cells [begin, end) one destination cell takes along one axis. Shrinking splits the
// source into consecutive groups so that every source cell lands in exactly one destination cell;
// enlarging gives each destination cell the one source cell under it.
struct AxisMap {
  std::vector<int32_t> begin, end;
  AxisMap(int32_t src, int32_t dst) : begin(dst), end(dst) {
    for (int32_t d = 0; d < dst; ++d) {
      if (src > dst) {
        begin[d] = static_cast<int32_t>((static_cast<int64_t>(d) * src + dst - 1) / dst);
        end[d] = static_cast<int32_t>((static_cast<int64_t>(d + 1) * src + dst - 1) / dst);
      } else {
        begin[d] = static_cast<int32_t>(static_cast<int64_t>(d) * src / dst);
        end[d] = begin[d] + 1;
      }
    }
  }
};

} // namespace

void StretchMono(const MonoBitmap& src, const MonoRect& from, MonoBitmap& dst, const MonoRect& to) {
  if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 || dst.IsEmpty())
    return;
  const AxisMap cols(from.width, to.width);
  const AxisMap rows(from.height, to.height);

  // Source columns of the rectangle that lie inside the source image.
  const int32_t sFirst = std::clamp<int64_t>(-static_cast<int64_t>(from.x), 0, from.width);
  const int32_t sLast =
      std::clamp<int64_t>(static_cast<int64_t>(src.Width()) - from.x, 0, from.width);

  std::vector<uint8_t> black(static_cast<size_t>(from.width) + 1);  // black cells of merged rows
  std::vector<int32_t> prefix(static_cast<size_t>(from.width) + 1); // running count of them
  for (int32_t dy = 0; dy < to.height; ++dy) {
    const int64_t ty = static_cast<int64_t>(to.y) + dy;
    if (ty < 0 || ty >= dst.Height())
      continue;
    std::fill(black.begin(), black.end(), 0);
    for (int32_t sy = rows.begin[dy]; sy < rows.end[dy]; ++sy) {
      const int64_t y = static_cast<int64_t>(from.y) + sy;
      if (y < 0 || y >= src.Height())
        continue;
      const uint8_t* row = src.Row(static_cast<int32_t>(y));
      for (int32_t s = sFirst; s < sLast; ++s) {
        const int32_t x = from.x + s;
        black[s] |= ((row[x >> 3] >> (7 - (x & 7))) & 1) ^ 1;
      }
    }
    prefix[0] = 0;
    for (int32_t s = 0; s < from.width; ++s)
      prefix[s + 1] = prefix[s] + black[s];
    uint8_t* out = dst.Row(static_cast<int32_t>(ty));
    for (int32_t dx = 0; dx < to.width; ++dx) {
      const int64_t tx = static_cast<int64_t>(to.x) + dx;
      if (tx < 0 || tx >= dst.Width())
        continue;
      const bool isBlack = prefix[cols.end[dx]] != prefix[cols.begin[dx]];
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (tx & 7));
      uint8_t& b = out[tx >> 3];
      b = isBlack ? static_cast<uint8_t>(b & ~bit) : static_cast<uint8_t>(b | bit);
    }
  }
}

MonoBitmap ScaleMono(const MonoBitmap& src, int32_t width, int32_t height) {
  MonoBitmap out(width, height);
  if (out.IsEmpty())
    return out;
  StretchMono(src, {0, 0, src.Width(), src.Height()}, out, {0, 0, width, height});
  return out;
}

} // namespace qv
