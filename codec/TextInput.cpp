#include "codec/TextInput.h"

#include <algorithm>
#include <cstring>

#include "codec/FaxConverter.h"
#include "codec/ReaderConverter.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

TTextInputRec* InputOf(TFaxConverterRec* conv) {
  return static_cast<TTextInputRec*>(conv->InputData);
}

// Makes sure the buffer holds an unread byte unless the file is at its end.
int FillTextBuffer(TTextInputRec* t) {
  TextFile& f = t->InFile;
  if (f.Pos < f.Len || f.AtEnd)
    return 0;
  size_t got = 0;
  const int16_t rc = f.File.ReadUpTo(t->TextBuffer.get(), kTextBufferSize, got);
  if (rc < 0)
    return rc;
  f.Pos = 0;
  f.Len = got;
  if (got == 0)
    f.AtEnd = true;
  return 0;
}

int AtEndOfText(TTextInputRec* t, bool& atEnd) {
  const int rc = FillTextBuffer(t);
  atEnd = t->InFile.Pos >= t->InFile.Len;
  return rc;
}

// Reads one line into line (at most kMaxTextLine characters, zero-terminated), skips the rest of
// it and its line break (CR LF, LF or CR alone). count is the number of characters kept.
int ReadTextFileLine(TTextInputRec* t, char* line, size_t& count) {
  TextFile& f = t->InFile;
  count = 0;
  for (;;) {
    if (const int rc = FillTextBuffer(t); rc < 0)
      return rc;
    if (f.Pos >= f.Len)
      break;
    const char c = static_cast<char>(t->TextBuffer[f.Pos++]);
    if (c == '\n')
      break;
    if (c == '\r') {
      if (const int rc = FillTextBuffer(t); rc < 0)
        return rc;
      if (f.Pos < f.Len && t->TextBuffer[f.Pos] == '\n')
        ++f.Pos;
      break;
    }
    if (count < kMaxTextLine)
      line[count++] = c;
  }
  line[count] = 0;
  return 0;
}

// Characters of one text line that fit the page behind the left margin.
size_t PageCapacity(const TFaxConverterRec* conv, int glyphWidth) {
  const int cap = conv->PageWidth / glyphWidth - conv->LeftMargin / glyphWidth;
  return static_cast<size_t>(std::clamp(cap, 0, static_cast<int>(kMaxTextLine)));
}

// Takes the next text line into the current line. Sets endOfPage when the page ends at it.
int TakeTextLine(TFaxConverterRec* conv, TTextInputRec* t, bool& endOfPage, bool& morePages) {
  char line[kMaxTextLine + 1];
  size_t count = 0;
  bool fromFormFeed = false;
  if (t->TextHeld) {
    std::memcpy(line, t->HeldText, sizeof line);
    count = std::strlen(line);
    t->HeldText[0] = 0;
    t->TextHeld = false;
    fromFormFeed = true;
  } else {
    if (const int rc = ReadTextFileLine(t, line, count); rc < 0)
      return rc;
    conv->BytesDone = static_cast<int32_t>(
        std::min<int64_t>(int64_t{conv->BytesDone} + count + 2, conv->BytesTotal));
  }

  // Every character read counts, also behind a zero byte (which only ends the drawn text).
  if (auto* ff = static_cast<char*>(std::memchr(line, kFormFeed, count))) {
    std::strcpy(t->HeldText, ff + 1);
    t->TextHeld = true;
    *ff = 0;
  }

  t->GlyphRow = 1;
  ExpandTabs(line, t->TabStop, t->CurrentLine);
  const size_t cap = PageCapacity(conv, t->FontCells.GlyphWidth);
  if (std::strlen(t->CurrentLine) > cap)
    t->CurrentLine[cap] = 0;

  ++t->LinesOnPage;
  const bool pageFull = t->LinesPerPage != 0 && t->LinesOnPage > t->LinesPerPage;
  if (!fromFormFeed && !pageFull)
    return 0;

  // The line opens the next page, unless it is the empty rest of a line that ended in a form
  // feed: that one is dropped, so the next page does not start with a blank line.
  bool lineHeld = true;
  t->LinesOnPage = 1;
  if (fromFormFeed && t->CurrentLine[0] == 0) {
    t->GlyphRow = 0;
    t->LinesOnPage = 0;
    lineHeld = false;
  }
  bool atEnd = false;
  if (const int rc = AtEndOfText(t, atEnd); rc < 0)
    return rc;
  endOfPage = true;
  morePages = lineHeld || !atEnd || t->TextHeld;
  return 0;
}

} // namespace

