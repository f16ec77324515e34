// The cover sheet commands in the real program as a user meets them: keys typed by xdotool into
// the running quorvelle, the windows read back through AT-SPI, the table read by dbfread, the
// cover decoded by g3topbm and compared with fcttool's rendering of the same data.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "tests/app/AppHome.h"
#include "tests/app/support/X11Desktop.h"
#include "tests/support/ApfPeer.h"
#include "tests/support/TablePeers.h"

namespace {

using apptest::AppHome;
using apptest::X11Desktop;
namespace fs = std::filesystem;

std::string Text(const std::string& path) {
  const auto b = qvtest::ReadBytes(path);
  return std::string(b.begin(), b.end());
}

// The outgoing table's rows as dbfread reads them, one JSON object a row.
QJsonArray OutRows(const qvtest::TempDir& dir, const std::string& home) {
  const auto r = qvtest::RunCaptured(
      dir, {"/usr/bin/python3", "-c",
            "import dbfread, json, sys\n"
            "rows = [dict(r) for r in dbfread.DBF(sys.argv[1], char_decode_errors='replace')]\n"
            "print(json.dumps(rows, default=str))\n",
            qv::FindTableFile(home, "QVOUT.DBF")});
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
}

// Where the date and time fields of a template are drawn on the decoded page, as fcttool dump
// lists them: 98 pixels into the page, and 50 more to the right for the converter's margin; a
// few pixels around for the glyphs' overhang.
std::vector<QRect> DateAndTimeItems(const qvtest::TempDir& dir, const std::string& tmpl) {
  const auto r = qvtest::RunCaptured(dir, {std::string(QV_TOOLS_DIR) + "/fcttool", "dump", tmpl});
  std::vector<QRect> found;
  std::map<std::string, std::string> item;
  auto take = [&] {
    if (item["Kind"] == "field" && (item["DataIndex"] == "0" || item["DataIndex"] == "1")) {
      found.emplace_back(std::stoi(item["Left"]) + 98 + 50 - 4, std::stoi(item["Top"]) + 98 - 4,
                         std::stoi(item["Width"]) + 8, std::stoi(item["Height"]) + 8);
    }
    item.clear();
  };
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line == "item") {
      take();
    } else if (const auto colon = line.find(": "); colon != std::string::npos) {
      item[line.substr(0, colon)] = line.substr(colon + 2);
    }
  }
  take();
  return found;
}

// Polls until cond holds or ms passed.
bool Within(int ms, const std::function<bool()>& cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

class CoverSheetsX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    // A desktop that fails to come up on a busy machine is tried again.
    for (int attempt = 0; attempt < 3 && !(desk_ && desk_->Ready()); ++attempt)
      desk_ = std::make_unique<X11Desktop>();
    ASSERT_TRUE(desk_->Ready()) << desk_->Why();
    qv::CreateDataDirs();
    qv::TFaxSettings s;
    s.ComPort = 0; // no first-run preferences
    s.UserName = "Quinn Vale";
    s.UserCompany = "Vale Freight";
    s.UserFax = "+44 161 496 0000";
    s.UserVoice = "+44 161 496 0001";
    std::string why;
    ASSERT_EQ(qv::SaveSettingsTo(qv::GetIniFileName(), s, why), 0) << why;
    sender_ = s;
  }

  // Starts the program and waits for its main window.
  void Start() {
    pid_ = desk_->StartProgram();
    ASSERT_GT(pid_, 0);
    const QJsonObject app =
        desk_->WaitFor([](const QJsonObject& a) { return !apptest::Find(a, "frame").isEmpty(); });
    ASSERT_FALSE(apptest::Find(app, "frame").isEmpty()) << desk_->ProgramLog();
  }

  // Waits for a dialog of that name to be up (or gone).
  bool Dialog(const QString& name, bool up = true) {
    const QJsonObject app = desk_->WaitFor(
        [&](const QJsonObject& a) { return apptest::Find(a, "dialog", name).isEmpty() != up; });
    return apptest::Find(app, "dialog", name).isEmpty() != up;
  }

  void Type(const std::string& text) { desk_->Xdotool({"type", "--delay", "15", text}); }
  // Keys one after another ("Tab Tab" is two).
  void Key(const std::string& keys) {
    std::vector<std::string> args = {"key", "--delay", "30"};
    std::istringstream each(keys);
    for (std::string k; each >> k;)
      args.push_back(k);
    desk_->Xdotool(args);
  }

  // Ctrl+N, the fields typed in the order Enter and Tab go through them, two flags ticked with
  // the space bar, and Alt+S.
  void NewForAnn() {
    Key("ctrl+n");
    ASSERT_TRUE(Dialog("Fax Cover Sheet Editor")) << desk_->ProgramLog();
    Type("Ann Lee");
    Key("Return");
    Type("+44 20 7946 0018");
    Key("Return");
    Type("Quarterly report");
    Key("Return");
    Type("First line");
    Key("Return");
    Type("Second line");
    Key("Tab space");         // Urgent
    Key("Tab Tab Tab space"); // Please Reply
    Key("Tab Tab");           // Notes
    Type("for the board");
    Key("Tab");
    Type("Q3");
    Key("alt+s");
    ASSERT_TRUE(Dialog("Fax Cover Sheet Editor", false));
  }

  AppHome home_;
  std::unique_ptr<X11Desktop> desk_;
  qv::TFaxSettings sender_;
  pid_t pid_ = -1;
};

