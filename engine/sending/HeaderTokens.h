#pragma once
// The "$" tokens of the page header line and of text cover lines, and the date and time texts
// they use.
//
//   $D today ($d too: the letter is case-blind)   $T the time     $I own station ID
//   $N pages of the fax, a cover counted as one    $P this page (a cover is page 1)
//   $F sender   $R recipient   $S title           any other letter, or "$" alone: nothing
//
// A token runs from its "$" to the next blank; all of it is replaced, so "$D." loses its full
// stop. Text an expansion inserts is not scanned again (a station ID holding "$" stays as it is),
// and the result is cut at 255 characters.
#include <string>
#include <string_view>

#include "engine/session/FaxSessionRec.h"

namespace qv {

std::string ExpandHeaderTokens(const TFaxSessionRec& s, std::string_view text);

// Today as the short date, and now as the long time, of the user's locale (LC_TIME), from the
// default clock's wall time.
std::string DateText();
std::string TimeText();

} // namespace qv
