/*
 * Checks the fax font in three stages: the raw table, the copy made by LoadFontCellsInto, and the
 * rows that RenderGlyphRow draws from such a copy. The table tests read bits straight from
 * kFaxFontData through Pixel, so they don't depend on the loader. The loading tests then compare
 * loaded cells with that same table, and the drawing tests start from a Loaded object and look at
 * the bits in a small output buffer. One piece of state outlives a test, the missing-font switch,
 * so the test that sets it also clears it.
 */
#include "codec/FaxFont.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/ErrorCodes.h"

namespace {

using qv::TFontCellInfo;

struct FontSet {
  const char* name;
  size_t offset;
  TFontCellInfo cells;
};

// Both glyph sets lie in one table, and the offset says where a set begins. The small set comes
// first; the loading test below expects the standard one at 4096, which is 256 glyphs of 16 bytes.
const FontSet kSets[] = {{"small", 0, qv::kSmallFontCells},
                         {"standard", qv::kStandardSetOffset, qv::kStandardFontCells}};

// The leftmost pixel is the highest bit of a byte: x = 9 reads byte 1 and shifts it right by 6.
// There is no range check, so x must stay below 8 * BytesPerRow and y below GlyphRows. An x past
// GlyphWidth but within the row is allowed and reads the padding bits.
bool Pixel(const FontSet& s, int code, int x, int y) {
  const uint8_t* g =
      qv::kFaxFontData + s.offset + code * s.cells.BytesPerGlyph + y * s.cells.BytesPerRow;
  return (g[x / 8] >> (7 - x % 8)) & 1;
}

// These codes are exempt from the doubled-column and blank-margin rules, because their shapes have
// to run right up to the cell edges. Both ends of the range are included.
bool IsBoxOrBlock(int code) {
  return code >= 0xB0 && code <= 0xDF;
}

TEST(FaxFontTable, EmptyCodesAreBlankAndNoBitPastTheGlyphWidth) {
  for (const auto& s : kSets) {
    for (int code = 0; code < 256; ++code) {
      for (int y = 0; y < s.cells.GlyphRows; ++y) {
        // Rows take whole bytes, so a 12-pixel glyph in 2 bytes leaves bits 12 to 15 over. They
        // must be clear, or ORing a glyph into a line could blacken the start of the next one.
        for (int x = s.cells.GlyphWidth; x < 8 * s.cells.BytesPerRow; ++x)
          ASSERT_FALSE(Pixel(s, code, x, y)) << s.name << " code " << code;
        if (code == 0 || code == 32 || code == 255) {
          for (int x = 0; x < s.cells.GlyphWidth; ++x)
            ASSERT_FALSE(Pixel(s, code, x, y)) << s.name << " code " << code;
        }
      }
    }
  }
}

TEST(FaxFontTable, OrdinaryGlyphsHaveDoubledColumnsAndTwoBlankColumnsAtTheRight) {
  for (const auto& s : kSets) {
    for (int code = 1; code < 255; ++code) {
      if (IsBoxOrBlock(code) || code == 32)
        continue;
      int ink = 0;
      for (int y = 0; y < s.cells.GlyphRows; ++y) {
        // Columns are compared in pairs, (0,1) up to (8,9) for a width of 12. The loop stops two
        // short of the width because the last two columns are the gap between letters, checked
        // separately below.
        for (int x = 0; x < s.cells.GlyphWidth - 2; x += 2) {
          ASSERT_EQ(Pixel(s, code, x, y), Pixel(s, code, x + 1, y)) << s.name << " " << code;
          ink += Pixel(s, code, x, y);
        }
        ASSERT_FALSE(Pixel(s, code, s.cells.GlyphWidth - 2, y)) << s.name << " " << code;
        ASSERT_FALSE(Pixel(s, code, s.cells.GlyphWidth - 1, y)) << s.name << " " << code;
      }
      EXPECT_GT(ink, 0) << s.name << " code " << code << " has no shape";
    }
  }
}

// Lines of the box-drawing characters must meet the neighbouring cells' lines.
TEST(FaxFontTable, BoxDrawingLinesReachTheCellEdges) {
  struct Edges {
    int code;
    bool left, right, top, bottom;
  };
  const Edges cases[] = {
      {0xC4, true, true, false, false}, // horizontal
      {0xB3, false, false, true, true}, // vertical
      {0xC5, true, true, true, true},   // cross
      {0xDA, false, true, false, true}, // top left corner
      {0xD9, true, false, true, false}, // bottom right corner
      {0xCD, true, true, false, false}, // double horizontal
      {0xBA, false, false, true, true}, // double vertical
      {0xCE, true, true, true, true},   // double cross
  };
  for (const auto& s : kSets) {
    const int w = s.cells.GlyphWidth, h = s.cells.GlyphRows;
    for (const auto& c : cases) {
      bool left = false, right = false, top = false, bottom = false;
      for (int y = 0; y < h; ++y) {
        // One black pixel anywhere along an edge is enough to count as reaching it, so the test
        // fixes which edges are touched but not the thickness or position of the line.
        left |= Pixel(s, c.code, 0, y);
        right |= Pixel(s, c.code, w - 1, y);
        // A horizontal line continues straight into the next cell.
        EXPECT_EQ(Pixel(s, c.code, 0, y) && c.left && c.right,
                  Pixel(s, c.code, w - 1, y) && c.left && c.right)
            << s.name << " " << c.code << " row " << y;
      }
      for (int x = 0; x < w; ++x) {
        top |= Pixel(s, c.code, x, 0);
        bottom |= Pixel(s, c.code, x, h - 1);
      }
      EXPECT_EQ(left, c.left) << s.name << " " << c.code;
      EXPECT_EQ(right, c.right) << s.name << " " << c.code;
      EXPECT_EQ(top, c.top) << s.name << " " << c.code;
      EXPECT_EQ(bottom, c.bottom) << s.name << " " << c.code;
    }
  }
}

TEST(FaxFontTable, BlocksFillTheirPartOfTheCellExactly) {
  for (const auto& s : kSets) {
    const int w = s.cells.GlyphWidth, h = s.cells.GlyphRows;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        ASSERT_TRUE(Pixel(s, 0xDB, x, y)) << s.name;
        // For a 12 by 8 cell, 0xDF is black in rows 0 to 3 and 0xDC in rows 4 to 7, while 0xDD and
        // 0xDE split the columns at 6. Each pair therefore covers the cell without overlap.
        ASSERT_EQ(Pixel(s, 0xDF, x, y), y < h / 2) << s.name;
        ASSERT_EQ(Pixel(s, 0xDC, x, y), y >= h / 2) << s.name;
        ASSERT_EQ(Pixel(s, 0xDD, x, y), x < w / 2) << s.name;
        ASSERT_EQ(Pixel(s, 0xDE, x, y), x >= w / 2) << s.name;
      }
    }
  }
}

