/*
 * Turns the bytes of a cover template into items and back, and converts its strings between
 * Windows-1252 and UTF-8. Reading goes from ReadCoverTemplateFile, which gathers the file in
 * memory, through ReadCoverTemplate to ReadItem, which pulls one field after another from a
 * ValueReader that holds the position. Writing appends the same fields with the Put functions.
 * ReadItem and WriteCoverTemplate each spell out the field order by hand, so a change to one needs
 * the same change in the other. Strings pass through both unconverted; converting them is a
 * separate call.
 */
#include "app/covers/CoverTemplate.h"

#include <array>

#include "platform/FileIo.h"

namespace qv {

namespace {

enum ValueType : uint8_t {
  vaNull = 0x00,
  vaList = 0x01,
  vaInt8 = 0x02,
  vaInt16 = 0x03,
  vaInt32 = 0x04,
  vaString = 0x06,
  vaFalse = 0x08,
  vaTrue = 0x09,
  vaLString = 0x0C,
};

// Reads values from the bytes; every read fails (false) at damage and leaves the reader failed.
class ValueReader {
 public:
  // The bytes are borrowed, not copied, so they must outlive the reader.
  ValueReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t Position() const { return pos_; }

  bool Byte(uint8_t& b) {
    if (pos_ >= size_)
      return false;
    b = data_[pos_++];
    return true;
  }
  // Consumes the byte even when it is not the wanted one, so a failed Expect cannot be retried
  // with another value.
  bool Expect(uint8_t want) {
    uint8_t b = 0;
    return Byte(b) && b == want;
  }
  bool Integer(int32_t& v) {
    uint8_t type = 0;
    if (!Byte(type))
      return false;
    const int n = type == vaInt8 ? 1 : type == vaInt16 ? 2 : type == vaInt32 ? 4 : 0;
    if (n == 0 || size_ - pos_ < static_cast<size_t>(n))
      return false;
    uint32_t u = 0;
    for (int i = 0; i < n; ++i)
      u |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
    pos_ += static_cast<size_t>(n);
    // The narrow casts restore the sign: the bytes 03 FE FF give u = 0xFFFE, which is -2 as
    // int16_t but would otherwise come out as 65534.
    if (n == 1)
      v = static_cast<int8_t>(u);
    else if (n == 2)
      v = static_cast<int16_t>(u);
    else
      v = static_cast<int32_t>(u);
    return true;
  }
  bool String(std::string& s) {
    uint8_t type = 0;
    if (!Byte(type))
      return false;
    size_t length = 0;
    if (type == vaString) {
      uint8_t b = 0;
      if (!Byte(b))
        return false;
      length = b;
    } else if (type == vaLString) {
      if (size_ - pos_ < 4)
        return false;
      uint32_t u = 0;
      for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
      pos_ += 4;
      length = u;
    } else {
      return false;
    }
    // Compares with the bytes left instead of adding length to pos_, a sum that could wrap around
    // where size_t has 32 bits.
    if (length > size_ - pos_)
      return false; // a string longer than what is left of the file
    s.assign(reinterpret_cast<const char*>(data_ + pos_), length);
    pos_ += length;
    return true;
  }
  bool Boolean(bool& v) {
    uint8_t type = 0;
    if (!Byte(type))
      return false;
    v = type == vaTrue;
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  // Stays at or below size_, so size_ - pos_ in the length checks cannot wrap below zero.
  size_t pos_ = 0;
};

// False at damage; a whole item is read even when a value is out of range (see InRange).
bool ReadItem(ValueReader& r, TCoverTemplateItem& item) {
  // The chain stops at the first failed read and leaves item partly filled, so the caller must
  // drop it. The closing vaNull is checked too: an item with an extra field counts as damage.
  return r.Expect(vaList) && r.Integer(item.Kind) && r.Integer(item.Left) && r.Integer(item.Top) &&
         r.Integer(item.Width) && r.Integer(item.Height) && r.String(item.Text) &&
         r.String(item.FontName) && r.Integer(item.FontSize) && r.Boolean(item.Bold) &&
         r.Boolean(item.Italic) && r.Boolean(item.Underline) && r.Integer(item.ShapeKind) &&
         r.Integer(item.Fill) && r.Integer(item.PenWidth) && r.Integer(item.LineDirection) &&
         r.Integer(item.CornerPercent) && r.Integer(item.DataIndex) && r.Expect(vaNull);
}

// Positions, kinds and indexes are not checked and reach the caller as read, negative or unknown
// values included.
bool InRange(const TCoverTemplateItem& item) {
  return item.FontSize >= kMinFontSize && item.FontSize <= kMaxFontSize && item.PenWidth >= 0 &&
         item.PenWidth <= kMaxPenWidth;
}

// Picks the shortest form that holds v, low byte first: 100 gives 02 64, 200 no longer fits a
// signed byte and gives 03 C8 00, and 40000 gives 04 40 9C 00 00.
void PutInteger(std::vector<uint8_t>& out, int32_t v) {
  int n = 4;
  uint8_t type = vaInt32;
  if (v >= -128 && v <= 127) {
    n = 1;
    type = vaInt8;
  } else if (v >= -32768 && v <= 32767) {
    n = 2;
    type = vaInt16;
  }
  out.push_back(type);
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < n; ++i)
    out.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

void PutString(std::vector<uint8_t>& out, const std::string& s) {
  // A single length byte reaches 255; a string of 256 bytes starts with 0C 00 01 00 00 instead.
  if (s.size() <= 255) {
    out.push_back(vaString);
    out.push_back(static_cast<uint8_t>(s.size()));
  } else {
    out.push_back(vaLString);
    const uint32_t n = static_cast<uint32_t>(s.size());
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(n >> (8 * i)));
  }
  out.insert(out.end(), s.begin(), s.end());
}

void PutBoolean(std::vector<uint8_t>& out, bool v) {
  out.push_back(v ? vaTrue : vaFalse);
}

// Windows-1252 0x80..0x9F; 0 where the code page has no character.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Cuts the code point into groups of six bits behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC.
void PutUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

// The normal end of the data and damage take the same way out: at the end no list start byte is
// left, so ReadItem fails and the loop stops.
std::vector<TCoverTemplateItem> ReadCoverTemplate(const uint8_t* data, size_t size) {
  std::vector<TCoverTemplateItem> items;
  ValueReader reader(data, size);
  for (;;) {
    TCoverTemplateItem item;
    if (!ReadItem(reader, item))
      break;
    // An older template may hold a font or pen we cannot draw: that item alone is left out.
    if (InRange(item))
      items.push_back(std::move(item));
  }
  return items;
}

std::vector<TCoverTemplateItem> ReadCoverTemplateFile(const std::string& fileName) {
  PosixFile file;
  if (file.OpenRead(fileName) != 0 || !file.IsRegular())
    return {};
  std::vector<uint8_t> bytes;
  uint8_t buffer[4096];
  for (;;) {
    size_t got = 0;
    if (file.ReadUpTo(buffer, sizeof buffer, got) != 0)
      break; // the items read so far are drawn, as with any other damage
    if (got == 0)
      break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return ReadCoverTemplate(bytes.data(), bytes.size());
}

// Makes no range check: an item with a font size of 0 is written, but ReadCoverTemplate leaves it
// out.
std::vector<uint8_t> WriteCoverTemplate(const std::vector<TCoverTemplateItem>& items) {
  std::vector<uint8_t> out;
  for (const TCoverTemplateItem& item : items) {
    out.push_back(vaList);
    PutInteger(out, item.Kind);
    PutInteger(out, item.Left);
    PutInteger(out, item.Top);
    PutInteger(out, item.Width);
    PutInteger(out, item.Height);
    PutString(out, item.Text);
    PutString(out, item.FontName);
    PutInteger(out, item.FontSize);
    PutBoolean(out, item.Bold);
    PutBoolean(out, item.Italic);
    PutBoolean(out, item.Underline);
    PutInteger(out, item.ShapeKind);
    PutInteger(out, item.Fill);
    PutInteger(out, item.PenWidth);
    PutInteger(out, item.LineDirection);
    PutInteger(out, item.CornerPercent);
    PutInteger(out, item.DataIndex);
    out.push_back(vaNull);
  }
  return out;
}

std::string Cp1252ToUtf8(const std::string& text) {
  std::string out;
  for (char ch : text) {
    // char may be signed; without this cast 0xE9 could widen to a huge value instead of U+00E9.
    const auto b = static_cast<uint8_t>(ch);
    char32_t c = b;
    // Outside this range the byte is already the code point. Inside it 0x80 becomes U+20AC, while
    // 0x81 has a 0 in the table and becomes "?".
    if (b >= 0x80 && b <= 0x9F)
      c = kHigh[b - 0x80] ? kHigh[b - 0x80] : U'?';
    PutUtf8(out, c);
  }
  return out;
}

std::string Utf8ToCp1252(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    char32_t c = b;
    size_t n = 1;
    if (b >= 0xF0 && i + 3 < text.size()) {
      c = ((b & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) |
          (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (b >= 0xE0 && i + 2 < text.size()) {
      c = ((b & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (b >= 0xC0 && i + 1 < text.size()) {
      c = ((b & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
      n = 2;
    } else if (b >= 0x80) {
      // A stray continuation byte, or a lead byte at the very end of the text, uses up one byte
      // and gives one "?".
      c = U'?';
    }
    i += n;
    char mapped = '?';
    // The two encodings agree on these ranges. Other characters are searched for in kHigh: U+20AC
    // is found at k = 0 and becomes 0x80; without a match mapped stays "?".
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      mapped = static_cast<char>(c);
    } else {
      for (size_t k = 0; k < kHigh.size(); ++k) {
        if (kHigh[k] != 0 && kHigh[k] == c)
          mapped = static_cast<char>(0x80 + k);
      }
    }
    out += mapped;
  }
  return out;
}

} // namespace qv
