// The cover sheet editor and the template chooser as a user meets them: the checks of Save, the
// sender hint, the message's lines, and the chooser's selection, preview and description.
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controls/EnterEdit.h"
#include "app/covers/CoverData.h"
#include "app/covers/CoverSheetEditor.h"
#include "app/covers/CoverTemplateChooser.h"
#include "app/covers/CoverTemplateFiles.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/SystemBeep.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/preferences/SettingsCopy.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "platform/IniFile.h"
#include "tests/app/AppHome.h"
#include "tests/support/TablePeers.h"

namespace {

using apptest::AppHome;
using qv::TCreateEditQuickFax;
using qv::TPreviewQuickFaxForms;
namespace fs = std::filesystem;

// Binary mode keeps "\r\n" and other bytes as given. The temporary stream closes at the end of the
// statement, so the file is complete on return, and an existing file is replaced.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ASSERT_TRUE returns from this helper only: a failed save is recorded, but the calling test runs
// on.
void WritePicture(const std::string& path, Qt::GlobalColor colour) {
  QImage image(8, 10, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

// Every message box and beep of a test, in order.
class Recorded {
 public:
  // The hooks capture this, so the object must stay in place while they are installed. Each box is
  // answered with OK at once, so no test waits for a user.
  Recorded() {
    qv::SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t) {
      messages.push_back(text);
      return qv::kIdOk;
    });
    qv::SetBeepHook([this] { ++beeps; });
  }
  // Clears both hooks rather than restoring earlier ones, so two recorders should not overlap: the
  // end of one would silence the other.
  ~Recorded() {
    qv::SetMessageBoxHook(nullptr);
    qv::SetBeepHook(nullptr);
  }
  std::vector<std::string> messages;
  int beeps = 0;
};

// home_ is constructed before SetUp runs, so $QUORVELLE_HOME already points into the temporary
// folder when a test body starts. qv::Settings is global to the process; the copy in saved_ lets a
// test overwrite it freely without changing what the next test sees.
class CoverDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // AppHome only names the program folder, so the Covers folder inside it has to be created
    // here.
    fs::create_directories(home_.Home() + "Covers");
    saved_ = qv::Settings;
  }
  void TearDown() override { qv::Settings = saved_; }
  std::string Covers() const { return home_.Home() + "Covers/"; }

  AppHome home_;
  qv::TFaxSettings saved_;
};

// The rows follow the order of the checks. The first row lacks everything and still gets only the
// complaint about the recipient; the second fills that in and moves on to the number; the third
// reaches the subject or message. Either of those last two is enough for Save.
TEST_F(CoverDialogs, SaveAsksForRecipientNumberAndSubjectOrMessageInTurn) {
  const struct {
    const char *recipient, *number, *subject, *message;
    const char* said; // "" when Save closes the editor
    int focus;        // 0 recipient, 1 number, 2 subject
  } cases[] = {
      {"", "", "", "", "Please enter a recipient", 0},
      {"Ann", "", "Hi", "", "Please enter a recipient fax number", 1},
      {"Ann", "123", "", "",
       "Please enter text for the \"regarding\" field\rand/or enter a message", 2},
      {" ", " ", " ", "", "", 0}, // blanks count as filled
      {"Ann", "123", "Hi", "", "", 0},
      {"Ann", "123", "", "Just this", "", 0},
      {"Ann", "123", "", "\n", "", 0}, // one empty line is a message
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.recipient) + "|" + c.number + "|" + c.subject + "|" + c.message);
    Recorded seen;
    // A new editor for each row, so that neither the result nor the focus of the row before
    // carries over.
    TCreateEditQuickFax editor;
    editor.show();
    editor.Recipient()->setText(c.recipient);
    editor.RecipientFax()->setText(c.number);
    editor.Regarding()->setText(c.subject);
    editor.FaxMessage()->setPlainText(c.message);
    editor.OkButton()->click();
    if (*c.said == 0) {
      EXPECT_TRUE(seen.messages.empty());
      EXPECT_EQ(editor.result(), QDialog::Accepted);
      continue;
    }
    // Comparing the whole list proves that Save stops at the first missing value: a second box
    // would make it longer.
    ASSERT_EQ(seen.messages, std::vector<std::string>{c.said});
    EXPECT_TRUE(editor.isVisible());
    QWidget* focus[] = {editor.Recipient(), editor.RecipientFax(), editor.Regarding()};
    // The focus is asked of the editor, not of the application, so the check holds even when the
    // window is not the active one.
    EXPECT_EQ(editor.focusWidget(), focus[c.focus]);
  }
}

