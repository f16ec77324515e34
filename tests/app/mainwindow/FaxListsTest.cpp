// The outgoing and incoming lists over tables python3-dbf wrote, against dbfread's orders.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/mainwindow/FaxListModel.h"
#include "app/mainwindow/MainScreen.h"
#include "app/settings/FaxSettings.h"
#include "tests/app/AppHome.h"
#include "tests/app/mainwindow/FaxTablesFixture.h"

namespace {

using qv::TMainScreen;

// Record numbers from the top row down, the form in which the expected orders are kept, so one
// comparison covers both the order and the filter.
std::vector<uint32_t> Shown(const qv::FaxListModel* m) {
  std::vector<uint32_t> out;
  for (int r = 0; r < m->rowCount(); ++r)
    out.push_back(m->RecordOfRow(r));
  return out;
}

// A file that is not there reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the text is on disk before a window
// is opened to read it.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A window over the fixture, first activation done, no message box shown.
class FaxListsTest : public ::testing::Test {
 protected:
  // The tables have to exist before a window opens them. An empty result means that the script
  // writing them failed, and the failure message shows its error output.
  void SetUp() override {
    expected_ = apptest::MakeFaxTables(home_.Home());
    ASSERT_FALSE(expected_.isEmpty()) << ReadAll(home_.Home() + "/fax_tables.err");
    // Answers each box at once; a real one would wait for a click and hang the run.
    qv::SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t) {
      boxes_.push_back(text);
      return qv::kIdOk;
    });
    qv::SetBeepHook([this] { ++beeps_; });
  }
  // The hooks outlive a test and two of them hold this fixture, so they must go before it does.
  // The command hook is cleared here as well, though only one test sets it.
  void TearDown() override {
    qv::SetMessageBoxHook({});
    qv::SetBeepHook({});
    qv::SetCommandConnectedHook({});
  }
  // FormActivate is called by hand because the window is not shown here. The caller owns the
  // window, which goes at the end of the test body, before TearDown takes the hooks off.
  std::unique_ptr<TMainScreen> Open() {
    auto w = std::make_unique<TMainScreen>();
    w->FormActivate();
    return w;
  }

  apptest::AppHome home_;
  QJsonObject expected_;
  std::vector<std::string> boxes_;
  int beeps_ = 0;
};

TEST_F(FaxListsTest, EachSortOrderShowsTheRecordsInDbfreadsOrder) {
  auto w = Open();
  ASSERT_TRUE(boxes_.empty()) << boxes_.front();
  struct SortCase {
    const char* Name;
    std::function<QAction*(TMainScreen&)> Item; // null: the start order
    const char* Table;
    const char* Order;
  };
  // The order of the cases matters, as one window goes through them all. Each start order is
  // checked before anything sorts that list, and Date Sent comes back only after two other orders,
  // so its trigger really has to change something.
  const SortCase cases[] = {
      {"start order", nullptr, "out", "DATESENT"},
      {"Subject", [](TMainScreen& s) { return s.mnuSubject; }, "out", "SUBJECT"},
      {"Recipient", [](TMainScreen& s) { return s.mnuRecipient; }, "out", "RECIPIENT"},
      {"Date Sent again", [](TMainScreen& s) { return s.mnuDateSent; }, "out", "DATESENT"},
      {"incoming start order", nullptr, "rec", "DATETIME"},
      {"From", [](TMainScreen& s) { return s.mnuSortFrom; }, "rec", "FROM"},
      {"Date Received", [](TMainScreen& s) { return s.mnuSortDateReceived; }, "rec", "DATETIME"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool out = std::string(c.Table) == "out";
    w->TabSet1->setCurrentIndex(out ? 0 : 1);
    QMenu* menu = out ? w->FaxSortMenu : w->RecSortMenu;
    EXPECT_EQ(w->OrderButton->menu(), menu);
    if (c.Item) {
      c.Item(*w)->trigger();
      // Exactly one item of the menu carries the check mark, the one just chosen.
      for (QAction* a : menu->actions())
        EXPECT_EQ(a->isChecked(), a == c.Item(*w)) << a->text().toStdString();
    }
    EXPECT_EQ(Shown(out ? w->FaxModel : w->RecModel),
              apptest::Records(expected_, c.Table, c.Order));
  }
  // The grid shows the subjects as dbfread reads them.
  w->TabSet1->setCurrentIndex(0);
  w->mnuSubject->trigger();
  const QJsonArray subjects = expected_["out"].toObject()["subjects_by_subject"].toArray();
  const int col = w->FaxModel->ColumnOfField("SUBJECT");
  // Must stop the test on a mismatch, since the loop uses the same row numbers for both sides.
  ASSERT_EQ(w->FaxModel->rowCount(), subjects.size());
  for (int r = 0; r < w->FaxModel->rowCount(); ++r)
    EXPECT_EQ(w->FaxModel->index(r, col).data().toString(), subjects[r].toString()) << r;
}

// The colour of text pixels in a row of the grid: red ones, and the others that are not the
// background.
int RedPixels(QTableView* grid, int row) {
  const QImage img = grid->viewport()->grab().toImage();
  // The rectangle runs from column 0 to column 4 of the row, in the viewport's coordinates, which
  // are also those of the grabbed image.
  const QRect r = grid->visualRect(grid->model()->index(row, 0))
                      .united(grid->visualRect(grid->model()->index(row, 4)));
  int red = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The limits leave room for the softened edges of letters: pure red (255, 0, 0) counts,
      // while white (255, 255, 255) passes the red limit but fails on green and blue.
      if (c.red() > 150 && c.green() < 90 && c.blue() < 90)
        ++red;
    }
  return red;
}

