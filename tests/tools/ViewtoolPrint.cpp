// viewtool print: one APF file through TQvFaxPrinter onto the program's printer (with
// QUORVELLE_PRINTER_PDF=<file> set, into that PDF file).
//
//   viewtool print FILE.apf [--first N] [--last M] [--multipage] [--landscape] [--own-size]
//                  [--header T] [--footer T] [--log F]
//
// The exit status is 0 when the job was submitted or aborted, 1 when it failed (the error on
// stderr), 2 for a usage error.
#include "tests/tools/ViewtoolPrint.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include <QString>

#include "viewer/FaxPrinter.h"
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
  return !o.file.empty();
}

} // namespace

int RunPrint(const std::vector<std::string>& args) {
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
