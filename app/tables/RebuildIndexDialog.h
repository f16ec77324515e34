#pragma once
// "Rebuild Indexes": packs the three tables and builds their index files again on its first
// showing, with a gauge and a line naming the step, then closes itself. It has no close button
// and refuses to close while it works; the rebuild's reports let paint events run but no input,
// so nothing can start a second rebuild. A step that fails shows its error; the dialog then
// closes too.
#include <QDialog>

#include "app/tables/FaxTables.h"

class QLabel;
class QProgressBar;

namespace qv {

class TRebuildInd : public QDialog {
  Q_OBJECT
 public:
  TRebuildInd(TableComponent& fax, TableComponent& rec, TableComponent& phone,
              QWidget* parent = nullptr);

  QProgressBar* Gauge1() const { return gauge_; }
  QLabel* WhatAmIDoing() const { return label_; }
  bool Working() const { return working_; }
  int Runs() const { return runs_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private slots:
  void FormActivate();

 private:
  TableComponent& fax_;
  TableComponent& rec_;
  TableComponent& phone_;
  QProgressBar* gauge_;
  QLabel* label_;
  bool started_ = false;
  bool working_ = false;
  int runs_ = 0;
};

} // namespace qv
