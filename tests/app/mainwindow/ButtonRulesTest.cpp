// The enabling rule of the main window's bar and menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mainwindow/MainCommands.h"

namespace {

using qv::ButtonInputs;
using qv::MainCommand;

// In starts with the tab, 0 for outgoing and 1 for incoming, and ends with the receive mode. A
// command left out of Enabled is checked to be off, provided that it is in kBound; one missing
// there is not compared at all.
struct RuleCase {
  const char* Name;
  ButtonInputs In;
  std::vector<MainCommand> Enabled; // every other record-bound command is disabled
  bool CloneVisible;
};

// The commands whose state depends on the tab, the records or the mode.
const MainCommand kBound[] = {MainCommand::kNew,        MainCommand::kAddCover,
                              MainCommand::kEdit,       MainCommand::kClone,
                              MainCommand::kForward,    MainCommand::kDelete,
                              MainCommand::kArchive,    MainCommand::kSend,
                              MainCommand::kViewPrint,  MainCommand::kRebuildIndexes,
                              MainCommand::kPreferences};

TEST(ButtonRules, EachTabRecordAndMode) {
  using M = MainCommand;
  // Receive mode takes away Add Cover, Send, Rebuild Indexes and Preferences but leaves the work
  // on existing faxes. The last case has an outgoing record and still enables nothing: on the
  // incoming tab only a received fax counts.
  const RuleCase cases[] = {
      {"both tables empty",
       {0, false, false, false, false},
       {M::kNew, M::kRebuildIndexes, M::kPreferences},
       true},
      {"outgoing fax without cover",
       {0, true, true, false, false},
       {M::kNew, M::kAddCover, M::kEdit, M::kClone, M::kDelete, M::kArchive, M::kSend,
        M::kViewPrint, M::kRebuildIndexes, M::kPreferences},
       true},
      {"outgoing fax with cover",
       {0, true, false, false, false},
       {M::kNew, M::kEdit, M::kClone, M::kDelete, M::kArchive, M::kSend, M::kViewPrint,
        M::kRebuildIndexes, M::kPreferences},
       true},
      {"outgoing fax in receive mode",
       {0, true, true, false, true},
       {M::kNew, M::kEdit, M::kClone, M::kDelete, M::kArchive, M::kViewPrint},
       true},
      {"incoming tab, a received fax",
       {1, true, true, true, false},
       {M::kEdit, M::kForward, M::kDelete, M::kArchive, M::kViewPrint, M::kRebuildIndexes,
        M::kPreferences},
       false},
      {"incoming tab, none received, receive mode", {1, true, true, false, true}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const qv::ButtonStates s = qv::ComputeButtonStates(c.In);
    // Each bound command is compared both ways, so one that is wrongly on fails just like one that
    // is wrongly off.
    for (MainCommand m : kBound) {
      bool expected = false;
      for (MainCommand e : c.Enabled)
        expected = expected || e == m;
      EXPECT_EQ(s.On(m), expected) << "command " << static_cast<int>(m);
    }
    EXPECT_EQ(s.CloneVisible, c.CloneVisible);
    // Clone and Forward are never shown together: the outgoing tab has the one, the incoming tab
    // the other.
    EXPECT_EQ(s.ForwardVisible, !c.CloneVisible);
    // Never tied to a record: sorting, receiving, leaving, the archive filter and help.
    for (MainCommand m : {M::kSort, M::kReceive, M::kExit, M::kShowArchives, M::kAbout})
      EXPECT_TRUE(s.On(m));
    // The grids follow their own tables and not the tab: with a received fax on the incoming tab,
    // the outgoing grid is enabled too.
    EXPECT_EQ(s.FaxGridEnabled, c.In.OutRecord);
    EXPECT_EQ(s.RecFaxGridEnabled, c.In.RecRecord);
  }
}

} // namespace
