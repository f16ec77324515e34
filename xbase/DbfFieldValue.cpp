/*
 * Translates between the raw fixed-width bytes of a table field and text, numbers or logicals. The
 * reading side trims padding and turns unusable content into an empty or zero value, while the
 * storing side returns errFieldValue and leaves the field as it was. Number text passes through
 * ParseNumber in both directions, and dates through ValidDateText.
 */
#include "xbase/DbfFieldValue.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xbase/Cp1252.h"
#include "xbase/XbaseErrors.h"

namespace qv {

namespace {

// The field has no end byte, so width bounds the scan. Trailing zero bytes count as padding like
// blanks.
std::string Trimmed(const uint8_t* field, size_t width, bool leading) {
  size_t b = 0, e = width;
  while (e > 0 && (field[e - 1] == ' ' || field[e - 1] == 0))
    --e;
  while (leading && b < e && field[b] == ' ')
    ++b;
  return std::string(reinterpret_cast<const char*>(field) + b, e - b);
}

bool ParseNumber(const std::string& text, double& value) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ')
    ++b;
  while (e > b && text[e - 1] == ' ')
    --e;
  // A blank number counts as zero, not as an error.
  if (b == e) {
    value = 0;
    return true;
  }
  const std::string t = text.substr(b, e - b);
  char* end = nullptr;
  value = std::strtod(t.c_str(), &end);
  // The whole text must be consumed, so "12abc" fails; the finite test turns away "inf", "nan" and
  // overflow such as "1e999".
  return end == t.c_str() + t.size() && std::isfinite(value);
}

} // namespace

bool ValidDateText(const std::string& d) {
  if (d.size() != 8)
    return false;
  for (char c : d)
    if (!std::isdigit(static_cast<unsigned char>(c)))
      return false;
  const int y = std::atoi(d.substr(0, 4).c_str());
  const int m = std::atoi(d.substr(4, 2).c_str());
  const int day = std::atoi(d.substr(6, 2).c_str());
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || day < 1)
    return false;
  // 2000 and 2024 are leap years, 1900 is not.
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return day <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

std::string FieldText(const DbfFieldDef& f, const uint8_t* field) {
  switch (f.type) {
  case 'C':
    return Cp1252ToUtf8(Trimmed(field, f.width, false));
  case 'D': {
    std::string d = Trimmed(field, f.width, true);
    return ValidDateText(d) ? d : std::string();
  }
  case 'L': {
    const char c = static_cast<char>(std::toupper(field[0]));
    if (c == 'T' || c == 'Y')
      return "T";
    if (c == 'F' || c == 'N')
      return "F";
    return {};
  }
  default:
    return Trimmed(field, f.width, true);
  }
}

bool FieldLogical(const uint8_t* field) {
  return field[0] == 'T' || field[0] == 't' || field[0] == 'Y' || field[0] == 'y';
}

double FieldNumber(const DbfFieldDef& f, const uint8_t* field) {
  double v = 0;
  if (!ParseNumber(Trimmed(field, f.width, true), v))
    return 0;
  return v;
}

int16_t StoreFieldNumber(const DbfFieldDef& f, uint8_t* field, double value) {
  if (!std::isfinite(value))
    return errFieldValue;
  char buf[64];
  // Right-aligns to the width. The returned length exceeds the width when the number does not fit:
  // 123.4 with width 5 and 2 decimals needs "123.40", 6 characters, and is refused before the
  // field is touched.
  const int n = std::snprintf(buf, sizeof buf, "%*.*f", static_cast<int>(f.width),
                              static_cast<int>(f.decimals), value);
  if (n < 0 || n > f.width)
    return errFieldValue;
  std::memcpy(field, buf, f.width);
  return 0;
}

int16_t StoreFieldText(const DbfFieldDef& f, uint8_t* field, const std::string& text, bool* cut) {
  if (cut)
    *cut = false;
  switch (f.type) {
  case 'C': {
    std::string bytes = Utf8ToCp1252(text);
    // Cutting after the conversion, when each character is one byte, cannot split one. A cut is
    // reported through the optional flag and still returns 0.
    if (bytes.size() > f.width) {
      bytes.resize(f.width);
      if (cut)
        *cut = true;
    }
    std::memset(field, ' ', f.width);
    std::memcpy(field, bytes.data(), bytes.size());
    return 0;
  }
  case 'D':
    // An empty date is stored as blanks, which FieldText reads back as empty.
    if (text.empty()) {
      std::memset(field, ' ', f.width);
      return 0;
    }
    if (!ValidDateText(text))
      return errFieldValue;
    std::memcpy(field, text.data(), 8);
    return 0;
  case 'L':
    if (text.empty()) {
      field[0] = ' ';
      return 0;
    }
    if (text.size() == 1) {
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      if (c == 'T' || c == 'Y' || c == 'F' || c == 'N') {
        // Y and N are accepted but stored as T and F.
        field[0] = (c == 'T' || c == 'Y') ? 'T' : 'F';
        return 0;
      }
    }
    return errFieldValue;
  default: {
    // Empty or all-blank text keeps the field blank; passed on to ParseNumber it would be stored
    // as a zero.
    bool blank = true;
    for (char c : text)
      blank = blank && c == ' ';
    if (blank) {
      std::memset(field, ' ', f.width);
      return 0;
    }
    double v = 0;
    if (!ParseNumber(text, v))
      return errFieldValue;
    return StoreFieldNumber(f, field, v);
  }
  }
}

} // namespace qv
