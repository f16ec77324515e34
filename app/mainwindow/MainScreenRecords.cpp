// The commands on the current fax (Edit, Clone, Forward, Delete, Archive, View/Print), the phone
// book, the index rebuild and the Help menu.
#include "app/mainwindow/MainScreen.h"

namespace qv {

bool ConnectedByRecords(MainCommand c) {
  switch (c) {
  case MainCommand::kEdit:
  case MainCommand::kClone:
  case MainCommand::kForward:
  case MainCommand::kDelete:
  case MainCommand::kArchive:
  case MainCommand::kViewPrint:
  case MainCommand::kPhoneBook:
  case MainCommand::kRebuildIndexes:
  case MainCommand::kHelpContents:
  case MainCommand::kAbout:
  case MainCommand::kTroubleshooting:
  case MainCommand::kProducts:
    return false; // true for each command once its handler below does its job
  default:
    return false;
  }
}

void TMainScreen::EditButtonClick() {}
void TMainScreen::CloneButtonClick() {}
void TMainScreen::ForwardButtonClick() {}
void TMainScreen::DeleteButtonClick() {}
void TMainScreen::ArchivebuttonClick() {}
void TMainScreen::ButtonviewPrintClick() {}
void TMainScreen::mnuPhoneBookClick() {}
void TMainScreen::mnuRebuildIndexesClick() {}
void TMainScreen::Contents1Click() {}
void TMainScreen::About1Click() {}
void TMainScreen::TroubleshootingTips1Click() {}
void TMainScreen::VDLSoftwareProducts1Click() {}

} // namespace qv
