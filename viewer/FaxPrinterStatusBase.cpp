/*
 * Keeps a status display's settings in step with its form and centres the form when it is shown.
 * InitDisplay lets the derived class create the form, then takes the settings from it. From then
 * on a setter stores a changed value and passes it to the form if one exists.
 */
#include "viewer/FaxPrinterStatusBase.h"

#include <QGuiApplication>
#include <QScreen>

#include "viewer/FaxPrinter.h"

namespace qv {

StatusForm::StatusForm(QWidget* parent) : QDialog(parent) {}

void StatusForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (position_ != FormPosition::kScreenCenter)
    return;
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  // The frame rectangle includes title bar and borders, and move() places the frame's corner, so
  // the window is centred as a whole.
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

TQvAbstractFaxPrinterStatus::TQvAbstractFaxPrinterStatus(QObject* owner) : QObject(owner) {}

TQvAbstractFaxPrinterStatus::~TQvAbstractFaxPrinterStatus() = default;

void TQvAbstractFaxPrinterStatus::InitDisplay() {
  CreateDisplay();
  if (StatusForm* form = Display()) {
    position_ = form->Position();
    ctl3D_ = form->Ctl3D();
    visible_ = form->isVisible();
  }
}

void TQvAbstractFaxPrinterStatus::SetPosition(FormPosition value) {
  if (value == position_)
    return;
  position_ = value;
  if (StatusForm* form = Display())
    form->SetPosition(value);
}

void TQvAbstractFaxPrinterStatus::SetCtl3D(bool value) {
  if (value == ctl3D_)
    return;
  ctl3D_ = value;
  if (StatusForm* form = Display())
    form->SetCtl3D(value);
}

void TQvAbstractFaxPrinterStatus::SetVisible(bool value) {
  if (value == visible_)
    return;
  visible_ = value;
  if (StatusForm* form = Display())
    form->setVisible(value);
}

TQvCustomFaxPrinter* TQvAbstractFaxPrinterStatus::FaxPrinter() const {
  // The cast holds because only SetFaxPrinter fills this pointer; it reads null once the printer
  // is destroyed.
  return static_cast<TQvCustomFaxPrinter*>(faxPrinter_.data());
}

void TQvAbstractFaxPrinterStatus::SetFaxPrinter(TQvCustomFaxPrinter* printer) {
  faxPrinter_ = printer;
}

} // namespace qv
