/*
 * Checks a one-bit image in which a 0 bit is black, and the scaling built on it. Small images are
 * written as rows of text, scaled, and turned back into text for comparison. Larger ones are
 * filled with pseudo-random ink and compared with ReferenceStretch, a plain loop over pixels that
 * serves as the yardstick for StretchMono. The rule throughout is that shrinking keeps ink: a
 * destination pixel is black if one source pixel in its cell is.
 */
#include "platform/MonoBitmap.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using qv::MonoBitmap;

// Builds an image from rows of '#' (black) and '.' (white).
MonoBitmap FromArt(const std::vector<std::string>& art) {
  // The first row sets the width, so art must hold at least one row. Pixels of a longer row fall
  // outside the image and are ignored, and a shorter row leaves white.
  MonoBitmap b(static_cast<int32_t>(art[0].size()), static_cast<int32_t>(art.size()));
  for (size_t y = 0; y < art.size(); ++y)
    for (size_t x = 0; x < art[y].size(); ++x)
      b.SetBlack(static_cast<int32_t>(x), static_cast<int32_t>(y), art[y][x] == '#');
  return b;
}

// Reads only pixels inside the width, so padding bits at the end of a row never make two images
// differ.
std::vector<std::string> ToArt(const MonoBitmap& b) {
  std::vector<std::string> art;
  for (int32_t y = 0; y < b.Height(); ++y) {
    std::string row;
    for (int32_t x = 0; x < b.Width(); ++x)
      row += b.IsBlack(x, y) ? '#' : '.';
    art.push_back(row);
  }
  return art;
}

TEST(MonoBitmap, NewImageIsWhiteWithWordAlignedRows) {
  const MonoBitmap b(17, 3);
  // 17 pixels need 3 bytes, rounded up to an even 4; three rows make 12 bytes.
  EXPECT_EQ(b.Stride(), 4);
  EXPECT_EQ(b.Bytes().size(), 12u);
  for (auto byte : b.Bytes())
    EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(MonoBitmap::StrideFor(1), 2);
  EXPECT_EQ(MonoBitmap::StrideFor(16), 2);
  EXPECT_EQ(MonoBitmap::StrideFor(1728), 216);
  EXPECT_TRUE(MonoBitmap(0, 5).IsEmpty());
  EXPECT_TRUE(MonoBitmap(5, -1).IsEmpty());
}

TEST(MonoBitmap, TheStrideOfTheWidestWidthDoesNotOverflow) {
  // A viewer page scaled up to the largest size a window takes asks for it.
  EXPECT_EQ(MonoBitmap::StrideFor(std::numeric_limits<int32_t>::max()), 268435456);
  EXPECT_EQ(MonoBitmap::StrideFor(std::numeric_limits<int32_t>::max() - 16), 268435454);
}

TEST(MonoBitmap, ZeroBitIsBlackAndLeftmostPixelIsBit7) {
  MonoBitmap b(16, 1);
  b.SetBlack(0, 0, true);
  b.SetBlack(9, 0, true);
  // Pixel 0 clears bit 7, giving 0x7F. Pixel 9 is the second pixel of byte 1 and clears bit 6,
  // giving 0xBF.
  EXPECT_EQ(b.Row(0)[0], 0x7F);
  EXPECT_EQ(b.Row(0)[1], 0xBF);
  EXPECT_TRUE(b.IsBlack(0, 0));
  EXPECT_FALSE(b.IsBlack(1, 0));
  b.SetBlack(0, 0, false);
  EXPECT_EQ(b.Row(0)[0], 0xFF);
  // Outside the image: reads white, writes ignored.
  b.SetBlack(16, 0, true);
  b.SetBlack(-1, 0, true);
  EXPECT_FALSE(b.IsBlack(16, 0));
  EXPECT_FALSE(b.IsBlack(0, 1));
}

