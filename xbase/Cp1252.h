#pragma once
// The tables store text in Windows code page 1252; the rest of the program speaks UTF-8. These
// convert between the two by our own table: a character that cp1252 cannot hold becomes '?', and
// a byte that cp1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) reads back as U+FFFD.
#include <string>
#include <string_view>

namespace qv {

std::string Utf8ToCp1252(std::string_view utf8);
std::string Cp1252ToUtf8(std::string_view cp1252);

// The upper-case form of one cp1252 byte, for UPPER(): ASCII letters, the accented Latin-1
// letters and the three letters of 0x9A, 0x9C, 0x9E (and 0xFF to 0x9F). Others are kept.
char UpperCp1252(char c);

} // namespace qv
