/*
 * Keeps one status window for the life of the display, shows it on a job's first update, refreshes
 * its values until the last one and then hides it.
 */
#include "viewer/PrintStatusDisplay.h"

#include "viewer/FaxPrinter.h"

namespace qv {

TQvFaxPrinterStatus::TQvFaxPrinterStatus(QObject* owner) : TQvAbstractFaxPrinterStatus(owner) {
  InitDisplay();
}

TQvFaxPrinterStatus::~TQvFaxPrinterStatus() {
  // Called here because a virtual call made from the base destructor would no longer reach this
  // override.
  DestroyDisplay();
}

TStandardFaxPrinterStatusDisplay* TQvFaxPrinterStatus::Form() const {
  return static_cast<TStandardFaxPrinterStatusDisplay*>(Display());
}

void TQvFaxPrinterStatus::CreateDisplay() {
  auto* form = new TStandardFaxPrinterStatusDisplay();
  form->SetFaxPrinter(FaxPrinter());
  SetDisplay(form);
}

void TQvFaxPrinterStatus::DestroyDisplay() {
  delete Form();
  SetDisplay(nullptr);
}

void TQvFaxPrinterStatus::UpdateDisplay(bool first, bool last) {
  TStandardFaxPrinterStatusDisplay* form = Form();
  if (form == nullptr)
    return;
  if (first) {
    form->SetFaxPrinter(FaxPrinter());
    form->show();
    form->raise();
    form->activateWindow();
  }
  if (last) {
    // The window is only hidden, so the next job can show it again.
    form->hide();
    return;
  }
  form->UpdateValues(FaxPrinter());
}

} // namespace qv
