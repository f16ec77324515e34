#include "codec/T4Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "codec/FaxConverter.h"
#include "tests/codec/T4TestDecoder.h"

namespace {

using namespace qv;
using Bytes = std::vector<uint8_t>;

struct Converter {
  Converter(int width = 1728, int margin = 0) {
    EXPECT_EQ(NewConverter(conv, nullptr, nullptr, nullptr, nullptr, ""), 0);
    conv->PageWidth = width;
    conv->LeftMargin = margin;
  }
  ~Converter() { DisposeConverter(conv); }
  Bytes Line() const {
    return Bytes(conv->EncodedLine.get(), conv->EncodedLine.get() + conv->ByteOfs);
  }
  Bytes Encode(const Bytes& raster) {
    Bytes r(kConverterBufferSize, 0);
    std::copy(raster.begin(), raster.end(), r.begin());
    EncodeRasterLine(conv, r.data());
    return Line();
  }
  TFaxConverterRec* conv = nullptr;
};

// A raster with the given 1-based pixels black.
Bytes Raster(std::initializer_list<std::pair<int, int>> blackRanges) {
  Bytes r(kConverterBufferSize, 0);
  for (auto [from, to] : blackRanges)
    for (int p = from; p <= to; ++p)
      r[(p - 1) / 8] |= static_cast<uint8_t>(0x80 >> ((p - 1) % 8));
  return r;
}

std::vector<int> DecodeOne(const Bytes& line) {
  const auto d = qvtest::DecodeMh(line.data(), line.size());
  EXPECT_FALSE(d.bad);
  EXPECT_EQ(d.lines.size(), 1u);
  return d.lines.empty() ? std::vector<int>{} : d.lines[0].runs;
}

std::string CodeBits(const TCodeEntry& e) {
  return qvtest::StreamBits(e.Code, e.Bits);
}

TEST(T4Tables, StoredInStreamOrder) {
  EXPECT_EQ(WhiteTermCodes[2].Code, 14); // 0111
  EXPECT_EQ(WhiteTermCodes[2].Bits, 4);
  EXPECT_EQ(EolCode.Code, 0x800);
  EXPECT_EQ(EolCode.Bits, 12);
  EXPECT_EQ(FillEolCode.Code, 0x8000);
  EXPECT_EQ(FillEolCode.Bits, 16);
  uint16_t c = 7;
  ReverseCodeBits(c, 4);
  EXPECT_EQ(c, 14);
  c = 0xFFFF;
  ReverseCodeBits(c, 3);
  EXPECT_EQ(c, 7);
  // Both colours share the extended make-up codes.
  for (int i = 27; i < 40; ++i) {
    EXPECT_EQ(WhiteMakeupCodes[i].Code, BlackMakeupCodes[i].Code) << i;
    EXPECT_EQ(WhiteMakeupCodes[i].Bits, BlackMakeupCodes[i].Bits) << i;
  }
  InitFaxCodecUnit(); // nothing to reverse: calling it again changes nothing
  EXPECT_EQ(WhiteTermCodes[2].Code, 14);
}

// Tables held by a caller: one reversal gives the standard's notation back, a second one the
// stream order again, over all 64 + 40 entries.
TEST(T4Tables, ReverseCodeTableTurnsEveryEntry) {
  auto term = BlackTermCodes;
  auto makeup = BlackMakeupCodes;
  ReverseCodeTable(term.data(), makeup.data());
  EXPECT_EQ(term[2].Code, 3);       // 11
  EXPECT_EQ(term[63].Code, 0x67);   // 000001100111
  EXPECT_EQ(makeup[0].Code, 0x0F);  // 0000001111
  EXPECT_EQ(makeup[39].Code, 0x1F); // 000000011111
  ReverseCodeTable(term.data(), makeup.data());
  for (size_t i = 0; i < term.size(); ++i)
    EXPECT_EQ(term[i].Code, BlackTermCodes[i].Code) << i;
  for (size_t i = 0; i < makeup.size(); ++i)
    EXPECT_EQ(makeup[i].Code, BlackMakeupCodes[i].Code) << i;
}

TEST(T4Tables, EachColourIsPrefixFree) {
  for (int colour = 0; colour < 2; ++colour) {
    std::vector<std::string> all;
    const auto& term = colour ? BlackTermCodes : WhiteTermCodes;
    const auto& makeup = colour ? BlackMakeupCodes : WhiteMakeupCodes;
    for (const auto& e : term)
      all.push_back(CodeBits(e));
    for (const auto& e : makeup)
      all.push_back(CodeBits(e));
    for (size_t i = 0; i < all.size(); ++i)
      for (size_t j = 0; j < all.size(); ++j)
        if (i != j) {
          EXPECT_NE(all[j].rfind(all[i], 0), 0u) << colour << " " << i << " " << j;
        }
  }
}

TEST(T4Encoder, AllWhiteLines) {
  Converter narrow(1728, 50), wide(2048, 50);
  EXPECT_EQ(narrow.Encode({}), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
  EXPECT_EQ(wide.Encode({}), (Bytes{0x00, 0x80, 0x80, 0xCC, 0x0A, 0x00}));
  // The next line clears what the previous one left.
  EXPECT_EQ(narrow.Encode(Raster({{100, 900}})).size() > 6, true);
  EXPECT_EQ(narrow.Encode({}), (Bytes{0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
}

TEST(T4Encoder, EndOfPageSequence) {
  Converter c;
  const Bytes expect = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00};
  c.Encode(Raster({{1, 1728}}));
  for (int i = 0; i < 2; ++i) {
    uint8_t out[12] = {};
    int len = 0;
    BuildEndOfPage(c.conv, out, len);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(Bytes(out, out + 12), expect);
  }
}

TEST(T4Encoder, MakeUpRuns) {
  struct Case {
    int run;
    bool white;
    std::string bits; // as the standard writes them
  };
  const Case cases[] = {
      {0, true, "00110101"},
      {63, true, "00110100"},
      {64, true,
       "11011"
       "00110101"},
      {65, false,
       "0000001111"
       "010"},
      {1728, true,
       "010011011"
       "00110101"},
      {1728, false,
       "0000001100101"
       "0000110111"},
      {1792, false,
       "00000001000"
       "0000110111"},
      {2048, true,
       "000000010011"
       "00110101"},
      {2560 + 63, true,
       "000000011111"
       "00110100"},
      {2560 + 64 + 1, true,
       "000000011111"
       "11011"
       "000111"},
  };
  for (const auto& c : cases) {
    Converter conv;
    AddRunCode(conv.conv, c.run, c.white);
    const int bits = conv.conv->ByteOfs * 8 + conv.conv->BitOfs;
    const auto got = qvtest::BufferBits(conv.conv->EncodedLine.get(), 8).substr(0, bits);
    EXPECT_EQ(got, c.bits) << c.run << (c.white ? " white" : " black");
  }
}

TEST(T4Encoder, FirstBlackPixelStartsWithWhiteZero) {
  Converter c(1728, 0);
  const Bytes line = c.Encode(Raster({{1, 3}}));
  const std::string bits = qvtest::BufferBits(line.data(), line.size());
  EXPECT_EQ(bits.substr(0, 16), "0000000000000001");
  EXPECT_EQ(bits.substr(16, 8 + 2), "00110101"
                                    "10"); // white 0, black 3
  EXPECT_EQ(DecodeOne(line), (std::vector<int>{0, 3, 1725}));
}

TEST(T4Encoder, MarginAndCodedRange) {
  struct Case {
    int width, margin;
    std::initializer_list<std::pair<int, int>> black;
    std::vector<int> runs;
  };
  const Case cases[] = {
      {1728, 50, {{1, 1}}, {50, 1, 1677}},
      {1728, 50, {{2, 2}}, {51, 1, 1676}},
      {1728, 50, {{1678, 1678}}, {1727, 1}}, // last coded raster pixel
      {1728, 50, {{1679, 1728}}, {1728}},    // beyond W - M: never coded
      {1728, 50, {{1677, 1728}}, {1726, 2}},
      {2048, 0, {{1, 2048}}, {0, 2048}},
      {2048, 0, {{2048, 2048}}, {2047, 1}},
      {1728, 1728, {{1, 5}}, {1728}}, // a margin of the whole width leaves nothing to code
      {1728, 5000, {{1, 5}}, {1728}},
      {1728, -10, {{1, 5}}, {0, 5, 1723}},
  };
  for (const auto& c : cases) {
    Converter conv(c.width, c.margin);
    const Bytes line = conv.Encode(Raster(c.black));
    EXPECT_EQ(DecodeOne(line), c.runs) << c.width << "/" << c.margin;
  }
}

TEST(T4Encoder, DoubleWidthDoublesAndEndsAtPageWidth) {
  struct Case {
    int width, margin;
    std::initializer_list<std::pair<int, int>> black;
    std::vector<int> runs;
  };
  const Case cases[] = {
      // The margin stands at the same place whatever the first pixel's colour.
      {1728, 50, {{1, 1}}, {50, 2, 1676}},
      {1728, 50, {{2, 3}}, {52, 4, 1672}},
      {1728, 0, {{1, 864}}, {0, 1728}},
      // The last coded raster pixel under double width is (W - M) / 2.
      {1728, 50, {{839, 839}}, {1726, 2}},
      {1728, 50, {{840, 2000}}, {1728}},
      {1728, 51, {{838, 838}}, {1725, 3}}, // odd remainder: the line still ends at W
  };
  for (const auto& c : cases) {
    Converter conv(c.width, c.margin);
    conv.conv->DoubleWidth = true;
    const Bytes line = conv.Encode(Raster(c.black));
    EXPECT_EQ(DecodeOne(line), c.runs) << c.width << "/" << c.margin;
  }
}

// Centred images just below half the usable width used to reach past the page edge under
// double width, with a negative last run.
TEST(T4Encoder, CentredDoubleWidthImagesNeverPassThePageWidth) {
  for (int width : {1728, 2048}) {
    const int usable = (width - 50) / 2;
    for (int image = usable - 30; image <= usable; ++image) {
      const int offsetBytes = (width - 2 * image) / 32;
      for (bool solid : {true, false}) {
        Bytes raster(kConverterBufferSize, 0);
        for (int p = 0; p < image; ++p) {
          const int at = offsetBytes * 8 + p;
          if (solid || p % 2 == 0)
            raster[at / 8] |= static_cast<uint8_t>(0x80 >> (at % 8));
        }
        Converter conv(width, 50);
        conv.conv->DoubleWidth = true;
        const Bytes line = conv.Encode(raster);
        const auto d = qvtest::DecodeMh(line.data(), line.size());
        ASSERT_FALSE(d.bad) << width << " " << image;
        ASSERT_EQ(d.lines.size(), 1u);
        EXPECT_EQ(d.lines[0].Pixels(), width) << width << " " << image;
        for (int r : d.lines[0].runs)
          EXPECT_GE(r, 0);
      }
    }
  }
}

TEST(T4Encoder, WidthsBeyondTheTablesStillCodeExactly) {
  Converter conv(4000, 0);
  const Bytes white = conv.Encode({});
  EXPECT_EQ(DecodeOne(white), (std::vector<int>{4000}));
  const Bytes line = conv.Encode(Raster({{3000, 3999}}));
  EXPECT_EQ(DecodeOne(line), (std::vector<int>{2999, 1000, 1}));
}

TEST(T4Encoder, AlternatingPixelsFillWithoutOverflow) {
  Bytes raster(kConverterBufferSize, 0x55);
  Converter conv(2048, 0);
  const Bytes line = conv.Encode(raster);
  const auto runs = DecodeOne(line);
  EXPECT_EQ(runs.size(), 2048u); // 0x55: white first, every run one pixel
  int total = 0;
  for (int r : runs)
    total += r;
  EXPECT_EQ(total, 2048);
  // The widest line the raster buffer holds stays inside the encoded-line buffer.
  Converter huge(1 << 20, 0);
  huge.Encode(raster);
  EXPECT_LE(huge.conv->ByteOfs, kConverterBufferSize);
}

TEST(T4Encoder, LineEndsWithZeroFill) {
  Converter conv(1728, 0);
  for (int black = 1; black <= 24; ++black) {
    const Bytes line = conv.Encode(Raster({{1, black}}));
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line.back(), 0);
    // One zero byte after the last partly filled byte, two after a code ending on a boundary.
    const bool boundary = conv.conv->BitOfs == 0;
    if (boundary) {
      EXPECT_EQ(line[line.size() - 2], 0);
    }
  }
}

// Lines up to 4096 pixels are coded from a table of whole runs with a register bit packer; every
// line must come out byte for byte (the whole buffer and both positions) as the code-by-code
// coding gives it, line after line through the same record.
TEST(T4Encoder, LineCoderMatchesCodeByCodeCoding) {
  std::mt19937 rng(2024);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  Converter fast, general;
  for (int round = 0; round < 600; ++round) {
    const int widths[] = {0, 1, 7, 8, 63, 100, 1728, 1728, 2048, 2048, 4095, 4096, 4097, 6000};
    const int width = widths[pick(14)];
    const int margin = pick(3) == 0 ? pick(width + 60) : 0;
    const bool doubled = pick(3) == 0;
    for (Converter* c : {&fast, &general}) {
      c->conv->PageWidth = width;
      c->conv->LeftMargin = margin;
      c->conv->DoubleWidth = doubled;
    }
    // Exactly the bytes that hold the coded pixels, so that the line coder reading past them is
    // caught (wider lines are coded code by code, which looks at a whole raster buffer).
    const int pixels = (width - std::clamp(margin, 0, width)) / (doubled ? 2 : 1);
    Bytes raster(width <= 4096 ? static_cast<size_t>(pixels + 7) / 8 : kConverterBufferSize);
    const int density = pick(6);
    for (size_t i = 0; i < static_cast<size_t>(pixels + 7) / 8; ++i) {
      switch (density) {
      case 0: // blank
        break;
      case 1: // every pixel its own run
        raster[i] = pick(2) ? 0x55 : 0xAA;
        break;
      case 2: // all black
        raster[i] = 0xFF;
        break;
      default: // runs of every length
        break;
      }
    }
    if (density >= 3) {
      bool black = pick(2) == 0;
      for (int p = 0; p < pixels;) {
        const int run = 1 + (density == 3 ? pick(8) : density == 4 ? pick(200) : pick(3000));
        for (int k = p; k < std::min(pixels, p + run); ++k)
          if (black)
            raster[static_cast<size_t>(k / 8)] |= static_cast<uint8_t>(0x80 >> (k % 8));
        p += run;
        black = !black;
      }
    }
    EncodeRasterLine(fast.conv, raster.data());
    ResetEncoder(general.conv);
    AddCode(general.conv, FillEolCode);
    EncodeRuns(general.conv, raster.data());
    general.conv->ByteOfs += 2;
    ASSERT_EQ(fast.conv->ByteOfs, general.conv->ByteOfs) << "round " << round;
    ASSERT_EQ(fast.conv->BitOfs, general.conv->BitOfs) << "round " << round;
    ASSERT_EQ(0, std::memcmp(fast.conv->EncodedLine.get(), general.conv->EncodedLine.get(),
                             kConverterBufferSize))
        << "round " << round << " width " << width << " margin " << margin;
  }
}

} // namespace