// The four values are joined by "\r" and an empty value keeps its place: a voice number alone
// gives three breaks and then "555 1". Only when all four are empty does the fixed sentence
// replace the breaks.
TEST_F(CoverDialogs, TheSenderHintHasOneLineForEachValue) {
  const struct {
    const char *name, *company, *fax, *voice;
    const char* hint;
  } cases[] = {
      {"Ann Lee", "", "", "", "Ann Lee\r\r\r"},
      {"", "", "", "", "No sender information entered"},
      {"", "", "", "555 1", "\r\r\r555 1"},
      {"Ann", "Acme", "555 0", "555 1", "Ann\rAcme\r555 0\r555 1"},
  };
  for (const auto& c : cases) {
    qv::Settings.UserName = c.name;
    qv::Settings.UserCompany = c.company;
    qv::Settings.UserFax = c.fax;
    qv::Settings.UserVoice = c.voice;
    TCreateEditQuickFax editor;
    editor.FTemplateName = "qv0002.fct";
    editor.show();
    EXPECT_EQ(editor.SenderHint(), c.hint);
    EXPECT_EQ(editor.CurrentQFileLabel()->text(), "qv0002.fct");
  }
  // Changing the sender from the editor shows the new sender at once.
  qv::Settings = {};
  TCreateEditQuickFax editor;
  editor.show();
  // The runner takes the place of the preferences dialog and changes the global settings directly;
  // the editor must read them again after it returns.
  editor.SetSenderInfoRunner([](QWidget*) { qv::Settings.UserCompany = "Acme"; });
  editor.ChangeSenderInfoButton()->click();
  EXPECT_EQ(editor.SenderHint(), "\rAcme\r\r");
}

// Change Sender Info opens the preferences; what is accepted there is saved at once and shown in
// the hint, whether the cover is saved or not.
TEST_F(CoverDialogs, ChangeSenderInfoEditsThePreferencesAndSavesThem) {
  qv::Settings = {};
  TCreateEditQuickFax editor;
  editor.show();
  bool seen = false;
  // The click below does not return until the preferences close, so this callback has to be queued
  // first; it then runs inside the dialog's own event loop. The ASSERT leaves only the lambda,
  // which is why seen is checked afterwards.
  QTimer::singleShot(0, [&] {
    auto* prefs = qobject_cast<qv::TPreferences*>(QApplication::activeModalWidget());
    ASSERT_NE(prefs, nullptr);
    seen = true;
    prefs->Controls().Company->setText("Acme");
    prefs->OkButton()->click();
  });
  editor.ChangeSenderInfoButton()->click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(editor.SenderHint(), "\rAcme\r\r");
  // Emptying the settings before loading them proves that "Acme" comes from the saved file and not
  // from memory.
  qv::Settings = {};
  qv::LoadSettings();
  EXPECT_EQ(qv::Settings.UserCompany, "Acme");
}

TEST_F(CoverDialogs, MessageLinesSurviveTheMemo) {
  // No lines and one empty line must stay apart, as must {"one"} and {"one", ""}. A memo holds a
  // single text, so the breaks in it have to carry that difference.
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"one"}, {"one", ""}, {"", "", "three"}, {"Grüße", "  indented"}};
  for (const auto& lines : cases) {
    TCreateEditQuickFax editor;
    editor.SetMessageLines(lines);
    EXPECT_EQ(editor.MessageLines(), lines);
  }
  TCreateEditQuickFax editor;
  // Typed text need not end in a break; what follows the last one still counts as a line.
  editor.FaxMessage()->setPlainText("typed\nwithout a last break");
  EXPECT_EQ(editor.MessageLines(), (std::vector<std::string>{"typed", "without a last break"}));
}

