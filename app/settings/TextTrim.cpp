/*
 * Cuts blanks by searching for the outermost character that is not one; when there is none, as in
 * an empty or blank string, the result is empty.
 */
#include "app/settings/TextTrim.h"

namespace qv {

std::string TrimLeftSpaces(const std::string& S) {
  const auto first = S.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : S.substr(first);
}

std::string TrimRightSpaces(const std::string& S) {
  const auto last = S.find_last_not_of(' ');
  return last == std::string::npos ? std::string() : S.substr(0, last + 1);
}

std::string TrimSpaces(const std::string& S) {
  return TrimLeftSpaces(TrimRightSpaces(S));
}

} // namespace qv