TEST_F(FaxListsTest, ShowArchivedDrawsThemRedAndTwiceHidesTheSameOnesAgain) {
  auto w = Open();
  // Only what is painted in the viewport can be counted, so the window is made tall enough for
  // many rows.
  w->resize(1000, 1400);
  w->show();
  const auto start = Shown(w->FaxModel);
  w->mnuShowArchives->trigger();
  EXPECT_TRUE(w->mnuShowArchives->isChecked());
  EXPECT_EQ(qv::ArchiveFilter, "");
  EXPECT_EQ(Shown(w->FaxModel), apptest::Records(expected_, "out", "DATESENT_all"));
  EXPECT_EQ(Shown(w->RecModel), apptest::Records(expected_, "rec", "DATETIME_all"));
  const auto archived = apptest::Records(expected_, "out", "archived");
  // An empty list has no front(), so without an archived record the test must end here.
  ASSERT_FALSE(archived.empty());
  const int archivedRow = w->FaxModel->RowOfRecord(archived.front());
  const int plainRow = w->FaxModel->RowOfRecord(start.front());
  // Select a plain row: the archived one is red, the plain one is not.
  w->FaxGrid->selectRow(plainRow);
  QApplication::processEvents();
  // A minimum and not an exact number, because the count of red pixels depends on the font.
  EXPECT_GT(RedPixels(w->FaxGrid, archivedRow), 20);
  EXPECT_EQ(RedPixels(w->FaxGrid, plainRow), 0);
  // Selected, the archived row is white on the selection, and the archive button unarchives.
  w->FaxGrid->selectRow(archivedRow);
  QApplication::processEvents();
  EXPECT_EQ(RedPixels(w->FaxGrid, archivedRow), 0);
  EXPECT_EQ(w->Archivebutton->text(), "Un&Archive");
  EXPECT_EQ(w->mnuArchive->text(), "Un&Archive");

  w->mnuShowArchives->trigger();
  EXPECT_FALSE(w->mnuShowArchives->isChecked());
  EXPECT_EQ(qv::ArchiveFilter, ".not. ARCHIVED");
  // The same records in the same order as before the first trigger, not merely the same number of
  // them.
  EXPECT_EQ(Shown(w->FaxModel), start);
  EXPECT_EQ(Shown(w->RecModel), apptest::Records(expected_, "rec", "DATETIME"));
}

