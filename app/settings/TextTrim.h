#pragma once
// Trimming blanks (the character 32 only; a tab or any other white space stays).
#include <string>

namespace qv {

std::string TrimLeftSpaces(const std::string& S);
std::string TrimRightSpaces(const std::string& S);
// Right, then left.
std::string TrimSpaces(const std::string& S);

} // namespace qv
