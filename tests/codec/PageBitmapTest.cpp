/*
 * Decodes small hand-made APF pages into bitmaps and checks their size, pixels and bit sense, and
 * the state of the unpacker record afterwards. InkAt codes one line, Page closes a list of lines
 * with the end-of-page code and wraps them as records, and the fixture's Decode writes the pages
 * to a file and decodes one of them. Each test has its own unpacker record, but scaling, flags and
 * whitespace compression set on it stay in force for the later decodes of that test. The record's
 * own output callback and invert setting must be unchanged after a decode, whether it succeeds or
 * fails.
 */
#include "codec/PageBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DecoderTestUtil.h"
#include "platform/ErrorCodes.h"

namespace {

using qvdec::ApfPage;
using qvdec::BitWriter;

using qvdec::kEndOfPage;

using qvdec::CodedLine;

// A line of `width` pixels with one black pixel at `x` (from 0), or none when x < 0.
std::vector<uint8_t> InkAt(int x, int width = 1728) {
  if (x < 0)
    return CodedLine({width});
  // Run lengths alternate white and black, starting with white: InkAt(5) gives 5, 1, 1722. Ink at
  // either edge gives a run of zero: 0, 1, 1727 for x = 0 and 1727, 1, 0 for x = 1727.
  return CodedLine({x, 1, width - x - 1});
}

ApfPage Page(uint16_t flags, std::vector<std::vector<uint8_t>> lines) {
  // The end-of-page code goes in before the wrapping below, so that it becomes a record like the
  // lines. The list is a by-value copy, and the caller's lines stay as they were.
  lines.push_back(kEndOfPage);
  return ApfPage{static_cast<uint16_t>(flags | qv::pfLengthWords), qvdec::AsLineRecords(lines)};
}

// Serves as a marker: the tests compare OutputLine with it to see that a decode has put the
// record's own callback back.
int NoOutput(qv::TFaxUnpackerRec*, uint16_t, uint8_t*, int32_t, int32_t) {
  return 0;
}

class BitmapTest : public ::testing::Test {
 protected:
  BitmapTest() { EXPECT_EQ(qv::NewUnpacker(unp, nullptr, NoOutput), 0); }
  ~BitmapTest() override { qv::DisposeUnpacker(unp); }

  // Rewrites p.apf on every call, so a test may decode different pages in turn. Page numbers start
  // at 1.
  int Decode(const std::vector<ApfPage>& pages, int page, bool invert, qv::TUnpackedPage& out) {
    const std::string name = dir.File("p.apf");
    qvtest::WriteBytes(name, qvdec::ApfBytes(pages));
    return qv::DecodePageToBitmap(unp, name, page, invert, out);
  }