TEST(MonoBitmap, AdoptsBytesOnlyWhenTheyFit) {
  EXPECT_EQ(MonoBitmap(16, 2, 2, std::vector<uint8_t>(4, 0)).Width(), 16);
  // Two rows of 2 bytes need 4, so 3 are too few. In the next case 8 bytes would be plenty, but 17
  // pixels do not fit a stride of 2.
  EXPECT_TRUE(MonoBitmap(16, 2, 2, std::vector<uint8_t>(3, 0)).IsEmpty());
  EXPECT_TRUE(MonoBitmap(17, 2, 2, std::vector<uint8_t>(8, 0)).IsEmpty());
  // An adopted stride may be odd, unlike the even stride a new image gets.
  const MonoBitmap odd(8, 2, 1, {0x00, 0xFF});
  EXPECT_TRUE(odd.IsBlack(3, 0));
  EXPECT_FALSE(odd.IsBlack(3, 1));
}

TEST(MonoBitmap, ShrinkingKeepsThinLines) {
  // A one-pixel vertical line and a one-pixel horizontal line survive halving and quartering.
  const MonoBitmap src = FromArt({
      "........",
      "...#....",
      "...#....",
      "...#....",
      "........",
      "........",
      "########",
      "........",
  });
  // Each pixel covers a 2x2 block: column 3 lands in column 1, rows 1 to 3 land in rows 0 and 1,
  // and row 6 lands in row 3.
  EXPECT_EQ(ToArt(qv::ScaleMono(src, 4, 4)), (std::vector<std::string>{
                                                 ".#..",
                                                 ".#..",
                                                 "....",
                                                 "####",
                                             }));
  EXPECT_EQ(ToArt(qv::ScaleMono(src, 2, 2)), (std::vector<std::string>{"#.", "##"}));
  EXPECT_EQ(ToArt(qv::ScaleMono(src, 1, 1)), (std::vector<std::string>{"#"}));
  // An uneven reduction (8 to 3) still lets every source pixel land somewhere.
  const MonoBitmap dots = FromArt({"#......#"});
  // The cells start at d * 8 / 3 rounded up, so they cover source pixels 0-2, 3-5 and 6-7. The
  // loop below puts a dot at each of the eight places to show that no pixel falls between two
  // cells.
  EXPECT_EQ(ToArt(qv::ScaleMono(dots, 3, 1)), (std::vector<std::string>{"#.#"}));
  for (int32_t x = 0; x < 8; ++x) {
    MonoBitmap one(8, 1);
    one.SetBlack(x, 0, true);
    EXPECT_EQ(ToArt(qv::ScaleMono(one, 3, 1))[0].find('#') != std::string::npos, true) << x;
  }
}

TEST(MonoBitmap, EnlargingRepeatsPixels) {
  const MonoBitmap src = FromArt({"#.", ".#"});
  EXPECT_EQ(ToArt(qv::ScaleMono(src, 4, 4)), (std::vector<std::string>{
                                                 "##..",
                                                 "##..",
                                                 "..##",
                                                 "..##",
                                             }));
  // Wider but shorter: columns doubled, rows merged.
  EXPECT_EQ(ToArt(qv::ScaleMono(src, 4, 1)), (std::vector<std::string>{"####"}));
  EXPECT_EQ(qv::ScaleMono(src, 2, 2), src);
}

