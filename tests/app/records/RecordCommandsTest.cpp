// The record commands over real tables in a program folder of their own: what each does to the
// records and their files, what it asks, and what it refuses.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/controls/EnterEdit.h"
#include "app/controls/MarkupLabel.h"
#include "app/covers/CoverDataFile.h"
#include "app/dialogs/FaxEditor.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/mainwindow/Beep.h"
#include "app/records/RecordCommands.h"
#include "app/records/RecordFiles.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/viewerform/FaxViewerForm.h"
#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"
#include "tests/viewer/PrinterTestSupport.h"
#include "viewer/FaxPrinter.h"

namespace {

namespace fs = std::filesystem;

bool Exists(const std::string& p) {
  // With the error code the query does not throw; a path that cannot be examined counts as not
  // there.
  std::error_code ec;
  return fs::exists(p, ec);
}

std::vector<uint8_t> Bytes(const std::string& p) {
  return qvtest::ReadBytes(p);
}

class RecordCommands : public testing::Test {
 protected:
  RecordCommands() {
    // Archived faxes shown, as after "Show Archived Faxes", whatever an earlier test left.
    qv::ArchiveFilter.clear();
    qv::CreateDataDirs();
    // Checked with EXPECT because the fatal ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(qv::OpenOutTable(out)) << out.LastErrorText;
    EXPECT_TRUE(qv::OpenRecFaxDBF(rec)) << rec.LastErrorText;
    // Each callback counts under its own name. Reading a name that was never told gives 0, so a
    // test can also check that a callback did not come.
    ctx.SetButtons = [this] { ++told["buttons"]; };
    ctx.OutChanged = [this] { ++told["out"]; };
    ctx.RecChanged = [this] { ++told["rec"]; };
    ctx.ReopenOutgoing = [this] { ++told["reopen"]; };
    ctx.ShowOutgoingTab = [this] { ++told["tab"]; };
    ctx.EditCoverFax = [this] { ++told["cover"]; };
    // The hook answers in place of the user and keeps caption and text joined by "|", which lets
    // one comparison cover both. The answer is Yes unless the test changes it.
    qv::SetMessageBoxHook([this](const std::string& text, const std::string& caption, uint32_t) {
      asked.push_back(caption + "|" + text);
      return answer;
    });
    qv::SetBeepHook([this] { ++beeps; });
    // A dialog the test did not provide for is cancelled at once instead of waiting for input.
    qv::SetRecordDialogHook(
        [this](QDialog& d) { return dialog ? dialog(d) : int(QDialog::Rejected); });
  }
  ~RecordCommands() override {
    // The hooks are global and hold a pointer to this fixture, so they have to go before it does.
    qv::SetMessageBoxHook(nullptr);
    qv::SetBeepHook(nullptr);
    qv::SetRecordDialogHook(nullptr);
  }

  // A file in the SEND folder holding its own name (or text).
  std::string SendFile(const std::string& name, const std::string& text = "") {
    const std::string p = qv::GetSendDir() + name;
    // The stream is a temporary and closes at the end of the statement, so the file is complete on
    // return. Using the name as content makes files differ, and a copy can be traced to its
    // source.
    std::ofstream(p) << (text.empty() ? name : text);
    return p;
  }
  // Leaves the new record as the current one, which is the record the commands under test act on.
  // The number is returned because a command may move the table to another record.
  static uint32_t Add(qv::TableComponent& t, const std::map<std::string, std::string>& fields) {
    EXPECT_EQ(t.Table.Append(), 0);
    for (const auto& [f, v] : fields)
      EXPECT_EQ(t.Table.SetFieldText(f, v), 0) << f;
    EXPECT_EQ(t.Table.Post(), 0);
    return t.Table.CurrentRecordNumber();
  }
  uint32_t AddOut(const std::map<std::string, std::string>& fields) { return Add(out, fields); }
  uint32_t AddRec(const std::map<std::string, std::string>& fields) { return Add(rec, fields); }
  // A fax with a body, a cover and the cover's data file.
  uint32_t FullFax() {
    SendFile("FAX00007.APF");
    SendFile("COV00007.APF");
    SendFile("COV00007.FCD", "qv0001.fct\r\n     \r\n");
    return AddOut({{"FAXDOC", "FAX00007.APF"},
                   {"FAXCOVER", "COV00007.APF"},
                   {"SUBJECT", "Figures"},
                   {"RECIPIENT", "Anna"},
                   {"PHONE", "123"},
                   {"NOTES", "n"},
                   {"CODES", "c"}});
  }

