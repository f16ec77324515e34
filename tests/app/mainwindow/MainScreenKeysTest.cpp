// The main window's keyboard, its closing while a fax comes in, and its pictures at two scales.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <string>
#include <vector>

#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/MainScreen.h"
#include "tests/app/AppHome.h"
#include "tests/app/mainwindow/FaxTablesFixture.h"
#include "tests/support/ProgramRunner.h"

namespace {

using qv::TMainScreen;

// Drives the main window with synthetic key presses and close requests over generated fax tables,
// and compares its pictures at two scale factors. The fixture writes the tables and sets two
// process-wide hooks before a window exists: message boxes are recorded in asked_ and answered
// with answer_, and the command hook returns true whatever the command. A test sets answer_ before
// the action that asks and reads asked_ afterwards. The picture test stands outside the fixture
// and runs a separate program once per scale.
class MainScreenKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(apptest::MakeFaxTables(home_.Home(), 8, 4).isEmpty());
    qv::SetMessageBoxHook([this](const std::string& text, const std::string& caption, uint32_t) {
      asked_.push_back(caption + ": " + text);
      return answer_;
    });
    qv::SetCommandConnectedHook([](qv::MainCommand) { return true; });
  }
  void TearDown() override {
    // The message box hook captures this fixture, so it has to be cleared before the fixture
    // object is destroyed.
    qv::SetMessageBoxHook({});
    qv::SetCommandConnectedHook({});
  }
  apptest::AppHome home_;
  std::vector<std::string> asked_;
  int32_t answer_ = qv::kIdNo;
};

TEST_F(MainScreenKeys, CtrlTabSwitchesTabsAndEnterClicksTheArchiveButton) {
  TMainScreen w;
  w.Start();
  w.activateWindow();
  // Qt matches shortcuts against the active window, so the key presses below count only once the
  // window is active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w.TabSet1->currentIndex(), 1);
  EXPECT_TRUE(w.ForwardButton->isVisible());
  // The second press goes from index 1 back to 0, which leaves the outgoing grid in front for the
  // Enter check.
  QTest::keyClick(&w, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(w.TabSet1->currentIndex(), 0);
  // Enter in the grid, which does not take it, clicks the window's default button.
  QSignalSpy archive(w.Archivebutton, &QToolButton::clicked);
  w.FaxGrid->setFocus();
  QTest::keyClick(w.FaxGrid, Qt::Key_Return);
  EXPECT_EQ(archive.count(), 1);
  // Tab goes from the bar to the tabs to the grid.
  w.Exitbutton->setFocus();
  QTest::keyClick(w.Exitbutton, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.TabSet1);
  QTest::keyClick(w.TabSet1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w.FaxGrid);
  // The menu's shortcuts reach their commands; Edit's dialog is closed as soon as it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
      dialog->reject();
  });
  // The timer repeats every 50 ms and also fires inside a modal dialog's own event loop, so the
  // dialog is rejected whenever it appears and the key press can return.
  closer.start(50);
  QSignalSpy edit(w.EditButton, &QToolButton::clicked);
  QTest::keyClick(&w, Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(edit.count(), 1);
}

TEST_F(MainScreenKeys, ClosingWhileAFaxComesInAsksFirst) {
  TMainScreen w;
  w.Start();
  QApplication::processEvents();
  w.FReceiveMode = true;
  w.FReceiving = true;
  answer_ = qv::kIdNo;
  // close() returns false when the window refuses the close event, so the No answer must leave the
  // table open and the receive mode set.
  EXPECT_FALSE(w.close());
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "ALERT!: You are recieving a fax. Close the program?");
  EXPECT_TRUE(w.FaxTable.Table.IsOpen());
  EXPECT_TRUE(w.FReceiveMode);
  answer_ = qv::kIdYes;
  EXPECT_TRUE(w.close());
  // The call and the mode are ended, not only the mode.
  EXPECT_FALSE(w.FReceiveMode);
  EXPECT_FALSE(w.FReceiving);
  EXPECT_EQ(w.ReceiveButton->text(), "Receive");
  EXPECT_FALSE(w.FaxTable.Table.IsOpen());
  EXPECT_FALSE(w.RecTable.Table.IsOpen());
}

TEST(MainScreenPictures, TheWindowAtScaleTwoIsTwiceAsLarge) {
  apptest::AppHome home;
  ASSERT_FALSE(apptest::MakeFaxTables(home.Home(), 12, 4).isEmpty());
  const std::string tool = std::string(QV_TOOLS_DIR) + "/mainshot";
  QImage shots[2];
  for (int scale : {1, 2}) {
    const std::string png = home.Dir().Path() + "/shot" + std::to_string(scale) + ".png";
    // Qt reads the scale factor when an application starts, so each scale needs a new process,
    // which inherits this variable.
    setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
    ASSERT_EQ(qvtest::RunProgram({tool, home.Home(), png}, "", "/dev/null", "/dev/null"), 0);
    ASSERT_TRUE(shots[scale - 1].load(QString::fromStdString(png)));
  }
  unsetenv("QT_SCALE_FACTOR");
  EXPECT_EQ(shots[1].width(), 2 * shots[0].width());
  EXPECT_EQ(shots[1].height(), 2 * shots[0].height());
}

} // namespace
