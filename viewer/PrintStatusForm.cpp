/*
 * Builds a small fixed-size window of value rows, a status line and an Abort button, and fills it
 * from a fax printer on request. UpdateValues reads the printer it is given, while aborting goes
 * to the one remembered by SetFaxPrinter, so both have to be supplied. The button, reject and a
 * close request all end in fpsAbortButtonClick, and none of them hides the window; whoever shows
 * it does that.
 */
#include "viewer/PrintStatusForm.h"

#include <array>
#include <filesystem>

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/FaxPrinter.h"

namespace qv {

namespace {

// These tables are indexed by the printer's numeric values, so their order must match: resolution
// 1 reads "high", width 0 reads "1728" and progress 2 reads "Rendering".
constexpr std::array<const char*, 2> kFaxResolutionNames = {"standard", "high"};
constexpr std::array<const char*, 2> kFaxWidthNames = {"1728", "2048"};
constexpr std::array<const char*, 5> kPrintProgressNames = {"Idle", "Composing", "Rendering",
                                                            "Submitting", "Converting"};

// An index past the table gives an empty text instead of a read beyond its end; a width value of 2
// would leave its row blank.
template <size_t N> QString NameOf(const std::array<const char*, N>& names, size_t index) {
  return index < N ? QString::fromLatin1(names[index]) : QString();
}

// A caption on the left and its value, right-aligned, on the right.
QLabel* AddValueRow(QGridLayout* grid, int row, const QString& caption, const char* name) {
  // The grid already belongs to its group box, so adding a label gives it a parent that deletes
  // it.
  grid->addWidget(new QLabel(caption), row, 0);
  auto* value = new QLabel();
  value->setObjectName(QString::fromLatin1(name));
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(value, row, 1);
  return value;
}

} // namespace

TStandardFaxPrinterStatusDisplay::TStandardFaxPrinterStatusDisplay(QWidget* parent)
    : StatusForm(parent) {
  setWindowTitle(QStringLiteral("Print Status"));
  // A title bar without close, minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setModal(false);
  setFixedSize(267, 225);

  auto* info = new QGroupBox(QStringLiteral("Fax Information"));
  auto* grid = new QGridLayout(info);
  grid->setVerticalSpacing(1);
  fpsFileName_ = AddValueRow(grid, 0, QStringLiteral("Filename"), "fpsFileName");
  fpsTotalPages_ = AddValueRow(grid, 1, QStringLiteral("Total Pages"), "fpsTotalPages");
  fpsResolution_ = AddValueRow(grid, 2, QStringLiteral("Resolution"), "fpsResolution");
  fpsWidth_ = AddValueRow(grid, 3, QStringLiteral("Width"), "fpsWidth");
  fpsFirstPage_ = AddValueRow(grid, 4, QStringLiteral("First Page to Print"), "fpsFirstPage");
  fpsLastPage_ = AddValueRow(grid, 5, QStringLiteral("Last Page to Print"), "fpsLastPage");

  auto* status = new QGroupBox(QStringLiteral("Status"));
  auto* statusLayout = new QVBoxLayout(status);
  fpsStatusLine_ = new QLabel(QStringLiteral("Idle"));
  fpsStatusLine_->setObjectName(QStringLiteral("fpsStatusLine"));
  fpsStatusLine_->setAlignment(Qt::AlignCenter);
  statusLayout->addWidget(fpsStatusLine_);

  fpsAbortButton_ = new QPushButton(QStringLiteral("Abort"));
  fpsAbortButton_->setObjectName(QStringLiteral("fpsAbortButton"));
  // Enter then presses Abort.
  fpsAbortButton_->setDefault(true);
  fpsAbortButton_->setAutoDefault(true);
  connect(fpsAbortButton_, &QPushButton::clicked, this,
          &TStandardFaxPrinterStatusDisplay::fpsAbortButtonClick);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 8);
  layout->setSpacing(4);
  layout->addWidget(info);
  layout->addWidget(status);
  layout->addWidget(fpsAbortButton_, 0, Qt::AlignHCenter);
  // Focus given to the window itself passes on to the button.
  setFocusProxy(fpsAbortButton_);
  fpsAbortButton_->setFocus();
}

TQvCustomFaxPrinter* TStandardFaxPrinterStatusDisplay::FaxPrinter() const {
  // The cast holds because SetFaxPrinter stores a TQvCustomFaxPrinter.
  return static_cast<TQvCustomFaxPrinter*>(faxPrinter_.data());
}

void TStandardFaxPrinterStatusDisplay::SetFaxPrinter(TQvCustomFaxPrinter* printer) {
  faxPrinter_ = printer;
}

// Without a printer the labels keep their last values.
void TStandardFaxPrinterStatusDisplay::UpdateValues(const TQvCustomFaxPrinter* printer) {
  if (printer == nullptr)
    return;
  // The name as spelled on disk: on Linux an upper-cased name may be another file.
  fpsFileName_->setText(
      QString::fromStdString(std::filesystem::path(printer->FileName()).filename().string()));
  fpsTotalPages_->setText(QString::number(printer->TotalPages()));
  fpsResolution_->setText(NameOf(kFaxResolutionNames, printer->FaxResolution()));
  fpsWidth_->setText(NameOf(kFaxWidthNames, printer->FaxWidth()));
  fpsFirstPage_->setText(QString::number(printer->FirstPage()));
  fpsLastPage_->setText(QString::number(printer->LastPage()));
  // The count runs to the last page to print, not to the total: printing pages 3 to 5 of a
  // ten-page fax starts with "Rendering 3 of 5" while it renders.
  fpsStatusLine_->setText(QStringLiteral("%1 %2 of %3")
                              .arg(NameOf(kPrintProgressNames, printer->Progress()))
                              .arg(printer->CurrentPage())
                              .arg(printer->LastPage()));
}

void TStandardFaxPrinterStatusDisplay::fpsAbortButtonClick() {
  TQvCustomFaxPrinter* printer = FaxPrinter();
  if (printer == nullptr)
    return;
  // An event handler must not throw into Qt's event loop; a log that cannot be written does
  // not keep the job from stopping.
  try {
    printer->AbortJob();
  } catch (...) {
  }
}

// The base reject is left out on purpose of keeping the window up: it would hide the dialog while
// the job is still winding down.
void TStandardFaxPrinterStatusDisplay::reject() {
  fpsAbortButtonClick();
}

void TStandardFaxPrinterStatusDisplay::closeEvent(QCloseEvent* event) {
  // The printer hides the window; a close asked for from outside means Abort.
  event->ignore();
  fpsAbortButtonClick();
}

} // namespace qv