  apptest::AppHome home;
  qv::TableComponent out, rec;
  // Built from the two tables, so it has to be declared after them.
  qv::RecordContext ctx{out, rec};
  std::map<std::string, int> told;
  std::vector<std::string> asked;
  int32_t answer = qv::kIdYes;
  int beeps = 0;
  std::function<int(QDialog&)> dialog;
};

TEST_F(RecordCommands, DeleteAnOutgoingFaxWithBodyAndCover) {
  struct Case {
    int choice; // -1: Cancel
    bool record, body, cover;
  };
  // Choice 0 removes the cover and keeps the fax, 1 removes the body and keeps the cover, and 2
  // removes both along with the record. Cancel leaves everything.
  const Case cases[] = {{0, true, true, false},
                        {1, true, false, true},
                        {2, false, false, false},
                        {-1, true, true, true}};
  for (const Case& c : cases) {
    const uint32_t recno = FullFax();
    dialog = [&](QDialog& d) {
      // The hook sees just a QDialog; the cast also proves that the delete choice was opened and
      // not another dialog.
      auto* what = dynamic_cast<qv::TDeleteWhat*>(&d);
      EXPECT_NE(what, nullptr);
      if (c.choice < 0 || !what)
        return int(QDialog::Rejected);
      what->SetItemIndex(c.choice);
      return int(QDialog::Accepted);
    };
    qv::DeleteRecord(ctx);
    EXPECT_TRUE(asked.empty()) << "the choice is the dialog's";
    // The table may stand elsewhere after the command, so the record is looked up again by its
    // number.
    out.Table.GotoRecord(recno);
    EXPECT_EQ(!out.Table.IsDeleted(), c.record) << c.choice;
    EXPECT_EQ(Exists(qv::GetSendDir() + "FAX00007.APF"), c.body) << c.choice;
    EXPECT_EQ(Exists(qv::GetSendDir() + "COV00007.APF"), c.cover) << c.choice;
    // The data file shares the fate of its cover, whichever choice was made.
    EXPECT_EQ(Exists(qv::GetSendDir() + "COV00007.FCD"), c.cover) << c.choice;
    if (c.record) {
      // A removed file must also leave its field empty, or the record would go on naming a file
      // that is gone.
      EXPECT_EQ(out.Table.FieldText("FAXDOC").empty(), !c.body);
      EXPECT_EQ(out.Table.FieldText("FAXCOVER").empty(), !c.cover);
      // A record that survived is deleted here, so it does not stay in the table as a live fax for
      // the next case.
      out.Table.Delete();
    }
    // Removing a file that is already gone is not an error for fs::remove, so the same three names
    // do for every case.
    for (const char* f : {"FAX00007.APF", "COV00007.APF", "COV00007.FCD"})
      fs::remove(qv::GetSendDir() + f);
  }
}

// A file field is outside input: only a plain name in the SEND folder, found in any case.
TEST_F(RecordCommands, DeleteTakesOnlyPlainNamesAndFindsThemInAnyCase) {
  // The outgoing table lies one level above the SEND folder, so the field "../QVOUT.DBF" would hit
  // it if the name were simply appended to the folder.
  const std::string table = home.Home() + "QVOUT.DBF";
  SendFile("fax00001.apf");
  SendFile("fax00002.apf");
  struct Case {
    std::string field;
    std::string removed; // "" when nothing may go
  };
  const Case cases[] = {
      {"../QVOUT.DBF", ""},
      {"..", ""},
      {"fax00001.apf", qv::GetSendDir() + "fax00001.apf"},
      {"FAX00002.APF", qv::GetSendDir() + "fax00002.apf"},
  };
  for (const Case& c : cases) {
    // There is no cover here, so a plain question takes the place of the dialog with its three
    // choices.
    const uint32_t recno = AddOut({{"FAXDOC", c.field}, {"SUBJECT", "s"}});
    asked.clear();
    qv::DeleteRecord(ctx);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "Delete|Delete the current fax?\r\n(subject: \"s\")");
    out.Table.GotoRecord(recno);
    // A refused file name does not hold up the deletion: the record goes, and just the file it
    // names is left alone.
    EXPECT_TRUE(out.Table.IsDeleted()) << c.field;
    if (!c.removed.empty()) {
      EXPECT_FALSE(Exists(c.removed)) << c.field;
    }
    EXPECT_TRUE(Exists(table)) << c.field;
  }
  EXPECT_TRUE(Exists(qv::GetSendDir()));
  // The refusal comes from the path helper, which returns an empty path for these names.
  for (const char* bad : {"../QVOUT.DBF", ".", "..", ""})
    EXPECT_EQ(qv::RecordFilePath(qv::GetSendDir(), bad), "") << bad;
}

