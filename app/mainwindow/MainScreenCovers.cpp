// Cover sheets from the main window: New (a stand-alone cover sheet) and Add Cover.
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool ConnectedByCovers(MainCommand c) {
  (void)c;
  return false; // kNew and kAddCover once their handlers do their job
}

void TMainScreen::NewbuttonClick() {}
void TMainScreen::AddCoverButtonClick() {}

} // namespace qv
