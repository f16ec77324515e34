// The fax printer driver's files: each activation takes the pairs waiting in SEND in as outgoing
// faxes, and the first one tells the driver where they go.
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool TMainScreen::ProcessExtraPDFaxFiles() {
  return false;
}

void TMainScreen::ProcessPDFaxFile(const std::string& ApfFile) {
  (void)ApfFile;
}

void TMainScreen::WriteKPWPDINI() {}

} // namespace qv