TEST_F(RecordCommands, DeleteAReceivedFax) {
  ctx.Incoming = true;
  const std::string file = qv::GetReceiveDir() + "FAX0003.APF";
  std::ofstream(file) << "x";
  const uint32_t recno = AddRec({{"FROM", "+49 30 1234"}, {"FAXFILE", "FAX0003.APF"}});
  // While a call is being received nothing is asked or changed.
  ctx.Receiving = true;
  qv::DeleteRecord(ctx);
  // The beep is the sole answer during a call; the same record is deleted further down once the
  // call is over.
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(asked.empty());
  ctx.Receiving = false;
  answer = qv::kIdNo;
  qv::DeleteRecord(ctx);
  ASSERT_EQ(asked.size(), 1u);
  // A received fax has no subject to show, so the question names the sender.
  EXPECT_EQ(asked[0], "Delete|Delete the current fax?\r\n(from: \"+49 30 1234\")");
  EXPECT_TRUE(Exists(file));
  answer = qv::kIdYes;
  qv::DeleteRecord(ctx);
  // The last command may have moved the table, so the record is fetched again before its deletion
  // mark is read.
  rec.Table.GotoRecord(recno);
  EXPECT_TRUE(rec.Table.IsDeleted());
  EXPECT_FALSE(Exists(file));
  // At least one notice is required; how many the command sends is left open.
  EXPECT_GE(told["rec"], 1);
}

TEST_F(RecordCommands, CloneCopiesBodyCoverAndCoverData) {
  FullFax();
  qv::CloneRecord(ctx);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Delete|Clone the current fax?\r\n(subject: \"Figures\")");
  ASSERT_EQ(out.Table.RecordCount(), 2u);
  // The original is record 1, so the clone is appended as record 2.
  out.Table.GotoRecord(2);
  EXPECT_EQ(out.Table.FieldText("SUBJECT"), "[clone]Figures");
  EXPECT_EQ(out.Table.FieldText("RECIPIENT"), "Anna");
  EXPECT_EQ(out.Table.FieldText("PHONE"), "123");
  // Notes and codes stay with the original, although FullFax fills in both; subject, recipient and
  // phone go over.
  EXPECT_EQ(out.Table.FieldText("NOTES"), "");
  EXPECT_EQ(out.Table.FieldText("CODES"), "");
  const std::string body = out.Table.FieldText("FAXDOC");
  const std::string cover = out.Table.FieldText("FAXCOVER");
  // The copies get names of their own, so just the prefix is fixed here. The contents are compared
  // with the originals below.
  EXPECT_EQ(body.rfind("FAX", 0), 0u) << body;
  EXPECT_EQ(cover.rfind("COV", 0), 0u) << cover;
  EXPECT_EQ(Bytes(qv::GetSendDir() + body), Bytes(qv::GetSendDir() + "FAX00007.APF"));
  EXPECT_EQ(Bytes(qv::GetSendDir() + cover), Bytes(qv::GetSendDir() + "COV00007.APF"));
  // The data file is looked up from the new cover's name, which shows that the copy was stored
  // where the cover will find it.
  const std::string data = qv::FindCoverDataFile(qv::GetSendDir() + cover);
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(Bytes(data), Bytes(qv::GetSendDir() + "COV00007.FCD"));
  EXPECT_EQ(told["reopen"], 1);
}

