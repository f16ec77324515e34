#pragma once
// The base of the fax printer's status displays, and the form they show.
//
// A display component owns one form, made by its CreateDisplay, and is told by the printer it is
// linked to (TQvCustomFaxPrinter::SetStatusDisplay) what to show: UpdateDisplay(true, false) at
// the start of a job (show and fill), (false, false) at each change of phase while the form is
// visible, (false, true) at the end of a job and after an abort (hide).
//
// C++ runs no overridden function from a base constructor or destructor, so a derived display
// calls InitDisplay() at the end of its constructor (CreateDisplay, then Position, Ctl3D and
// Visible taken from the new form) and DestroyDisplay() in its destructor.
#include <cstdint>

#include <QDialog>
#include <QObject>
#include <QPointer>

namespace qv {

class TQvCustomFaxPrinter;

// Where a status form appears when shown.
enum class FormPosition : uint8_t {
  kDefault,      // where the window manager puts it
  kScreenCenter, // centred on its screen
};

// The modeless window of a status display.
class StatusForm : public QDialog {
 public:
  explicit StatusForm(QWidget* parent = nullptr);

  FormPosition Position() const { return position_; }
  void SetPosition(FormPosition value) { position_ = value; }
  // Kept for the form's settings; the look follows the desktop's style.
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value) { ctl3D_ = value; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  FormPosition position_ = FormPosition::kScreenCenter;
  bool ctl3D_ = true;
};

class TQvAbstractFaxPrinterStatus : public QObject {
 public:
  explicit TQvAbstractFaxPrinterStatus(QObject* owner = nullptr);
  ~TQvAbstractFaxPrinterStatus() override;

  virtual void UpdateDisplay(bool first, bool last) = 0;

  // The form (none before InitDisplay or after DestroyDisplay).
  StatusForm* Display() const { return display_.data(); }

  FormPosition Position() const { return position_; }
  void SetPosition(FormPosition value);
  bool Ctl3D() const { return ctl3D_; }
  void SetCtl3D(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);

  // The printer that reports to this display; set by the printer's StatusDisplay setter.
  TQvCustomFaxPrinter* FaxPrinter() const;
  void SetFaxPrinter(TQvCustomFaxPrinter* printer);

 protected:
  virtual void CreateDisplay() = 0;
  virtual void DestroyDisplay() = 0;

  void InitDisplay();
  void SetDisplay(StatusForm* form) { display_ = form; }

 private:
  QPointer<StatusForm> display_;
  FormPosition position_ = FormPosition::kScreenCenter;
  bool ctl3D_ = true;
  bool visible_ = false;
  QPointer<QObject> faxPrinter_;
};

} // namespace qv
