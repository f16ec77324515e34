/*
 * Decides which commands are available. ComputeButtonStates is a pure function from the window's
 * state to the enabled and visible flags; CommandConnected separately asks each area whether its
 * command is wired up, and a caller combines the two, as FaxDataSourceDataChange does with a
 * logical and.
 */
#include "app/mainwindow/MainCommands.h"

namespace qv {

ButtonStates ComputeButtonStates(const ButtonInputs& in) {
  ButtonStates s;
  auto set = [&s](MainCommand c, bool on) { s.Enabled[static_cast<std::size_t>(c)] = on; };
  set(MainCommand::kSort, true);
  // Both branches set the same nine commands, so no flag depends on the tab shown before. A page
  // other than 0 counts as incoming.
  if (in.Page == 0) {
    s.CloneVisible = true;
    s.ForwardVisible = false;
    set(MainCommand::kForward, false);
    set(MainCommand::kSend, !in.ReceiveMode && in.OutRecord);
    set(MainCommand::kNew, true);
    for (MainCommand c : {MainCommand::kDelete, MainCommand::kEdit, MainCommand::kViewPrint,
                          MainCommand::kClone, MainCommand::kArchive})
      set(c, in.OutRecord);
    set(MainCommand::kAddCover, !in.ReceiveMode && in.OutRecord && in.OutCoverEmpty);
  } else {
    s.CloneVisible = false;
    s.ForwardVisible = true;
    set(MainCommand::kForward, in.RecRecord);
    for (MainCommand c :
         {MainCommand::kSend, MainCommand::kNew, MainCommand::kClone, MainCommand::kAddCover})
      set(c, false);
    for (MainCommand c :
         {MainCommand::kEdit, MainCommand::kDelete, MainCommand::kViewPrint, MainCommand::kArchive})
      set(c, in.RecRecord);
  }
  // Not tied to a record or a tab.
  for (MainCommand c : {MainCommand::kReceive, MainCommand::kExit, MainCommand::kShowArchives,
                        MainCommand::kPhoneBook, MainCommand::kHelpContents, MainCommand::kAbout,
                        MainCommand::kTroubleshooting, MainCommand::kProducts})
    set(c, true);
  set(MainCommand::kRebuildIndexes, !in.ReceiveMode);
  set(MainCommand::kPreferences, !in.ReceiveMode);
  // The grids follow their own table's record, not the page, so both can be enabled at once.
  s.FaxGridEnabled = in.OutRecord;
  s.RecFaxGridEnabled = in.RecRecord;
  return s;
}

bool ConnectedByMainWindow(MainCommand c) {
  return c == MainCommand::kSort || c == MainCommand::kExit || c == MainCommand::kShowArchives;
}

namespace {
// A static inside a function exists from its first use, whatever the initialization order between
// source files.
std::function<bool(MainCommand)>& ConnectedHook() {
  static std::function<bool(MainCommand)> hook;
  return hook;
}
} // namespace

void SetCommandConnectedHook(std::function<bool(MainCommand)> hook) {
  ConnectedHook() = std::move(hook);
}

bool CommandConnected(MainCommand c) {
  // A hook replaces the areas' answers altogether, even when it returns false.
  if (ConnectedHook())
    return ConnectedHook()(c);
  return ConnectedByMainWindow(c) || ConnectedBySend(c) || ConnectedByReceive(c) ||
         ConnectedByRecords(c) || ConnectedByCovers(c) || ConnectedByPreferences(c);
}

} // namespace qv
