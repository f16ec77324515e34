#pragma once
// The texts of sending a fax: the description in the send dialog's caption (and the viewer's),
// the header line printed at the top of every page, and the result stored in the record.
#include <cstdint>
#include <ctime>
#include <string>

namespace qv {

// "To: " + recipient + " " when there is a recipient; then "Subject: " + subject, after a
// recipient as ",   Subject: " + subject. "" when both are empty.
std::string FaxDescription(const std::string& recipient, const std::string& subject);

// "Page $P of $N, Sent by <name>, $I  on 3 Jan 2027 at 02:05pm": "by " only with a name or a
// station ID, the name and its comma only with a name, " $I " only with a station ID. The date
// and time are English ("Jan", "am"/"pm") in every locale: the fax font holds no other letters.
std::string SendHeaderText(const std::string& userName, const std::string& stationId,
                           const std::tm& now);

// The result of a finished send: "Sent" for code 0 or a text that reads "OK"; else the code's
// text, or "Error " + code for a code without one (an empty result would read as never tried).
std::string FinishResultText(int code);

// True when the stored result means sent: "SENT" or "OK" in any case, the whole text.
bool ResultMeansSent(const std::string& result);

} // namespace qv
