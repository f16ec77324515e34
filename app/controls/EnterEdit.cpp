/*
 * Filters keys ahead of QLineEdit: Enter and Return are accepted here without reaching the base
 * class, other keys are signalled first.
 */
#include "app/controls/EnterEdit.h"

#include <QKeyEvent>

namespace qv {

TEnterEdit::TEnterEdit(QWidget* parent) : QLineEdit(parent) {}

void TEnterEdit::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (!isWindow())
      focusNextChild();
    e->accept();
    return;
  }
  emit keyPressed(e->key(), e->text());
  QLineEdit::keyPressEvent(e);
}

} // namespace qv
