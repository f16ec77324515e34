/*
 * A dialog that starts its Work() by itself once shown and offers "Ok" only when that has
 * returned. showEvent queues Run, and two flags keep one showing from starting the work twice.
 */
#include "app/modem/ModemWorkForm.h"

#include <QBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace qv {

ModemWorkForm::ModemWorkForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ok_(new QPushButton("Ok", this)) {
  ok_->setVisible(false);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
}

void ModemWorkForm::LayOut(const QString& heading, QLayout* items, QWidget* said) {
  auto* bar = new QHBoxLayout;
  bar->addStretch();
  bar->addWidget(ok_);
  auto* all = new QVBoxLayout(this);
  all->setSizeConstraint(QLayout::SetMinimumSize);
  all->addWidget(new QLabel(heading, this));
  all->addLayout(items);
  all->addSpacing(6);
  all->addWidget(said);
  all->addStretch();
  all->addLayout(bar);
}

void ModemWorkForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!started_) {
    started_ = true;
    // The zero timer lets showEvent return first; Work() then runs from the event loop.
    QTimer::singleShot(0, this, &ModemWorkForm::Run);
  }
}

void ModemWorkForm::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // A hide that comes from the window system, such as minimising, does not count as an end, so
  // restoring the window does not repeat the work.
  if (!working_ && !e->spontaneous())
    started_ = false;
}

void ModemWorkForm::reject() {
  if (!working_ && ok_->isVisible())
    QDialog::reject();
}

void ModemWorkForm::Run() {
  if (working_)
    return;
  working_ = true;
  ok_->setVisible(false);
  Work();
  ok_->setVisible(true);
  ok_->setFocus();
  working_ = false;
}

} // namespace qv