TEST_F(FaxListsTest, SortingTheIncomingListWhileReceivingOnlyBeeps) {
  auto w = Open();
  w->TabSet1->setCurrentIndex(1);
  // Set directly, in place of a call coming in.
  w->FReceiving = true;
  w->mnuSortFrom->trigger();
  EXPECT_EQ(beeps_, 1);
  // Triggering a checkable action moves its check mark before the handler runs, so refusing the
  // sort must also put the mark back on the order still in use.
  EXPECT_TRUE(w->mnuSortDateReceived->isChecked());
  EXPECT_FALSE(w->mnuSortFrom->isChecked());
  EXPECT_EQ(Shown(w->RecModel), apptest::Records(expected_, "rec", "DATETIME"));
  // The outgoing list sorts while a call comes in, without a beep.
  w->TabSet1->setCurrentIndex(0);
  w->mnuSubject->trigger();
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(Shown(w->FaxModel), apptest::Records(expected_, "out", "SUBJECT"));
}

TEST_F(FaxListsTest, AddCoverFollowsTheRuleWhenTheCurrentFaxChanges) {
  // Reports each command as connected, so that what is left to decide the states checked below is
  // the rule itself. TearDown takes the hook off.
  qv::SetCommandConnectedHook([](qv::MainCommand) { return true; });
  auto w = Open();
  ASSERT_GT(w->FaxModel->rowCount(), 1);
  w->FaxGrid->selectRow(1);
  // Selecting a row has to move the table's current record too, as the rule looks at that record.
  EXPECT_EQ(w->FaxTable.Table.CurrentRecordNumber(), w->FaxModel->RecordOfRow(1));
  EXPECT_TRUE(w->AddCoverButton->isEnabled());
  EXPECT_TRUE(w->mnuAddCoverSheet->isEnabled());
  // Neither in receive mode nor on the incoming tab does moving in the outgoing list offer it.
  w->FReceiveMode = true;
  // Changing the field alone does not touch the buttons, so they are recomputed here. The
  // selection that follows computes Add Cover anew and must not switch it back on.
  w->SetButtons();
  w->FaxGrid->selectRow(0);
  EXPECT_FALSE(w->AddCoverButton->isEnabled());
  EXPECT_FALSE(w->SendButton->isEnabled());
  EXPECT_FALSE(w->mnuPreferences->isEnabled());
  EXPECT_FALSE(w->mnuRebuildIndexes->isEnabled());
  w->FReceiveMode = false;
  w->TabSet1->setCurrentIndex(1);
  // The outgoing grid is not the visible one now, yet its selection can still be changed by code;
  // that must not bring the button back.
  w->FaxGrid->selectRow(1);
  EXPECT_FALSE(w->AddCoverButton->isEnabled());
  w->TabSet1->setCurrentIndex(0);
  EXPECT_TRUE(w->AddCoverButton->isEnabled());
}