TEST(FaxFontTable, ShadesTileWithoutSeams) {
  for (const auto& s : kSets) {
    const int w = s.cells.GlyphWidth, h = s.cells.GlyphRows;
    // The modulo carries the comparison round the edge: with a width of 12, column 10 is matched
    // with column 2, which is what the neighbouring cell shows there. This needs widths and
    // heights that are multiples of 4.
    for (int code = 0xB0; code <= 0xB2; ++code) {
      // The pattern repeats every 4 pixels across and down, also over the cell edges.
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(Pixel(s, code, x, y), Pixel(s, code, (x + 4) % w, (y + 4) % h))
              << s.name << " " << code << " at " << x << "," << y;
    }
  }
}

// Loading -------------------------------------------------------------------------------------

struct LoadCase {
  int cellBytes;
  bool highRes;
  TFontCellInfo info;
  size_t offset;
};

TEST(LoadFontCellsInto, SetsTheGeometryAndDoublesRowsAtFineResolution) {
  // Fine resolution doubles the bytes per glyph and the rows, but leaves the width and the bytes
  // per row as they are: 16 bytes in 8 rows become 32 bytes in 16 rows.
  const LoadCase cases[] = {{16, false, {16, 12, 2, 8}, 0},
                            {48, false, {48, 20, 3, 16}, 4096},
                            {16, true, {32, 12, 2, 16}, 0},
                            {48, true, {96, 20, 3, 32}, 4096}};
  for (const auto& c : cases) {
    // The filler makes bytes the loader didn't write stand out, even in blank glyphs, where a
    // zeroed buffer would hide them.
    std::vector<uint8_t> cells(qv::kFontCellsSize, 0xEE);
    TFontCellInfo info{};
    ASSERT_EQ(qv::LoadFontCellsInto(cells.data(), info, c.cellBytes, c.highRes), 0);
    // The raw bytes are compared, which covers all fields at once but relies on TFontCellInfo
    // having no padding.
    EXPECT_EQ(std::memcmp(&info, &c.info, sizeof info), 0) << c.cellBytes << " " << c.highRes;
    const int srcBytes = c.highRes ? c.info.BytesPerGlyph / 2 : c.info.BytesPerGlyph;
    const int factor = c.highRes ? 2 : 1;
    // Every glyph, code 0 included, comes out whole.
    for (int code = 0; code < 256; ++code) {
      for (int y = 0; y < info.GlyphRows; ++y) {
        // At fine resolution two output rows share one source row: y = 6 and y = 7 both read row
        // 3. That is why the source glyph size is half the loaded one.
        const uint8_t* want =
            qv::kFaxFontData + c.offset + code * srcBytes + (y / factor) * info.BytesPerRow;
        const uint8_t* got = cells.data() + code * info.BytesPerGlyph + y * info.BytesPerRow;
        ASSERT_EQ(std::memcmp(want, got, info.BytesPerRow), 0) << code << " row " << y;
      }
    }
  }
}

