/*
 * Sounds the application's beep, unless a replacement function has been set, which then runs in
 * its place.
 */
#include "app/mainwindow/Beep.h"

#include <QApplication>

namespace qv {

namespace {
std::function<void()>& Hook() {
  static std::function<void()> hook;
  return hook;
}
} // namespace

void Beep() {
  if (Hook())
    Hook()();
  else
    QApplication::beep();
}

void SetBeepHook(std::function<void()> hook) {
  Hook() = std::move(hook);
}

} // namespace qv
