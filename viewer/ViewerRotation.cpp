#include "viewer/ViewerRotation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "platform/ErrorCodes.h"
#include "viewer/Viewer.h"

namespace qv {

namespace {

constexpr std::array<uint8_t, 256> MakeReversedBits() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b))
        r |= 0x80 >> b;
    t[static_cast<size_t>(i)] = static_cast<uint8_t>(r);
  }
  return t;
}

constexpr std::array<uint8_t, 256> kReversedBits = MakeReversedBits();

// Transposes an 8 x 8 block: in[j] is row j (pixel 0 in bit 7); out[k] gets column k with row j
// in bit 7 - j.
void Transpose8(const uint8_t in[8], uint8_t out[8]) {
  uint64_t x = 0;
  for (int j = 0; j < 8; ++j)
    x = (x << 8) | in[j];
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  for (int k = 7; k >= 0; --k) {
    out[k] = static_cast<uint8_t>(x);
    x >>= 8;
  }
}

// Pixel (x, y) of the source becomes pixel (y, x).
MonoBitmap Transpose(const MonoBitmap& src) {
  MonoBitmap dst(src.Height(), src.Width());
  const int32_t rowBytes = (src.Width() + 7) / 8;
  uint8_t in[8];
  uint8_t out[8];
  for (int32_t y0 = 0; y0 < src.Height(); y0 += 8) {
    const int32_t rows = std::min(8, src.Height() - y0);
    for (int32_t bx = 0; bx < rowBytes; ++bx) {
      for (int32_t j = 0; j < 8; ++j)
        in[j] = j < rows ? src.Row(y0 + j)[bx] : MonoBitmap::kWhiteByte;
      Transpose8(in, out);
      const int32_t cols = std::min(8, src.Width() - bx * 8);
      for (int32_t k = 0; k < cols; ++k)
        dst.Row(bx * 8 + k)[y0 / 8] = out[k];
    }
  }
  return dst;
}

// Reverses the pixels of every row in place.
void MirrorRows(MonoBitmap& image) {
  const int32_t width = image.Width();
  const int32_t n = (width + 7) / 8;
  const int shift = n * 8 - width; // padding bits behind the last pixel
  std::vector<uint8_t> row(static_cast<size_t>(n) + 1);
  for (int32_t y = 0; y < image.Height(); ++y) {
    uint8_t* bytes = image.Row(y);
    for (int32_t i = 0; i < n; ++i)
      row[static_cast<size_t>(i)] = kReversedBits[bytes[n - 1 - i]];
    row[static_cast<size_t>(n)] = MonoBitmap::kWhiteByte;
    for (int32_t i = 0; i < n; ++i)
      bytes[i] = shift == 0
                     ? row[static_cast<size_t>(i)]
                     : static_cast<uint8_t>((row[static_cast<size_t>(i)] << shift) |
                                            (row[static_cast<size_t>(i) + 1] >> (8 - shift)));
    if (shift != 0)
      bytes[n - 1] |= static_cast<uint8_t>(0xFF >> (8 - shift));
  }
}

void ReverseRowOrder(MonoBitmap& image) {
  const auto stride = static_cast<size_t>(image.Stride());
  std::vector<uint8_t> tmp(stride);
  for (int32_t top = 0, bottom = image.Height() - 1; top < bottom; ++top, --bottom) {
    std::memcpy(tmp.data(), image.Row(top), stride);
    std::memcpy(image.Row(top), image.Row(bottom), stride);
    std::memcpy(image.Row(bottom), tmp.data(), stride);
  }
}

} // namespace

MonoBitmap TurnMono(const MonoBitmap& src, int32_t quarterTurns) {
  switch (((quarterTurns % 4) + 4) % 4) {
  case 1: {
    MonoBitmap out = Transpose(src);
    MirrorRows(out);
    return out;
  }
  case 2: {
    MonoBitmap out = src;
    MirrorRows(out);
    ReverseRowOrder(out);
    return out;
  }
  case 3: {
    MonoBitmap out = Transpose(src);
    ReverseRowOrder(out);
    return out;
  }
  default:
    return src;
  }
}

std::function<bool(int32_t page)> TurnFaultForTesting;

namespace {

// The entry's page turned into to: 0, or -8 when there is no bitmap or no memory for the turn.
int TurnEntry(const TUnpackedPage& from, int32_t page, int32_t steps, TUnpackedPage& to) {
  // A page that delivered no lines has no bitmap to turn.
  if (!from.Bitmap || (TurnFaultForTesting && TurnFaultForTesting(page)))
    return errOutOfMemory;
  try {
    auto turned = std::make_unique<MonoBitmap>(TurnMono(*from.Bitmap, steps));
    if (turned->IsEmpty())
      return errOutOfMemory;
    to.Width = turned->Width();
    to.Height = turned->Height();
    to.Bitmap = std::move(turned);
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  return 0;
}

} // namespace

int TViewer::RotatePage(int32_t page, int32_t steps) {
  if (!pages_ || page < 1 || page > pageCount_)
    return errOutOfMemory;
  TUnpackedPage& entry = (*pages_)[static_cast<size_t>(page - 1)];
  return TurnEntry(entry, page, steps, entry);
}

int TViewer::SetRotation(uintptr_t rotation) {
  if (!Idle() || rotation > 3)
    return errBadArgument;
  const auto wanted = static_cast<int32_t>(rotation);
  if (!pages_ || wanted == rotation_)
    return 0;
  const int32_t steps = (wanted - rotation_ + 4) % 4;
  // Every page is turned into a new bitmap first; they replace the old ones only when all
  // turns succeeded, so a failure leaves every page as it was.
  std::vector<std::pair<int32_t, TUnpackedPage>> turned;
  const int32_t first = loadWholeFax_ ? 1 : curPage_;
  const int32_t last = loadWholeFax_ ? pageCount_ : curPage_;
  try {
    turned.reserve(static_cast<size_t>(last - first + 1));
  } catch (const std::bad_alloc&) {
    return errOutOfMemory;
  }
  for (int32_t page = first; page <= last; ++page) {
    TUnpackedPage to;
    if (TurnEntry((*pages_)[static_cast<size_t>(page - 1)], page, steps, to) != 0)
      return errOutOfMemory;
    turned.emplace_back(page, std::move(to));
  }
  for (auto& [page, entry] : turned)
    (*pages_)[static_cast<size_t>(page - 1)] = std::move(entry);
  rotation_ = wanted;
  InitPage();
  return 0;
}

} // namespace qv