TEST(MonoBitmap, StretchesARectangleIntoARectangle) {
  const MonoBitmap src = FromArt({
      "....",
      ".##.",
      ".##.",
      "....",
  });
  MonoBitmap dst(6, 3);
  // The middle 2x2 block, doubled onto the destination at (1, 1), cut at its bottom edge; source
  // pixels outside the source read white.
  qv::StretchMono(src, {1, 1, 2, 2}, dst, {1, 1, 4, 4});
  // Both visible rows of the target repeat source row 1, because each source row is drawn twice.
  // The two rows made from source row 2 would be rows 3 and 4, below the image.
  EXPECT_EQ(ToArt(dst), (std::vector<std::string>{"......", ".####.", ".####."}));
  MonoBitmap dst2(3, 1);
  qv::StretchMono(src, {3, 1, 3, 1}, dst2, {0, 0, 3, 1});
  EXPECT_EQ(ToArt(dst2), (std::vector<std::string>{"..."}));
  // Four source columns from -1 go into three pixels, so the cells are columns -1 and 0, then 1,
  // then 2. The first is white because column -1 lies outside and column 0 has no ink.
  qv::StretchMono(src, {-1, 1, 4, 1}, dst2, {0, 0, 3, 1});
  EXPECT_EQ(ToArt(dst2), (std::vector<std::string>{".##"}));
}

TEST(MonoBitmap, FillAndInvertTouchEveryByte) {
  MonoBitmap b(9, 2);
  // Nine pixels leave seven padding bits in each row; Fill and Invert change those too, so whole
  // bytes can be compared.
  b.Fill(true);
  for (auto byte : b.Bytes())
    EXPECT_EQ(byte, 0x00);
  b.Invert();
  for (auto byte : b.Bytes())
    EXPECT_EQ(byte, 0xFF);
  EXPECT_TRUE(qv::ScaleMono(b, 0, 4).IsEmpty());
}

TEST(MonoBitmap, LargePageShrinksWithoutLosingADot) {
  MonoBitmap page(1728, 2200);
  page.SetBlack(1727, 2199, true);
  page.SetBlack(0, 0, true);
  // The target is 246 by 244, which does not divide the page evenly. A fixed step of 7 would end
  // at column 1722 and lose the dot in column 1727; the last cell has to reach the page's edge.
  const MonoBitmap small = qv::ScaleMono(page, 1728 / 7, 2200 / 9);
  EXPECT_TRUE(small.IsBlack(0, 0));
  EXPECT_TRUE(small.IsBlack(small.Width() - 1, small.Height() - 1));
}

// The rule written the slow way, a pixel at a time: a destination pixel is black when any source
// pixel of its cell is, with the cells of AxisMap's rule.
qv::MonoBitmap ReferenceStretch(const MonoBitmap& src, const qv::MonoRect& from, MonoBitmap dst,
                                const qv::MonoRect& to) {
  // Computes the source range [b, e) for destination index d. When shrinking, both ends round up
  // and one cell's end is the next one's start, so there is no gap or overlap. When enlarging or
  // keeping the size, the start rounds down and the cell is one pixel: 2 to 4 gives 0, 0, 1, 1.
  // The products are 64-bit because index times size can exceed 32 bits.
  auto cell = [](int32_t d, int32_t s, int32_t n, int32_t& b, int32_t& e) {
    if (s > n) {
      b = static_cast<int32_t>((static_cast<int64_t>(d) * s + n - 1) / n);
      e = static_cast<int32_t>((static_cast<int64_t>(d + 1) * s + n - 1) / n);
    } else {
      b = static_cast<int32_t>(static_cast<int64_t>(d) * s / n);
      e = b + 1;
    }
  };
  for (int32_t dy = 0; dy < to.height; ++dy) {
    int32_t yb = 0, ye = 0;
    cell(dy, from.height, to.height, yb, ye);
    for (int32_t dx = 0; dx < to.width; ++dx) {
      int32_t xb = 0, xe = 0;
      cell(dx, from.width, to.width, xb, xe);
      bool black = false;
      // Needs no clipping of its own: IsBlack reads white outside the source, and SetBlack ignores
      // places outside the destination.
      for (int32_t y = yb; y < ye && !black; ++y)
        for (int32_t x = xb; x < xe && !black; ++x)
          black = src.IsBlack(from.x + x, from.y + y);
      dst.SetBlack(to.x + dx, to.y + dy, black);
    }
  }
  return dst;
}

