/*
 * Converts text between UTF-8 and cp1252 and gives upper-case forms of single cp1252 bytes. Both
 * conversions go through code points and share the kHigh table, read forwards by CodePointOf and
 * searched backwards by ByteOf. Bad input never fails a call: it turns into '?' or U+FFFD.
 */
#include "xbase/Cp1252.h"

#include <array>
#include <cstdint>

namespace qv {

namespace {

// Code points of the bytes 0x80..0x9F; 0 marks a byte cp1252 leaves undefined.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t CodePointOf(uint8_t b) {
  if (b >= 0x80 && b <= 0x9F)
    return kHigh[b - 0x80] == 0 ? 0xFFFD : kHigh[b - 0x80];
  return b;
}

// The cp1252 byte for a code point, or '?' when there is none.
char ByteOf(char32_t cp) {
  // Outside 0x80..0x9F the byte equals the code point. Points U+0080..U+009F are not in the table
  // and so give '?', as does U+FFFD, which means an undefined byte does not survive a round trip.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
    return static_cast<char>(cp);
  for (size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] != 0 && kHigh[i] == cp)
      return static_cast<char>(0x80 + i);
  return '?';
}

// Three bytes are enough here, because CodePointOf returns nothing above 0xFFFD. 0xE9 becomes C3
// A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

} // namespace

// Writes one byte per sequence, so the result is never longer than the input. E2 82 AC gathers
// 0x2, 0x82, then 0x20AC, which is byte 0x80.
std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1;
      cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2;
      cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3;
      cp = b & 0x07;
    } else {
      out += '?'; // a stray continuation or invalid lead byte
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; ok && k <= extra; ++k) {
      if (i + k >= utf8.size() || (static_cast<uint8_t>(utf8[i + k]) & 0xC0) != 0x80)
        ok = false;
      else
        cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    }
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out += ByteOf(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char c : cp1252)
    AppendUtf8(out, CodePointOf(static_cast<uint8_t>(c)));
  return out;
}

namespace {

char UpperOfByte(uint8_t b) {
  if (b >= 'a' && b <= 'z')
    return static_cast<char>(b - 32);
  // Lower case lies 32 above upper case in this range, except for the division sign 0xF7, whose
  // counterpart 0xD7 is the multiplication sign, and 0xFF, which is handled below.
  if (b >= 0xE0 && b != 0xF7 && b != 0xFF)
    return static_cast<char>(b - 32);
  switch (b) {
  case 0x9A:
    return static_cast<char>(0x8A);
  case 0x9C:
    return static_cast<char>(0x8C);
  case 0x9E:
    return static_cast<char>(0x8E);
  case 0xFF:
    return static_cast<char>(0x9F);
  default:
    return static_cast<char>(b);
  }
}

struct UpperTable {
  std::array<char, 256> map{};
  UpperTable() {
    for (int b = 0; b < 256; ++b)
      map[static_cast<size_t>(b)] = UpperOfByte(static_cast<uint8_t>(b));
  }
};

const UpperTable kUpper;

} // namespace

char UpperCp1252(char c) {
  // char may be signed, so without the cast bytes from 0x80 up would give a wrong index.
  return kUpper.map[static_cast<uint8_t>(c)];
}

} // namespace qv
