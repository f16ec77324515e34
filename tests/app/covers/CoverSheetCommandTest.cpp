// New, Add Cover and Edit of a fax with a cover, on a real outgoing table and SEND folder, with
// the editor driven in place of the user.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controls/EnterEdit.h"
#include "app/covers/CoverDataFile.h"
#include "app/covers/CoverRender.h"
#include "app/covers/CoverSheetCommand.h"
#include "app/covers/CoverSheetEditor.h"
#include "app/covers/CoverTemplate.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "tests/app/AppHome.h"
#include "tests/support/ApfPeer.h"

namespace {

using apptest::AppHome;
using qv::TCreateEditQuickFax;
namespace fs = std::filesystem;

// A missing file reads as an empty string, without an error. The extra parentheses around the
// first iterator keep the line from being parsed as a function declaration.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& bytes) {
  // The temporary stream is closed at the end of the statement, so the bytes are on disk when the
  // function returns. A path that cannot be opened is passed over silently.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The coded page of an APF file, without the file header that holds its creation time.
std::string PageBytes(const std::string& path) {
  const std::string all = ReadBytes(path);
  // A file that is missing or has no more than 64 bytes gives an empty string, so two such files
  // compare as equal.
  return all.size() > 64 ? all.substr(64) : std::string();
}

std::vector<std::string> SendFiles() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(qv::GetSendDir()))
    names.push_back(e.path().filename().string());
  // The order of a directory_iterator is unspecified; sorting makes the list comparable with a
  // literal.
  std::sort(names.begin(), names.end());
  return names;
}

// Each test puts the table on a record or leaves it empty, calls Run with a function that plays
// the user, and then checks the record, the SEND folder and the messages in said_.
class CoverCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    qv::CreateDataDirs();
    // A fatal failure in SetUp keeps the test body from running, so no test works on a table that
    // did not open.
    ASSERT_TRUE(qv::OpenOutTable(fax_)) << fax_.LastErrorText;
    // Answers each message box with OK, so no test waits for a user, and keeps the text for tests
    // that count messages.
    qv::SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t) {
      said_.push_back(text);
      return qv::kIdOk;
    });
    // A template without date and time, so that two renderings of it are the same page.
    qv::TCoverTemplateItem field;
    field.Kind = qv::ciDataField;
    field.DataIndex = qv::cdRecipient;
    field.FontSize = 24;
    qv::TCoverTemplateItem message;
    message.Kind = qv::ciMessage;
    message.Top = 200;
    message.Width = 1200;
    message.Height = 400;
    const auto bytes = qv::WriteCoverTemplate({field, message});
    Write(qv::GetCoversDir() + "plain.fct", std::string(bytes.begin(), bytes.end()));
  }
  // The runner and the hook outlive the fixture, and the hook holds its this pointer. They must be
  // cleared before the fixture is destroyed.
  void TearDown() override {
    qv::SetCoverEditorRunner(nullptr);
    qv::SetMessageBoxHook(nullptr);
  }

  // Runs the command with the editor handed to fill; Save unless fill returns false.
  bool Run(bool newFax, std::function<bool(TCreateEditQuickFax&)> fill) {
    // The result comes from the editor after its OK click and is not assumed to be Accepted, so an
    // editor that refuses to close counts as not saved.
    qv::SetCoverEditorRunner([fill](TCreateEditQuickFax& e) {
      if (!fill(e))
        return int(QDialog::Rejected);
      e.OkButtonClick();
      return e.result();
    });
    // Reset so that a record number from an earlier Run in the same test cannot pass for the
    // result of this one.
    written_ = 0;
    return qv::RunCoverSheetCommand(fax_, newFax, written_);
  }

  // Fills every field and ticks the first and the fourth flag, which the cover data file shows as
  // "X  X ". Returning true makes Run press OK.
  static bool FillAnn(TCreateEditQuickFax& e) {
    e.Recipient()->setText("Ann Lee");
    e.RecipientFax()->setText("+44 20 7946 0018");
    e.Regarding()->setText("Quarterly report");
    e.FaxMessage()->setPlainText("First line\nSecond line");
    e.Notes()->setText("for the board");
    e.Codes()->setText("Q3");
    e.FlagBox(qv::cfUrgent)->setChecked(true);
    e.FlagBox(qv::cfPleaseReply)->setChecked(true);
    return true;
  }

  // An outgoing record as the printer intake leaves it: a body, no cover.
  uint32_t AppendBodyOnly(const std::string& body, const std::string& recipient) {
    // Afterwards the table stands on the new record, and that is the one a following Run(false,
    // ...) edits. The checks are not fatal because the function returns a value.
    qv::DbfTable& t = fax_.Table;
    EXPECT_EQ(t.Append(), 0);
    t.SetFieldText("RECIPIENT", recipient);
    t.SetFieldText("PHONE", "555 0100");
    t.SetFieldText("SUBJECT", "Printed");
    t.SetFieldText("FAXDOC", body);
    EXPECT_EQ(t.Post(), 0);
    // With an empty body name the path is the SEND folder itself, which cannot be opened as a
    // file, so nothing is written.
    Write(qv::GetSendDir() + body, "body");
    return t.CurrentRecordNumber();
  }

  // Moves the table to the record as a side effect. A test that edits a certain record must go
  // back to it after reading another.
  std::string Field(uint32_t record, const char* name) {
    EXPECT_EQ(fax_.Table.GotoRecord(record), 0);
    return fax_.Table.FieldText(name);
  }

  AppHome home_;
  qv::TableComponent fax_;
  std::vector<std::string> said_;
  uint32_t written_ = 0;
};

