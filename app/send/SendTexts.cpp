/*
 * Turns the data of a send into display strings, keeping no state between calls. The caption and
 * the header line are put together piece by piece, and a piece whose value is empty is left out.
 * FinishResultText and ResultMeansSent are a pair: the first writes the word "Sent" that the
 * second looks for later, so a new wording has to go into both.
 */
#include "app/send/SendTexts.h"

#include <cctype>
#include <cstdint>
#include <cstdio>

#include "app/settings/TextTrim.h"
#include "platform/ErrorTexts.h"

namespace qv {

namespace {

std::string Upper(std::string s) {
  // toupper is undefined for a negative value, which a non-ASCII byte is where char is signed;
  // hence the cast.
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

} // namespace

std::string FaxDescription(const std::string& recipient, const std::string& subject) {
  std::string d;
  if (!recipient.empty())
    d = "To: " + recipient + " ";
  if (!subject.empty())
    d += (d.empty() ? "Subject: " : ",   Subject: ") + subject;
  return d;
}

std::string SendHeaderText(const std::string& userName, const std::string& stationId,
                           const std::tm& now) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A name of blanks is no name: it would print as a lone comma.
  const std::string name = TrimSpaces(userName);
  const std::string id = TrimSpaces(stationId);
  std::string h = "Page $P of $N, Sent ";
  if (!name.empty() || !id.empty())
    h += "by ";
  if (!name.empty())
    h += name + ",";
  if (!id.empty())
    h += " $I ";
  // A month outside 0 to 11 prints as Jan instead of reading past the table.
  const int month = now.tm_mon >= 0 && now.tm_mon < 12 ? now.tm_mon : 0;
  // Hours 0 and 12 both print as 12, and hour 14 prints as 02.
  const int hour12 = now.tm_hour % 12 == 0 ? 12 : now.tm_hour % 12;
  char when[64];
  std::snprintf(when, sizeof when, " on %d %s %04d at %02d:%02d%s", now.tm_mday, kMonths[month],
                now.tm_year + 1900, hour12, now.tm_min, now.tm_hour < 12 ? "am" : "pm");
  return h + when;
}

std::string FinishResultText(int code) {
  const std::string text = PortErrorText(code);
  if (code == 0 || Upper(text) == "OK")
    return "Sent";
  if (text.empty())
    return "Error " + std::to_string(code);
  return text;
}

bool ResultMeansSent(const std::string& result) {
  const std::string u = Upper(result);
  return u == "SENT" || u == "OK";
}

} // namespace qv
