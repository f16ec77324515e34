// Cover sheets from the main window: New (a stand-alone cover sheet), Add Cover, and the editor
// run that Edit also opens for a fax with a cover.
#include "app/covers/CoverSheetCommand.h"
#include "app/mainwindow/Beep.h"
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool ConnectedByCovers(MainCommand c) {
  return c == MainCommand::kNew || c == MainCommand::kAddCover;
}

void TMainScreen::NewbuttonClick() {
  EditAddQuickFax(true);
}

void TMainScreen::AddCoverButtonClick() {
  // Reached by its shortcut too: only for an outgoing fax without a cover, outside receive mode.
  if (FReceiveMode || CurrentPage() != 0 || !HasCurrentRecord(FaxTable) ||
      !FaxTable.Table.FieldText("FAXCOVER").empty()) {
    Beep();
    return;
  }
  EditAddQuickFax(false);
}

void TMainScreen::EditAddQuickFax(bool NewFax) {
  uint32_t written = 0;
  const bool saved = RunCoverSheetCommand(FaxTable, NewFax, written);
  OutTableChanged();
  SetButtons();
  if (NewFax && saved)
    FaxTableCloseAndOpen(); // on the new record, which the command left current
}

} // namespace qv