TEST_F(CoverCommand, NewWritesTheRecordTheCoverAndItsData) {
  ASSERT_TRUE(Run(true, FillAnn));
  EXPECT_TRUE(said_.empty());
  const std::string cover = Field(written_, "FAXCOVER");
  EXPECT_EQ(cover, "COV00000.APF");
  const struct {
    const char *field, *value;
  } fields[] = {{"RECIPIENT", "Ann Lee"},
                {"PHONE", "+44 20 7946 0018"},
                {"SUBJECT", "Quarterly report"},
                {"NOTES", "for the board"},
                {"CODES", "Q3"},
                {"FAXDOC", ""}};
  for (const auto& f : fields)
    EXPECT_EQ(Field(written_, f.field), f.value) << f.field;
  // The cover data file holds the template name, one character for each of the five flags, and
  // then the message. Each line ends in CR LF, though the editor was given a bare line feed.
  EXPECT_EQ(ReadBytes(qv::GetSendDir() + "COV00000.FCD"),
            "qv0001.fct\r\nX  X \r\nFirst line\r\nSecond line\r\n");
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"COV00000.APF", "COV00000.FCD"}));
}

TEST_F(CoverCommand, EditShowsWhatWasSavedAndSavesItAgainInPlace) {
  ASSERT_TRUE(Run(true, [](TCreateEditQuickFax& e) {
    FillAnn(e);
    // The template without date and time is needed here, since the coded pages of two renderings
    // are compared below.
    e.FTemplateName = "plain.fct";
    return true;
  }));
  const uint32_t record = written_;
  const std::string fcd = ReadBytes(qv::GetSendDir() + "COV00000.FCD");
  const std::string page = PageBytes(qv::GetSendDir() + "COV00000.APF");
  // An edit works on the record where the table stands, so the table is placed there explicitly.
  ASSERT_EQ(fax_.Table.GotoRecord(record), 0);
  ASSERT_TRUE(Run(false, [](TCreateEditQuickFax& e) {
    EXPECT_EQ(e.FTemplateName, "plain.fct");
    EXPECT_EQ(e.Recipient()->text(), "Ann Lee");
    EXPECT_EQ(e.RecipientFax()->text(), "+44 20 7946 0018");
    EXPECT_EQ(e.Regarding()->text(), "Quarterly report");
    EXPECT_EQ(e.Notes()->text(), "for the board");
    EXPECT_EQ(e.Codes()->text(), "Q3");
    EXPECT_EQ(e.Flags(), (std::array<bool, 5>{true, false, false, true, false}));
    EXPECT_EQ(e.MessageLines(), (std::vector<std::string>{"First line", "Second line"}));
    // Saves without changing anything, so each difference found below would come from the saving
    // itself.
    return true;
  }));
  EXPECT_EQ(written_, record);
  EXPECT_EQ(Field(record, "FAXCOVER"), "COV00000.APF");
  EXPECT_EQ(ReadBytes(qv::GetSendDir() + "COV00000.FCD"), fcd);
  EXPECT_EQ(PageBytes(qv::GetSendDir() + "COV00000.APF"), page);
  // Saving again must reuse the cover's name: a new name would leave COV00001 files here, and the
  // record count below would show an added record.
  EXPECT_EQ(SendFiles(), (std::vector<std::string>{"COV00000.APF", "COV00000.FCD"}));
  EXPECT_EQ(fax_.Table.RecordCount(), 1u);
}

TEST_F(CoverCommand, CancelWritesNothing) {
  // The fields are filled first and false is returned after that, so it is a complete fax that
  // gets cancelled, not an empty form.
  EXPECT_FALSE(Run(true, [](TCreateEditQuickFax& e) { return FillAnn(e) && false; }));
  EXPECT_EQ(fax_.Table.RecordCount(), 0u);
  EXPECT_TRUE(SendFiles().empty());
}

