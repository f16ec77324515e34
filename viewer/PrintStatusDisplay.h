#pragma once
// TQvFaxPrinterStatus: the standard status display of the fax printer, with its "Print Status"
// window (PrintStatusForm.h).
//
// Using it
//   TQvFaxPrinter printer;
//   TQvFaxPrinterStatus status;              // the window is made now, hidden
//   printer.SetStatusDisplay(&status);       // shown at the start of each job, hidden at its end
//   printer.PrintJob();
//
// The window shows without modality and refreshes at each phase of the job; its Abort button
// (and Esc, and a close from the window manager) aborts the job. A display that goes away
// unlinks itself, and the printer then prints without a window.
#include "viewer/FaxPrinterStatusBase.h"
#include "viewer/PrintStatusForm.h"

namespace qv {

class TQvFaxPrinterStatus : public TQvAbstractFaxPrinterStatus {
 public:
  explicit TQvFaxPrinterStatus(QObject* owner = nullptr);
  ~TQvFaxPrinterStatus() override;

  void UpdateDisplay(bool first, bool last) override;

  TStandardFaxPrinterStatusDisplay* Form() const;

 protected:
  void CreateDisplay() override;
  void DestroyDisplay() override;
};

} // namespace qv
