// The real program on a desktop of its own, read as a screen reader reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/AppHome.h"
#include "tests/app/mainwindow/FaxTablesFixture.h"
#include "tests/app/support/X11Desktop.h"

namespace {

// Starts the built program on a private X11 desktop and checks it from outside, through its
// accessibility tree and through xdotool. The tree arrives as JSON: WaitFor polls it until a
// predicate holds, and Find, HasState and ColumnTexts pick widgets, states and cell texts from it.
// Window ids, minimising and key strokes go through xdotool instead. Settings or tables must be in
// the home folder before the program starts, and the desktop must be ready before either tool is
// used.
std::vector<std::string> Texts(const QJsonArray& a) {
  std::vector<std::string> out;
  for (const auto& v : a)
    out.push_back(v.toString().toStdString());
  return out;
}

// How many windows of the program are on the screen.
size_t VisibleWindows(apptest::X11Desktop& desk, pid_t pid) {
  std::string out;
  desk.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid), ""}, &out);
  // xdotool prints one window id per line, so the number of line ends is the number of windows; no
  // match gives 0.
  return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

// The program's one visible main window, "" when there is none.
std::string VisibleWindow(apptest::X11Desktop& desk, pid_t pid) {
  std::string out;
  desk.Xdotool({"search", "--onlyvisible", "--pid", std::to_string(pid), "--name", "^Quorvelle$"},
               &out);
  // Only the first id is kept. With no match the output is empty, find gives npos, and substr
  // returns the empty string.
  return out.substr(0, out.find('\n'));
}

TEST(MainScreenX11, StartsWithItsButtonsAndListsAndExitsFromTheBar) {
  apptest::AppHome home;
  apptest::WriteSettingsWithPort(home.Home());
  apptest::X11Desktop desk;
  ASSERT_TRUE(desk.Ready()) << desk.Why();
  const pid_t pid = desk.StartProgram();
  ASSERT_GT(pid, 0);
  const QJsonObject app = desk.WaitFor([](const QJsonObject& a) {
    // Both conditions are needed: the table can already be in the tree before the frame is
    // showing.
    return !apptest::Find(a, "table", "Outgoing Faxes").isEmpty() &&
           apptest::HasState(apptest::Find(a, "frame", "Quorvelle"), "showing");
  });
  ASSERT_FALSE(app.isEmpty()) << desk.ProgramLog();
  for (const char* name : {"New", "Add Cover", "Edit", "Clone", "Delete", "Archive", "Sort", "Send",
                           "Receive", "View", "Exit"})
    EXPECT_FALSE(apptest::Find(app, "push button", name).isEmpty()) << name;
  // Empty tables: nothing that needs a record is offered.
  EXPECT_FALSE(apptest::HasState(apptest::Find(app, "push button", "Delete"), "enabled"));
  EXPECT_TRUE(apptest::HasState(apptest::Find(app, "push button", "Exit"), "enabled"));
  EXPECT_FALSE(apptest::Find(app, "page tab", "Incoming Faxes").isEmpty());
  EXPECT_EQ(apptest::Find(app, "push button", "Send").value("description").toString(),
            "Send the currently selected fax [CTRL+S]");

  ASSERT_TRUE(desk.Click(apptest::Find(app, "push button", "Exit")));
  // The exit status is checked as well as the end itself, so a crash on closing does not pass as
  // an exit.
  EXPECT_EQ(desk.WaitExit(pid, 10000), 0) << desk.ProgramLog();
  // Closing keeps the outgoing list's layout.
  EXPECT_TRUE(std::filesystem::exists(home.Home() + "Out.gco"));
  EXPECT_TRUE(std::filesystem::exists(home.Home() + "Out.gcs"));
}

