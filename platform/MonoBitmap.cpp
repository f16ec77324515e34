#include "platform/MonoBitmap.h"

#include <algorithm>
#include <array>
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

// True when any bit of [a, b) is set in bits (pixel n in bit 7 - n % 8 of byte n / 8); a < b.
bool AnyBitSet(const uint8_t* bits, int32_t a, int32_t b) {
  const int32_t first = a >> 3;
  const int32_t last = (b - 1) >> 3;
  const auto headMask = static_cast<uint8_t>(0xFF >> (a & 7));
  const auto tailMask = static_cast<uint8_t>(0xFF << (7 - ((b - 1) & 7)));
  if (first == last)
    return (bits[first] & headMask & tailMask) != 0;
  if ((bits[first] & headMask) != 0 || (bits[last] & tailMask) != 0)
    return true;
  for (int32_t i = first + 1; i < last; ++i)
    if (bits[i] != 0)
      return true;
  return false;
}

// For each byte of ink, which of its groups of k pixels hold any: 8 / k bits, first group in the
// highest bit.
std::array<uint8_t, 256> GroupInk(int k) {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) {
    uint8_t bits = 0;
    for (int g = 0; g < 8 / k; ++g) {
      const int mask = ((1 << k) - 1) << (8 - k * (g + 1));
      bits = static_cast<uint8_t>((bits << 1) | ((v & mask) != 0));
    }
    t[static_cast<size_t>(v)] = bits;
  }
  return t;
}

// One row of ink shrunk by k (1, 2, 4 or 8) into whole destination bytes (1 = white) from out on;
// only the first `pixels` destination pixels are written.
void ShrinkRowByGroups(const uint8_t* ink, int k, int32_t pixels, uint8_t* out) {
  static const std::array<uint8_t, 256> kGroups2 = GroupInk(2);
  static const std::array<uint8_t, 256> kGroups4 = GroupInk(4);
  const int perByte = 8 / k; // destination bits from one source byte
  const int32_t full = pixels / 8;
  const int32_t rest = pixels % 8;
  for (int32_t d = 0; d < full + (rest ? 1 : 0); ++d) {
    uint8_t bits = 0;
    const uint8_t* from = ink + static_cast<size_t>(d) * k;
    for (int i = 0; i < k; ++i) {
      uint8_t g = 0;
      switch (k) {
      case 1:
        g = from[i];
        break;
      case 2:
        g = kGroups2[from[i]];
        break;
      case 4:
        g = kGroups4[from[i]];
        break;
      default:
        g = from[i] != 0;
        break;
      }
      bits = static_cast<uint8_t>((bits << perByte) | g);
    }
    const auto white = static_cast<uint8_t>(~bits);
    if (d < full) {
      out[d] = white;
    } else {
      const auto keep = static_cast<uint8_t>(0xFF >> rest);
      out[d] = static_cast<uint8_t>((out[d] & keep) | (white & ~keep));
    }
  }
}

} // namespace

// Works a byte at a time: the source rows that merge into one destination row are combined into
// one row of ink bits (1 = black) with whole-byte operations, and each destination pixel then
// tests the ink bits of its columns with masked bytes.
void StretchMono(const MonoBitmap& src, const MonoRect& from, MonoBitmap& dst, const MonoRect& to) {
  if (from.width <= 0 || from.height <= 0 || to.width <= 0 || to.height <= 0 || dst.IsEmpty())
    return;
  const AxisMap cols(from.width, to.width);
  const AxisMap rows(from.height, to.height);

  // Source columns [x0, x1) of the rectangle that lie inside the source image, absolute.
  const int64_t fromRight = static_cast<int64_t>(from.x) + from.width;
  const auto x0 = static_cast<int32_t>(std::clamp<int64_t>(from.x, 0, src.Width()));
  const auto x1 = static_cast<int32_t>(std::clamp<int64_t>(fromRight, 0, src.Width()));
  const int32_t byte0 = x0 >> 3;
  const int32_t byteEnd = x1 > x0 ? ((x1 - 1) >> 3) + 1 : byte0;

  // Whole bytes on both sides, the source wholly inside its image and the destination inside its
  // own, shrunk by 1, 2, 4 or 8: each source byte gives whole destination bits.
  int groups = 0;
  for (int k : {1, 2, 4, 8})
    if (static_cast<int64_t>(to.width) * k == from.width)
      groups = k;
  if (from.x % 8 != 0 || to.x % 8 != 0 || from.x < 0 || fromRight > src.Width() || to.x < 0 ||
      static_cast<int64_t>(to.x) + to.width > dst.Width())
    groups = 0;

  // Ink of the merged rows over source bytes [byte0, byteEnd), indexed by absolute source byte,
  // with room for the last group of a fast row.
  std::vector<uint8_t> ink(static_cast<size_t>(std::max(byteEnd, 1)) + 8, 0);
  for (int32_t dy = 0; dy < to.height; ++dy) {
    const int64_t ty = static_cast<int64_t>(to.y) + dy;
    if (ty < 0 || ty >= dst.Height())
      continue;
    std::fill(ink.begin() + byte0, ink.begin() + byteEnd, 0);
    bool anyRow = false;
    for (int32_t sy = rows.begin[dy]; sy < rows.end[dy]; ++sy) {
      const int64_t y = static_cast<int64_t>(from.y) + sy;
      if (y < 0 || y >= src.Height())
        continue;
      anyRow = true;
      const uint8_t* row = src.Row(static_cast<int32_t>(y));
      for (int32_t i = byte0; i < byteEnd; ++i)
        ink[i] |= static_cast<uint8_t>(~row[i]);
    }
    uint8_t* out = dst.Row(static_cast<int32_t>(ty));
    if (groups != 0) {
      ShrinkRowByGroups(ink.data() + byte0, groups, to.width, out + (to.x >> 3));
      continue;
    }
    for (int32_t dx = 0; dx < to.width; ++dx) {
      const int64_t tx = static_cast<int64_t>(to.x) + dx;
      if (tx < 0 || tx >= dst.Width())
        continue;
      // The destination pixel's source columns, cut to those inside the image.
      const int64_t a = std::max<int64_t>(static_cast<int64_t>(from.x) + cols.begin[dx], x0);
      const int64_t b = std::min<int64_t>(static_cast<int64_t>(from.x) + cols.end[dx], x1);
      const bool isBlack = anyRow && a < b &&
                           AnyBitSet(ink.data(), static_cast<int32_t>(a), static_cast<int32_t>(b));
      const auto bit = static_cast<uint8_t>(0x80 >> (tx & 7));
      uint8_t& o = out[tx >> 3];
      o = isBlack ? static_cast<uint8_t>(o & ~bit) : static_cast<uint8_t>(o | bit);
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
