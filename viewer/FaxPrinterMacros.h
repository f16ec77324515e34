#pragma once
// The "$" tokens of the fax printer's header and footer lines.
//
// A token runs from a "$" to the next blank (or the end of the text) and is replaced as a whole
// by what its first letter after the "$" selects, in either case: D the date, T the time, P the
// page number, N the page count, F the file name as given (folder included). Any other letter,
// or a "$" with nothing after it, gives nothing; letters after the selecting one are lost with
// the token ("$Pxx" is the page number alone). The search goes on after the inserted text, so a
// "$" inside a file name stays as it is.
#include <QString>

namespace qv {

struct MarginMacroValues {
  int page = 0;
  int totalPages = 0;
  QString fileName;
  QString date;
  QString time;
};

QString ExpandMarginMacros(const QString& text, const MarginMacroValues& values);

// The date and time as the header and footer lines and the print log show them: the locale's
// short date and long time.
QString MarginDateNow();
QString MarginTimeNow();

} // namespace qv
