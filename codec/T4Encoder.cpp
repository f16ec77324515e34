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

// Lines up to this width cannot outgrow the encoded-line buffer (at most 4.5 bits a pixel, a
// white and a black run of one pixel each, plus the end-of-line code and one word of slack), so
// they are coded without the per-code bounds check.
constexpr int kFastWidth = 4096;
constexpr int kFastRasterBytes = kFastWidth / 8;

// For each colour and run 0..2623 the make-up code (when the run is 64 or more) followed by the
// terminating code, as one code of up to 26 bits: code << 5 | length.
struct RunCodeTable {
  uint32_t entry[2][kMaxTableRun + 1];
  RunCodeTable() {
    for (int colour = 0; colour < 2; ++colour) {
      const auto& term = colour == 0 ? WhiteTermCodes : BlackTermCodes;
      const auto& makeup = colour == 0 ? WhiteMakeupCodes : BlackMakeupCodes;
      for (int run = 0; run <= kMaxTableRun; ++run) {
        uint32_t code = 0;
        uint32_t bits = 0;
        if (run >= 64) {
          code = makeup[static_cast<size_t>(run / 64 - 1)].Code;
          bits = makeup[static_cast<size_t>(run / 64 - 1)].Bits;
        }
        code |= static_cast<uint32_t>(term[static_cast<size_t>(run % 64)].Code) << bits;
        bits += term[static_cast<size_t>(run % 64)].Bits;
        entry[colour][run] = code << 5 | bits;
      }
    }
  }
};

const RunCodeTable& RunCodes() {
  static const RunCodeTable table;
  return table;
}

// Codes appended in a 64-bit register and stored a word at a time; the bytes ahead of the next
// free bit are zero in the register and in the buffer, so whole-word stores change nothing there.
class BitPacker {
 public:
  explicit BitPacker(uint8_t* out) : start_(out), out_(out) {}

  // Up to 32 bits; the word holding them is stored at once.
  void Put(uint32_t code, int bits) {
    acc_ |= static_cast<uint64_t>(code) << used_;
    used_ += bits;
    uint64_t w = acc_;
    if constexpr (std::endian::native == std::endian::big)
      w = __builtin_bswap64(w);
    std::memcpy(out_, &w, sizeof w);
    const int bytes = used_ >> 3;
    out_ += bytes;
    acc_ >>= bytes * 8;
    used_ &= 7;
  }

  // One run through the table of its colour.
  void PutRun(const uint32_t* codes, int run) {
    run = std::max(run, 0);
    const TCodeEntry& longest = WhiteMakeupCodes[WhiteMakeupCodes.size() - 1]; // 2560, shared
    while (run > kMaxTableRun) {
      Put(longest.Code, longest.Bits);
      run -= 2560;
    }
    const uint32_t e = codes[run];
    Put(e >> 5, static_cast<int>(e & 31));
  }

  int32_t ByteOfs() const { return static_cast<int32_t>(out_ - start_); }
  int32_t BitOfs() const { return used_; }

 private:
  uint8_t* start_;
  uint8_t* out_;
  uint64_t acc_ = 0;
  int used_ = 0;
};

// The pixels of one raster line copied behind a word of padding, so that the run finder may
// load whole words anywhere in the line.
struct PaddedRaster {
  uint8_t bytes[kFastRasterBytes + 16];
};

// The first pixel at or after `from` whose colour differs from the run's (flip: all ones for a
// black run), or end.
inline int FindChange(const uint8_t* raster, int from, int end, uint64_t flip) {
  int byte = from >> 3;
  uint64_t w = (LoadBigEndian64(raster + byte) ^ flip) & (~uint64_t{0} >> (from & 7));
  while (w == 0) {
    byte += 8;
    if (byte * 8 >= end)
      return end;
    w = LoadBigEndian64(raster + byte) ^ flip;
  }
  return std::min(end, byte * 8 + std::countl_zero(w));
}

// EncodeRasterLine for widths up to kFastWidth, after the reset: the same codes and the same
// final positions as AddCode and EncodeRuns give.
void EncodeLineFast(TFaxConverterRec* conv, const uint8_t* raster, int width) {
  const int margin = std::clamp(conv->LeftMargin, 0, width);
  const int scale = conv->DoubleWidth ? 2 : 1;
  const int pixels = (width - margin) / scale;
  PaddedRaster padded;
  const int rasterBytes = (pixels + 7) >> 3;
  if (rasterBytes > 0)
    std::memcpy(padded.bytes, raster, static_cast<size_t>(rasterBytes));
  std::memset(padded.bytes + rasterBytes, 0, 8);

  const RunCodeTable& codes = RunCodes();
  BitPacker packer(conv->EncodedLine.get());
  packer.Put(FillEolCode.Code, FillEolCode.Bits);
  // White and black runs alternate, each colour in its own half of the loop; the first white
  // run carries the margin, the last run fills the line up to the page width.
  int emitted = 0;
  int start = 0;
  int extra = margin;
  for (;;) {
    int end = FindChange(padded.bytes, start, pixels, 0);
    if (end >= pixels) {
      packer.PutRun(codes.entry[0], width - emitted);
      break;
    }
    int run = (end - start) * scale + extra;
    packer.PutRun(codes.entry[0], run);
    emitted += run;
    start = end;
    extra = 0;
    end = FindChange(padded.bytes, start, pixels, ~uint64_t{0});
    if (end >= pixels) {
      packer.PutRun(codes.entry[1], width - emitted);
      break;
    }
    run = (end - start) * scale;
    packer.PutRun(codes.entry[1], run);
    emitted += run;
    start = end;
  }
  conv->ByteOfs = packer.ByteOfs() + 2;
  conv->BitOfs = packer.BitOfs();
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
  const int width = CodedWidth(conv);
  if (width <= kFastWidth) {
    EncodeLineFast(conv, raster, width);
    return;
  }
  AddCode(conv, FillEolCode);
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
