#pragma once
// TStandardFaxPrinterStatusDisplay: the "Print Status" window of a print job.
//
// A small modeless window with the file being printed (its name without the folder, as spelled
// on disk), its page count, resolution and width, the range being printed, a status line such
// as "Converting 4 of 7", and an Abort button that calls the printer's AbortJob. It has no close
// button; Esc and a close from the window manager act as Abort, so the window never goes away
// while the job runs on. The printer hides it when the job ends.
#include <QPointer>

#include "viewer/FaxPrinterStatusBase.h"

class QLabel;
class QPushButton;

namespace qv {

class TStandardFaxPrinterStatusDisplay : public StatusForm {
 public:
  explicit TStandardFaxPrinterStatusDisplay(QWidget* parent = nullptr);

  // Shows the printer's job: file, pages, range and the current phase.
  void UpdateValues(const TQvCustomFaxPrinter* printer);

  // The printer whose job is shown, and whose AbortJob the Abort button calls.
  TQvCustomFaxPrinter* FaxPrinter() const;
  void SetFaxPrinter(TQvCustomFaxPrinter* printer);

  QLabel* FileNameLabel() const { return fpsFileName_; }
  QLabel* TotalPagesLabel() const { return fpsTotalPages_; }
  QLabel* ResolutionLabel() const { return fpsResolution_; }
  QLabel* WidthLabel() const { return fpsWidth_; }
  QLabel* FirstPageLabel() const { return fpsFirstPage_; }
  QLabel* LastPageLabel() const { return fpsLastPage_; }
  QLabel* StatusLineLabel() const { return fpsStatusLine_; }
  QPushButton* AbortButton() const { return fpsAbortButton_; }

 protected:
  // Esc and a close from the window manager abort the job instead of hiding the window alone.
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void fpsAbortButtonClick();

  QLabel* fpsFileName_ = nullptr;
  QLabel* fpsTotalPages_ = nullptr;
  QLabel* fpsResolution_ = nullptr;
  QLabel* fpsWidth_ = nullptr;
  QLabel* fpsFirstPage_ = nullptr;
  QLabel* fpsLastPage_ = nullptr;
  QLabel* fpsStatusLine_ = nullptr;
  QPushButton* fpsAbortButton_ = nullptr;
  QPointer<QObject> faxPrinter_;
};

} // namespace qv
