#pragma once
// TQvFaxPrinter: prints a page range of an APF fax file on the program's printer (PrinterDevice.h).
//
// Using it
//   TQvFaxPrinter printer;                 // Caption (the job title) "Quorvelle Fax Printer"
//   printer.SetStatusDisplay(&display);    // optional partners; the links clear when they go
//   printer.SetFaxPrinterLog(&log);
//   printer.SetFileName("/home/u/FAX0001.APF"); // reads the page count, resets the range to all
//   printer.SetPrintRange(2, 5);           // optional: a part of the file
//   printer.SetMultiPage(true);            // four pages a sheet in portrait, two in landscape
//   printer.PrintJob();                    // returns when submitted, aborted or failed
//
// Each page is decoded by the printer's own unpacker, reduced or enlarged to its size on paper
// with StretchMono (black is kept, so thin lines survive a reduction), and drawn with the header
// and footer lines inside its layout rectangle. Events: OnNextPage before each page,
// OnFaxPrintStatus at each change of phase (converting, composing, rendering, submitting, then
// idle), OnFaxPrintLog for started, finished, aborted and failed.
//
// PrintJob lets pending events run between its steps (and the unpacker while it decodes), so the
// status display's Abort button, or any handler, may call AbortJob in the middle of a job:
// nothing is submitted, "aborted" is logged and PrintJob returns at its next check. A PrintJob
// called while one runs returns at once, and SetFileName and SetPrintRange leave the running
// job's file and range alone.
//
// Errors: SetFileName raises the unpacker's error (missing file, not an APF file) and leaves no
// pages to print; a page that cannot be decoded, or a job the printer refuses, aborts the job,
// logs "failed", hides the display and raises.
#include <cstdint>
#include <string>

#include <QObject>
#include <QPointer>
#include <QString>

#include "codec/FaxUnpackerComponent.h"
#include "viewer/FaxPrintLayout.h"
#include "viewer/FaxPrinterLog.h"
#include "viewer/FaxPrinterMargin.h"
#include "viewer/FaxPrinterStatusBase.h"
#include "viewer/FaxPrinterTypes.h"

namespace qv {

// The page range a job prints: from..to within min..max (0..0 for a file without pages).
struct PrintPageRange {
  uint16_t minPage = 0;
  uint16_t maxPage = 0;
  uint16_t fromPage = 0;
  uint16_t toPage = 0;
};

class TQvCustomFaxPrinter : public QObject {
 public:
  explicit TQvCustomFaxPrinter(QObject* owner = nullptr);
  ~TQvCustomFaxPrinter() override;

  // The job title of the program's printer, shared by every fax printer.
  QString Caption() const;
  void SetCaption(const QString& value);

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value);

  uint16_t TotalPages() const { return totalPages_; }
  uint16_t CurrentPage() const { return currentPage_; }
  uint16_t FirstPage() const { return firstPage_; }
  uint16_t LastPage() const { return lastPage_; }
  // 1 when page 1 of the file is in fine resolution / 2048 pixels wide, else 0.
  uint8_t FaxResolution() const { return faxResolution_; }
  uint8_t FaxWidth() const { return faxWidth_; }
  TFaxPrintProgress Progress() const { return progress_; }

  const PrintPageRange& PrintRange() const { return range_; }
  // Prints from..to (each kept within the file's pages) from now on, until the next file.
  void SetPrintRange(int from, int to);

  TFaxPrintScale PrintScale() const { return printScale_; }
  void SetPrintScale(TFaxPrintScale value) { printScale_ = value; }
  bool MultiPage() const { return multiPage_; }
  void SetMultiPage(bool value) { multiPage_ = value; }

  TQvFaxPrinterMargin& FaxHeader() { return faxHeader_; }
  const TQvFaxPrinterMargin& FaxHeader() const { return faxHeader_; }
  void SetFaxHeader(const TQvFaxPrinterMargin& value) { faxHeader_ = value; }
  TQvFaxPrinterMargin& FaxFooter() { return faxFooter_; }
  const TQvFaxPrinterMargin& FaxFooter() const { return faxFooter_; }
  void SetFaxFooter(const TQvFaxPrinterMargin& value) { faxFooter_ = value; }

  TQvAbstractFaxPrinterStatus* StatusDisplay() const { return statusDisplay_.data(); }
  void SetStatusDisplay(TQvAbstractFaxPrinterStatus* value);
  TQvFaxPrinterLog* FaxPrinterLog() const { return faxPrinterLog_.data(); }
  void SetFaxPrinterLog(TQvFaxPrinterLog* value);

  void PrintJob();
  void AbortJob();

  // The header or footer text for a page, with today's date and time.
  QString ExpandMarginMacros(const QString& text, int page) const;

  TFaxPrnNextPageEvent OnNextPage;
  TFaxPLEvent OnFaxPrintLog;
  TFaxPrintStatusEvent OnFaxPrintStatus;

 private:
  enum class PageResult { kPrinted, kAborted };

  PageResult PrintPage(int page);
  void FailJob(bool startedLogged, bool begun);
  void DrawHeader(int page, PrintRect& r);
  void DrawFooter(int page, PrintRect& r);
  void RenderPage(const MonoBitmap& bitmap, const PrintRect& r);
  void SetPrintProgress(TFaxPrintProgress code);
  void LogPrintEvent(TFaxPLCode code);
  void ShowDisplay(bool first, bool last);
  void ProcessMessages();
  SheetLayout CurrentSheetLayout() const;

  std::string fileName_;
  bool fileRead_ = true; // false after a failed read, so that the same name reads again
  uint16_t totalPages_ = 0;
  uint16_t currentPage_ = 0;
  uint16_t firstPage_ = 0;
  uint16_t lastPage_ = 0;
  uint8_t faxResolution_ = 0;
  uint8_t faxWidth_ = 0;
  TFaxPrintScale printScale_ = psFitToPage;
  bool multiPage_ = false;
  QPointer<TQvAbstractFaxPrinterStatus> statusDisplay_;
  TFaxPrintProgress progress_ = ppIdle;
  QPointer<TQvFaxPrinterLog> faxPrinterLog_;
  PrintPageRange range_;
  TQvFaxUnpacker unpacker_;
  TQvFaxPrinterMargin faxHeader_;
  TQvFaxPrinterMargin faxFooter_;
  bool running_ = false;
  bool aborted_ = false; // AbortJob ended the running job
};

using TQvFaxPrinter = TQvCustomFaxPrinter;

} // namespace qv
