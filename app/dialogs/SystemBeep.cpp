/*
 * Sounds the application's beep, or calls the hook instead while one is set.
 */
#include "app/dialogs/SystemBeep.h"

#include <QApplication>

namespace qv {

namespace {
std::function<void()> gBeepHook;
} // namespace

void SystemBeep() {
  if (gBeepHook)
    gBeepHook();
  else
    QApplication::beep();
}

void SetBeepHook(std::function<void()> hook) {
  gBeepHook = std::move(hook);
}

} // namespace qv
