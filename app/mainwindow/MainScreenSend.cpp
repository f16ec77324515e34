// Sending the current outgoing fax from the main window: the Send button and "Send Fax" (Ctrl+S).
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool ConnectedBySend(MainCommand c) {
  (void)c;
  return false; // kSend once SendButtonClick sends
}

void TMainScreen::SendButtonClick() {}

} // namespace qv
