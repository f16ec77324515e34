/*
 * Runs one print job at a time as a state machine around an open painter: BeginDoc creates the
 * painter, the drawing calls use it, and EndDoc or Abort releases it. Settings are kept in members
 * and turned into a page layout when a job starts, while size queries made between jobs work the
 * same layout out afresh. The temporary file's name lives as long as the job, and the paths that
 * end a job delete the file and clear the name. EndDoc closes and checks the file before Submit
 * either copies it to the chosen target or queues it.
 */
#include "viewer/PrinterDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <cups/cups.h>

#include <QDir>
#include <QImage>
#include <QMarginsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/FileIo.h"
#include "platform/QvException.h"
#include "platform/SafeWrite.h"

namespace qv {

namespace {

// Where QUORVELLE_PRINTER_PDF keeps the job; empty when it is not set.
std::string PdfTarget() {
  const char* value = std::getenv("QUORVELLE_PRINTER_PDF");
  return value == nullptr ? std::string() : std::string(value);
}

// Most printers cannot print closer to the edge than a quarter inch.
constexpr double kMarginMm = 6.35;

// A new empty file for the job's PDF in the temporary folder.
std::string MakeTemporaryPdf() {
  std::string pattern = QDir::tempPath().toStdString() + "/quorvelle-print-XXXXXX.pdf";
  // The 4 is the length of ".pdf", which mkstemps leaves alone while it replaces the X characters
  // in place, so pattern then holds the real name.
  const int fd = mkstemps(pattern.data(), 4);
  if (fd < 0)
    throw PrinterError(std::string("Cannot create the print file: ") + std::strerror(errno));
  // Only the name is needed, since QPrinter opens the file itself; the empty file keeps the name
  // reserved until then.
  close(fd);
  return pattern;
}

// Each step runs only if the one before returned 0, so the first error code is the one raised. An
// empty file gives an empty vector.
std::vector<uint8_t> ReadWholeFile(const std::string& name) {
  PosixFile file;
  int64_t size = 0;
  int16_t rc = file.OpenRead(name);
  if (rc == 0)
    rc = file.Size(size);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(size, 0)));
  if (rc == 0 && !bytes.empty())
    rc = file.ReadExact(bytes.data(), bytes.size());
  if (rc != 0)
    RaiseQvError(rc);
  return bytes;
}

// True when the PDF writer finished the file: it ends with the end-of-file marker. Qt's PDF
// engine does not report a write that failed (a full disk), so a file cut short would
// otherwise be printed, or kept, as if whole.
bool PdfComplete(const std::string& name) {
  PosixFile file;
  int64_t size = 0;
  if (file.OpenRead(name) != 0 || file.Size(size) != 0)
    return false;
  char tail[32] = {};
  // Only the last 32 bytes are searched: a 1000-byte file is read from offset 968, one shorter
  // than 32 bytes from 0.
  const int64_t start = std::max<int64_t>(0, size - static_cast<int64_t>(sizeof tail));
  size_t got = 0;
  if (file.Seek(start) != 0 || file.ReadUpTo(tail, sizeof tail, got) != 0)
    return false;
  return std::string(tail, got).find("%%EOF") != std::string::npos;
}

} // namespace

PrinterDevice::PrinterDevice() = default;

PrinterDevice::~PrinterDevice() {
  DropJob();
}

QStringList PrinterDevice::Printers() const {
  if (!PdfTarget().empty())
    return {QString::fromLatin1(kPdfPrinterName)};
  return QPrinterInfo::availablePrinterNames();
}

// A chosen name that is not in the current list is passed over but stays stored, so it counts
// again once the list contains it.
QString PrinterDevice::PrinterName() const {
  const QStringList all = Printers();
  if (all.contains(printerName_))
    return printerName_;
  if (PdfTarget().empty()) {
    const QString standard = QPrinterInfo::defaultPrinterName();
    if (!standard.isEmpty())
      return standard;
  }
  return all.isEmpty() ? QString() : all.front();
}

void PrinterDevice::SetOrientation(QPageLayout::Orientation value) {
  if (Printing())
    throw PrinterError("Printing in progress");
  orientation_ = value;
}

void PrinterDevice::SetResolution(int dpi) {
  if (Printing())
    throw PrinterError("Printing in progress");
  if (dpi > 0)
    resolution_ = dpi;
}

void PrinterDevice::SetPageSize(const QPageSize& value) {
  if (Printing())
    throw PrinterError("Printing in progress");
  pageSize_ = std::make_unique<QPageSize>(value);
}

// Without a set paper size, the PDF printer gets A4, as does a printer whose default size is not
// valid.
QPageLayout PrinterDevice::LayoutFor(const QString& printer) const {
  QPageSize size = pageSize_ ? *pageSize_ : QPageSize(QPageSize::A4);
  if (!pageSize_ && printer != QString::fromLatin1(kPdfPrinterName)) {
    const QPageSize standard = QPrinterInfo::printerInfo(printer).defaultPageSize();
    if (standard.isValid())
      size = standard;
  }
  return QPageLayout(size, orientation_, QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                     QPageLayout::Millimeter);
}