void ExpandTabs(const char* text, unsigned tabStop, char* out) {
  if (tabStop == 0)
    tabStop = 1;
  size_t n = 0;
  for (const char* p = text; *p && n < kMaxTextLine; ++p) {
    if (*p != kTab) {
      out[n++] = *p;
      continue;
    }
    const size_t next = tabStop * (n / tabStop + 1);
    while (n < next && n < kMaxTextLine)
      out[n++] = ' ';
  }
  out[n] = 0;
}

int NewTextConverter(TFaxConverterRec*& conv) {
  return NewReaderConverter<TTextInputRec>(conv, ReadTextLine, OpenTextFile, CloseTextFile, "TXT",
                                           [](TTextInputRec& t) {
                                             t.TextBuffer = TryMakeBuffer(kTextBufferSize);
                                             t.FontPtr = TryMakeBuffer(kFontCellsSize);
                                             t.TabStop = kDefaultTabStop;
                                             return t.TextBuffer && t.FontPtr ? 0 : errOutOfMemory;
                                           });
}

void DisposeTextConverter(TFaxConverterRec*& conv) {
  DisposeReaderConverter<TTextInputRec>(conv);
}

void SetTabStop(TFaxConverterRec* conv, unsigned n) {
  // The tab stop is used as a single byte: 256 would become 0 and expanding a tab would divide
  // by it.
  if (n != 0)
    InputOf(conv)->TabStop = static_cast<uint16_t>(std::min(n, 255u));
}

void SetLinesPerPage(TFaxConverterRec* conv, unsigned n) {
  InputOf(conv)->LinesPerPage = static_cast<uint16_t>(std::min(n, 65535u));
}

int OpenTextFile(TFaxConverterRec* conv, const std::string& fileName) {
  TTextInputRec* t = InputOf(conv);
  // Lines are cut by the glyph width, so nothing can be read before a font is loaded.
  if (!t->FontLoaded || t->FontCells.GlyphWidth == 0)
    return errFontMissing;
  t->LinesOnPage = 0;
  t->GlyphRow = 0;
  t->CurrentLine[0] = 0;
  t->InFile.Pos = t->InFile.Len = 0;
  t->InFile.AtEnd = false;
  if (const int16_t rc = t->InFile.File.OpenRead(fileName); rc < 0)
    return rc;
  int64_t size = 0;
  if (t->InFile.File.Size(size) < 0) {
    t->InFile.File.Close();
    return -ecReadBeyondEof;
  }
  conv->BytesTotal = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  return 0;
}

int ReadTextLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                 bool& morePages) {
  TTextInputRec* t = InputOf(conv);
  endOfPage = false;
  if (t->GlyphRow == 0) {
    bool atEnd = false;
    if (const int rc = AtEndOfText(t, atEnd); rc < 0)
      return rc;
    if (atEnd && !t->TextHeld) {
      if (conv->CurrLine == 1) {
        // An empty page still gets one (blank) line.
        std::memset(data, 0, static_cast<size_t>(conv->PageWidth / 8));
        morePages = false;
      } else {
        endOfPage = true;
        morePages = false;
      }
      return 0;
    }
    if (const int rc = TakeTextLine(conv, t, endOfPage, morePages); rc < 0)
      return rc;
    if (endOfPage)
      return 0;
  }
  len = static_cast<int>((std::strlen(t->CurrentLine) * t->FontCells.GlyphWidth + 7) / 8);
  RenderTextRow(conv, t->CurrentLine, t->GlyphRow, data);
  if (++t->GlyphRow > t->FontCells.GlyphRows)
    t->GlyphRow = 0;
  endOfPage = false;
  morePages = true;
  return 0;
}

int CloseTextFile(TFaxConverterRec* conv) {
  TTextInputRec* t = InputOf(conv);
  t->InFile.File.Close();
  t->InFile.Pos = t->InFile.Len = 0;
  return 0;
}

} // namespace qv
