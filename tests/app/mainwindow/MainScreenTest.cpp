// The main window offscreen over tables in a program folder of its own.
#include <gtest/gtest.h>

#include <QAction>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/FaxListModel.h"
#include "app/mainwindow/MainScreen.h"
#include "tests/app/AppHome.h"
#include "tests/app/mainwindow/FaxTablesFixture.h"

namespace {

using qv::TMainScreen;

// Checks the main window over empty tables, and the filter for text that comes from the other
// side. The window is built and activated directly but not shown, so its state is read from its
// widgets and tables instead of a screen. Settings that name a port are written before the window
// is constructed, because a first run would open the modal preferences. Message boxes are
// collected through a hook, and the test expects none.
TEST(MainScreen, OpensEmptyTablesWithOnlyTheCommandsNotTiedToARecord) {
  apptest::AppHome home;
  apptest::WriteSettingsWithPort(home.Home());
  std::vector<std::string> boxes;
  qv::SetMessageBoxHook([&](const std::string& text, const std::string&, uint32_t) {
    boxes.push_back(text);
    return qv::kIdOk;
  });
  // A port chosen before: no first-run preferences.
  std::filesystem::create_directories(home.Home());
  std::ofstream(home.Home() + "QV.INI") << "[Modem]\r\nComPort=0\r\n";
  {
    // The inner block destroys the window before the hook is cleared, so a box raised while it
    // closes still reaches the hook.
    TMainScreen w;
    w.FormActivate();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(w.FaxTable.Table.IsOpen());
    EXPECT_TRUE(w.RecTable.Table.IsOpen());
    EXPECT_EQ(w.windowTitle(), "Quorvelle");
    EXPECT_EQ(w.TabSet1->tabText(0), "Outgoing Faxes");
    EXPECT_EQ(w.TabSet1->tabText(1), "Incoming Faxes");
    // Empty tables: natural order, grids disabled, nothing that needs a record.
    EXPECT_EQ(w.FaxTable.Table.CurrentOrder(), 0u);
    EXPECT_FALSE(w.FaxGrid->isEnabled());
    EXPECT_FALSE(w.RecFaxGrid->isEnabled());
    for (QToolButton* b : {w.EditButton, w.CloneButton, w.DeleteButton, w.Archivebutton,
                           w.SendButton, w.ButtonviewPrint, w.AddCoverButton})
      EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(w.OrderButton->isEnabled());
    EXPECT_TRUE(w.Exitbutton->isEnabled());
    // isVisibleTo tells whether the button would show if the window did; isVisible would be false
    // for both buttons, since the window is not shown.
    EXPECT_TRUE(w.CloneButton->isVisibleTo(&w));
    EXPECT_FALSE(w.ForwardButton->isVisibleTo(&w));
    // The incoming tab puts Forward in Clone's place, and back.
    w.TabSet1->setCurrentIndex(1);
    EXPECT_FALSE(w.CloneButton->isVisibleTo(&w));
    EXPECT_TRUE(w.ForwardButton->isVisibleTo(&w));
    w.TabSet1->setCurrentIndex(0);
    EXPECT_TRUE(w.CloneButton->isVisibleTo(&w));
    EXPECT_EQ(w.Archivebutton->text(), "&Archive");
    EXPECT_EQ(w.Archivebutton->accessibleName(), "Archive");
    EXPECT_EQ(w.mnuArchive->text(), "&Archive");
  }
  qv::SetMessageBoxHook({});
}

TEST(MainScreen, RemoteTextIsDrawnPlainly) {
  // Escape, tab and 0x7f each become one question mark, while the printable rest of the sequence,
  // "[2J", stays, so the length in characters does not change.
  EXPECT_EQ(qv::PlainRemoteText(QString::fromUtf8("A\x1b[2Jb\tc\x7f")), "A?[2Jb?c?");
  EXPECT_EQ(qv::PlainRemoteText("+49 30 1234"), "+49 30 1234");
}

} // namespace