TEST(LoadFontCellsInto, OtherCellSizesTakeTheSmallSetWithoutOverrunning) {
  std::vector<uint8_t> cells(qv::kFontCellsSize, 0);
  TFontCellInfo info{};
  // 200 is neither 16 nor 48, so the small set is used, and doubled here: 32 bytes and 16 rows.
  ASSERT_EQ(qv::LoadFontCellsInto(cells.data(), info, 200, true), 0);
  EXPECT_EQ(info.BytesPerGlyph, 32);
  EXPECT_EQ(info.GlyphRows, 16);
}

TEST(LoadFontCellsInto, MissingFontGivesErrorAndLeavesEverythingAlone) {
  std::vector<uint8_t> cells(qv::kFontCellsSize, 0x5A);
  TFontCellInfo info{1, 2, 3, 4};
  qv::SetFaxFontMissingForTest(true);
  EXPECT_EQ(qv::LoadFontCellsInto(cells.data(), info, 48, false), qv::errFontMissing);
  // The switch is cleared before the first ASSERT, since a failing ASSERT leaves the test and
  // would keep the font missing for the tests that follow.
  qv::SetFaxFontMissingForTest(false);
  EXPECT_EQ(info.BytesPerGlyph, 1);
  EXPECT_EQ(info.GlyphRows, 4);
  for (uint8_t b : cells)
    ASSERT_EQ(b, 0x5A);
  EXPECT_EQ(qv::LoadFontCellsInto(cells.data(), info, 48, false), 0);
}

// Drawing -------------------------------------------------------------------------------------

struct Loaded {
  std::vector<uint8_t> cells = std::vector<uint8_t>(qv::kFontCellsSize);
  TFontCellInfo info{};
  // EXPECT is used because a fatal gtest assertion can't stand in a constructor. A failed load is
  // thus reported, but the test goes on.
  Loaded(int cellBytes, bool highRes) {
    EXPECT_EQ(qv::LoadFontCellsInto(cells.data(), info, cellBytes, highRes), 0);
  }
};

// Counts black pixels from the very first bit and stops at the first white one, so a run that
// starts later gives 0.
int CountRun(const uint8_t* data, size_t bytes) {
  int n = 0;
  for (size_t i = 0; i < 8 * bytes; ++i) {
    if (!((data[i / 8] >> (7 - i % 8)) & 1))
      break;
    ++n;
  }
  return n;
}

