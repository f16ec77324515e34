/*
 * Expands header and cover line tokens in one left-to-right pass over a copy of the text, taking
 * each value from the session record or the clock at that moment.
 */
#include "engine/sending/HeaderTokens.h"

#include <cctype>
#include <ctime>

#include "platform/BoundedString.h"
#include "platform/Clock.h"

namespace qv {

namespace {

std::string FormatNow(const char* format) {
  const std::time_t t = Clock::WallClock::to_time_t(DefaultClock().WallTime());
  std::tm local{};
  localtime_r(&t, &local);
  char buf[80];
  // strftime returns 0 when the text does not fit in the 80 bytes, which gives an empty string
  // instead of undefined buffer contents.
  const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
  return std::string(buf, n);
}

std::string Replacement(const TFaxSessionRec& s, char letter) {
  switch (std::toupper(static_cast<unsigned char>(letter))) {
  case 'D':
    return DateText();
  case 'T':
    return TimeText();
  case 'I':
    return s.StationID.str();
  case 'N':
    return std::to_string(s.PageCount + s.CoverPages);
  case 'P':
    if (s.CoverPages == 0)
      return std::to_string(s.Page);
    // AdvancePage leaves Page alone when the cover ends, so the first fax page, with Page at 1,
    // prints as 2 behind its cover.
    return s.SendingCover ? "1" : std::to_string(s.Page + 1);
  case 'F':
    return s.HeaderSender.str();
  case 'R':
    return s.HeaderRecipient.str();
  case 'S':
    return s.HeaderTitle.str();
  default:
    return {};
  }
}

} // namespace

std::string DateText() {
  return FormatNow("%x");
}

std::string TimeText() {
  return FormatNow("%X");
}

std::string ExpandHeaderTokens(const TFaxSessionRec& s, std::string_view text) {
  std::string out(text.substr(0, kHeaderTextLen));
  std::size_t from = 0;
  for (;;) {
    const std::size_t dollar = out.find('$', from);
    if (dollar == std::string::npos)
      break;
    std::size_t end = out.find(' ', dollar);
    if (end == std::string::npos)
      end = out.size();
    const char letter = dollar + 1 < end ? out[dollar + 1] : ' ';
    const std::string insert = Replacement(s, letter);
    out.replace(dollar, end - dollar, insert);
    // Scanning goes on behind the inserted text, so an expansion holding "$" cannot loop.
    from = dollar + insert.size();
    // The cut can leave from past the end: a 20-character insert at 250 gives from 270 but size
    // 255; find then returns npos and the loop ends.
    if (out.size() > kHeaderTextLen)
      out.resize(kHeaderTextLen);
  }
  return out;
}

} // namespace qv
