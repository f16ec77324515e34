#pragma once
// PrinterDevice: the one printer object of the program, shared by every fax printer.
//
// Using it
//   PrinterDevice& p = Printer();
//   p.SetTitle("Quorvelle Fax Printer");     // the job title every print of the program uses
//   p.BeginDoc();                              // raises PrinterError when it cannot start
//   QPainter* canvas = p.Canvas();             // device pixels, origin at the printable area
//   p.DrawMono(x, y, bitmap);                  // a page bitmap, one bitmap pixel per device pixel
//   p.NewPage();
//   p.EndDoc();                                // submits the job; Abort() instead drops it
//
// Every job is drawn into a temporary PDF file through QPrinter. EndDoc hands that file to CUPS
// (cupsPrintFile, no shell) and deletes it; Abort deletes it unsubmitted, since Qt cannot take
// back a PDF job once begun. With QUORVELLE_PRINTER_PDF=<file> set, the printer list holds one
// printer, kPdfPrinterName, that keeps the job as that PDF file (written at EndDoc only, through
// the safe-write helper): print to file for users, and the way tests read what was printed.
//
// Pages reach the PDF as 1-bit images with the colour table {black, white} (MonoBitmap's sense)
// and lossless image rendering, so the file holds the bits unchanged and nothing is smoothed.
#include <memory>
#include <stdexcept>
#include <string>

#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <QString>
#include <QStringList>

#include "platform/MonoBitmap.h"

class QPainter;
class QPrinter;

namespace qv {

// A printer that cannot start, take or submit a job.
class PrinterError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PrinterDevice {
 public:
  static constexpr const char* kPdfPrinterName = "PDF file";
  static constexpr int kDefaultResolution = 300;

  PrinterDevice();
  ~PrinterDevice(); // drops a job still open
  PrinterDevice(const PrinterDevice&) = delete;
  PrinterDevice& operator=(const PrinterDevice&) = delete;

  // The job title (the document name the spooler shows).
  const QString& Title() const { return title_; }
  void SetTitle(const QString& value) { title_ = value; }

  // The printers to choose from: only kPdfPrinterName while QUORVELLE_PRINTER_PDF is set, else
  // the CUPS destinations.
  QStringList Printers() const;
  // The chosen printer: the one set, else the system default, else the first in the list; empty
  // when there is none.
  QString PrinterName() const;
  void SetPrinterName(const QString& value) { printerName_ = value; }

  QPageLayout::Orientation Orientation() const { return orientation_; }
  // Taken at the next BeginDoc; refused while printing.
  void SetOrientation(QPageLayout::Orientation value);
  // Dots per inch of the device pixels.
  int Resolution() const { return resolution_; }
  void SetResolution(int dpi);
  // The paper; the printer's own default when not set.
  void SetPageSize(const QPageSize& value);

  void BeginDoc();
  void NewPage();
  void EndDoc();
  void Abort();
  bool Printing() const { return painter_ != nullptr; }
  // The CUPS job number of the last job submitted (0 for none, or for the PDF printer).
  int LastJobId() const { return lastJobId_; }

  // The canvas of the open job (null when not printing).
  QPainter* Canvas() const { return painter_.get(); }
  // The printable area in device pixels, of the open job or of the next one.
  int PageWidth() const;
  int PageHeight() const;
  // Where the printable area begins on the paper, in device pixels.
  int PageLeft() const;
  int PageTop() const;

  // Draws a page bitmap with its top-left corner at (x, y) device pixels, unscaled.
  void DrawMono(int x, int y, const MonoBitmap& bitmap);

 private:
  QPageLayout LayoutFor(const QString& printer) const;
  QRect PaintRect() const;
  void DropJob();
  void Submit();

  QString title_;
  QString printerName_;
  QPageLayout::Orientation orientation_ = QPageLayout::Portrait;
  int resolution_ = kDefaultResolution;
  std::unique_ptr<QPageSize> pageSize_;
  // The open job.
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;
  QString jobPrinter_;
  std::string tempPdf_;
  int lastJobId_ = 0;
};

// The program's printer object.
PrinterDevice& Printer();

} // namespace qv