TEST_F(CoverSheetsX11, NewTypedInTheEditorBecomesARecordACoverAndItsData) {
  Start();
  NewForAnn();
  QJsonArray rows;
  ASSERT_TRUE(
      Within(10000, [&] { return (rows = OutRows(home_.Dir(), home_.Home())).size() == 1; }));
  const QJsonObject row = rows[0].toObject();
  EXPECT_EQ(row["RECIPIENT"].toString(), "Ann Lee");
  EXPECT_EQ(row["PHONE"].toString(), "+44 20 7946 0018");
  EXPECT_EQ(row["SUBJECT"].toString(), "Quarterly report");
  EXPECT_EQ(row["NOTES"].toString(), "for the board");
  EXPECT_EQ(row["CODES"].toString(), "Q3");
  EXPECT_EQ(row["FAXDOC"].toString(), "");
  const std::string cover = row["FAXCOVER"].toString().toStdString();
  ASSERT_EQ(cover.size(), 12u);
  EXPECT_EQ(cover.substr(0, 3), "COV");
  EXPECT_EQ(cover.find_first_not_of("0123456789", 3), 8u);
  EXPECT_EQ(cover.substr(8), ".APF");
  const std::string coverPath = qv::GetSendDir() + cover;
  EXPECT_EQ(Text(qv::ChangeFileExt(coverPath, ".FCD")),
            "qv0001.fct\r\nX  X \r\nFirst line\r\nSecond line\r\n");

  // The same page as fcttool draws it from the same data, except where date and time go.
  const std::string peer = home_.Dir().File("peer.apf");
  const std::string tmpl = qv::GetCoversDir() + "qv0001.fct";
  const auto r = qvtest::RunCaptured(
      home_.Dir(),
      {std::string(QV_TOOLS_DIR) + "/fcttool", "render", tmpl, peer, "--data2=Quarterly report",
       "--data3=Ann Lee", "--data4=+44 20 7946 0018", "--data5=" + sender_.UserName,
       "--data6=" + sender_.UserCompany, "--data7=" + sender_.UserFax,
       "--data8=" + sender_.UserVoice, "--flags=X  X ", "--line=First line", "--line=Second line"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto ours = imgtest::ReadApfPages(coverPath);
  const auto theirs = imgtest::ReadApfPages(peer);
  ASSERT_EQ(ours.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  imgtest::Pnm a, b;
  ASSERT_TRUE(imgtest::DecodePage(home_.Dir(), ours[0], a));
  ASSERT_TRUE(imgtest::DecodePage(home_.Dir(), theirs[0], b));
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  const std::vector<QRect> skipped = DateAndTimeItems(home_.Dir(), tmpl);
  ASSERT_EQ(skipped.size(), 2u);
  int differ = 0, drawn = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      bool skip = false;
      for (const QRect& s : skipped)
        skip = skip || s.contains(x, y);
      if (skip)
        continue;
      drawn += a.Black(x, y);
      differ += a.Black(x, y) != b.Black(x, y);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(drawn, 10000) << "the template is drawn";
}

TEST_F(CoverSheetsX11, CancelAfterNewLeavesNoRecordAndNoFile) {
  Start();
  Key("ctrl+n");
  ASSERT_TRUE(Dialog("Fax Cover Sheet Editor")) << desk_->ProgramLog();
  Type("Ann Lee");
  Key("Escape");
  ASSERT_TRUE(Dialog("Fax Cover Sheet Editor", false));
  EXPECT_EQ(OutRows(home_.Dir(), home_.Home()).size(), 0);
  EXPECT_TRUE(fs::is_empty(qv::GetSendDir()));
}

TEST_F(CoverSheetsX11, AddCoverGivesAPrintedFaxACoverAndKeepsItsBody) {
  {
    qv::TableComponent t;
    ASSERT_TRUE(qv::OpenOutTable(t)) << t.LastErrorText;
    ASSERT_EQ(t.Table.Append(), 0);
    t.Table.SetFieldText("RECIPIENT", "Bo Printer");
    t.Table.SetFieldText("PHONE", "555 0100");
    t.Table.SetFieldText("SUBJECT", "Printed letter");
    t.Table.SetFieldText("FAXDOC", "FAX00000.APF");
    ASSERT_EQ(t.Table.Post(), 0);
  }
  std::ofstream(qv::GetSendDir() + "FAX00000.APF") << "body";
  Start();
  Key("ctrl+o");
  const QJsonObject app = desk_->WaitFor([](const QJsonObject& a) {
    return !apptest::Find(a, "dialog", "Fax Cover Sheet Editor").isEmpty();
  });
  const QJsonObject editor = apptest::Find(app, "dialog", "Fax Cover Sheet Editor");
  ASSERT_FALSE(editor.isEmpty()) << desk_->ProgramLog();
  EXPECT_FALSE(apptest::Find(editor, "check box", "Please Reply").isEmpty());
  Key("alt+s");
  ASSERT_TRUE(Dialog("Fax Cover Sheet Editor", false));
  QJsonArray rows;
  ASSERT_TRUE(Within(10000, [&] {
    rows = OutRows(home_.Dir(), home_.Home());
    return rows.size() == 1 && !rows[0].toObject()["FAXCOVER"].toString().isEmpty();
  }));
  const QJsonObject row = rows[0].toObject();
  EXPECT_EQ(row["FAXDOC"].toString(), "FAX00000.APF");
  EXPECT_EQ(row["FAXCOVER"].toString(), "COV00000.APF");
  EXPECT_EQ(row["RECIPIENT"].toString(), "Bo Printer");
  EXPECT_EQ(Text(qv::GetSendDir() + "COV00000.FCD"), "qv0001.fct\r\n     \r\n");
}

} // namespace
