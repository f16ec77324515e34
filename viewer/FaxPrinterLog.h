#pragma once
// The print log: one line per job event appended to a text file, "FAXPRINT.LOG" unless set
// otherwise (a name without folder is relative to the current folder; empty turns the log off).
//
//   Printing <file> started at <date time>
//   Printing <file> finished at <date time>      then an empty line
//   Printing <file> aborted at <date time>       then an empty line
//   Printing <file> failed at <date time>        then an empty line
//
// Lines end CR LF, the file name is the printer's FileName as given, and the file is opened and
// closed for each entry (created when missing). Other file errors raise EInOutError.
#include <string>

#include <QObject>
#include <QPointer>

#include "viewer/FaxPrinterTypes.h"

namespace qv {

class TQvCustomFaxPrinterLog : public QObject {
 public:
  explicit TQvCustomFaxPrinterLog(QObject* owner = nullptr);

  const std::string& LogFileName() const { return logFileName_; }
  void SetLogFileName(const std::string& value) { logFileName_ = value; }

  // The printer that reports to this log; set by the printer when it links the log.
  TQvCustomFaxPrinter* FaxPrinter() const;
  void SetFaxPrinter(TQvCustomFaxPrinter* printer);

  void AppendEntry(TFaxPLCode code);

 private:
  std::string logFileName_ = "FAXPRINT.LOG";
  QPointer<QObject> faxPrinter_;
};

using TQvFaxPrinterLog = TQvCustomFaxPrinterLog;

// The line (or lines) AppendEntry writes for a code, CR LF included.
std::string FaxPrintLogLine(TFaxPLCode code, const std::string& fileName, const std::string& when);

} // namespace qv