// Return walks from recipient to number to subject to message. In the message it inserts a line
// break, so Tab is the way out of there.
TEST_F(CoverDialogs, EnterMovesOnInTheFieldsAndBreaksTheMessage) {
  TCreateEditQuickFax editor;
  editor.show();
  QApplication::setActiveWindow(&editor);
  editor.Recipient()->setFocus();
  QTest::keyClicks(editor.Recipient(), "Ann");
  QTest::keyClick(editor.Recipient(), Qt::Key_Return);
  EXPECT_EQ(editor.focusWidget(), editor.RecipientFax());
  EXPECT_EQ(editor.result(), 0) << "Enter in a field does not save";
  QTest::keyClick(editor.RecipientFax(), Qt::Key_Return);
  EXPECT_EQ(editor.focusWidget(), editor.Regarding());
  QTest::keyClick(editor.Regarding(), Qt::Key_Return);
  EXPECT_EQ(editor.focusWidget(), editor.FaxMessage());
  QTest::keyClick(editor.FaxMessage(), Qt::Key_Tab);
  EXPECT_EQ(editor.focusWidget(), editor.FlagBox(qv::cfUrgent)) << "Tab leaves the message";
  editor.FaxMessage()->setFocus();
  QTest::keyClicks(editor.FaxMessage(), "a");
  QTest::keyClick(editor.FaxMessage(), Qt::Key_Return);
  QTest::keyClicks(editor.FaxMessage(), "b");
  EXPECT_EQ(editor.FaxMessage()->toPlainText(), "a\nb");
  // The button stays the dialog's default, so a field that let Return through to the dialog would
  // press it and save too early.
  EXPECT_TRUE(editor.OkButton()->isDefault());
  EXPECT_EQ(editor.Notes()->maxLength(), 50);
  EXPECT_EQ(editor.Codes()->maxLength(), 25);
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_EQ(editor.result(), QDialog::Rejected);
}

TEST_F(CoverDialogs, ThePhoneBookFillsRecipientAndNumber) {
  TCreateEditQuickFax editor;
  editor.Recipient()->setText("kept");
  // A picker that returns false stands for a cancelled phone book: the recipient must keep its
  // text.
  editor.SetPicker([](QWidget*, std::string&, std::string&) { return false; });
  editor.AddressButton()->click();
  EXPECT_EQ(editor.Recipient()->text(), "kept");
  // The picker hands both values back through its references, and true tells the editor to take
  // them. The accented name also checks the conversion from UTF-8.
  editor.SetPicker([](QWidget*, std::string& name, std::string& phone) {
    name = "Zoë Martin";
    phone = "+33 1";
    return true;
  });
  editor.AddressButton()->click();
  EXPECT_EQ(editor.Recipient()->text(), "Zoë Martin");
  EXPECT_EQ(editor.RecipientFax()->text(), "+33 1");
}

TEST_F(CoverDialogs, TheChooserSelectsPreviewsAndDescribes) {
  // The chooser works from file names here, so empty files do as templates. The picture and the
  // description are found beside a template under the same base name.
  Write(Covers() + "QV0001.FCT", "");
  WritePicture(Covers() + "QV0001.BMP", Qt::black);
  // The file has two lines, but the description panel shows only the first.
  Write(Covers() + "QV0001.DES", "Classic\r\nsecond line\r\n");
  Write(Covers() + "plain.fct", ""); // no picture, no description
  Write(Covers() + "broken.fct", "");
  // The file begins like a bitmap but cannot be decoded. It must be treated like a missing
  // picture, with the same message.
  Write(Covers() + "broken.bmp", "BM not a picture");
  Write(Covers() + "broken.des", "");
  // Not a template, so the list below must count three entries and not four.
  Write(Covers() + "notes.txt", "");
  const std::vector<std::string> folder = {Covers()};
  // A name is matched in any case and then replaced by the spelling on disk: "PLAIN.FCT" becomes
  // "plain.fct". A name that is not in the folder, such as "nothing.fct", falls back to the first
  // entry.
  const struct {
    const char* handedIn;
    const char* selected;
    const char* description;
    bool picture;
    bool imageNotAvailable;
  } cases[] = {
      {"qv0001.fct", "QV0001.FCT", "Classic", true, false},
      {"nothing.fct", "broken.fct", "", false, true},
      {"PLAIN.FCT", "plain.fct", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handedIn);
    Recorded seen;
    TPreviewQuickFaxForms chooser;
    chooser.SetTemplateFolders(folder);
    ASSERT_EQ(chooser.FileListBox1()->count(), 3);
    // The order ignores case: sorted by bytes, the capital Q of QV0001.FCT would come before the
    // b.
    EXPECT_EQ(chooser.FileListBox1()->item(0)->text(), "broken.fct");
    chooser.FTemplateName = c.handedIn;
    chooser.show();
    EXPECT_EQ(chooser.FileListBox1()->currentItem()->text(), c.selected);
    EXPECT_EQ(chooser.FTemplateName, c.selected);
    EXPECT_EQ(chooser.DescriptionPanel()->text(), c.description);
    EXPECT_EQ(!chooser.Image1()->pixmap().isNull(), c.picture);
    // At most one box for each opening, so showing the chooser must not report the same template
    // twice.
    EXPECT_EQ(seen.messages.size(), c.imageNotAvailable ? 1u : 0u);
    if (c.imageNotAvailable) {
      EXPECT_EQ(seen.messages[0], "Image not available");
    }
    chooser.OKButton()->click();
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
    EXPECT_EQ(chooser.FTemplateName, c.selected) << "OK returns the template on show";
  }
}

