// The commands on the current fax (Edit, Clone, Forward, Delete, Archive, View/Print), the phone
// book, the index rebuild and the Help menu. The work is done in app/records; this file hands it
// the window's tables and answers.
#include <QTabBar>
#include <QTableView>

#include "app/controls/GraphicPanel.h"
#include "app/mainwindow/MainScreen.h"
#include "app/records/RecordCommands.h"
#include "app/settings/FaxSettings.h"

namespace qv {

namespace {

// Gathers what a record command needs from the window. The callbacks hold the window by reference,
// so the context must not outlive it; the handlers below keep it as a local for one command.
RecordContext ContextOf(TMainScreen& w) {
  RecordContext ctx(w.FaxTable, w.RecTable);
  // Incoming and Receiving are copies taken now, not live views. Building a new context for each
  // command keeps them in step with the page shown and the receive state.
  ctx.Incoming = w.CurrentPage() == 1;
  ctx.Receiving = w.FReceiving;
  ctx.Window = &w;
  ctx.SetButtons = [&w] { w.SetButtons(); };
  ctx.OutChanged = [&w] { w.OutTableChanged(); };
  ctx.RecChanged = [&w] { w.RecTableChanged(); };
  ctx.ReopenOutgoing = [&w] { w.FaxTableCloseAndOpen(); };
  // The tab bar signals only a real change of index. From tab 1, setting 0 brings the click
  // handler by itself; on tab 0 nothing would be signalled, so the handler is called directly and
  // the list is refreshed either way.
  ctx.ShowOutgoingTab = [&w] {
    if (w.TabSet1->currentIndex() != 0)
      w.TabSet1->setCurrentIndex(0); // TabSet1Click follows
    else
      w.TabSet1Click(0);
  };
  ctx.SetStatusText = [&w](const QString& text) { w.SetStatusText(text); };
  ctx.StatusVisible = [&w] { return w.Status->isVisible(); };
  ctx.SetStatusVisible = [&w](bool visible) { w.Status->setVisible(visible); };
  ctx.EditCoverFax = [&w] { w.EditAddQuickFax(false); };
  return ctx;
}

} // namespace

// The listed commands share one answer; a command added to the enum gets false here until it has
// its own case.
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
    return true;
  default:
    return false;
  }
}

void TMainScreen::EditButtonClick() {
  RecordContext ctx = ContextOf(*this);
  EditRecord(ctx);
}

void TMainScreen::CloneButtonClick() {
  RecordContext ctx = ContextOf(*this);
  CloneRecord(ctx);
}

void TMainScreen::ForwardButtonClick() {
  RecordContext ctx = ContextOf(*this);
  ForwardRecord(ctx);
}

void TMainScreen::DeleteButtonClick() {
  RecordContext ctx = ContextOf(*this);
  DeleteRecord(ctx);
}

void TMainScreen::ArchivebuttonClick() {
  RecordContext ctx = ContextOf(*this);
  ArchiveRecord(ctx);
}

void TMainScreen::ButtonviewPrintClick() {
  RecordContext ctx = ContextOf(*this);
  ViewRecord(ctx);
}

void TMainScreen::mnuPhoneBookClick() {
  RecordContext ctx = ContextOf(*this);
  ShowPhoneBook(ctx);
}

void TMainScreen::mnuRebuildIndexesClick() {
  // The grid is disabled while the indexes are rebuilt, so that clicks and keys in it cannot move
  // through tables being worked on.
  FaxGrid->setEnabled(false);
  RecordContext ctx = ContextOf(*this);
  // The phone table and the archive filter go separately, since the context is built from the
  // outgoing and received tables only.
  RebuildIndexes(ctx, PhoneTable, ArchiveFilter);
  FaxGrid->setEnabled(true);
  SetButtons();
}

void TMainScreen::Contents1Click() {
  ShowHelpContents();
}

void TMainScreen::About1Click() {
  ShowAboutBox(this);
}

void TMainScreen::TroubleshootingTips1Click() {
  ShowTroubleshootingTips();
}

void TMainScreen::VDLSoftwareProducts1Click() {
  ShowProductList();
}

} // namespace qv
