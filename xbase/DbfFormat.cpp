/*
 * Translates between the bytes at the front of a table file and a DbfHeader, and checks field
 * definitions before a table is made from them. For a new table each field goes through
 * CheckFieldDef, then NewDbfHeader works out offsets and lengths, and BuildDbfHeader lays out
 * bytes relying on those lengths. For an existing file ParseDbfHeader goes the other way and
 * refuses a header whose lengths and fields do not agree. No state is kept between calls.
 */
#include "xbase/DbfFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>

#include "platform/LittleEndian.h"
#include "xbase/XbaseErrors.h"

namespace qv {

namespace {

constexpr size_t kFieldDescriptor = 32;
constexpr size_t kVfpBackLink = 263;

// Ten characters is the limit because the name has 11 bytes in the descriptor, so a zero byte
// always follows it.
bool ValidName(const std::string& n) {
  if (n.empty() || n.size() > 10 || !std::isalpha(static_cast<unsigned char>(n[0])))
    return false;
  for (char c : n)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
      return false;
  return true;
}

} // namespace

std::string CheckFieldDef(const DbfFieldDef& f) {
  if (!ValidName(f.name))
    return "field name \"" + f.name + "\" is not 1 to 10 letters, digits or _";
  switch (f.type) {
  case 'C':
    if (f.width < 1 || f.decimals != 0)
      return "character field " + f.name + " needs a width of 1 to 254";
    return {};
  case 'D':
    if (f.width != 8 || f.decimals != 0)
      return "date field " + f.name + " must be 8 wide";
    return {};
  case 'L':
    if (f.width != 1 || f.decimals != 0)
      return "logical field " + f.name + " must be 1 wide";
    return {};
  case 'N':
    // Decimals need room for the point and one digit before it: width 5 takes at most 3 decimals
    // (9.999), and 4 are refused.
    if (f.width < 1 || f.width > 20 || (f.decimals > 0 && f.decimals + 2 > f.width))
      return "numeric field " + f.name + " has a width or decimals out of range";
    return {};
  default:
    return "field " + f.name + " has the type '" + std::string(1, f.type) +
           "'; only C, D, L and N are supported";
  }
}

// Offsets start at 1, behind the deletion byte. Widths 10, 8 and 1 give offsets 1, 11 and 19, a
// record length of 20 and a header length of 32 + 3 * 32 + 1 = 129. Both lengths are cut to 16
// bits, so the caller must bound the total width first.
DbfHeader NewDbfHeader(const std::vector<DbfFieldDef>& fields) {
  DbfHeader h;
  h.fields = fields;
  uint32_t offset = 1;
  for (auto& f : h.fields) {
    for (auto& c : f.name)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.offset = offset;
    offset += f.width;
  }
  h.recordLength = static_cast<uint16_t>(offset);
  h.headerLength = static_cast<uint16_t>(kDbfHeaderPrefix + kFieldDescriptor * fields.size() + 1);
  StampToday(h);
  return h;
}

void WriteHeaderPrefix(const DbfHeader& h, uint8_t* p) {
  std::memset(p, 0, kDbfHeaderPrefix);
  p[0] = h.version;
  p[1] = h.year;
  p[2] = h.month;
  p[3] = h.day;
  PutLe32(p + 4, h.recordCount);
  PutLe16(p + 8, h.headerLength);
  PutLe16(p + 10, h.recordLength);
  p[28] = h.flags;
  p[29] = h.codePage;
}

// The buffer starts zeroed, which pads the names and leaves the reserved bytes 0. headerLength
// must already cover all the fields, since d moves on without a bounds check.
std::vector<uint8_t> BuildDbfHeader(const DbfHeader& h) {
  std::vector<uint8_t> out(std::max<size_t>(h.headerLength, kDbfHeaderPrefix + 1), 0);
  WriteHeaderPrefix(h, out.data());
  uint8_t* d = out.data() + kDbfHeaderPrefix;
  for (const auto& f : h.fields) {
    std::memcpy(d, f.name.data(), f.name.size());
    d[11] = static_cast<uint8_t>(f.type);
    PutLe32(d + 12, f.offset);
    d[16] = f.width;
    d[17] = f.decimals;
    d += kFieldDescriptor;
  }
  *d = 0x0D;
  return out;
}

int16_t ParseDbfHeader(const uint8_t* data, size_t size, DbfHeader& h, std::string& why) {
  if (size < kDbfHeaderPrefix + 1) {
    why = "is too short to be a table";
    return errTableFormat;
  }
  h = DbfHeader{};
  h.version = data[0];
  if (h.version != kDbfVersionDbase3 && h.version != kDbfVersionVfp) {
    why = "has the table version " + std::to_string(h.version) + ", which is not supported";
    return errTableFormat;
  }
  h.year = data[1];
  h.month = data[2];
  h.day = data[3];
  h.recordCount = GetLe32(data + 4);
  h.headerLength = GetLe16(data + 8);
  h.recordLength = GetLe16(data + 10);
  h.flags = data[28];
  h.codePage = data[29];
  // From here on headerLength is the only bound the loop checks, so it must not reach past the
  // bytes supplied.
  if (h.headerLength < kDbfHeaderPrefix + 1 || h.headerLength > size) {
    why = "has a header length that does not fit the file";
    return errTableFormat;
  }
  uint32_t offset = 1;
  size_t pos = kDbfHeaderPrefix;
  while (pos < h.headerLength && data[pos] != 0x0D) {
    if (pos + kFieldDescriptor > h.headerLength) {
      why = "has a field list without its end mark";
      return errTableFormat;
    }
    const uint8_t* d = data + pos;
    DbfFieldDef f;
    size_t n = 0;
    while (n < 11 && d[n] != 0)
      ++n;
    f.name.assign(reinterpret_cast<const char*>(d), n);
    for (auto& c : f.name)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    f.type = static_cast<char>(d[11]);
    f.width = d[16];
    f.decimals = d[17];
    // The offset is summed from the widths; the one stored in the descriptor is not read.
    f.offset = offset;
    if (f.type != 'C' && f.type != 'D' && f.type != 'L' && f.type != 'N') {
      why = "has the field " + f.name + " of type '" + std::string(1, f.type) +
            "', which is not supported";
      return errTableFormat;
    }
    if (f.width == 0) {
      why = "has the field " + f.name + " of width 0";
      return errTableFormat;
    }
    // Keys and values take a date as 8 bytes and a logical as 1.
    if ((f.type == 'D' && f.width != 8) || (f.type == 'L' && f.width != 1)) {
      why = "has the " + std::string(f.type == 'D' ? "date" : "logical") + " field " + f.name +
            " of width " + std::to_string(f.width) + " (it must be " + (f.type == 'D' ? "8" : "1") +
            ")";
      return errTableFormat;
    }
    offset += f.width;
    h.fields.push_back(f);
    pos += kFieldDescriptor;
  }
  if (pos >= h.headerLength || h.fields.empty()) {
    why = "has no field list";
    return errTableFormat;
  }
  // pos stands on the 0x0D mark, so the back link must fit between pos + 1 and the end of the
  // header.
  if (h.version == kDbfVersionVfp && pos + 1 + kVfpBackLink > h.headerLength) {
    why = "has a Visual FoxPro header that is too short";
    return errTableFormat;
  }
  // offset is now 1 plus all widths: fields of 10 and 8 need a record length of 19. A mismatch
  // would shift every record after the first.
  if (offset != h.recordLength) {
    why = "has a record length that does not match its fields";
    return errTableFormat;
  }
  return 0;
}

void StampToday(DbfHeader& h) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // tm_year counts from 1900 as the header byte does, so 2025 is stored as 125.
  h.year = static_cast<uint8_t>(tm.tm_year % 256);
  h.month = static_cast<uint8_t>(tm.tm_mon + 1);
  h.day = static_cast<uint8_t>(tm.tm_mday);
}

} // namespace qv