TEST_F(RecordCommands, CloneLeavesOutWhatCannotBeCloned) {
  // A cover without its data file is not cloned: the body alone.
  SendFile("FAX00007.APF");
  // The cover is a valid file and lacks just its .FCD, so the missing data file alone decides that
  // it is left out.
  SendFile("COV00007.APF");
  AddOut({{"FAXDOC", "FAX00007.APF"}, {"FAXCOVER", "COV00007.APF"}, {"SUBJECT", "x"}});
  qv::CloneRecord(ctx);
  ASSERT_EQ(out.Table.RecordCount(), 2u);
  out.Table.GotoRecord(2);
  EXPECT_FALSE(out.Table.FieldText("FAXDOC").empty());
  EXPECT_EQ(out.Table.FieldText("FAXCOVER"), "");

  // No: nothing changes.
  answer = qv::kIdNo;
  qv::CloneRecord(ctx);
  EXPECT_EQ(out.Table.RecordCount(), 2u);
}

// A copy that fails adds no record, and the copies already made go again.
TEST_F(RecordCommands, CloneThatCannotCopyAddsNothing) {
  SendFile("FAX00007.APF");
  SendFile("COV00007.APF");
  SendFile("COV00007.FCD");
  // The new cover's data file cannot be written: a folder holds its name.
  fs::create_directory(qv::GetSendDir() + "COV00000.FCD");
  AddOut({{"FAXDOC", "FAX00007.APF"}, {"FAXCOVER", "COV00007.APF"}, {"SUBJECT", "x"}});
  // Four entries: the three files and the folder that blocks the name. The same count afterwards
  // means that the copies made before the failure were taken away again.
  const auto before = std::distance(fs::directory_iterator(qv::GetSendDir()), {});
  qv::CloneRecord(ctx);
  EXPECT_EQ(out.Table.RecordCount(), 1u);
  EXPECT_EQ(std::distance(fs::directory_iterator(qv::GetSendDir()), {}), before);
  // The first box is the question and the second reports the failure.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_NE(asked[1].find("not cloned"), std::string::npos) << asked[1];
  EXPECT_EQ(told["reopen"], 0);
}

