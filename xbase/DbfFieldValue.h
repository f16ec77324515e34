#pragma once
// Turning the bytes of one field into values and back. Text passes in UTF-8 and is stored in
// cp1252, padded with blanks and read back without trailing blanks. A date is "YYYYMMDD" or empty
// (stored as eight blanks). A logical is 'T' or 'F'. A number is right-aligned with its decimals;
// one too wide for the field is refused, never stored as stars.
#include <cstdint>
#include <string>

#include "xbase/DbfFormat.h"

namespace qv {

// The field's value as text: C trimmed and in UTF-8, D as "YYYYMMDD" or "", L as "T", "F" or ""
// (unknown), N trimmed.
std::string FieldText(const DbfFieldDef& f, const uint8_t* field);

// Stores text into a field of any type (C as is, D "YYYYMMDD" or "", L "T"/"F"/"Y"/"N" in either
// case or "", N a decimal number or ""). cut is set when text was longer than a C field and was
// cut to its width. errFieldValue for anything the field cannot hold; the field is then left as
// it was.
int16_t StoreFieldText(const DbfFieldDef& f, uint8_t* field, const std::string& text, bool* cut);

// A logical field read as true ('T', 't', 'Y', 'y').
bool FieldLogical(const uint8_t* field);

// A numeric field read as a number; blank is 0.
double FieldNumber(const DbfFieldDef& f, const uint8_t* field);

// Stores a number; errFieldValue when it does not fit the width.
int16_t StoreFieldNumber(const DbfFieldDef& f, uint8_t* field, double value);

// True for "YYYYMMDD" of a real calendar day.
bool ValidDateText(const std::string& yyyymmdd);

} // namespace qv
