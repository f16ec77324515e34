#pragma once
// The built-in fax font and the two routines that draw text with it: loading a glyph set into a
// text converter's input record and drawing one glyph row of a text line into a raster line.
#include <cstddef>
#include <cstdint>
#include <string>

namespace qv {

struct TFaxConverterRec;

// The font table: a small set of 12 x 8 cells at offset 0 and a standard set of 20 x 16 cells at
// offset 4096, 256 glyphs each, indexed by code page 437 byte value. A glyph row's pixels start at
// bit 7 of its first byte, 1 = black; the bits after the glyph width are 0.
constexpr size_t kFaxFontSize = 16384;
constexpr size_t kStandardSetOffset = 4096;
extern const uint8_t kFaxFontData[kFaxFontSize];

// Room for 256 glyphs of the largest loaded size (standard set with every row doubled).
constexpr size_t kFontCellsSize = 24576;

// Geometry of the loaded cells.
struct TFontCellInfo {
  uint8_t BytesPerGlyph;
  uint8_t GlyphWidth;
  uint8_t BytesPerRow;
  uint8_t GlyphRows;
};
static_assert(sizeof(TFontCellInfo) == 4);

constexpr TFontCellInfo kSmallFontCells{16, 12, 2, 8};
constexpr TFontCellInfo kStandardFontCells{48, 20, 3, 16};
constexpr int kSmallCellBytes = 16;
constexpr int kStandardCellBytes = 48;

// The compiled-in font, or nullptr while a test has made it missing.
const uint8_t* FindFaxFontResource();

// Test hook: pretend the font is not bound into the program.
void SetFaxFontMissingForTest(bool missing);

// Copies the glyph set with CellBytes bytes a glyph (48 standard; anything else the small set)
// into Cells (kFontCellsSize bytes) and sets Info, doubling every glyph row for fine resolution.
// 0, or -8052 when the font is missing (Cells and Info are then unchanged).
int LoadFontCellsInto(uint8_t* cells, TFontCellInfo& info, int cellBytes, bool highRes);

// ORs glyph row Row (1-based) of every character of the zero-terminated Text into Data, glyph after
// glyph from pixel 0. Nothing is drawn when Row is 0 or beyond the loaded rows. Data must hold
// (characters x glyph width + 7) / 8 + 1 bytes.
void RenderGlyphRow(const uint8_t* cells, const TFontCellInfo& info, const char* text, int row,
                    uint8_t* data);

// Loads the glyph set with CellBytes bytes a glyph (48 standard, 16 small) into the text
// converter's input record, every row doubled when HighRes. The glyphs always come from the
// built-in font; FontFileName is accepted for callers that name one and is not used. 0, or -8052
// when the font is missing (the record is then unchanged and no font is marked loaded).
int LoadFontCells(TFaxConverterRec* conv, const std::string& fontFileName, int cellBytes,
                  bool highRes);

// Draws glyph row Row (1-based) of the zero-terminated Text into Data with the text converter's
// loaded font, OR-ing into what Data holds. The caller keeps Text short enough for Data.
void RenderTextRow(TFaxConverterRec* conv, const char* text, int row, uint8_t* data);

} // namespace qv