TEST_F(RecordCommands, ArchiveTurnsTheFlagOverAfterYes) {
  struct Case {
    bool incoming;
    std::map<std::string, std::string> fields;
    std::string question;
  };
  // An outgoing fax without a subject is described as "(no subject)", while a received one without
  // a sender gets no description at all.
  const Case cases[] = {
      {false, {{"SUBJECT", "Figures"}}, "Archive|Archive the current fax?\r(subject: Figures)"},
      {false, {{"RECIPIENT", "Anna"}}, "Archive|Archive the current fax?\r(no subject)"},
      {true, {{"FROM", "ACME"}}, "Archive|Archive the current fax?\r(from: ACME)"},
      {true, {{"NOTES", "n"}}, "Archive|Archive the current fax?\r"},
  };
  for (const Case& c : cases) {
    ctx.Incoming = c.incoming;
    qv::DbfTable& t = c.incoming ? rec.Table : out.Table;
    const uint32_t recno = c.incoming ? AddRec(c.fields) : AddOut(c.fields);
    asked.clear();
    answer = qv::kIdNo; // the question's default
    // Three calls on the same record: No leaves the flag clear, Yes sets it, and Yes again clears
    // it. The wording of the third question shows that it follows the flag's current state.
    qv::ArchiveRecord(ctx);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], c.question);
    // Fetched again after each call, since the command may leave the table on another record.
    t.GotoRecord(recno);
    EXPECT_FALSE(t.FieldBool("ARCHIVED"));
    answer = qv::kIdYes;
    qv::ArchiveRecord(ctx);
    t.GotoRecord(recno);
    EXPECT_TRUE(t.FieldBool("ARCHIVED"));
    asked.clear();
    qv::ArchiveRecord(ctx);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].find("Archive|UnArchive the current fax?"), 0u) << asked[0];
    t.GotoRecord(recno);
    EXPECT_FALSE(t.FieldBool("ARCHIVED"));
  }
  // The last case left the context on the received faxes, so the call in progress blocks the
  // command.
  ctx.Receiving = true;
  asked.clear();
  qv::ArchiveRecord(ctx);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(asked.empty());
}

TEST_F(RecordCommands, ForwardMakesAnOutgoingFaxOfACopy) {
  ctx.Incoming = true;
  const std::string file = qv::GetReceiveDir() + "FAX0001.APF";
  // Text instead of real fax data is enough, as forwarding copies the file's bytes and the test
  // compares them.
  std::ofstream(file) << "received pages";
  const uint32_t recno = AddRec({{"FROM", "ACME"}, {"FAXFILE", "FAX0001.APF"}, {"NOTES", "n"}});
  dialog = [](QDialog& d) {
    auto* e = dynamic_cast<qv::TFaxEditor*>(&d);
    EXPECT_NE(e, nullptr);
    if (!e)
      return int(QDialog::Rejected);
    EXPECT_EQ(e->windowTitle(), "Forward fax from: ACME");
    // The sender of the received fax is not taken over as the recipient; the user has to enter
    // one.
    EXPECT_TRUE(e->Recipient()->text().isEmpty());
    e->Recipient()->setText("Bernd");
    e->FaxNumber()->setText("+49 30 987");
    e->Subject()->setText("Fwd");
    return int(QDialog::Accepted);
  };
  qv::ForwardRecord(ctx);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], "Delete|Forward the current fax to be sent?\r\n(from: ACME)");
  ASSERT_EQ(out.Table.RecordCount(), 1u);
  out.Table.GotoRecord(1);
  EXPECT_EQ(out.Table.FieldText("RECIPIENT"), "Bernd");
  EXPECT_EQ(out.Table.FieldText("PHONE"), "+49 30 987");
  const std::string doc = out.Table.FieldText("FAXDOC");
  // The copy gets a name with its own prefix in the SEND folder, so the outgoing fax does not
  // depend on the received file.
  EXPECT_EQ(doc.rfind("FWD", 0), 0u) << doc;
  EXPECT_EQ(Bytes(qv::GetSendDir() + doc), Bytes(file));
  EXPECT_EQ(told["tab"], 1);
  EXPECT_EQ(told["reopen"], 1);
  // The received side must be untouched: the record is still there with its notes, and so is its
  // file.
  rec.Table.GotoRecord(recno);
  EXPECT_FALSE(rec.Table.IsDeleted());
  EXPECT_EQ(rec.Table.FieldText("NOTES"), "n");
  EXPECT_TRUE(Exists(file));

  // Without its file nothing is asked.
  fs::remove(file);
  asked.clear();
  qv::ForwardRecord(ctx);
  EXPECT_TRUE(asked.empty());
  // Still the one fax from the first forward.
  EXPECT_EQ(out.Table.RecordCount(), 1u);
}