// a has a picture and a description and b has neither, so whatever still shows after moving down
// to b would be left over from a.
TEST_F(CoverDialogs, ArrowsMoveThroughTheTemplatesAndClearWhatTheyLack) {
  Write(Covers() + "a.fct", "");
  WritePicture(Covers() + "a.bmp", Qt::black);
  Write(Covers() + "a.des", "First");
  Write(Covers() + "b.fct", "");
  Recorded seen;
  TPreviewQuickFaxForms chooser;
  chooser.SetTemplateFolders({Covers()});
  chooser.FTemplateName = "a.fct";
  chooser.show();
  QApplication::setActiveWindow(&chooser);
  chooser.FileListBox1()->setFocus();
  // The description doubles as the accessible name of the picture.
  EXPECT_EQ(chooser.Image1()->accessibleName(), "First");
  QTest::keyClick(chooser.FileListBox1(), Qt::Key_Down);
  EXPECT_EQ(chooser.FTemplateName, "b.fct");
  EXPECT_EQ(chooser.DescriptionPanel()->text(), "");
  EXPECT_TRUE(chooser.Image1()->pixmap().isNull()) << "a's picture does not stand for b";
  // One message in all so far: a loaded without one, and the single step to b added it.
  EXPECT_EQ(seen.messages, std::vector<std::string>{"Image not available"});
  QTest::keyClick(chooser.FileListBox1(), Qt::Key_Up);
  EXPECT_EQ(chooser.DescriptionPanel()->text(), "First");
  EXPECT_FALSE(chooser.Image1()->pixmap().isNull());
  // Return in the list accepts the chooser just as the OK button does.
  QTest::keyClick(chooser.FileListBox1(), Qt::Key_Return);
  EXPECT_EQ(chooser.result(), QDialog::Accepted);
  EXPECT_EQ(chooser.FTemplateName, "a.fct");
}

TEST_F(CoverDialogs, AnEmptyFolderOnlyBeepsAndKeepsTheEditorsTemplate) {
  Recorded seen;
  TCreateEditQuickFax editor;
  editor.FTemplateName = "mine.fct";
  // The runner is called during the click on ExplorerButton1 below, with a chooser that already
  // carries the editor's template name. Its return value is the dialog result by which the editor
  // decides whether to take the chooser's name.
  editor.SetChooserRunner([&](TPreviewQuickFaxForms& chooser) {
    chooser.SetTemplateFolders({Covers()});
    chooser.show();
    EXPECT_EQ(chooser.FTemplateName, "mine.fct");
    // With nothing to select, OK beeps and leaves the chooser open, so the dialog can only be left
    // by Cancel.
    chooser.OKButton()->click();
    EXPECT_EQ(seen.beeps, 1);
    EXPECT_TRUE(chooser.isVisible());
    chooser.Cancelbutton()->click();
    return chooser.result();
  });
  editor.ExplorerButton1()->click();
  EXPECT_EQ(editor.FTemplateName, "mine.fct");
  EXPECT_EQ(editor.CurrentQFileLabel()->text(), "mine.fct");
}

// Both rounds select row 1, which is b.fct in the sorted list; they differ only in the answer the
// runner returns.
TEST_F(CoverDialogs, TheChosenTemplateComesBackToTheEditor) {
  Write(Covers() + "a.fct", "");
  Write(Covers() + "b.fct", "");
  Recorded seen; // neither has a picture
  TCreateEditQuickFax editor;
  editor.FTemplateName = "a.fct";
  for (int take : {QDialog::Rejected, QDialog::Accepted}) {
    editor.SetChooserRunner([&](TPreviewQuickFaxForms& chooser) {
      chooser.SetTemplateFolders({Covers()});
      chooser.show();
      chooser.FileListBox1()->setCurrentRow(1);
      return take;
    });
    editor.ExplorerButton1()->click();
  }
  EXPECT_EQ(editor.FTemplateName, "b.fct");
  EXPECT_EQ(editor.CurrentQFileLabel()->text(), "b.fct");
}

