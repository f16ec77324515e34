#include "codec/T4Encoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qv {

namespace {

constexpr int kRasterPixels = kConverterBufferSize * 8;

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::little)
    w = __builtin_bswap64(w);
  return w;
}

// The first pixel index in [from, end) whose colour differs from `black`, or end. Reads only the
// bytes that hold pixels below end; whole 64-pixel words of one colour are skipped at once.
int NextChange(const uint8_t* raster, int from, int end, bool black) {
  if (from >= end)
    return end;
  const uint8_t flip = black ? 0xFF : 0x00;
  const int endByte = (end + 7) >> 3;
  int byte = from >> 3;
  // The first, possibly partial byte.
  unsigned bits = static_cast<uint8_t>(raster[byte] ^ flip) & (0xFFu >> (from & 7));
  if (bits != 0)
    return std::min(end, (byte << 3) + std::countl_zero(static_cast<uint8_t>(bits)));
  ++byte;
  const uint64_t flip64 = black ? ~uint64_t{0} : 0;
  while (byte + 8 <= endByte) {
    const uint64_t w = LoadBigEndian64(raster + byte) ^ flip64;
    if (w != 0)
      return std::min(end, (byte << 3) + std::countl_zero(w));
    byte += 8;
  }
  while (byte < endByte) {
    const uint8_t b = static_cast<uint8_t>(raster[byte] ^ flip);
    if (b != 0)
      return std::min(end, (byte << 3) + std::countl_zero(b));
    ++byte;
  }
  return end;
}

bool AllWhite(const uint8_t* raster, int bytes) {
  int i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, raster + i, sizeof w);
    if (w != 0)
      return false;
  }
  for (; i < bytes; ++i)
    if (raster[i] != 0)
      return false;
  return true;
}

// The page width the encoder works with: never more pixels than the raster buffer holds.
int CodedWidth(const TFaxConverterRec* conv) {
  return std::clamp(conv->PageWidth, 0, kRasterPixels);
}

} // namespace

void ResetEncoder(TFaxConverterRec* conv) {
  const int last = std::clamp(conv->ByteOfs, 0, kConverterBufferSize - 1);
  std::memset(conv->EncodedLine.get(), 0, static_cast<size_t>(last) + 1);
  conv->ByteOfs = 0;
  conv->BitOfs = 0;
}

void AddCodeBits(TFaxConverterRec* conv, uint16_t code, int bits) {
  const int32_t at = conv->ByteOfs;
  // A code of up to 16 bits behind a bit position of up to 7 touches at most three bytes.
  if (at < 0 || at + 3 > kConverterBufferSize)
    return;
  uint8_t* p = conv->EncodedLine.get() + at;
  const uint32_t v = static_cast<uint32_t>(code) << conv->BitOfs;
  p[0] |= static_cast<uint8_t>(v);
  p[1] |= static_cast<uint8_t>(v >> 8);
  p[2] |= static_cast<uint8_t>(v >> 16);
  const int32_t bit = conv->BitOfs + bits;
  conv->ByteOfs = at + (bit >> 3);
  conv->BitOfs = bit & 7;
}

void AddRunCode(TFaxConverterRec* conv, int run, bool white) {
  const auto& term = white ? WhiteTermCodes : BlackTermCodes;
  const auto& makeup = white ? WhiteMakeupCodes : BlackMakeupCodes;
  run = std::max(run, 0);
  while (run > kMaxTableRun) {
    AddCode(conv, makeup[makeup.size() - 1]); // 2560
    run -= 2560;
  }
  if (run >= 64)
    AddCode(conv, makeup[static_cast<size_t>(run / 64 - 1)]);
  AddCode(conv, term[static_cast<size_t>(run % 64)]);
}

void EncodeRuns(TFaxConverterRec* conv, const uint8_t* raster) {
  const int width = CodedWidth(conv);
  const int margin = std::clamp(conv->LeftMargin, 0, width);
  const int scale = conv->DoubleWidth ? 2 : 1;
  // Raster pixels coded: only as many as fit between the margin and the page's right edge.
  const int pixels = (width - margin) / scale;

  int emitted = 0; // output pixels coded so far
  int start = 0;   // raster pixel where the current run starts
  bool black = false;
  bool first = true; // the first run is white and carries the margin
  while (true) {
    const int end = NextChange(raster, start, pixels, black);
    int run;
    if (end >= pixels) {
      // The last run fills the line up to the page width.
      run = width - emitted;
    } else {
      run = (end - start) * scale + (first ? margin : 0);
    }
    AddRunCode(conv, run, !black);
    emitted += run;
    if (end >= pixels)
      break;
    start = end;
    black = !black;
    first = false;
  }
}

void EncodeRasterLine(TFaxConverterRec* conv, const uint8_t* raster) {
  ResetEncoder(conv);
  AddCode(conv, FillEolCode);
  const int width = CodedWidth(conv);
  if (AllWhite(raster, width / 8)) {
    AddRunCode(conv, width, true);
  } else {
    EncodeRuns(conv, raster);
  }
  conv->ByteOfs += 2;
}

void BuildEndOfPage(TFaxConverterRec* conv, uint8_t* data, int& len) {
  ResetEncoder(conv);
  AddCode(conv, FillEolCode);
  for (int i = 0; i < 6; ++i)
    AddCode(conv, EolCode);
  std::memcpy(data, conv->EncodedLine.get(), kEndOfPageLength);
  len = kEndOfPageLength;
}

} // namespace qv
