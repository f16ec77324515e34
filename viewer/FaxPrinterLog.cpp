/*
 * Appends one text entry to the log file for each print job event it is given. AppendEntry builds
 * the text from the linked printer's file name and the current date and time, then opens the log,
 * writes the entry in a single call and closes the file. A failure to open, write or close is
 * raised as EInOutError.
 */
#include "viewer/FaxPrinterLog.h"

#include <cerrno>
#include <fcntl.h>

#include "platform/FileIo.h"
#include "platform/QvException.h"
#include "platform/SafeWrite.h"
#include "viewer/FaxPrinter.h"
#include "viewer/FaxPrinterMacros.h"

namespace qv {

namespace {

// The log opened for appending; created (exclusively) when it does not exist yet.
PosixFile OpenForAppend(const std::string& name) {
  // The log can appear or vanish between the open and the create, so each round starts again with
  // the open; after three rounds the error is raised.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0)
      return PosixFile::Adopt(fd);
    if (errno != ENOENT)
      throw EInOutError(FileErrorFromErrno(errno, FileOp::Create));
    PosixFile created;
    const int16_t rc = CreateExclusive(created, name);
    if (rc == 0)
      return created;
    // Someone else created it in between: append to theirs.
    if (rc != errFileExists)
      throw EInOutError(-rc);
  }
  throw EInOutError(ecFileExists);
}

} // namespace

std::string FaxPrintLogLine(TFaxPLCode code, const std::string& fileName, const std::string& when) {
  // Indexed by the code, so the order must match TFaxPLCode; AppendEntry drops codes beyond
  // plFailed before they get here.
  static const char* const kWhat[] = {" started at ", " finished at ", " aborted at ",
                                      " failed at "};
  std::string line = "Printing " + fileName + kWhat[code] + when + "\r\n";
  if (code != plStarted)
    line += "\r\n";
  return line;
}

TQvCustomFaxPrinterLog::TQvCustomFaxPrinterLog(QObject* owner) : QObject(owner) {}

TQvCustomFaxPrinter* TQvCustomFaxPrinterLog::FaxPrinter() const {
  return static_cast<TQvCustomFaxPrinter*>(faxPrinter_.data());
}

void TQvCustomFaxPrinterLog::SetFaxPrinter(TQvCustomFaxPrinter* printer) {
  faxPrinter_ = printer;
}

void TQvCustomFaxPrinterLog::AppendEntry(TFaxPLCode code) {
  if (logFileName_.empty() || code > plFailed)
    return;
  const TQvCustomFaxPrinter* printer = FaxPrinter();
  const std::string when = (MarginDateNow() + QLatin1Char(' ') + MarginTimeNow()).toStdString();
  const std::string line = FaxPrintLogLine(code, printer ? printer->FileName() : "", when);
  PosixFile file = OpenForAppend(logFileName_);
  int16_t rc = file.WriteAll(line.data(), line.size());
  // The file is closed even after a failed write; the close error counts only when the write gave
  // none.
  const int16_t closed = file.Close();
  if (rc == 0)
    rc = closed;
  if (rc != 0)
    throw EInOutError(-rc);
}

} // namespace qv
