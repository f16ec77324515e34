// The preferences from the main window, and their opening at the first start.
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool ConnectedByPreferences(MainCommand c) {
  (void)c;
  return false; // kPreferences once mnuPreferencesClick opens the dialog
}

void TMainScreen::mnuPreferencesClick() {}

// Opens the preferences as from the menu, with the first-run notice; clears FFirstRun.
void TMainScreen::OpenFirstRunPreferences() {}

} // namespace qv