TEST_F(CoverCommand, AddCoverKeepsTheBodyAndGainsACover) {
  const uint32_t record = AppendBodyOnly("FAX00007.APF", "Printer Person");
  ASSERT_TRUE(Run(false, [](TCreateEditQuickFax& e) {
    EXPECT_EQ(e.Recipient()->text(), "Printer Person");
    // A record without a cover starts with the standard template, an empty message and the
    // recipient it already has.
    EXPECT_EQ(e.FTemplateName, "qv0001.fct");
    EXPECT_TRUE(e.MessageLines().empty());
    return true; // subject from the record is enough
  }));
  EXPECT_EQ(Field(record, "FAXDOC"), "FAX00007.APF");
  EXPECT_EQ(Field(record, "FAXCOVER"), "COV00000.APF");
  // With no flag set the second line is still five blanks, so the line keeps its length. An empty
  // message adds no line at all.
  EXPECT_EQ(ReadBytes(qv::GetSendDir() + "COV00000.FCD"), "qv0001.fct\r\n     \r\n");
}

TEST_F(CoverCommand, ShortOrMissingCoverDataStillOpensTheEditor) {
  const struct {
    const char* fcd; // nullptr: no file
    const char* templateName;
    // An empty data file and a missing one differ: the first gives an empty template name, the
    // second the standard template.
    std::vector<std::string> message;
  } cases[] = {
      {"plain.fct\r\nX X\r\nkept\r\n", "plain.fct", {"kept"}}, // flags too short: none
      {"plain.fct\r\n", "plain.fct", {}},
      {"", "", {}},
      {nullptr, "qv0001.fct", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    // Every case has a cover name of its own, COV90000 to COV90003, so the last case cannot pick
    // up a data file written for an earlier one.
    const std::string cover = "COV9000" + std::to_string(n++) + ".APF";
    const uint32_t record = AppendBodyOnly("", "Bo");
    ASSERT_EQ(fax_.Table.Edit(), 0);
    fax_.Table.SetFieldText("FAXCOVER", cover);
    ASSERT_EQ(fax_.Table.Post(), 0);
    if (c.fcd)
      Write(qv::GetSendDir() + qv::ChangeFileExt(cover, ".fcd"), c.fcd);
    // Run returns false on a cancel, but it might also do so if the editor never opened. Only this
    // flag tells the two apart.
    bool opened = false;
    EXPECT_FALSE(Run(false, [&](TCreateEditQuickFax& e) {
      opened = true;
      EXPECT_EQ(e.FTemplateName, c.templateName);
      EXPECT_EQ(e.Flags(), (std::array<bool, 5>{}));
      EXPECT_EQ(e.MessageLines(), c.message);
      return false;
    }));
    EXPECT_TRUE(opened);
    // A cancelled edit leaves the cover name in the record, whatever state its data file is in.
    EXPECT_EQ(Field(record, "FAXCOVER"), cover);
  }
}

TEST_F(CoverCommand, TheTemplateOfTheCoverDataIsFoundInAnyCase) {
  // The file on disk, the name entered below and the name first written now differ only in case,
  // and on a file system that minds case a plain open would not find the template.
  fs::rename(qv::GetCoversDir() + "plain.fct", qv::GetCoversDir() + "Plain.FCT");
  ASSERT_TRUE(Run(true, [](TCreateEditQuickFax& e) {
    FillAnn(e);
    e.FTemplateName = "PLAIN.fct";
    return true;
  }));
  qv::TCoverData data;
  // The recipient is enough, since the template prints nothing else but the message. The reference
  // page can thus be drawn without the editor.
  data.Strings[qv::cdRecipient] = "Ann Lee";
  std::string drawn, blank;
  qv::RenderCoverSheet("", qv::GetCoversDir() + "Plain.FCT", data, drawn,
                       "First line\nSecond line");
  qv::RenderCoverSheet("", qv::GetCoversDir() + "none.fct", data, blank, "");
  const std::string page = PageBytes(qv::GetSendDir() + "COV00000.APF");
  EXPECT_EQ(page, PageBytes(drawn));
  // A template that is not found gives a blank cover and no error. This check shows that the equal
  // pages above are not two blank ones.
  EXPECT_NE(page, PageBytes(blank));
  // The data file keeps the name as it was entered, not as it is spelled on disk. Ten characters
  // are the nine of the name and the CR after it.
  EXPECT_EQ(ReadBytes(qv::GetSendDir() + "COV00000.FCD").substr(0, 10), "PLAIN.fct\r");
}

TEST_F(CoverCommand, AnIntakeDuringTheEditorDoesNotTakeTheCover) {
  const uint32_t record = AppendBodyOnly("FAX00001.APF", "First");
  uint32_t intake = 0;
  ASSERT_TRUE(Run(false, [&](TCreateEditQuickFax& e) {
    intake = AppendBodyOnly("FAX00002.APF", "Intake"); // the table now stands on it
    e.Recipient()->setText("Edited");
    return true;
  }));
  // The command has to remember its record before the editor opens and go back to it for saving.
  // Writing to the table's current record would put the cover on the intake's fax.
  EXPECT_EQ(written_, record);
  EXPECT_EQ(Field(record, "RECIPIENT"), "Edited");
  EXPECT_EQ(Field(record, "FAXCOVER"), "COV00000.APF");
  EXPECT_EQ(Field(intake, "RECIPIENT"), "Intake");
  EXPECT_EQ(Field(intake, "FAXCOVER"), "");
  EXPECT_EQ(Field(intake, "FAXDOC"), "FAX00002.APF");
}

TEST_F(CoverCommand, AFaxGoneOrATableThatFailsLeavesNoCoverBehind) {
  const uint32_t record = AppendBodyOnly("FAX00001.APF", "First");
  EXPECT_FALSE(Run(false, [&](TCreateEditQuickFax&) {
    // The fax is deleted while the editor is open, so saving finds no record to write to.
    EXPECT_EQ(fax_.Table.Delete(), 0);
    return true;
  }));
  EXPECT_EQ(said_.size(), 1u);
  // The cover and its data must be gone again, while the printed body stays.
  EXPECT_EQ(SendFiles(), std::vector<std::string>{"FAX00001.APF"});
  // A deleted record can still be reached by its number, which makes it possible to check that no
  // cover name was written to it.
  EXPECT_EQ(fax_.Table.GotoRecord(record), 0);
  EXPECT_EQ(fax_.Table.FieldText("FAXCOVER"), "");

  // Cleared so that the one message expected below belongs to the second failure.
  said_.clear();
  const uint32_t count = fax_.Table.RecordCount();
  EXPECT_FALSE(Run(true, [&](TCreateEditQuickFax& e) {
    fax_.Table.Close(); // the record cannot be appended now
    return FillAnn(e);
  }));
  EXPECT_EQ(said_.size(), 1u);
  EXPECT_EQ(SendFiles(), std::vector<std::string>{"FAX00001.APF"});
  // The editor function closed the table, so it is opened again to compare the record count taken
  // before.
  ASSERT_TRUE(qv::OpenOutTable(fax_));
  EXPECT_EQ(fax_.Table.RecordCount(), count);
}

// What a person reads on the cover: tesseract on the page that g3topbm decodes.
TEST_F(CoverCommand, OcrReadsTheRecipientOfANewCover) {
  if (!imgtest::HaveTesseract())
    GTEST_SKIP() << "tesseract-ocr is not installed";
  ASSERT_TRUE(Run(true, FillAnn));
  const std::string read =
      imgtest::ReadFirstPageText(home_.Dir(), qv::GetSendDir() + Field(written_, "FAXCOVER"));
  for (const char* want : {"Ann Lee", "Quarterly report", "First line", "Second line"})
    EXPECT_NE(read.find(want), std::string::npos) << want << " in:\n" << read;
}

TEST(CoverData, TheRendererGetsTheEditorsValuesAndTheSender) {
  AppHome home;
  qv::Settings.UserName = "Ann";
  qv::Settings.UserVoice = "555 1";
  // The editor is built directly, without the command or the fixture, because only the step from
  // its fields to the renderer's data is tested.
  TCreateEditQuickFax e;
  e.Recipient()->setText("Bo");
  e.RecipientFax()->setText("555 2");
  e.Regarding()->setText("Hi");
  e.FlagBox(qv::cfPleaseRecycle)->setChecked(true);
  const qv::TCoverData d = qv::CoverDataOf(e);
  // Date and time depend on the moment of the run, so only their presence is checked. They are the
  // first two strings, which is why the list below begins at index 2.
  EXPECT_FALSE(d.Strings[qv::cdDate].empty());
  EXPECT_FALSE(d.Strings[qv::cdTime].empty());
  const std::vector<std::string> rest(d.Strings.begin() + 2, d.Strings.end());
  // The two empty strings belong to sender values that the settings above leave unset; they keep
  // their places, so the voice number stays last.
  EXPECT_EQ(rest, (std::vector<std::string>{"Hi", "Bo", "555 2", "Ann", "", "", "555 1"}));
  EXPECT_EQ(d.Flags, (std::array<bool, 5>{false, false, false, false, true}));
  // The settings are global, so they are put back for the tests that run later in the same
  // process.
  qv::Settings = {};
}

} // namespace
