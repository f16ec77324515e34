// "Rebuild Indexes": the three tables packed and re-indexed, the phone book skipped while
// another program holds it, kills at the rebuild's steps, and the dialog as a user meets it.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/dialogs/AboutBox.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "app/tables/RebuildIndexDialog.h"
#include "app/tables/RebuildIndexSteps.h"
#include "tests/app/AppHome.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TablePeers.h"

namespace {

using qv::TableComponent;

std::string CdxCheck() {
  return std::string(QV_TESTDATA_DIR) + "/../support/cdxcheck.py";
}
std::string TableTool() {
  return std::string(QV_TOOLS_DIR) + "/tabletool";
}

// Live and deleted rows of a table as dbfread sees them: "name|..." lines, "--", deleted ones.
constexpr const char* kDbfreadRows = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp1252')
f = sys.argv[2]
print('\n'.join(str(r[f]) for r in t)); print('--'); print('\n'.join(str(r[f]) for r in t.deleted))
)";

class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.Home());
    qv::ArchiveFilter = ".not. archived";
    // Both tables stay open from here on, as they are handed to the rebuild while in use. The test
    // that runs the rebuild in another process closes them itself.
    ASSERT_TRUE(qv::OpenOutTable(fax_));
    ASSERT_TRUE(qv::OpenRecFaxDBF(rec_));
    // Of the fax rows, 0, 3, 6 and 9 are deleted, so 8 of 12 stay. Rows 1, 5 and 9 are archived,
    // and 9 is among the deleted. Of the received rows the even ones are deleted, so 6 stay.
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(fax_.Table.Append(), 0);
      fax_.Table.SetFieldText("SUBJECT", "fax " + std::to_string(i));
      fax_.Table.SetFieldBool("ARCHIVED", i % 4 == 1);
      ASSERT_EQ(fax_.Table.Post(), 0);
      if (i % 3 == 0) {
        ASSERT_EQ(fax_.Table.Delete(), 0);
      }
      ASSERT_EQ(rec_.Table.Append(), 0);
      rec_.Table.SetFieldText("FROM", "station " + std::to_string(i));
      ASSERT_EQ(rec_.Table.Post(), 0);
      if (i % 2 == 0) {
        ASSERT_EQ(rec_.Table.Delete(), 0);
      }
    }
    // A local component, so that the fixture does not hold the phone book open when the test
    // begins; a phone book held elsewhere is skipped by the rebuild.
    TableComponent phone;
    ASSERT_TRUE(qv::OpenPhoneBookTable(phone, false));
    for (const char* n : {"mike", "Zed", "adam", "Bea"}) {
      ASSERT_EQ(phone.Table.Append(), 0);
      phone.Table.SetFieldText("NAME", n);
      ASSERT_EQ(phone.Table.Post(), 0);
    }
    // The position is still on Bea, the record appended last, so the table must go back to record
    // 1, mike, before deleting.
    ASSERT_EQ(phone.Table.GotoRecord(1), 0);
    ASSERT_EQ(phone.Table.Delete(), 0);
  }

  qvtest::Captured Rows(const std::string& table, const std::string& field) {
    return qvtest::RunPython(home_.Dir(), kDbfreadRows, {home_.Home() + table, field});
  }

  void ExpectWholeIndexes() {
    for (const char* cdx : {"QVOUT.CDX", "QVREC.CDX", "QVPB.CDX"}) {
      const auto r =
          qvtest::RunCaptured(home_.Dir(), {qvtest::kDebianPython, CdxCheck(), home_.Home() + cdx});
      EXPECT_EQ(r.status, 0) << cdx << ": " << r.err;
    }
  }

  // Members are destroyed in reverse order, so the folder declared first outlives the tables
  // opened in it.
  apptest::AppHome home_;
  TableComponent fax_, rec_;
};

