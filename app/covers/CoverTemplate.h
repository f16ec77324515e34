#pragma once
// Cover sheet templates (".FCT"): a sequence of items with no header, each a list in the value
// encoding of component streams:
//
//   0x01 list start, 0x00 list end, 0x02/0x03/0x04 integer of 1/2/4 bytes (signed, little-endian),
//   0x06 string with a length byte, 0x0C string with a 4-byte length, 0x08 False, 0x09 True
//   (any other byte where a Boolean is expected is False, and nothing more is read for it).
//
// One item: list start, Kind, Left, Top, Width, Height, Text, FontName, FontSize, Bold, Italic,
// Underline, ShapeKind, Fill, PenWidth, LineDirection, CornerPercent, DataIndex, list end.
// Positions are pixels of the 1728 x 2156 cover page, before its offset of 98 right and down.
// Strings hold the bytes of the file (Windows-1252 text).
//
// Reading stops at the first damage and keeps the items before it: the end of the file, a type
// byte that does not fit, a string running past the end. A whole item with a font outside 1 to
// 400 points or a pen outside 0 to 100 pixels is left out, and the items after it are read.
// Writing uses the smallest encoding of every value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

enum TCoverItemKind : int32_t {
  ciText = 0,
  ciTextAlt = 1,
  ciShape = 2,
  ciLine = 3,
  ciImportance = 4,
  ciDataField = 5,
  ciMessage = 6,
};

struct TCoverTemplateItem {
  int32_t Kind = ciText;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  std::string Text;
  std::string FontName = "Arial";
  int32_t FontSize = 12;
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int32_t ShapeKind = 0;
  int32_t Fill = 0;
  int32_t PenWidth = 1;
  int32_t LineDirection = 0;
  int32_t CornerPercent = 0;
  int32_t DataIndex = 0;

  bool operator==(const TCoverTemplateItem&) const = default;
};

constexpr int32_t kMinFontSize = 1;
constexpr int32_t kMaxFontSize = 400;
constexpr int32_t kMaxPenWidth = 100;

std::vector<TCoverTemplateItem> ReadCoverTemplate(const uint8_t* data, size_t size);
// The items of a template file; none for a file that is missing or cannot be read.
std::vector<TCoverTemplateItem> ReadCoverTemplateFile(const std::string& fileName);
std::vector<uint8_t> WriteCoverTemplate(const std::vector<TCoverTemplateItem>& items);

// Text of the template's strings (Windows-1252) and the program's (UTF-8). A character that
// Windows-1252 lacks becomes "?".
std::string Cp1252ToUtf8(const std::string& text);
std::string Utf8ToCp1252(const std::string& text);

} // namespace qv
