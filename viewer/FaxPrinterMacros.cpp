/*
 * Rewrites a margin text token by token, left to right, in one working copy, and formats the
 * current date and time for the default locale.
 */
#include "viewer/FaxPrinterMacros.h"

#include <QDate>
#include <QLocale>
#include <QTime>

namespace qv {

QString ExpandMarginMacros(const QString& text, const MarginMacroValues& values) {
  QString out = text;
  qsizetype at = out.indexOf(QLatin1Char('$'));
  // With page 2 of 5, "$P of $N" first becomes "2 of $N"; the search resumes at index 1 and the
  // result is "2 of 5". A lone "$" leaves the selector null, which matches no letter, so it is
  // simply removed.
  while (at >= 0) {
    qsizetype end = out.indexOf(QLatin1Char(' '), at);
    if (end < 0)
      end = out.size();
    const QChar selector = end - at > 1 ? out.at(at + 1).toUpper() : QChar();
    out.remove(at, end - at);
    QString replacement;
    if (selector == QLatin1Char('D'))
      replacement = values.date;
    else if (selector == QLatin1Char('T'))
      replacement = values.time;
    else if (selector == QLatin1Char('P'))
      replacement = QString::number(values.page);
    else if (selector == QLatin1Char('N'))
      replacement = QString::number(values.totalPages);
    else if (selector == QLatin1Char('F'))
      replacement = values.fileName;
    out.insert(at, replacement);
    at = out.indexOf(QLatin1Char('$'), at + replacement.size());
  }
  return out;
}

QString MarginDateNow() {
  return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
}

QString MarginTimeNow() {
  return QLocale().toString(QTime::currentTime(), QLocale::LongFormat);
}

} // namespace qv