TEST_F(RebuildTest, DeletedRowsGoArchivedRowsAndOrdersStay) {
  // SUBJECT is order 2, while a fresh opening ends on order 5. The check for 2 after the rebuild
  // therefore shows that the caller's order was put back and not just reset.
  fax_.Table.SetOrderNumber(fax_.Table.OrderOfTag("SUBJECT"));
  TableComponent phone;
  std::vector<std::string> steps;
  qv::RebuildReports reports;
  reports.Step = [&steps](const std::string& s) { steps.push_back(s); };
  std::string why;
  ASSERT_TRUE(qv::RunIndexRebuild(fax_, rec_, phone, reports, why)) << why;
  EXPECT_EQ(steps, (std::vector<std::string>{"Removing FAX file records marked for deletion",
                                             "Rebuilding FAX file indexes",
                                             "Removing RECEIVE file records marked for deletion",
                                             "Rebuilding RECEIVE file indexes",
                                             "Removing PHONE file records marked for deletion",
                                             "Rebuilding PHONE file indexes"}));
  EXPECT_EQ(fax_.Table.CurrentOrder(), 2u);
  EXPECT_EQ(fax_.Table.RecordCount(), 8u);
  // The phone table is handed over closed. The rebuild opens it for its own use and has to close
  // it again.
  EXPECT_FALSE(phone.Table.IsOpen());
  auto r = Rows("QVOUT.DBF", "ARCHIVED");
  ASSERT_EQ(r.status, 0) << r.err;
  // Rows 1, 2, 4, 5, 7, 8, 10 and 11 of 0..11 stay; 1 and 5 are archived.
  EXPECT_EQ(r.out, "True\nFalse\nFalse\nTrue\nFalse\nFalse\nFalse\nFalse\n--\n\n");
  r = Rows("QVREC.DBF", "FROM");
  // With no deleted rows the script prints "--" and then an empty line, which makes these four
  // characters. A deleted row left in the file would put its text there instead.
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "--\n\n");
  const auto dump = qvtest::RunCaptured(
      home_.Dir(), {"index_dump", "-type", "char", home_.Home() + "QVPB.CDX", "NAME"});
  // Packing drops mike, record 1, and moves the others up: Zed from 2 to 1, adam from 3 to 2, Bea
  // from 4 to 3. Record numbers kept in an old index would point at the wrong rows.
  EXPECT_EQ(dump.out, "Bea 3\nZed 1\nadam 2\n");
  ExpectWholeIndexes();
}

TEST_F(RebuildTest, APhoneBookHeldElsewhereIsSkipped) {
  qvtest::ChildProcess holder({qvtest::DbfTool(), "hold", home_.Home() + "QVPB.DBF", "shared"});
  // Waiting for this line makes sure that the other process has the table open before the rebuild
  // tries it. The process must live until the last check.
  ASSERT_EQ(holder.ReadLine(), "held");
  const auto before = qvtest::ReadBytes(home_.Home() + "QVPB.DBF");
  TableComponent phone;
  std::string why;
  // A skipped phone book is no failure: the result is true and the other two tables are done. The
  // reports are left empty, so the rebuild must manage without a Step function.
  ASSERT_TRUE(qv::RunIndexRebuild(fax_, rec_, phone, {}, why)) << why;
  EXPECT_EQ(fax_.Table.RecordCount(), 8u);
  EXPECT_EQ(rec_.Table.RecordCount(), 6u);
  EXPECT_EQ(qvtest::ReadBytes(home_.Home() + "QVPB.DBF"), before);
}

TEST_F(RebuildTest, AKilledRebuildLeavesWholeTablesAndIndexes) {
  // The rebuild below runs in another process, so this one lets go of its tables first.
  fax_.Table.Close();
  rec_.Table.Close();
  const auto before = Rows("QVOUT.DBF", "SUBJECT");
  // The folder is not set up again between the rounds, so each kill meets the files that the one
  // before it and the opening after it have left.
  for (const char* point : {"after-cdx-delete", "mid-pack", "mid-tag"}) {
    SCOPED_TRACE(point);
    ::setenv("QV_XBASE_CRASH", point, 1);
    // The child inherits the variable. It is cleared straight after, or the opening below would be
    // cut short as well.
    const auto killed = qvtest::RunCaptured(home_.Dir(), {TableTool(), "rebuild", home_.Home()});
    ::unsetenv("QV_XBASE_CRASH");
    // A rebuild that ran to its end would give its own exit status, so this also catches a crash
    // point that was not reached.
    EXPECT_EQ(killed.status, -1) << killed.out << killed.err;
    // The opening comes before the index check because it is what builds a missing index again, as
    // after "after-cdx-delete".
    const auto opened = qvtest::RunCaptured(home_.Dir(), {TableTool(), "open", home_.Home()});
    EXPECT_EQ(opened.status, 0) << opened.out;
    ExpectWholeIndexes();
    // Only rows marked deleted may be gone: the live rows are those of before.
    const auto now = Rows("QVOUT.DBF", "SUBJECT");
    // The text is cut at "--" because the deleted rows listed after it may be gone or still there,
    // depending on how far the pack came.
    EXPECT_EQ(now.out.substr(0, now.out.find("--")), before.out.substr(0, before.out.find("--")));
  }
}

