/*
 * Ties the status reports of a fax component to the lifetime and visibility of one dialog.
 * UpdateDisplay binds and shows the window on the first report and fills in its values at once;
 * the last report only hides it, so the values stay as they were.
 */
#include "engine/faxstatus/FaxStatus.h"

namespace qv {

// Virtual calls made here and in the destructor reach this class's versions, not those of a
// derived class.
TQvFaxStatus::TQvFaxStatus() {
  CreateDisplay();
  // The window's own settings: centred, sunken panels, hidden until a session reports.
  TakeDisplaySettings(poScreenCenter, true, false);
}

TQvFaxStatus::~TQvFaxStatus() {
  DestroyDisplay();
}

void TQvFaxStatus::CreateDisplay() {
  display_ = std::make_unique<TStandardFaxDisplay>();
  display_->SetFax(Fax());
}

void TQvFaxStatus::DestroyDisplay() {
  display_.reset();
}

void TQvFaxStatus::FaxChanged() {
  if (display_ && !Fax())
    display_->SetFax(nullptr);
}

void TQvFaxStatus::UpdateDisplay(bool first, bool last) {
  if (!display_)
    return;
  if (first) {
    display_->SetFax(Fax());
    display_->show();
    display_->raise();
  } else if (last) {
    display_->hide();
    return;
  }
  if (TQvCustomAbstractFax* fax = Fax())
    display_->UpdateValues(*fax);
}

void TQvFaxStatus::ShowPosition(TPosition p) {
  display_->PlaceCentred(p == poScreenCenter || p == poMainFormCenter);
}

void TQvFaxStatus::ShowCtl3D(bool on) {
  display_->SetCtl3D(on);
}

void TQvFaxStatus::ShowVisible(bool on) {
  display_->setVisible(on);
}

} // namespace qv
