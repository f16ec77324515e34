// Sending the current outgoing fax from the main window: the Send button and "Send Fax" (Ctrl+S).
#include "app/controls/GraphicPanel.h"
#include "app/mainwindow/MainScreen.h"
#include "app/send/SendCommand.h"

namespace qv {

bool ConnectedBySend(MainCommand c) {
  return c == MainCommand::kSend;
}

void TMainScreen::SendButtonClick() {
  SendCurrentFax(FaxTable.Table, {Status, [this](const QString& t) { SetStatusText(t); }});
  // The record's result shows in the list.
  OutTableChanged();
  SetButtons();
}

} // namespace qv