TEST_F(RebuildTest, TheDialogRunsOnceShowsProgressAndClosesItself) {
  TableComponent phone;
  // Both connections are made before exec(), since the whole run takes place inside that call and
  // the first values would otherwise be missed.
  qv::TRebuildInd dialog(fax_, rec_, phone);
  std::vector<int> gauge;
  QObject::connect(dialog.Gauge1(), &QProgressBar::valueChanged,
                   [&gauge](int v) { gauge.push_back(v); });
  std::vector<std::pair<QString, int>> seen; // the step shown with each gauge value
  bool shot = false;
  QObject::connect(dialog.Gauge1(), &QProgressBar::valueChanged, [&](int v) {
    seen.push_back({dialog.WhatAmIDoing()->text(), v});
    // A value above 40 lies well inside a running step, so the picture shows a partly filled
    // gauge. The flag keeps the block to one pass, as later values pass 40 too.
    if (v > 40 && !shot) {
      shot = true;
      const std::string dir = std::string(QV_TOOLS_DIR) + "/../screenshots";
      std::filesystem::create_directories(dir);
      EXPECT_TRUE(dialog.grab().save(QString::fromStdString(dir + "/RebuildIndexes.png")));
      // A second activation while it works starts nothing, and closing is refused.
      QEvent activate(QEvent::WindowActivate);
      // sendEvent returns after the dialog has handled the event, so a second run would start
      // right here and Runs() would later give 2.
      QApplication::sendEvent(&dialog, &activate);
      dialog.close();
      EXPECT_TRUE(dialog.isVisible());
    }
  });
  const int result = dialog.exec();
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(dialog.Runs(), 1);
  EXPECT_TRUE(shot);
  ASSERT_FALSE(gauge.empty());
  EXPECT_EQ(*std::max_element(gauge.begin(), gauge.end()), 100);
  // Around each pack the gauge stands at 0: the last value under a "Removing" step is 0, and so
  // is the gauge when the next step begins.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().first, "Removing FAX file records marked for deletion");
  // Looks at neighbours with different step texts, where the first is the last value seen under
  // its step. For example, "Removing FAX..." with 0 followed by "Rebuilding FAX..." passes.
  // Writing i + 1 < size() avoids the wrap-around that size() - 1 has on an empty list.
  for (size_t i = 0; i + 1 < seen.size(); ++i)
    if (seen[i].first.startsWith("Removing") && seen[i + 1].first != seen[i].first) {
      EXPECT_EQ(seen[i].second, 0) << seen[i].first.toStdString();
    }
  EXPECT_EQ(dialog.Gauge1()->value(), 100);
  dialog.show(); // showing again starts nothing
  // Showing the dialog may leave its activation event in the queue. It has to be delivered before
  // the count is read, or a second run would go unnoticed.
  QApplication::processEvents();
  EXPECT_EQ(dialog.Runs(), 1);
  dialog.hide();
}

TEST(AboutBox, SaysVersionAndPlatform) {
  qv::TSplashform about;
  EXPECT_EQ(about.windowTitle(), "About Quorvelle");
  EXPECT_EQ(about.Label4()->text(), qv::VersionLine());
  // The pattern is tied to the start but not to the end, so a longer number such as "Version
  // 1.2.3" passes too.
  EXPECT_TRUE(QRegularExpression("^Version [0-9]+\\.[0-9]+").match(qv::VersionLine()).hasMatch());
  EXPECT_NE(qv::VersionLine(), "Version 0.0"); // the build's version, not the fallback
  EXPECT_EQ(about.Label3216()->text(), "64-bit version for Linux");
  // The click is queued before exec() blocks and is delivered as soon as the dialog's event loop
  // runs.
  QTimer::singleShot(0, about.Okbutton(), &QAbstractButton::click);
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

} // namespace
