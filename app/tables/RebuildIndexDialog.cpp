/*
 * Shows the index rebuild as a window that starts its own work. The first show event queues
 * FormActivate, which runs the rebuild synchronously on the GUI thread, feeds its reports to the
 * label and gauge, and then queues the close. Two flags steer this: started_ allows one run per
 * dialog, and working_ blocks closing during it.
 */
#include "app/tables/RebuildIndexDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/dialogs/MessageBoxes.h"
#include "app/tables/RebuildIndexSteps.h"

namespace qv {

// The three tables are held by reference and must outlive the dialog.
TRebuildInd::TRebuildInd(TableComponent& fax, TableComponent& rec, TableComponent& phone,
                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), fax_(fax),
      rec_(rec), phone_(phone), gauge_(new QProgressBar(this)), label_(new QLabel(this)) {
  setWindowTitle("Rebuild Indexes");
  setMinimumSize(288, 141);
  gauge_->setRange(0, 100);
  gauge_->setValue(0);
  gauge_->setMinimumSize(258, 43);
  gauge_->setVisible(false);
  label_->setVisible(false);
  label_->setWordWrap(true); // the longest step text is wider than the gauge
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(15, 20, 15, 20);
  layout->addWidget(gauge_);
  layout->addWidget(label_);
  layout->addStretch();
}

void TRebuildInd::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (started_)
    return; // later activations start nothing
  // Set before the call is queued, so a second show event cannot queue another run.
  started_ = true;
  // After the first paint, as the window's activation would.
  QMetaObject::invokeMethod(this, &TRebuildInd::FormActivate, Qt::QueuedConnection);
}

void TRebuildInd::FormActivate() {
  ++runs_;
  working_ = true;
  gauge_->setVisible(true);
  label_->setText(QString());
  label_->setVisible(true);
  RebuildReports reports;
  // Events are pumped by hand because the rebuild keeps the event loop waiting; without this the
  // new text would not be painted until the end.
  reports.Step = [this](const std::string& text) {
    label_->setText(QString::fromStdString(text));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  reports.Gauge = [this](int percent) {
    gauge_->setValue(std::clamp(percent, 0, 100));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  };
  std::string why;
  const bool ok = RunIndexRebuild(fax_, rec_, phone_, reports, why);
  // Cleared on failure as well, so that the dialog can be closed after the error message.
  working_ = false;
  if (!ok)
    ShowMessageBox(why, "Error", kMbOk | kMbIconError);
  // The deferred close: once this handler is over.
  QMetaObject::invokeMethod(this, &QDialog::accept, Qt::QueuedConnection);
}

void TRebuildInd::closeEvent(QCloseEvent* e) {
  if (working_)
    e->ignore();
  else
    QDialog::closeEvent(e);
}

void TRebuildInd::keyPressEvent(QKeyEvent* e) {
  // QDialog answers Escape with reject(), so the key is stopped here instead of being left to
  // closeEvent.
  if (e->key() == Qt::Key_Escape) {
    e->accept(); // no way out but the end of the rebuild
    return;
  }
  QDialog::keyPressEvent(e);
}

} // namespace qv
