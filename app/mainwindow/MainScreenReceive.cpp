// Receive mode: the Receive button and "Receive Fax" (Ctrl+R), the receive component's events,
// and the sound of a received fax (WMFaxReceived, posted with PostFaxReceived).
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool ConnectedByReceive(MainCommand c) {
  (void)c;
  return false; // kReceive once ReceiveButtonClick switches receive mode
}

void TMainScreen::ReceiveButtonClick() {}

void TMainScreen::QvReceiveFax1FaxAccept(bool& Accept) {
  FReceiving = true;
  FLastFaxError = 0;
  Accept = true;
}

void TMainScreen::QvReceiveFax1FaxStatus(bool First, bool Last) {
  (void)First;
  (void)Last;
}

void TMainScreen::QvReceiveFax1FaxError(int ErrorCode) {
  FLastFaxError = ErrorCode;
}

void TMainScreen::QvReceiveFax1FaxLog(int Code) {
  (void)Code;
}

void TMainScreen::UpdateValues() {}

void TMainScreen::WMFaxReceived() {}

} // namespace qv
