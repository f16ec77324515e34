#pragma once
// The byte layout of a DBF table: the 32-byte file header, one 32-byte descriptor per field, the
// 0x0D terminator (and, in a Visual FoxPro table, 263 bytes of back link), then the records, each
// a deletion byte (' ' or '*') and the fields' bytes, and 0x1A at the end.
//
// We write version 0x03 with the cp1252 code page mark 0x03 and the field offsets filled in, as
// FoxPro does; we read 0x03 and 0x30 tables with fields of the kinds C, D, L and N.
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

constexpr uint8_t kDbfVersionDbase3 = 0x03;
constexpr uint8_t kDbfVersionVfp = 0x30;
constexpr uint8_t kDbfCodePage1252 = 0x03;
constexpr uint8_t kDbfFlagStructuralIndex = 0x01; // byte 28: a structural .CDX belongs to it
constexpr size_t kDbfHeaderPrefix = 32;           // the part of the header rewritten in place
constexpr uint8_t kDbfEndOfFile = 0x1A;
constexpr uint8_t kDbfDeletedMark = '*';

struct DbfFieldDef {
  std::string name; // upper case, at most 10 characters
  char type = 'C';  // C, D, L or N
  uint8_t width = 1;
  uint8_t decimals = 0;
  uint32_t offset = 0; // position in the record, after the deletion byte (so 1 for the first)
};

struct DbfHeader {
  uint8_t version = kDbfVersionDbase3;
  uint8_t year = 0, month = 1, day = 1; // last update; year counts from 1900
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  uint8_t flags = 0;
  uint8_t codePage = kDbfCodePage1252;
  std::vector<DbfFieldDef> fields;
};

// Checks one field definition as we create it (name, type, width, decimals); empty when good,
// else what is wrong.
std::string CheckFieldDef(const DbfFieldDef& f);

// Fills in offsets, header and record length for a new version 0x03 table of these fields.
DbfHeader NewDbfHeader(const std::vector<DbfFieldDef>& fields);

// The whole header of a new table, terminator included.
std::vector<uint8_t> BuildDbfHeader(const DbfHeader& h);

// The 32-byte prefix as it stands after a change of count, date or flags.
void WriteHeaderPrefix(const DbfHeader& h, uint8_t* prefix32);

// Reads the header from the first bytes of a file (at least headerLength of them once the
// prefix is known). why names the fault; the result is 0 or errTableFormat.
int16_t ParseDbfHeader(const uint8_t* data, size_t size, DbfHeader& h, std::string& why);

// Today's date into the header's update fields.
void StampToday(DbfHeader& h);

} // namespace qv
