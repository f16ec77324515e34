// The preferences from the main window, and their opening at the first start.
#include "app/mainwindow/MainScreen.h"
#include "app/preferences/PreferencesDialog.h"

namespace qv {

bool ConnectedByPreferences(MainCommand c) {
  return c == MainCommand::kPreferences;
}

void TMainScreen::mnuPreferencesClick() {
  // The notice belongs to the first opening only, from wherever that comes.
  const bool notice = FFirstRun;
  FFirstRun = false;
  EditPreferences(notice, this);
}

// Opens the preferences as from the menu, with the first-run notice; clears FFirstRun.
void TMainScreen::OpenFirstRunPreferences() {
  mnuPreferencesClick();
}

} // namespace qv