TEST_F(RecordCommands, EditNotesAndFaxInformation) {
  ctx.Incoming = true;
  const uint32_t recno = AddRec({{"FROM", "ACME"}, {"NOTES", "old"}});
  dialog = [](QDialog& d) {
    // The same command opens the notes dialog for a received fax and the fax editor for an
    // outgoing one; the casts here and below tell which it was.
    auto* n = dynamic_cast<qv::TEditReceiveNotes*>(&d);
    EXPECT_NE(n, nullptr);
    if (!n)
      return int(QDialog::Rejected);
    EXPECT_EQ(n->Descript()->text(), "From: ACME");
    EXPECT_EQ(n->Notes()->text(), "old");
    n->Notes()->setText("call back");
    return int(QDialog::Accepted);
  };
  ctx.Receiving = true;
  // During a call the command just beeps. The notes stay "old", which the dialog confirms when it
  // opens on the second try.
  qv::EditRecord(ctx);
  EXPECT_EQ(beeps, 1);
  ctx.Receiving = false;
  qv::EditRecord(ctx);
  rec.Table.GotoRecord(recno);
  EXPECT_EQ(rec.Table.FieldText("NOTES"), "call back");

  ctx.Incoming = false;
  // The new record becomes the current one, so the edit below applies to it.
  const uint32_t o = AddOut({{"RECIPIENT", "Anna"}, {"SUBJECT", "S"}});
  dialog = [](QDialog& d) {
    auto* e = dynamic_cast<qv::TFaxEditor*>(&d);
    EXPECT_NE(e, nullptr);
    if (!e)
      return int(QDialog::Rejected);
    EXPECT_EQ(e->Recipient()->text(), "Anna");
    e->Codes()->setText("K1");
    e->Subject()->setText("T");
    return int(QDialog::Accepted);
  };
  qv::EditRecord(ctx);
  out.Table.GotoRecord(o);
  EXPECT_EQ(out.Table.FieldText("CODES"), "K1");
  EXPECT_EQ(out.Table.FieldText("SUBJECT"), "T");
  // A field that the user did not touch in the editor comes back with its old value.
  EXPECT_EQ(out.Table.FieldText("RECIPIENT"), "Anna");
  // With a cover the cover sheet editor takes over.
  AddOut({{"FAXCOVER", "COV00001.APF"}});
  qv::EditRecord(ctx);
  EXPECT_EQ(told["cover"], 1);
}

TEST(RecordDescriptions, ReceivedFaxes) {
  // The dash appears only when there are notes to follow it.
  EXPECT_EQ(qv::IncomingDescription("ACME", ""), "ACME");
  EXPECT_EQ(qv::IncomingDescription("ACME", "urgent"), "ACME - urgent");
}

