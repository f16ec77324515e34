#pragma once
// TEnterEdit: a one-line edit in which Enter and Return move the focus to the next control, as
// Tab does, and produce nothing else: the dialog around it never sees them, so its default
// button is not clicked. Outside a window of its own (an edit that is itself the window) the key
// is just swallowed. keyPressed reports every other key before the edit takes it.
#include <QLineEdit>

namespace qv {

class TEnterEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TEnterEdit(QWidget* parent = nullptr);

 signals:
  void keyPressed(int key, const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

} // namespace qv