TEST(MonoBitmap, StretchMatchesThePixelRuleOnUnalignedRectangles) {
  // Random ink, odd strides and rectangles that start inside bytes and reach beyond either image.
  uint32_t seed = 12345;
  // A generator with a fixed seed repeats the same cases on every run, so a failing round number
  // can be reproduced. Each call yields 0 to 32767.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 60; ++round) {
    const int32_t w = 1 + static_cast<int32_t>(next() % 90);
    const int32_t h = 1 + static_cast<int32_t>(next() % 40);
    // The least stride that holds w, plus 0 to 2 spare bytes, so odd strides and whole padding
    // bytes both occur.
    const int32_t stride = (w + 7) / 8 + static_cast<int32_t>(next() % 3);
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * h);
    for (auto& b : bytes)
      b = static_cast<uint8_t>(next() | next() | next()); // mostly white, some ink, padding too
    const MonoBitmap src(w, h, stride, bytes);
    const qv::MonoRect from{
        static_cast<int32_t>(next() % 20) - 5, static_cast<int32_t>(next() % 10) - 3,
        1 + static_cast<int32_t>(next() % 100), 1 + static_cast<int32_t>(next() % 50)};
    const qv::MonoRect to{
        static_cast<int32_t>(next() % 9) - 2, static_cast<int32_t>(next() % 5) - 1,
        1 + static_cast<int32_t>(next() % 70), 1 + static_cast<int32_t>(next() % 45)};
    MonoBitmap dst(1 + static_cast<int32_t>(next() % 60), 1 + static_cast<int32_t>(next() % 40));
    for (int32_t y = 0; y < dst.Height(); y += 3)
      dst.SetBlack(y % dst.Width(), y, true); // pixels outside the target stay as they are
    // Must run before StretchMono changes dst, since both results have to start from the same
    // pixels.
    const MonoBitmap want = ReferenceStretch(src, from, dst, to);
    qv::StretchMono(src, from, dst, to);
    ASSERT_EQ(ToArt(dst), ToArt(want)) << "round " << round;
  }
}

TEST(MonoBitmap, WholeByteReductionsMatchThePixelRule) {
  // Shrinking by 1, 2, 4 and 8 from and to whole bytes takes whole bytes at a time; widths that
  // end inside a byte must leave the destination's other pixels alone.
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int k : {1, 2, 4, 8}) {
    for (int round = 0; round < 12; ++round) {
      const int32_t toWidth = 1 + static_cast<int32_t>(next() % 70);
      // The source is the exact multiple plus 0, 8 or 16 spare columns. With k = 4 and toWidth =
      // 10 that is 40, 48 or 56.
      const int32_t w = toWidth * k + 8 * static_cast<int32_t>(next() % 3);
      const int32_t h = 1 + static_cast<int32_t>(next() % 30);
      MonoBitmap src(w, h);
      for (auto& b : src.Bytes())
        b = static_cast<uint8_t>(next() | next() | next() | next());
      // Starts at column 8 only if there are at least 8 spare columns, so the rectangle stays
      // inside the source and begins on a whole byte.
      const qv::MonoRect from{8 * static_cast<int32_t>(next() % 2) * (w - toWidth * k >= 8), 0,
                              toWidth * k, h};
      const qv::MonoRect to{8 * static_cast<int32_t>(next() % 2), 0, toWidth,
                            1 + static_cast<int32_t>(next() % 30)};
      MonoBitmap dst(to.x + toWidth + static_cast<int32_t>(next() % 9), to.height);
      // Black all over, so a white pixel written beside the target rectangle shows up in the
      // comparison.
      dst.Fill(true);
      const MonoBitmap want = ReferenceStretch(src, from, dst, to);
      qv::StretchMono(src, from, dst, to);
      ASSERT_EQ(ToArt(dst), ToArt(want)) << "k " << k << " round " << round;
    }
  }
}

} // namespace
