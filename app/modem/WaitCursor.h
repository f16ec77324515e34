#pragma once
// The hourglass over the whole program while a modem form works; the default cursor comes back
// when it goes, on every path.
#include <QApplication>

namespace qv {

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace qv