TEST(MainScreenX11, TheListsReadAsDbfreadOrdersThemAndSortBySubjectFromTheBar) {
  apptest::AppHome home;
  const QJsonObject expected = apptest::MakeFaxTables(home.Home());
  ASSERT_FALSE(expected.isEmpty());
  // The expected subjects come from the table generator's JSON, in the starting order and in the
  // order by subject, so the window is compared with an independent reading of the same files.
  const auto start = Texts(expected["out"].toObject()["subjects"].toArray());
  const auto bySubject = Texts(expected["out"].toObject()["subjects_by_subject"].toArray());
  apptest::X11Desktop desk;
  ASSERT_TRUE(desk.Ready()) << desk.Why();
  const pid_t pid = desk.StartProgram();
  QJsonObject app = desk.WaitFor([&](const QJsonObject& a) {
    return apptest::ColumnTexts(apptest::Find(a, "table", "Outgoing Faxes"), "Subject") == start;
  });
  // The comparison is repeated after the wait, so that a list that never reached the expected
  // order fails here with the program's log.
  ASSERT_EQ(apptest::ColumnTexts(apptest::Find(app, "table", "Outgoing Faxes"), "Subject"), start)
      << desk.ProgramLog();
  EXPECT_TRUE(apptest::HasState(apptest::Find(app, "table", "Outgoing Faxes"), "enabled"));

  // The sort menu drops down from the button (a pop-up, which AT-SPI does not list); its second
  // item is "Subject".
  const size_t windows = VisibleWindows(desk, pid);
  ASSERT_TRUE(desk.Click(apptest::Find(app, "push button", "Sort")));
  // The menu is noticed by the rise in the window count. The loop gives it 100 rounds of 20 ms,
  // about 2 seconds plus the time of the xdotool calls, and keys sent earlier could miss the menu.
  for (int i = 0; i < 100 && VisibleWindows(desk, pid) <= windows; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(VisibleWindows(desk, pid), windows) << "no sort menu";
  // The first Down selects the first item, the second Down selects "Subject", and Return triggers
  // it.
  ASSERT_EQ(desk.Xdotool({"key", "--delay", "50", "Down", "Down", "Return"}), 0);
  app = desk.WaitFor([&](const QJsonObject& a) {
    return apptest::ColumnTexts(apptest::Find(a, "table", "Outgoing Faxes"), "Subject") ==
           bySubject;
  });
  EXPECT_EQ(apptest::ColumnTexts(apptest::Find(app, "table", "Outgoing Faxes"), "Subject"),
            bySubject);
  EXPECT_TRUE(desk.Running(pid));
}

TEST(MainScreenX11, ASecondStartBringsTheMinimisedFirstWindowForwardAndEnds) {
  apptest::AppHome home;
  apptest::WriteSettingsWithPort(home.Home());
  apptest::X11Desktop desk;
  ASSERT_TRUE(desk.Ready()) << desk.Why();
  const pid_t first = desk.StartProgram();
  desk.WaitFor([](const QJsonObject& a) {
    return apptest::HasState(apptest::Find(a, "frame", "Quorvelle"), "showing");
  });
  const std::string window = VisibleWindow(desk, first);
  ASSERT_FALSE(window.empty()) << desk.ProgramLog();
  ASSERT_EQ(desk.Xdotool({"windowminimize", "--sync", window}), 0);
  // The minimised window must be gone from the visible search first; otherwise its presence after
  // the second start would prove nothing.
  EXPECT_TRUE(VisibleWindow(desk, first).empty());

  const pid_t second = desk.StartProgram();
  EXPECT_EQ(desk.WaitExit(second, 5000), 0) << desk.ProgramLog(2);
  std::string active;
  // The window has to be both visible and active. Since active starts empty and window is not, the
  // body runs at least once; it stops after 50 rounds of 50 ms, about 2.5 seconds plus the xdotool
  // calls.
  for (int i = 0; i < 50 && (VisibleWindow(desk, first) != window || active != window); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    desk.Xdotool({"getactivewindow"}, &active);
    active = active.substr(0, active.find('\n'));
  }
  EXPECT_EQ(VisibleWindow(desk, first), window);
  EXPECT_EQ(active, window);
  EXPECT_TRUE(desk.Running(first));
}

} // namespace