TEST_F(RecordCommands, ViewShowsThePreparedFaxAndRemovesItAfterwards) {
  qvtest::TempDir dir;
  // Two pages, so that the status text below can show a total other than one.
  const std::string body = printertest::MakeApf(
      dir, "body.apf",
      {printertest::PatternPage(1728, 300, 1), printertest::PatternPage(1728, 300, 2)});
  fs::copy_file(body, qv::GetSendDir() + "FAX00001.APF");
  std::string shown, description, header, status;
  dialog = [&](QDialog& d) {
    auto* v = dynamic_cast<qv::TFaxViewer*>(&d);
    EXPECT_NE(v, nullptr);
    if (!v)
      return int(QDialog::Rejected);
    shown = v->FFileToView;
    description = v->FDescription;
    header = v->FaxPrinter().FaxHeader().Caption().toStdString();
    // The working file has to exist while the viewer is open. That can be checked only in here,
    // because it is gone once the command returns.
    EXPECT_TRUE(Exists(shown));
    // The viewer is shown without a modal loop. The events are processed by hand so that it can
    // load the fax and fill in its status text before that is read.
    v->show();
    QApplication::processEvents();
    status = v->StatusPanel()->accessibleName().toStdString();
    return int(QDialog::Accepted);
  };
  // Neither recipient nor subject is given, so the viewer falls back to "Fax printout" for the
  // description, the page header and the status.
  AddOut({{"FAXDOC", "FAX00001.APF"}});
  qv::ViewRecord(ctx);
  EXPECT_TRUE(asked.empty()) << asked.front();
  EXPECT_EQ(description, "Fax printout");
  EXPECT_EQ(header, "Fax printout");
  EXPECT_EQ(status, "Fax printout: Page 1 of 2");
  ASSERT_FALSE(shown.empty());
  EXPECT_FALSE(Exists(shown)) << "the working file stays behind";

  // Nothing on disk: nothing to view, and no viewer.
  AddOut({{"FAXDOC", "FAX00009.APF"}, {"RECIPIENT", "Anna"}});
  // Emptied so that a name left from the first viewing cannot pass for a new one; it stays empty
  // if no viewer opens.
  shown.clear();
  qv::ViewRecord(ctx);
  EXPECT_TRUE(shown.empty());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Error - nothing to view"), std::string::npos);

  // A received fax that cannot be read.
  ctx.Incoming = true;
  // The file exists, so this gets past the "nothing to view" check and fails when the fax is
  // opened.
  std::ofstream(qv::GetReceiveDir() + "FAX0001.APF") << "not a fax";
  AddRec({{"FROM", "ACME"}, {"FAXFILE", "FAX0001.APF"}});
  asked.clear();
  qv::ViewRecord(ctx);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Error opening fax file"), std::string::npos);
  EXPECT_TRUE(shown.empty());
}

} // namespace

namespace {

// Prints the number of records marked as deleted and then the number of live ones. The tables are
// read by an independent library, so the check does not rest on the program's own table code.
const char* kDeletedCount = R"(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], load=True)
print(len(t.deleted), len(t.records))
)";

// Rebuild Indexes packs the tables (dbfread finds no deleted record left) and hides archived
// faxes again afterwards.
TEST_F(RecordCommands, RebuildIndexesPacksAndKeepsTheArchiveFilter) {
  // The outgoing table gets one deleted, one current and one archived fax. The first tests the
  // packing and the last tests the filter.
  AddOut({{"SUBJECT", "gone"}});
  out.Table.Delete();
  AddOut({{"SUBJECT", "kept"}});
  AddOut({{"SUBJECT", "old"}, {"ARCHIVED", "T"}});
  AddRec({{"FROM", "gone"}});
  rec.Table.Delete();
  AddRec({{"FROM", "kept"}});
  qv::TableComponent phone;
  // The dialog is really run here, not just answered, so the rebuild can go on while it is open.
  dialog = [](QDialog& d) { return d.exec(); };
  qv::RebuildIndexes(ctx, phone, ".not. archived");
  EXPECT_TRUE(asked.empty()) << asked.front();
  for (const char* table : {"QVOUT.DBF", "QVREC.DBF"}) {
    const auto r = qvtest::RunPython(home.Dir(), kDeletedCount, {home.Home() + table});
    ASSERT_EQ(r.status, 0) << r.err;
    // The output starts with the deleted count, so "0 " means none is left; the space keeps the
    // comparison to the whole number.
    EXPECT_EQ(r.out.substr(0, 2), "0 ") << table << ": " << r.out;
  }
  EXPECT_EQ(out.Table.Query(), ".not. archived");
  // Two outgoing records survive the packing, and the filter hides the archived one of them.
  EXPECT_EQ(out.Table.QueryRecordCount(), 1u);
  EXPECT_EQ(rec.Table.Query(), ".not. archived");
  EXPECT_GE(told["buttons"], 1);
}

} // namespace
