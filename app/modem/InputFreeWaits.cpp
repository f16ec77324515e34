/*
 * Installs a pump hook that runs Qt's event loop without user input; nested objects must end in
 * reverse order, as each restores the hook it replaced.
 */
#include "app/modem/InputFreeWaits.h"

#include <QCoreApplication>
#include <QEventLoop>

#include "platform/MessageChannel.h"

namespace qv {

InputFreeWaits::InputFreeWaits()
    : previous_(SetThreadPumpHook([] {
        Pump();
        return 1u;
      })) {}

InputFreeWaits::~InputFreeWaits() {
  SetThreadPumpHook(std::move(previous_));
}

void InputFreeWaits::Pump() {
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace qv
