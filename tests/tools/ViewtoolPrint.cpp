// viewtool print: one APF file through TQvFaxPrinter onto the program's printer (with
// QUORVELLE_PRINTER_PDF=<file> set, into that PDF file).
//
//   viewtool print FILE.apf [--first N] [--last M] [--multipage] [--landscape] [--own-size]
//                  [--header T] [--footer T] [--log F] [--status] [--abort-at N] [--shot OUT.png]
//
// --status shows the "Print Status" window and prints its texts on every refresh, one line:
//   status: FILE | TOTAL | RESOLUTION | WIDTH | FIRST | LAST | STATUS LINE
// --abort-at N presses Abort (or, without the window, calls AbortJob) while page N decodes.
// --shot OUT.png writes a picture of the window at the first phase of page 2.
//
// The exit status is 0 when the job was submitted or aborted, 1 when it failed (the error on
// stderr), 2 for a usage error.
#include "tests/tools/ViewtoolPrint.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QString>

#include "platform/SafeWrite.h"
#include "platform/YieldHook.h"
#include "viewer/FaxPrinter.h"
#include "viewer/PrintStatusDisplay.h"
#include "viewer/PrinterDevice.h"

namespace viewtool {

namespace {

struct PrintOptions {
  std::string file;
  int first = 0;
  int last = 0;
  bool multiPage = false;
  bool landscape = false;
  bool ownSize = false;
  bool hasHeader = false;
  std::string header;
  bool hasFooter = false;
  std::string footer;
  std::string log;
  bool status = false;
  int abortAt = 0;
  std::string shot;
};

// The standard display, telling what it shows after each refresh.
class ToldStatus : public qv::TQvFaxPrinterStatus {
 public:
  explicit ToldStatus(const std::string& shot) : shot_(shot) {}
  void UpdateDisplay(bool first, bool last) override {
    TQvFaxPrinterStatus::UpdateDisplay(first, last);
    if (last)
      return;
    const qv::TStandardFaxPrinterStatusDisplay* f = Form();
    std::printf("status: %s | %s | %s | %s | %s | %s | %s\n", Text(f->FileNameLabel()).c_str(),
                Text(f->TotalPagesLabel()).c_str(), Text(f->ResolutionLabel()).c_str(),
                Text(f->WidthLabel()).c_str(), Text(f->FirstPageLabel()).c_str(),
                Text(f->LastPageLabel()).c_str(), Text(f->StatusLineLabel()).c_str());
    std::fflush(stdout);
    const qv::TQvCustomFaxPrinter* printer = FaxPrinter();
    if (!shot_.empty() && !shotTaken_ && printer && printer->CurrentPage() == 2) {
      shotTaken_ = true;
      if (!SaveShot())
        std::fprintf(stderr, "viewtool: cannot write %s\n", shot_.c_str());
    }
  }

 private:
  static std::string Text(const QLabel* label) { return label->text().toStdString(); }
  // The picture replaces an earlier one only when it is written whole.
  bool SaveShot() {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !Form()->grab().save(&buffer, "PNG"))
      return false;
    return qv::WriteFileSafely(shot_, png.constData(), static_cast<size_t>(png.size())) == 0;
  }
  std::string shot_;
  bool shotTaken_ = false;
};

bool ParseNumber(const char* text, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 65535)
    return false;
  value = static_cast<int>(v);
  return true;
}

bool ParsePrintOptions(const std::vector<std::string>& args, PrintOptions& o) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--multipage") {
      o.multiPage = true;
    } else if (a == "--landscape") {
      o.landscape = true;
    } else if (a == "--own-size") {
      o.ownSize = true;
    } else if (a == "--status") {
      o.status = true;
    } else if (a == "--abort-at" && hasValue) {
      if (!ParseNumber(args[++i].c_str(), o.abortAt))
        return false;
    } else if (a == "--shot" && hasValue) {
      o.shot = args[++i];
    } else if ((a == "--first" || a == "--last") && hasValue) {
      if (!ParseNumber(args[++i].c_str(), a == "--first" ? o.first : o.last))
        return false;
    } else if (a == "--header" && hasValue) {
      o.hasHeader = true;
      o.header = args[++i];
    } else if (a == "--footer" && hasValue) {
      o.hasFooter = true;
      o.footer = args[++i];
    } else if (a == "--log" && hasValue) {
      o.log = args[++i];
    } else if (!a.empty() && a[0] != '-' && o.file.empty()) {
      o.file = a;
    } else {
      return false;
    }
  }
  // The picture is of the window.
  if (!o.shot.empty())
    o.status = true;
  return !o.file.empty();
}

} // namespace

int RunPrint(const std::vector<std::string>& args) {
  // A file size limit makes a write fail (disk full) instead of killing the tool mid-file.
  std::signal(SIGXFSZ, SIG_IGN);
  PrintOptions o;
  if (!ParsePrintOptions(args, o))
    return kExitUsage;
  qv::Printer().SetOrientation(o.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  qv::TQvFaxPrinter printer;
  qv::TQvFaxPrinterLog log;
  if (!o.log.empty()) {
    log.SetLogFileName(o.log);
    printer.SetFaxPrinterLog(&log);
  }
  ToldStatus status(o.shot);
  if (o.status)
    printer.SetStatusDisplay(&status);
  // Abort while the page decodes: the decoder lets events run through the yield hook.
  bool aborted = false;
  const qv::YieldHook previous = qv::SetYieldHook([&] {
    QCoreApplication::processEvents();
    if (o.abortAt != 0 && !aborted && printer.CurrentPage() == o.abortAt &&
        printer.Progress() == qv::ppConverting) {
      aborted = true;
      if (o.status)
        status.Form()->AbortButton()->click();
      else
        printer.AbortJob();
    }
    return false;
  });
  struct RestoreHook {
    qv::YieldHook hook;
    ~RestoreHook() { qv::SetYieldHook(hook); }
  } restore{previous};
  printer.SetMultiPage(o.multiPage);
  printer.SetPrintScale(o.ownSize ? qv::psNone : qv::psFitToPage);
  if (o.hasHeader)
    printer.FaxHeader().SetCaption(QString::fromStdString(o.header));
  if (o.hasFooter)
    printer.FaxFooter().SetCaption(QString::fromStdString(o.footer));
  try {
    printer.SetFileName(o.file);
    if (o.first != 0 || o.last != 0)
      printer.SetPrintRange(o.first != 0 ? o.first : 1,
                            o.last != 0 ? o.last : printer.TotalPages());
    printer.PrintJob();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "viewtool: %s\n", e.what());
    return kExitFailure;
  }
  return 0;
}

} // namespace viewtool
