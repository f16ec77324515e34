#pragma once
// Texts shown for error codes and progress codes. They live in one constant string table keyed
// by text number; a number that is not in the table has an empty text.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ErrorCodes.h"

namespace qv {

// The table's number for an error code, taken as its low 16 bits, signed. The sign is ignored;
// the input/output errors 100..199 use 11800 + m, every other magnitude m uses
// 11000 + m mod 1000 + (m div 1000) x 100.
int TextNumberOfCode(int64_t code);

// The string of the given number, empty when the table has none.
std::string_view StringTableText(int number);

// The text of an error code (its low 16 bits, signed); empty when the table has none.
std::string PortErrorText(int64_t code);

// Same as PortErrorText, for callers that show any kind of error.
inline std::string ErrorMsg(int64_t code) {
  return PortErrorText(code);
}

// The text of a progress code: string 13000 + code for 1..42, empty for every other code
// (43 included, although the table holds "Finished" for it).
std::string ProgressText(TFaxProgress code);

} // namespace qv