TEST(RenderGlyphRow, PlacesGlyphsSideBySideWithoutGaps) {
  // Full blocks make one unbroken run of width x count pixels, whatever the bit offset.
  for (int cellBytes : {16, 48}) {
    Loaded f(cellBytes, false);
    for (int count : {1, 2, 3, 5, 8}) {
      std::array<uint8_t, 64> data{};
      std::string text(count, '\xDB');
      qv::RenderGlyphRow(f.cells.data(), f.info, text.c_str(), 1, data.data());
      EXPECT_EQ(CountRun(data.data(), data.size()), count * f.info.GlyphWidth)
          << cellBytes << " x" << count;
      // Three 12-pixel blocks end at bit 36, inside byte 4, so rounding up gives 5 as the first
      // byte that must be untouched.
      for (size_t i = (count * f.info.GlyphWidth + 7) / 8; i < data.size(); ++i)
        ASSERT_EQ(data[i], 0) << cellBytes << " x" << count;
    }
  }
}

// Two 20-pixel glyphs cover exactly bytes 0 to 4. The bit preset in byte 0 shows that drawing a
// white row doesn't erase, and the one in byte 5 that drawing stays within the text.
TEST(RenderGlyphRow, OrsIntoExistingDataAndDrawsTheRightRow) {
  Loaded f(48, false);
  std::array<uint8_t, 16> data{};
  data.fill(0);
  data[0] = 0x01;
  data[5] = 0x80;
  // Upper half block: rows 1..8 black, 9..16 white.
  qv::RenderGlyphRow(f.cells.data(), f.info, "\xDF\xDF", 9, data.data());
  EXPECT_EQ(data[0], 0x01);
  EXPECT_EQ(data[5], 0x80);
  qv::RenderGlyphRow(f.cells.data(), f.info, "\xDF\xDF", 8, data.data());
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(data[i], 0xFF) << i;
  EXPECT_EQ(data[5], 0x80);
}

TEST(RenderGlyphRow, RowsOutsideTheLoadedCellsDrawNothing) {
  for (bool highRes : {false, true}) {
    Loaded f(16, highRes);
    std::array<uint8_t, 8> data{};
    // Rows are numbered from 1, so 0 and GlyphRows + 1 are the nearest values outside. The last
    // valid row then gives 2 * 12 = 24 black pixels, proving that the limit isn't one too low.
    qv::RenderGlyphRow(f.cells.data(), f.info, "\xDB\xDB", f.info.GlyphRows + 1, data.data());
    qv::RenderGlyphRow(f.cells.data(), f.info, "\xDB\xDB", 0, data.data());
    for (uint8_t b : data)
      EXPECT_EQ(b, 0);
    qv::RenderGlyphRow(f.cells.data(), f.info, "\xDB\xDB", f.info.GlyphRows, data.data());
    EXPECT_EQ(CountRun(data.data(), data.size()), 24);
  }
}

TEST(RenderGlyphRow, SecondGlyphStartsAtTheGlyphWidth) {
  Loaded f(16, false);
  std::array<uint8_t, 8> a{}, b{};
  // A blank first glyph shifts the second one by 12 pixels: 1.5 bytes.
  qv::RenderGlyphRow(f.cells.data(), f.info, " A", 4, a.data());
  qv::RenderGlyphRow(f.cells.data(), f.info, "A", 4, b.data());
  // The second glyph starts at bit 12. Bytes 1 to 3 start at bit 8, so it sits 4 bits into this
  // value, whereas it sits at the top of the plain one; hence the shift by 4. The check that plain
  // isn't zero keeps two blank rows from passing as equal.
  const uint32_t shifted = (uint32_t(a[1]) << 16) | (uint32_t(a[2]) << 8) | a[3];
  const uint32_t plain = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
  EXPECT_NE(plain, 0u);
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(shifted, plain >> 4);
}

} // namespace
