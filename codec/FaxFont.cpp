#include "codec/FaxFont.h"

#include <cstring>

#include "codec/TextInput.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {
bool fontMissing = false;
}

const uint8_t* FindFaxFontResource() {
  return fontMissing ? nullptr : kFaxFontData;
}

void SetFaxFontMissingForTest(bool missing) {
  fontMissing = missing;
}

int LoadFontCellsInto(uint8_t* cells, TFontCellInfo& info, int cellBytes, bool highRes) {
  const uint8_t* font = FindFaxFontResource();
  if (!font)
    return errFontMissing;
  // Only the two sets exist; any other size takes the small one rather than reading past it.
  TFontCellInfo loaded = kSmallFontCells;
  const uint8_t* set = font;
  if (cellBytes == kStandardCellBytes) {
    loaded = kStandardFontCells;
    set = font + kStandardSetOffset;
  }
  std::memcpy(cells, set, static_cast<size_t>(loaded.BytesPerGlyph) * 256);
  if (highRes) {
    // In place, from the last glyph and its last row down, so no row is overwritten before it
    // has been copied.
    const size_t b = loaded.BytesPerGlyph;
    const size_t r = loaded.BytesPerRow;
    for (int c = 255; c >= 0; --c) {
      for (int y = loaded.GlyphRows - 1; y >= 0; --y) {
        const uint8_t* src = cells + c * b + y * r;
        uint8_t* dst = cells + c * 2 * b + 2 * y * r;
        std::memmove(dst + r, src, r);
        std::memmove(dst, src, r);
      }
    }
    loaded.BytesPerGlyph *= 2;
    loaded.GlyphRows *= 2;
  }
  info = loaded;
  return 0;
}

void RenderGlyphRow(const uint8_t* cells, const TFontCellInfo& info, const char* text, int row,
                    uint8_t* data) {
  if (row < 1 || row > info.GlyphRows)
    return;
  const int wholeBytes = info.GlyphWidth / 8;
  const int tailBits = info.GlyphWidth % 8;
  size_t p = 0;
  int k = 0;
  for (const char* t = text; *t; ++t) {
    const uint8_t* src = cells + static_cast<uint8_t>(*t) * info.BytesPerGlyph +
                         static_cast<size_t>(row - 1) * info.BytesPerRow;
    for (int i = 0; i < wholeBytes; ++i) {
      data[p] |= static_cast<uint8_t>(src[i] >> k);
      if (k)
        data[p + 1] |= static_cast<uint8_t>(src[i] << (8 - k));
      ++p;
    }
    if (tailBits) {
      // The whole byte is OR-ed; the bits past the glyph width are 0 in the font.
      const uint8_t s = src[wholeBytes];
      data[p] |= static_cast<uint8_t>(s >> k);
      if (k)
        data[p + 1] |= static_cast<uint8_t>(s << (8 - k));
      k += tailBits;
      p += k / 8;
      k %= 8;
    }
  }
}

int LoadFontCells(TFaxConverterRec* conv, const std::string& /*fontFileName*/, int cellBytes,
                  bool highRes) {
  auto* t = static_cast<TTextInputRec*>(conv->InputData);
  if (const int rc = LoadFontCellsInto(t->FontPtr.get(), t->FontCells, cellBytes, highRes); rc < 0)
    return rc;
  t->FontLoaded = true;
  return 0;
}

void RenderTextRow(TFaxConverterRec* conv, const char* text, int row, uint8_t* data) {
  const auto* t = static_cast<const TTextInputRec*>(conv->InputData);
  if (!t->FontLoaded)
    return;
  RenderGlyphRow(t->FontPtr.get(), t->FontCells, text, row, data);
}

} // namespace qv