// At 300 dpi the 6.35 mm margin is 75 pixels, so PageLeft and PageTop give 75.
QRect PrinterDevice::PaintRect() const {
  if (printer_)
    return printer_->pageLayout().paintRectPixels(printer_->resolution());
  return LayoutFor(PrinterName()).paintRectPixels(resolution_);
}

int PrinterDevice::PageWidth() const {
  return PaintRect().width();
}

int PrinterDevice::PageHeight() const {
  return PaintRect().height();
}

int PrinterDevice::PageLeft() const {
  return PaintRect().left();
}

int PrinterDevice::PageTop() const {
  return PaintRect().top();
}

void PrinterDevice::BeginDoc() {
  if (Printing())
    throw PrinterError("Printing in progress");
  const QString name = PrinterName();
  if (name.isEmpty())
    throw PrinterError("There is no printer to print on");
  tempPdf_ = MakeTemporaryPdf();
  // Fixes the destination for this job, so a later SetPrinterName affects only the next one.
  jobPrinter_ = name;
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setOutputFileName(QString::fromStdString(tempPdf_));
  printer_->setResolution(resolution_);
  printer_->setDocName(title_);
  printer_->setCreator(QStringLiteral("Quorvelle"));
  printer_->setPageLayout(LayoutFor(name));
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(printer_.get())) {
    // The painter already exists here, so Printing() would stay true and block later jobs unless
    // it were dropped.
    DropJob();
    throw PrinterError("Cannot start the print job");
  }
}

void PrinterDevice::NewPage() {
  if (!Printing())
    throw PrinterError("Printer is not currently printing");
  printer_->newPage();
}

void PrinterDevice::EndDoc() {
  if (!Printing())
    throw PrinterError("Printer is not currently printing");
  // The painter must end before its printer is destroyed, and the file is complete only after
  // both. With painter_ gone, Printing() is false even if the submission below fails.
  const bool ended = painter_->end();
  painter_.reset();
  printer_.reset(); // closes the file
  try {
    if (!ended || !PdfComplete(tempPdf_))
      throw PrinterError("Cannot write the print file in " + FolderOfPath(tempPdf_));
    Submit();
  } catch (...) {
    RemoveFile(tempPdf_);
    tempPdf_.clear();
    throw;
  }
  RemoveFile(tempPdf_);
  tempPdf_.clear();
}

void PrinterDevice::Abort() {
  DropJob();
}

// Also copes with no open job, as in the destructor, and with a painter whose begin failed.
void PrinterDevice::DropJob() {
  if (painter_ && painter_->isActive())
    painter_->end();
  painter_.reset();
  printer_.reset();
  if (!tempPdf_.empty())
    RemoveFile(tempPdf_);
  tempPdf_.clear();
}

void PrinterDevice::Submit() {
  // Cleared first so that a refused job or one for the PDF printer does not leave the previous
  // job's number behind.
  lastJobId_ = 0;
  if (jobPrinter_ == QString::fromLatin1(kPdfPrinterName)) {
    const std::string target = PdfTarget();
    if (target.empty())
      throw PrinterError("The PDF printer has no file to print to");
    const std::vector<uint8_t> bytes = ReadWholeFile(tempPdf_);
    CheckQvError(WriteFileSafely(target, bytes.data(), bytes.size()));
    return;
  }
  const QByteArray printer = jobPrinter_.toLocal8Bit();
  const QByteArray title = title_.toUtf8();
  lastJobId_ = cupsPrintFile(printer.constData(), tempPdf_.c_str(), title.constData(), 0, nullptr);
  if (lastJobId_ == 0)
    throw PrinterError(std::string("The print job was refused: ") + cupsLastErrorString());
}

void PrinterDevice::DrawMono(int x, int y, const MonoBitmap& bitmap) {
  if (!Printing() || bitmap.IsEmpty())
    return;
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_Mono);
  // Index 0 black and 1 white, as the bitmap's bits: any other table turns the page into a
  // colour photograph in the PDF.
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Rounds up to whole bytes: a width of 1729 takes 217. QImage pads its rows to 4 bytes, here
  // 220, so the rows are copied one by one.
  const size_t rowBytes = static_cast<size_t>((bitmap.Width() + 7) / 8);
  for (int row = 0; row < bitmap.Height(); ++row)
    std::memcpy(image.scanLine(row), bitmap.Row(row), rowBytes);
  // Saving and restoring keeps the two hints from affecting whatever else is drawn on the canvas.
  painter_->save();
  painter_->setRenderHint(QPainter::LosslessImageRendering, true);
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter_->drawImage(QPoint(x, y), image);
  painter_->restore();
}

PrinterDevice& Printer() {
  // Created on the first call and destroyed at normal program exit, when the destructor drops a
  // job still open.
  static PrinterDevice device;
  return device;
}

} // namespace qv
