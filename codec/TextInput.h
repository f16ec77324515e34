#pragma once
// The text reader: the converter input that turns a plain text file into raster lines, drawing
// each character (a code page 437 byte) with the fax font. The fax sender borrows a text
// converter record to draw its header line and text cover pages with LoadFontCells and
// RenderTextRow (codec/FaxFont.h).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "codec/FaxConverterRec.h"
#include "codec/FaxFont.h"
#include "platform/FileIo.h"

namespace qv {

constexpr size_t kTextBufferSize = 8192;
// Characters kept of a text line (and of the text held after a form feed).
constexpr size_t kMaxTextLine = 144;
constexpr uint16_t kDefaultTabStop = 4;
constexpr char kFormFeed = 12;
constexpr char kTab = 9;

// The text file read through the record's 8192-byte buffer.
struct TextFile {
  PosixFile File;
  size_t Pos = 0; // next unread byte of the buffer
  size_t Len = 0; // bytes in the buffer
  bool AtEnd = false;
};

// The text reader's input record.
struct TTextInputRec {
  bool FontLoaded = false;               // set by LoadFontCells
  std::unique_ptr<uint8_t[]> FontPtr;    // kFontCellsSize bytes: the loaded glyphs
  std::unique_ptr<uint8_t[]> TextBuffer; // kTextBufferSize bytes: the file's read buffer
  uint16_t TabStop = kDefaultTabStop;    // 1..255
  uint16_t LinesPerPage = 0;             // text lines per page, 0 = no limit
  TextFile InFile;
  TFontCellInfo FontCells{};               // geometry of the loaded glyphs
  int32_t LinesOnPage = 0;                 // text lines counted on the current page
  uint16_t GlyphRow = 0;                   // 0 = a new text line is needed, else the row to draw
  char CurrentLine[kMaxTextLine + 1] = {}; // the line being drawn, tabs expanded
  char HeldText[kMaxTextLine + 1] = {};    // what followed a form feed on the line last read
  bool TextHeld = false;                   // the held text is waiting to be read
};

// Allocates the input record, its buffers and the converter record (default extension "TXT").
// -8 when memory runs out; conv then stays empty.
int NewTextConverter(TFaxConverterRec*& conv);
// Frees the input record and the converter record, and clears conv.
void DisposeTextConverter(TFaxConverterRec*& conv);

// 0 leaves the tab stop unchanged; values above 255 are taken as 255 (it is used as a byte).
void SetTabStop(TFaxConverterRec* conv, unsigned n);
// 0 means no limit; values above 65535 are taken as 65535.
void SetLinesPerPage(TFaxConverterRec* conv, unsigned n);

// The reader procedures.
int OpenTextFile(TFaxConverterRec* conv, const std::string& fileName);
int ReadTextLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages);
int CloseTextFile(TFaxConverterRec* conv);

// Replaces each tab of text by blanks up to the next multiple of tabStop (1..255), keeping at
// most kMaxTextLine characters; out holds kMaxTextLine + 1 bytes.
void ExpandTabs(const char* text, unsigned tabStop, char* out);

} // namespace qv
