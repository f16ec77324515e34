#pragma once
// The common part of the modem finder and the fax class check: a small dialog without system
// buttons that runs its modem work once each time it is shown (not on every activation, so a
// window switch cannot start a second run on an open port), ends it by showing its hidden "Ok",
// and cannot be closed (Esc, the window manager) until then.
#include <QDialog>

class QLayout;
class QPushButton;

namespace qv {

class ModemWorkForm : public QDialog {
  Q_OBJECT
 public:
  QPushButton* OkButton() const { return ok_; }
  bool Working() const { return working_; }

 public slots:
  void reject() override;

 protected:
  explicit ModemWorkForm(QWidget* parent);
  // The form's work; Run calls it with the "Ok" hidden and shows it afterwards.
  virtual void Work() = 0;
  void Run();
  // The form's one layout: heading over items, then what the work says, then the "Ok" at the
  // right of the bottom.
  void LayOut(const QString& heading, QLayout* items, QWidget* said);
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QPushButton* ok_;
  bool started_ = false; // the run of this showing has begun
  bool working_ = false;
};

} // namespace qv