// The size is stored even when the chooser is left by reject(), and a new chooser takes it up as
// soon as it is constructed.
TEST_F(CoverDialogs, TheChoosersSizeIsRememberedUnderItsOwnName) {
  {
    TPreviewQuickFaxForms chooser;
    chooser.resize(700, 500);
    chooser.reject();
  }
  qv::IniFile ini(qv::GetIniFileName());
  ASSERT_EQ(ini.Load(), 0);
  const int left = ini.ReadInteger("TPreviewQuickFaxForms_Placement", "Left", -1);
  // The width is Right minus Left, so the test does not depend on where the window stood. If both
  // keys were missing, the defaults would give 0 - (-1) = 1 and the check would fail.
  EXPECT_EQ(ini.ReadInteger("TPreviewQuickFaxForms_Placement", "Right", 0) - left, 700);
  TPreviewQuickFaxForms again;
  EXPECT_EQ(again.size(), QSize(700, 500));
}

// Names are compared without case, so the shipped qv0001.fct gives way to the user's QV0001.FCT.
// Sorting stays within each folder: aa.fct comes after ZZ.FCT because its folder is listed second.
TEST_F(CoverDialogs, TheUsersTemplatesComeFirstAndWinOverTheShippedOnes) {
  qvtest::TempDir shipped;
  Write(Covers() + "ZZ.FCT", "");
  Write(Covers() + "QV0001.FCT", "");
  Write(shipped.File("qv0001.fct"), "");
  Write(shipped.File("aa.fct"), "");
  Write(shipped.File("qv0001.bmp"), "");
  std::vector<std::string> names;
  for (const auto& t : qv::ListCoverTemplates({Covers(), shipped.Path() + "/"}))
    names.push_back(t.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"QV0001.FCT", "ZZ.FCT", "aa.fct"}));
  EXPECT_EQ(qv::FindCompanionFile(Covers() + "ZZ.FCT", ".bmp"), "");
  // The companion is matched without regard to case, in base name and extension alike, and comes
  // back spelled as on disk.
  Write(Covers() + "zz.Bmp", "");
  EXPECT_EQ(qv::FindCompanionFile(Covers() + "ZZ.FCT", ".bmp"), Covers() + "zz.Bmp");
  // A template is found in any case, and never outside the folders.
  EXPECT_EQ(qv::FindCoverTemplate("zz.fct"), Covers() + "ZZ.FCT");
  // The folder part of the name is dropped and only ZZ.FCT is looked up. A name found nowhere
  // still gives a path in the user's folder, so a result does not prove that the file exists.
  EXPECT_EQ(qv::FindCoverTemplate("../Covers/ZZ.FCT"), Covers() + "ZZ.FCT");
  EXPECT_EQ(qv::FindCoverTemplate("gone.fct"), Covers() + "gone.fct");
}

} // namespace

namespace {

TEST(CoverDialogPictures, BothDialogsAtScaleOneAndTwo) {
  qvtest::TempDir dir;
  for (const char* name : {"coverchooser", "covereditor"}) {
    QSize sizes[2];
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(scale));
      const std::string out = dir.File(name + std::to_string(scale) + ".png");
      // Qt reads this variable when an application starts, so each scale needs a process of its
      // own. The child inherits the value, and it is removed again right after the run.
      setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
      const auto r =
          qvtest::RunCaptured(dir, {std::string(QV_TOOLS_DIR) + "/formtool", "shot", name, out});
      unsetenv("QT_SCALE_FACTOR");
      EXPECT_EQ(r.status, 0) << r.err;
      // If no picture was written, the image is null and its size is 0 x 0, which fails the
      // comparisons below.
      sizes[scale - 1] = QImage(QString::fromStdString(out)).size();
    }
    // The dialogs open at their own size, whole at either scale.
    EXPECT_EQ(sizes[0], std::string(name) == "coverchooser" ? QSize(630, 415) : QSize(589, 402));
    // Exactly double in both directions: the layout must not change with the scale, only the
    // number of pixels.
    EXPECT_EQ(sizes[1], sizes[0] * 2);
  }
}

} // namespace