  qvtest::TempDir dir;
  qv::TFaxUnpackerRec* unp = nullptr;
};

// Without pfHighRes each line becomes two rows, so 1100 lines give 2200. Ink at pixel 5 uses six
// pixels, rounded up to 16. Looking at row 2199 shows that the rows are still right at the very
// end.
TEST_F(BitmapTest, DoubledStandardPageGrowsTheRowBlockTwice) {
  std::vector<std::vector<uint8_t>> lines(1100, InkAt(5));
  qv::TUnpackedPage out;
  ASSERT_EQ(Decode({Page(0, lines)}, 1, true, out), 0);
  EXPECT_EQ(out.Height, 2200);
  EXPECT_EQ(out.Width, 16);
  ASSERT_TRUE(out.Bitmap);
  EXPECT_TRUE(out.Bitmap->IsBlack(5, 2199));
  EXPECT_FALSE(out.Bitmap->IsBlack(4, 0));
  EXPECT_EQ(unp->OutputLine, NoOutput);
  EXPECT_EQ(unp->Invert, 0);
}

TEST_F(BitmapTest, WidthIsTheUsedPartRoundedToWords) {
  struct Case {
    int inkAt;
    int32_t width;
  };
  // Ink at 799 uses 800 pixels, exactly 50 words of 16; ink at 800 uses 801 and needs a 51st word,
  // 816. A blank page still gets one word. The ink is on the middle line, so the width must come
  // from the whole page and not from its first or last line.
  for (const Case c :
       {Case{799, 800}, Case{800, 816}, Case{-1, 16}, Case{0, 16}, Case{1727, 1728}}) {
    qv::TUnpackedPage out;
    ASSERT_EQ(Decode({Page(qv::pfHighRes, {InkAt(-1), InkAt(c.inkAt), InkAt(-1)})}, 1, true, out),
              0);
    EXPECT_EQ(out.Width, c.width) << c.inkAt;
    EXPECT_EQ(out.Height, 3);
    ASSERT_TRUE(out.Bitmap);
    if (c.inkAt >= 0) {
      EXPECT_TRUE(out.Bitmap->IsBlack(c.inkAt, 1));
    }
    for (int x = 0; x < out.Width; ++x)
      if (x != c.inkAt) {
        ASSERT_FALSE(out.Bitmap->IsBlack(x, 1)) << c.inkAt << " " << x;
      }
  }
}

TEST_F(BitmapTest, BitSenseFollowsInvert) {
  qv::TUnpackedPage out;
  ASSERT_EQ(Decode({Page(qv::pfHighRes, {InkAt(3)})}, 1, false, out), 0);
  // Not inverted: the decoded form, 1 = black, so the bitmap shows the ink as its only white.
  EXPECT_EQ(out.Bitmap->Row(0)[0], 0x10);
  EXPECT_EQ(out.Bitmap->Row(0)[1], 0x00);
  qv::TUnpackedPage inv;
  ASSERT_EQ(Decode({Page(qv::pfHighRes, {InkAt(3)})}, 1, true, inv), 0);
  // Pixel 3 is bit 0x80 >> 3 = 0x10; inverted, every other bit is 1 for white, hence 0xEF and then
  // 0xFF.
  EXPECT_EQ(inv.Bitmap->Row(0)[0], 0xEF);
  EXPECT_EQ(inv.Bitmap->Row(0)[1], 0xFF);
}

TEST_F(BitmapTest, PageWithoutLinesHasNoBitmap) {
  qv::TUnpackedPage out;
  // A leftover value: a page without lines is a success and must overwrite it with 0, unlike the
  // errors tested below, which leave the result alone.
  out.Width = 7;
  ASSERT_EQ(Decode({Page(qv::pfHighRes, {})}, 1, true, out), 0);
  EXPECT_EQ(out.Width, 0);
  EXPECT_EQ(out.Height, 0);
  EXPECT_FALSE(out.Bitmap);
}

TEST_F(BitmapTest, Scaling) {
  struct Case {
    int32_t hm, hd, vm, vd;
    int32_t width, height;
  };
  // Each size is the page's 1728 by 10 times multiplier over divisor: 1728 * 1 / 2 = 864, 10 * 3 /
  // 2 = 15, 10 * 1 / 10 = 1. Equal factors such as 3/3 change nothing.
  const Case cases[] = {
      {1, 2, 1, 1, 864, 10},  {2, 2, 1, 1, 1728, 10}, {3, 3, 5, 5, 1728, 10},
      {1, 1, 3, 2, 1728, 15}, {2, 1, 1, 10, 3456, 1},
  };
  std::vector<std::vector<uint8_t>> lines(10, InkAt(1727));
  for (const auto& c : cases) {
    ASSERT_EQ(qv::SetUnpackerScaling(unp, c.hm, c.hd, c.vm, c.vd), 0);
    qv::TUnpackedPage out;
    ASSERT_EQ(Decode({Page(qv::pfHighRes, lines)}, 1, true, out), 0);
    EXPECT_EQ(out.Width, c.width);
    EXPECT_EQ(out.Height, c.height);
    // The one-pixel column at the right edge survives every reduction.
    EXPECT_TRUE(out.Bitmap->IsBlack(out.Width - 1, out.Height - 1));
  }
  // The last case's factor is still set: a decode does not reset the scaling.
  EXPECT_EQ(unp->HorizMult, 2);
  // Factors that leave nothing of the page cannot make a bitmap.
  ASSERT_EQ(qv::SetUnpackerScaling(unp, 1, 5000, 1, 1), 0);
  qv::TUnpackedPage out;
  EXPECT_EQ(Decode({Page(qv::pfHighRes, lines)}, 1, true, out), qv::errBitmapCreate);
  // The setter accepts a negative factor; the failure comes only from the decode.
  ASSERT_EQ(qv::SetUnpackerScaling(unp, -1, 1, 1, 1), 0);
  EXPECT_EQ(Decode({Page(qv::pfHighRes, lines)}, 1, true, out), qv::errBitmapCreate);
  EXPECT_EQ(unp->OutputLine, NoOutput);
}

TEST_F(BitmapTest, WidePagesUseTheirOwnRowWidth) {
  const std::vector<ApfPage> pages = {
      Page(qv::pfHighRes, {InkAt(10)}),
      Page(qv::pfHighRes | qv::pfWide, {InkAt(2047, 2048), InkAt(10), InkAt(-1, 2048)}),
  };
  qv::TUnpackedPage first, second;
  // The narrow page goes first through the same record, so a row width kept from it would spoil
  // the wide page.
  ASSERT_EQ(Decode(pages, 1, true, first), 0);
  ASSERT_EQ(Decode(pages, 2, true, second), 0);
  EXPECT_EQ(second.Width, 2048);
  EXPECT_EQ(second.Height, 3);
  EXPECT_TRUE(second.Bitmap->IsBlack(2047, 0));
  // The 1728-pixel line on the wide page is white behind its end, not black.
  for (int x = 0; x < 2048; ++x)
    ASSERT_EQ(second.Bitmap->IsBlack(x, 1), x == 10) << x;
}

// The used width is 1701 pixels, rounded up to 107 words of 16, which is 1712.
TEST_F(BitmapTest, WideLinesAreCutAtTheRowOfANormalPage) {
  qv::TUnpackedPage out;
  ASSERT_EQ(Decode({Page(qv::pfHighRes, {InkAt(2047, 2048), InkAt(1700, 2048)})}, 1, true, out), 0);
  // The ink at pixel 2048 is cut away with the rest of the first line; the second line's ink at
  // 1701 makes the used width.
  EXPECT_EQ(out.Width, 1712);
  EXPECT_TRUE(out.Bitmap->IsBlack(1700, 1));
  for (int x = 0; x < out.Width; ++x)
    ASSERT_FALSE(out.Bitmap->IsBlack(x, 0)) << x;
}

TEST_F(BitmapTest, ErrorsLeaveTheResultAndTheRecordAlone) {
  qv::TUnpackedPage out;
  out.Width = 99;
  EXPECT_EQ(Decode({Page(qv::pfHighRes, {InkAt(1)})}, 2, true, out), qv::errNotApfFile);
  EXPECT_EQ(Decode({Page(qv::pfHighRes, {InkAt(1)})}, 0, true, out), qv::errNotApfFile);
  // Calls the decoder directly, because Decode would create the file first.
  EXPECT_EQ(qv::DecodePageToBitmap(unp, dir.File("none.apf"), 1, true, out), qv::errFileNotFound);
  EXPECT_EQ(out.Width, 99);
  EXPECT_FALSE(out.Bitmap);
  EXPECT_EQ(unp->OutputLine, NoOutput);
  EXPECT_EQ(unp->Invert, 0);
}

TEST_F(BitmapTest, AbortKeepsTheLinesDecodedSoFar) {
  std::vector<std::vector<uint8_t>> lines(50, InkAt(3));
  // An abort is not an error: the decode returns 0 with the rows finished so far, here none.
  qv::SetUnpackerFlags(unp, qv::ufAbort);
  qv::TUnpackedPage out;
  ASSERT_EQ(Decode({Page(qv::pfHighRes, lines)}, 1, true, out), 0);
  // The abort is seen after the first byte, before any line is complete.
  EXPECT_EQ(out.Height, 0);
}

TEST_F(BitmapTest, CompressedBlankLinesAreWhiteRowsInEitherSense) {
  // Fifteen blank lines between two inked ones, compressed 10 -> 2: blankness is judged on the
  // decoded line, before inversion, and the rows given for the held-back lines are white.
  std::vector<std::vector<uint8_t>> lines(17, InkAt(-1));
  lines.front() = InkAt(7);
  lines.back() = InkAt(7);
  ASSERT_EQ(qv::SetWhitespaceCompression(unp, 10, 2), 0);
  struct Case {
    uint16_t flags;
    bool invert;
    int32_t height;
  };
  // One inked line, two blank ones for the fifteen and one inked line make 4 rows; without
  // pfHighRes each is doubled, making 8.
  for (const Case c : {Case{qv::pfHighRes, true, 4}, Case{qv::pfHighRes, false, 4},
                       Case{0, true, 8}, Case{0, false, 8}}) {
    qv::TUnpackedPage out;
    ASSERT_EQ(Decode({Page(c.flags, lines)}, 1, c.invert, out), 0);
    ASSERT_EQ(out.Height, c.height) << c.flags << " " << c.invert;
    ASSERT_TRUE(out.Bitmap);
    const uint8_t white = c.invert ? 0xFF : 0x00;
    const int32_t rows = out.Height;
    for (int32_t y = 0; y < rows; ++y) {
      // The inked rows are the first and last quarter: rows 0 and 3 of 4, or 0, 1, 6 and 7 of 8.
      // Ink at pixel 7 is the lowest bit of the first byte, so it reads 0xFE inverted and 0x01
      // not.
      const bool inked = y < rows / 4 || y >= rows - rows / 4;
      EXPECT_EQ(out.Bitmap->Row(y)[0], inked ? static_cast<uint8_t>(white ^ 0x01) : white)
          << c.flags << " " << c.invert << " row " << y;
      EXPECT_EQ(out.Bitmap->Row(y)[1], white);
    }
  }
}

} // namespace
