#include "viewer/FaxPrinter.h"

#include <algorithm>
#include <exception>

#include <QCoreApplication>
#include <QPainter>
#include <QPen>

#include "platform/YieldHook.h"
#include "viewer/FaxPrinterMacros.h"
#include "viewer/FaxViewWnd.h"
#include "viewer/PrinterDevice.h"

namespace qv {

namespace {

// Lets the unpacker's decoding run pending events for the length of a job, unless the program
// has put a yield hook of its own in place.
class JobYieldHook {
 public:
  JobYieldHook() {
    previous_ = SetYieldHook({});
    if (previous_) {
      SetYieldHook(previous_);
      return;
    }
    installed_ = true;
    InstallQtYieldHook();
  }
  ~JobYieldHook() {
    if (installed_)
      SetYieldHook({});
  }
  JobYieldHook(const JobYieldHook&) = delete;
  JobYieldHook& operator=(const JobYieldHook&) = delete;

 private:
  YieldHook previous_;
  bool installed_ = false;
};

// The margin's font, half its size on sheets of several pages.
QFont MarginFont(const TQvFaxPrinterMargin& margin, bool multiPage) {
  QFont font = margin.Font();
  if (!multiPage)
    return font;
  if (font.pointSize() > 0)
    font.setPointSize(std::max(1, font.pointSize() / 2));
  else if (font.pixelSize() > 0)
    font.setPixelSize(std::max(1, font.pixelSize() / 2));
  return font;
}

} // namespace

TQvCustomFaxPrinter::TQvCustomFaxPrinter(QObject* owner) : QObject(owner) {
  SetCaption(QStringLiteral("Quorvelle Fax Printer"));
  faxFooter_.SetCaption(QStringLiteral("PAGE: $P of $N"));
  faxFooter_.SetEnabled(true);
  faxHeader_.SetCaption(QStringLiteral("FILE: $F"));
  faxHeader_.SetEnabled(true);
}

TQvCustomFaxPrinter::~TQvCustomFaxPrinter() {
  if (Printer().Printing() && running_)
    Printer().Abort();
}

QString TQvCustomFaxPrinter::Caption() const {
  return Printer().Title();
}

void TQvCustomFaxPrinter::SetCaption(const QString& value) {
  Printer().SetTitle(value);
}

void TQvCustomFaxPrinter::SetFileName(const std::string& value) {
  // A job that runs prints its own file and range to the end: a Print click in the middle of it
  // (which sets the file, then calls PrintJob, which returns at once) must not change them.
  if (running_)
    return;
  // Names are compared exactly: on Linux two names that differ in case are two files.
  if (value == fileName_ && fileRead_)
    return;
  fileName_ = value;
  // Until the file has been read there is nothing to print.
  fileRead_ = false;
  totalPages_ = 0;
  faxResolution_ = 0;
  faxWidth_ = 0;
  range_ = {};
  firstPage_ = 0;
  lastPage_ = 0;
  unpacker_.SetInFileName(value);
  if (value.empty()) {
    fileRead_ = true;
    return;
  }
  const int count = unpacker_.ReadPageCount();
  uint8_t high = 0;
  uint8_t wide = 0;
  if (count > 0) {
    high = unpacker_.IsFirstPageHighRes() ? 1 : 0;
    wide = unpacker_.IsFirstPageWide() ? 1 : 0;
  }
  totalPages_ = static_cast<uint16_t>(count);
  faxResolution_ = high;
  faxWidth_ = wide;
  range_.minPage = count > 0 ? 1 : 0;
  range_.maxPage = totalPages_;
  range_.fromPage = range_.minPage;
  range_.toPage = range_.maxPage;
  firstPage_ = range_.fromPage;
  lastPage_ = range_.toPage;
  fileRead_ = true;
}

void TQvCustomFaxPrinter::SetPrintRange(int from, int to) {
  if (totalPages_ == 0 || running_)
    return;
  const auto clamp = [this](int page) {
    return static_cast<uint16_t>(std::clamp<int>(page, range_.minPage, range_.maxPage));
  };
  range_.fromPage = clamp(from);
  range_.toPage = clamp(to);
  firstPage_ = range_.fromPage;
  lastPage_ = range_.toPage;
}

void TQvCustomFaxPrinter::SetStatusDisplay(TQvAbstractFaxPrinterStatus* value) {
  if (value == statusDisplay_.data())
    return;
  statusDisplay_ = value;
  if (value)
    value->SetFaxPrinter(this);
}

void TQvCustomFaxPrinter::SetFaxPrinterLog(TQvFaxPrinterLog* value) {
  if (value == faxPrinterLog_.data())
    return;
  faxPrinterLog_ = value;
  if (value)
    value->SetFaxPrinter(this);
}

QString TQvCustomFaxPrinter::ExpandMarginMacros(const QString& text, int page) const {
  MarginMacroValues values;
  values.page = page;
  values.totalPages = totalPages_;
  values.fileName = QString::fromStdString(fileName_);
  if (text.contains(QLatin1Char('$'))) {
    values.date = MarginDateNow();
    values.time = MarginTimeNow();
  }
  return qv::ExpandMarginMacros(text, values);
}

void TQvCustomFaxPrinter::ProcessMessages() {
  QCoreApplication::processEvents();
}

void TQvCustomFaxPrinter::ShowDisplay(bool first, bool last) {
  if (TQvAbstractFaxPrinterStatus* display = StatusDisplay())
    display->UpdateDisplay(first, last);
}

void TQvCustomFaxPrinter::SetPrintProgress(TFaxPrintProgress code) {
  if (code != progress_) {
    progress_ = code;
    if (OnFaxPrintStatus)
      OnFaxPrintStatus(this, code);
    TQvAbstractFaxPrinterStatus* display = StatusDisplay();
    if (display && display->Display() && display->Display()->isVisible()) {
      // A display that fails to refresh must not stop the job.
      try {
        display->UpdateDisplay(false, false);
      } catch (...) {
      }
    }
  }
  ProcessMessages();
}

void TQvCustomFaxPrinter::LogPrintEvent(TFaxPLCode code) {
  if (OnFaxPrintLog)
    OnFaxPrintLog(this, code);
  if (TQvFaxPrinterLog* log = FaxPrinterLog())
    log->AppendEntry(code);
}

SheetLayout TQvCustomFaxPrinter::CurrentSheetLayout() const {
  const PrinterDevice& device = Printer();
  return {device.PageWidth(), device.PageHeight(), multiPage_,
          device.Orientation() == QPageLayout::Landscape};
}

void TQvCustomFaxPrinter::PrintJob() {
  // PrintJob lets events run; a second Print click must not start a job inside this one.
  if (running_)
    return;
  // No page to print: the printer would still put out one blank sheet for an empty document.
  if (totalPages_ == 0 || firstPage_ > lastPage_) {
    currentPage_ = 0;
    return;
  }
  running_ = true;
  aborted_ = false;
  const JobYieldHook yieldHook;
  bool startedLogged = false;
  bool begun = false; // this job's document is open on the program's printer
  try {
    progress_ = ppIdle;
    ShowDisplay(true, false);
    if (OnFaxPrintStatus)
      OnFaxPrintStatus(this, ppIdle);
    LogPrintEvent(plStarted);
    startedLogged = true;
    Printer().BeginDoc();
    begun = true;
    for (int page = firstPage_; page <= lastPage_; ++page) {
      if (PrintPage(page) == PageResult::kAborted) {
        // AbortJob has logged, hidden the display and reset the counters.
        running_ = false;
        return;
      }
    }
    ProcessMessages();
    // An abort after the last page was drawn dropped the document: nothing was handed over,
    // and AbortJob has logged and hidden the display.
    if (aborted_) {
      running_ = false;
      return;
    }
    if (Printer().Printing())
      Printer().EndDoc();
    LogPrintEvent(plFinished);
    progress_ = ppIdle;
    ShowDisplay(false, true);
    if (OnFaxPrintStatus)
      OnFaxPrintStatus(this, ppIdle);
    currentPage_ = 0;
  } catch (...) {
    FailJob(startedLogged, begun);
    throw;
  }
  running_ = false;
}

// A failed job leaves no document open and no display shown; the first error is the one raised.
// A job that could not begin its document leaves alone the one another fax printer has open.
void TQvCustomFaxPrinter::FailJob(bool startedLogged, bool begun) {
  running_ = false;
  if (aborted_)
    return;
  if (begun && Printer().Printing())
    Printer().Abort();
  progress_ = ppIdle;
  currentPage_ = 0;
  try {
    if (startedLogged)
      LogPrintEvent(plFailed);
  } catch (...) {
  }
  try {
    ShowDisplay(false, true);
  } catch (...) {
  }
}

TQvCustomFaxPrinter::PageResult TQvCustomFaxPrinter::PrintPage(int page) {
  PrinterDevice& device = Printer();
  currentPage_ = static_cast<uint16_t>(page);
  ProcessMessages();
  const SheetLayout layout = CurrentSheetLayout();
  if (StartsNewSheet(layout, page, firstPage_) && device.Printing())
    device.NewPage();
  ProcessMessages();
  if (!device.Printing())
    return PageResult::kAborted;
  if (OnNextPage)
    OnNextPage(this, currentPage_, totalPages_);

  SetPrintProgress(ppConverting);
  // An abort from the status event has cleared the current page: there is nothing to decode.
  if (!device.Printing())
    return PageResult::kAborted;
  const MonoBitmap bitmap = unpacker_.PageToBitmap(page);
  ProcessMessages();
  if (!device.Printing())
    return PageResult::kAborted;

  SetPrintProgress(ppComposing);
  PrintRect r = PageRectOnSheet(layout, page, firstPage_);
  ProcessMessages();
  if (device.Printing() && faxHeader_.Enabled())
    DrawHeader(currentPage_, r);
  ProcessMessages();
  if (device.Printing() && faxFooter_.Enabled())
    DrawFooter(currentPage_, r);

  SetPrintProgress(ppRendering);
  if (device.Printing())
    RenderPage(bitmap, r);
  SetPrintProgress(ppSubmitting);
  return PageResult::kPrinted;
}

void TQvCustomFaxPrinter::DrawHeader(int page, PrintRect& r) {
  QPainter* canvas = Printer().Canvas();
  const QString text = ExpandMarginMacros(faxHeader_.Caption(), page);
  canvas->setFont(MarginFont(faxHeader_, multiPage_));
  const int height = canvas->fontMetrics().height();
  faxHeader_.SetHeight(static_cast<uint16_t>(height));
  canvas->drawText(QRect(r.left, r.top, r.Width(), height),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  r.top += height + 2;
  canvas->setPen(QPen(Qt::black, 1));
  canvas->drawLine(r.left, r.top, r.right, r.top);
  r.top += 1;
}

void TQvCustomFaxPrinter::DrawFooter(int page, PrintRect& r) {
  QPainter* canvas = Printer().Canvas();
  const QString text = ExpandMarginMacros(faxFooter_.Caption(), page);
  canvas->setFont(MarginFont(faxFooter_, multiPage_));
  const int height = canvas->fontMetrics().height();
  faxFooter_.SetHeight(static_cast<uint16_t>(height));
  canvas->drawText(QRect(r.left, r.bottom - height, r.Width(), height),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  r.bottom -= height + 2;
  canvas->setPen(QPen(Qt::black, 1));
  canvas->drawLine(r.left, r.bottom, r.right, r.bottom);
  r.bottom -= 1;
}

void TQvCustomFaxPrinter::RenderPage(const MonoBitmap& bitmap, const PrintRect& r) {
  // A page that delivered no lines has no image; its header and footer are drawn all the same.
  const PrintSize size =
      SizeOnPaper(bitmap.Width(), bitmap.Height(), r.Width(), r.Height(), printScale_);
  // The page never reaches beyond its rectangle, into a neighbour's on the same sheet.
  const int width = std::min(size.width, r.Width());
  const int height = std::min(size.height, r.Height());
  if (width <= 0 || height <= 0)
    return;
  if (width == bitmap.Width() && height == bitmap.Height()) {
    Printer().DrawMono(r.left, r.top, bitmap);
    return;
  }
  MonoBitmap paper(width, height);
  StretchMono(bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, paper,
              {0, 0, size.width, size.height});
  Printer().DrawMono(r.left, r.top, paper);
}

void TQvCustomFaxPrinter::AbortJob() {
  progress_ = ppIdle;
  if (Printer().Printing() && running_) {
    unpacker_.SetOptions({uoYield, uoAbort});
    Printer().Abort();
    aborted_ = true;
    currentPage_ = 0;
    LogPrintEvent(plAborted);
    ShowDisplay(false, true);
  }
  ProcessMessages();
}

} // namespace qv