TEST_F(FaxListsTest, TheOutgoingLayoutComesBackLineByLine) {
  const std::string gco = home_.Home() + "Out.gco", gcs = home_.Home() + "Out.gcs";
  std::vector<int> design; // the shown columns' widths as designed
  {
    auto w = Open(); // no files: the design layout; closing writes both
    QHeaderView* h = w->FaxGrid->horizontalHeader();
    EXPECT_EQ(w->FaxModel->ColumnField(h->logicalIndex(0)), "DATESENT");
    // Goes by position on screen and skips hidden columns, the same order in which the width file
    // lists them.
    for (int v = 0; v < h->count(); ++v)
      if (!w->FaxGrid->isColumnHidden(h->logicalIndex(v)))
        design.push_back(w->FaxGrid->columnWidth(h->logicalIndex(v)));
    w->close();
  }
  // All eleven fields are listed, hidden ones too, whereas the width file holds only the eight
  // shown columns and the indicator before them.
  EXPECT_EQ(ReadAll(gco), "DATESENT\nTIMESENT\nPHONE\nRECIPIENT\nSUBJECT\nLASTRESULT\nFAXDOC\n"
                          "FAXCOVER\nNOTES\nCODES\nARCHIVED\n");
  const std::string designWidths = ReadAll(gcs);
  EXPECT_EQ(std::count(designWidths.begin(), designWidths.end(), '\n'), 9); // indicator + 8

  struct LayoutCase {
    const char* Name;
    const char* Gco; // nullptr: no file
    const char* Gcs;
    std::vector<const char*> Front; // the first fields on screen
    std::vector<int> Widths;        // the first shown columns' widths (0: the design width)
  };
  // A line's number is the column's place. SUBJECT goes to place 0, NOSUCH uses up place 1 without
  // moving anything, and DATESENT goes to place 2, which leaves TIMESENT between them. For widths,
  // 15 is the indicator, 101 to 108 fill the eight shown columns, and 109 and 110 are left over. A
  // line that is no number, or is missing, leaves its column at the design width.
  const LayoutCase cases[] = {
      {"an unknown field is skipped",
       "SUBJECT\nNOSUCH\r\nDATESENT\n",
       nullptr,
       {"SUBJECT", "TIMESENT", "DATESENT"},
       {}},
      {"more widths than columns",
       nullptr,
       "15\n101\n102\n103\n104\n105\n106\n107\n108\n109\n110\n",
       {"DATESENT"},
       {101, 102, 103, 104, 105, 106, 107, 108}},
      {"fewer widths, and one that is no number",
       nullptr,
       "15\n90\nwide\n",
       {"DATESENT"},
       {90, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The window of the round before wrote both files when it closed, so a case without a file
    // needs them removed first.
    std::filesystem::remove(gco);
    std::filesystem::remove(gcs);
    if (c.Gco)
      WriteAll(gco, c.Gco);
    if (c.Gcs)
      WriteAll(gcs, c.Gcs);
    auto w = Open();
    QHeaderView* h = w->FaxGrid->horizontalHeader();
    for (size_t i = 0; i < c.Front.size(); ++i)
      EXPECT_EQ(w->FaxModel->ColumnField(h->logicalIndex(static_cast<int>(i))), c.Front[i]);
    std::vector<int> shown;
    for (int v = 0; v < h->count(); ++v)
      if (!w->FaxGrid->isColumnHidden(h->logicalIndex(v)))
        shown.push_back(h->logicalIndex(v));
    for (size_t i = 0; i < c.Widths.size(); ++i) {
      // Reading the design width by position works because the cases with widths keep the design
      // order of columns.
      const int wanted = c.Widths[i] != 0 ? c.Widths[i] : design[i];
      EXPECT_EQ(w->FaxGrid->columnWidth(shown[i]), wanted) << "column " << i;
    }
    if (c.Gcs) {
      EXPECT_EQ(w->FaxGrid->verticalHeader()->width(), 15);
    }
    // Closing writes the layout files, so it has to be over before the next round removes them.
    w->close();
    w.reset();
  }
}

TEST(FaxListsFailure, AnOutgoingTableThatIsAFolderClosesTheWindowAndKeepsTheLayout) {
  apptest::AppHome home;
  // A folder under the table's name can be neither opened nor replaced by a new table. The fixture
  // is not used, as it would put a proper table there.
  std::filesystem::create_directories(home.Home() + "QVOUT.DBF");
  WriteAll(home.Home() + "Out.gco", "SUBJECT\n");
  WriteAll(home.Home() + "Out.gcs", "12\n300\n");
  std::vector<std::string> boxes;
  qv::SetMessageBoxHook([&](const std::string& text, const std::string&, uint32_t) {
    boxes.push_back(text);
    return qv::kIdOk;
  });
  {
    TMainScreen w;
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 looks only at the start, so this checks the beginning of the text.
    EXPECT_EQ(boxes[0].rfind("Unable to open/create the FAX datafile - closing program\r\r", 0), 0u)
        << boxes[0];
    // The fixed part is 58 characters long with its two line ends, so more than 60 means that a
    // reason follows it.
    EXPECT_GT(boxes[0].size(), 60u);        // and why
    EXPECT_TRUE(w.RecTable.Table.IsOpen()); // the received table is still opened
    // Start must not show the window and only queues the close: the received table stays open
    // until the events are handled.
    w.Start();
    EXPECT_FALSE(w.isVisible());
    QApplication::processEvents(); // the deferred close
    EXPECT_FALSE(w.RecTable.Table.IsOpen());
  }
  qv::SetMessageBoxHook({});
  // A window that never had its outgoing table must not write a layout on closing, or the user's
  // own would be lost.
  EXPECT_EQ(ReadAll(home.Home() + "Out.gco"), "SUBJECT\n");
  EXPECT_EQ(ReadAll(home.Home() + "Out.gcs"), "12\n300\n");
}

} // namespace
