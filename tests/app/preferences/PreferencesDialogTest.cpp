// The Preferences dialog as the user meets it: filled from QV.INI, edited, accepted or
// cancelled, read back by Python's configparser; the first-run notice, the keyboard, the sound
// file controls.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/preferences/PreferencesDialog.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "tests/app/AppHome.h"
#include "tests/support/ProgramRunner.h"

namespace {

using apptest::AppHome;
using qv::TPreferences;

// Binary mode keeps the CR LF pairs, so two reads can be compared byte for byte. A file that
// cannot be opened reads as an empty string.
std::string ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs act on the dialog once it is shown by EditPreferences.
void WhenShown(std::function<void(TPreferences&)> act) {
  // Call this before EditPreferences, which returns only after the dialog has closed. The timer
  // looks for a visible dialog every 10 ms while the event loop runs.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<TPreferences*>(w); d && d->isVisible()) {
        // The timer stops before act runs, because act may process events itself and another tick
        // would then run it twice. It is deleted later, not at once, since this code runs inside
        // the timer's own signal.
        timer->stop();
        timer->deleteLater();
        act(*d);
        return;
      }
  });
  timer->start(10);
}

class PreferencesDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // An output stream does not create directories, so the home must exist before QV.INI is
    // written.
    std::filesystem::create_directories(home_.Home());
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk when LoadSettings reads it. The tests below rely on these values, for example 4 dial
    // attempts and a timeout of 45.
    std::ofstream(qv::GetIniFileName(), std::ios::binary)
        << "[User]\r\nName=Ann Smith\r\nFax=+44 20 7946 0000\r\n"
           "[Dialing]\r\nDialAttempts=4\r\nTimeout=45\r\n"
           "[Modem]\r\nComPort=2\r\nFaxClass=3\r\nMaximumBPS=12000\r\n"
           "[Receive]\r\nAnswerOnRing=3\r\n";
    qv::LoadSettings();
  }
  void TearDown() override {
    // Hooks set by the tests capture local variables by reference, so none may outlive its test.
    qv::SetMessageBoxHook({});
    qv::Settings = qv::TFaxSettings();
  }
  // The saved file as Python's configparser reads it: "section.key=value" lines.
  std::string PythonReads() {
    // Interpolation is off so that a value such as "100%" is read literally instead of raising an
    // error. configparser turns key names into lower case but keeps section names, hence expected
    // lines such as "Receive.answeronring=3".
    const std::string script = "import configparser,sys\n"
                               "c=configparser.ConfigParser(interpolation=None)\n"
                               "c.read(sys.argv[1])\n"
                               "for s in c.sections():\n"
                               "  for k,v in c.items(s): print(s+'.'+k+'='+v)\n";
    const std::string out = home_.Dir().File("python.out");
    EXPECT_EQ(qvtest::RunProgram({"/usr/bin/python3", "-c", script, qv::GetIniFileName()}, "", out,
                                 "/dev/null"),
              0);
    return ReadAll(out);
  }

  AppHome home_;
};

TEST_F(PreferencesDialog, StoredValuesShowAndEditedOnesAreSavedOnAccept) {
  // The cases share one settings object and one file, so order matters: "edited" starts from what
  // "as stored" saved.
  struct Case {
    const char* what;
    std::function<void(TPreferences&)> edit;
    std::vector<std::string> saved; // lines configparser must read
  } cases[] = {
      {"as stored",
       [](TPreferences& d) {
         // The ring list starts at 1 while items count from 0, so a stored 3 selects item 2. Port
         // and fax class are stored as the item index itself, so ComPort=2 and FaxClass=3 select
         // items 2 and 3.
         EXPECT_EQ(d.Controls().AnswerOnRing->ItemIndex(), 2);
         EXPECT_EQ(d.Controls().TransferRate->currentText(), "12000");
         EXPECT_EQ(d.Controls().TimeOut->text(), "45");
         EXPECT_EQ(d.Controls().ComPort->ItemIndex(), 2);
         EXPECT_EQ(d.Controls().FaxClass->ItemIndex(), 3);
         EXPECT_EQ(d.Controls().Name->text(), "Ann Smith");
       },
       {"User.name=Ann Smith", "Dialing.timeout=45", "Receive.answeronring=3",
        "Modem.maximumbps=12000", "Modem.comport=2"}},
      {"edited",
       [](TPreferences& d) {
         d.Controls().AnswerOnRing->Button(0)->click();
         d.Controls().TimeOut->setText("90");
         // The rate is saved as the number shown, not as its index: item 5 is 14400. The port
         // click below works the other way, with button 5 saved as 5.
         d.Controls().TransferRate->setCurrentIndex(5);
         d.Controls().ComPort->Button(5)->click();
         d.Controls().CheckBlindDial->setChecked(true);
         // The semicolon and percent sign have special meanings in some INI readers, so this value
         // checks that both survive the file.
         d.Controls().Company->setText("Smith & Co; 100%");
       },
       {"Receive.answeronring=1", "Dialing.timeout=90", "Modem.maximumbps=14400", "Modem.comport=5",
        "Dialing.blinddial=1", "User.company=Smith & Co; 100%"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Capturing k by reference is sound because EditPreferences runs the action and returns within
    // the same pass of the loop.
    WhenShown([&](TPreferences& d) {
      k.edit(d);
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(qv::EditPreferences(false));
    const std::string read = PythonReads();
    // The added newline makes the end of the value count: "Modem.comport=5" would otherwise also
    // be found in "Modem.comport=50".
    for (const std::string& line : k.saved)
      EXPECT_NE(read.find(line + "\n"), std::string::npos) << line << "\n" << read;
  }
}

TEST_F(PreferencesDialog, AStoredRateOutsideTheListShowsAs9600) {
  // Set in memory only, after the file was loaded. The dialog must therefore fill its controls
  // from qv::Settings and not read QV.INI again.
  qv::Settings.MaximumBPS = 19200;
  WhenShown([](TPreferences& d) {
    EXPECT_EQ(d.Controls().TransferRate->currentText(), "9600");
    d.reject();
  });
  EXPECT_FALSE(qv::EditPreferences(false));
}

TEST_F(PreferencesDialog, CancelAndARefusedNumberSaveNothing) {
  const std::string before = ReadAll(qv::GetIniFileName());
  // A full copy, so that the settings in memory can be compared as well as the file. An edit could
  // reach one without the other.
  const qv::TFaxSettings inMemory = qv::Settings;
  std::vector<std::string> boxes;
  // The hook answers in place of a real message box, which would wait for a user. It also records
  // each box, so the single entry expected at the end shows that the plain Cancel raised none.
  qv::SetMessageBoxHook([&](const std::string& t, const std::string& c, uint32_t) {
    boxes.push_back(c + ": " + t);
    return qv::kIdOk;
  });
  // Cancel after changing fields.
  WhenShown([](TPreferences& d) {
    d.Controls().Name->setText("Someone else");
    d.Controls().TimeOut->setText("90");
    QTest::mouseClick(d.Cancelbutton(), Qt::LeftButton);
  });
  EXPECT_FALSE(qv::EditPreferences(false));
  EXPECT_EQ(ReadAll(qv::GetIniFileName()), before);
  EXPECT_EQ(qv::Settings.UserName, inMemory.UserName);

  // "x" in Dial attempts: Accept names the field and keeps the dialog open with the focus
  // there; Cancel then leaves everything as it was.
  WhenShown([&](TPreferences& d) {
    // A valid edit next to the bad number: it must be dropped too, because acceptance is all or
    // nothing.
    d.Controls().Name->setText("Someone else");
    d.Controls().DialAttempts->setText("x");
    // The hook answers the error box during the click, so the state checked next is what the user
    // finds after closing that box.
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), d.Controls().DialAttempts);
    d.reject();
  });
  EXPECT_FALSE(qv::EditPreferences(false));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Error: Dial attempts: 'x' is not a valid integer value");
  EXPECT_EQ(ReadAll(qv::GetIniFileName()), before);
  EXPECT_EQ(qv::Settings.UserName, inMemory.UserName);
  // 4 is the value loaded from the INI text in SetUp, so the refused "x" replaced it neither with
  // 0 nor with anything else.
  EXPECT_EQ(qv::Settings.DialAttempts, 4);
}

TEST_F(PreferencesDialog, TheFirstRunNoticeComesOnceWhileTheDialogShows) {
  std::vector<std::string> notices;
  bool dialogShown = false;
  qv::SetMessageBoxHook([&](const std::string& t, const std::string& c, uint32_t flags) {
    notices.push_back(c + ": " + t);
    // The mask keeps only the icon bits, so the button flags in the low four bits do not affect
    // the comparison.
    EXPECT_EQ(flags & 0xF0, qv::kMbIconInformation);
    // Visibility is sampled inside the hook because only that moment shows whether the dialog was
    // already up when the notice came.
    for (QWidget* w : QApplication::topLevelWidgets())
      dialogShown = dialogShown || (qobject_cast<TPreferences*>(w) && w->isVisible());
    return qv::kIdOk;
  });
  TPreferences d;
  // Set by hand before the first show, as this test builds the dialog directly instead of going
  // through EditPreferences.
  d.FShowFirstRunNotice = true;
  d.show();
  // Waiting runs the event loop, so the test passes whether the notice is raised inside show() or
  // by a later event.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !notices.empty(); }, 5000));
  d.hide();
  d.show(); // a second showing of the same dialog does not repeat it
  // Processes events for 30 ms, giving a second notice the chance to arrive before the count is
  // checked.
  QTest::qWait(30);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(dialogShown);
  EXPECT_EQ(notices[0], "Information: Please enter information about yourself and your\r"
                        "faxmodem in the Preferences screen. These values\r"
                        "will be saved for future use.\r\r"
                        "Be sure to verify at least the Port setting before\rcontinuing");
  EXPECT_FALSE(d.FShowFirstRunNotice);
}

TEST_F(PreferencesDialog, EnterAcceptsEscCancelsAndTheGroupsMoveByArrows) {
  TPreferences d;
  // The dialog is built without EditPreferences, so its controls are filled here. Enter goes
  // through the same check as the Accept button, and a number field left empty would be refused.
  qv::FillSettingsControls(d.Controls(), qv::Settings);
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTest::keyClick(d.Controls().Name, Qt::Key_Return);
  EXPECT_EQ(d.result(), QDialog::Accepted);

  d.setResult(0);
  d.show();
  QTest::keyClick(d.Controls().Company, Qt::Key_Escape);
  EXPECT_EQ(d.result(), QDialog::Rejected);

  d.show();
  d.activateWindow();
  // Qt gives a widget keyboard focus only in the active window, so activation must finish before
  // setFocus and the arrow keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  QRadioButton* com3 = d.Controls().ComPort->Button(2);
  com3->setFocus();
  // The six ports run down two columns of three. Up moves from item 2 to item 1, and Right then
  // moves one column across, from 1 to 1 + 3 = 4.
  QTest::keyClick(com3, Qt::Key_Up);
  EXPECT_EQ(d.Controls().ComPort->ItemIndex(), 1);
  QTest::keyClick(d.Controls().ComPort->Button(1), Qt::Key_Right);
  EXPECT_EQ(d.Controls().ComPort->ItemIndex(), 4);
  // Labels are the controls' accessible names, as a screen reader reads them.
  auto name = [](QWidget* w) {
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString();
  };
  EXPECT_EQ(name(d.Controls().FaxNumber), "Your fax number (Station ID#)");
  EXPECT_EQ(name(d.Controls().TimeOut), "Seconds before timeout");
  EXPECT_EQ(name(d.Controls().FaxClass), "Fax class");
  // A drop-down list's name is its choice; its label comes as the "labelled by" relation.
  std::string label;
  // Each relation pairs the related object with the kind of relation. The loop keeps the name of
  // the last label it finds, or an empty string if there is none.
  for (const auto& r : QAccessible::queryAccessibleInterface(d.Controls().TransferRate)
                           ->relations(QAccessible::Label))
    label = r.first->text(QAccessible::Name).toStdString();
  EXPECT_EQ(label, "Transfer Rate (BPS)");
  d.reject();
}

TEST_F(PreferencesDialog, TheSoundFileIsChosenPlayedAndCleared) {
  const std::string dir = home_.Dir().Path();
  // The files hold just four bytes and need not be playable: the test judges choices by file name
  // and playing by the log.
  for (const char* f : {"ring.Wav", "old.wav", "tune.mp3"})
    std::ofstream(dir + "/" + f) << "RIFF";
  const std::string log = dir + "/sound.log";
  setenv("QUORVELLE_SOUND_LOG", log.c_str(), 1);
  TPreferences d;
  d.WaveFileEdit()->setText(QString::fromStdString(dir + "/old.wav"));
  QString startDir, preselected;
  QString answer;
  // The picker replaces the open dialog. It captures answer by reference, so changing that
  // variable changes what the next click returns, and it records the folder and file it was
  // offered.
  d.SetWavPicker([&](QWidget*, const QString& folder, const QString& file) {
    startDir = folder;
    preselected = file;
    return answer;
  });
  // A file that is not a wave file and an empty answer, which stands for a cancelled dialog, both
  // leave the old choice. The extension is accepted in mixed case.
  struct Case {
    const char* chosen;
    const char* kept;
  } cases[] = {
      {"tune.mp3", "old.wav"},
      {"", "old.wav"},
      {"ring.Wav", "ring.Wav"},
  };
  for (const Case& k : cases) {
    // An empty case must give an empty string. Joining it to the directory would produce a path
    // instead of a cancelled choice.
    answer = *k.chosen ? QString::fromStdString(dir + "/" + k.chosen) : QString();
    d.SelectWavButton()->click();
    EXPECT_EQ(d.WaveFileEdit()->text().toStdString(), dir + "/" + k.kept) << k.chosen;
  }
  // These hold the arguments of the last click. The first two cases changed nothing, so old.wav
  // was still in the field when ring.Wav was picked, and the dialog started in the application
  // folder although old.wav lies elsewhere.
  EXPECT_EQ(startDir.toStdString(), qv::GetAppDir());
  EXPECT_EQ(preselected.toStdString(), dir + "/old.wav");

  d.PlayNowButton()->click();
  d.WaveFileEdit()->setText(QString::fromStdString(dir + "/missing.wav"));
  // With an empty answer the field keeps missing.wav, so the second Play click below really tries
  // the missing file.
  answer.clear();
  d.SelectWavButton()->click();
  EXPECT_TRUE(preselected.isEmpty()) << "a missing file is not preselected";
  d.PlayNowButton()->click(); // nothing: no such file
  d.NoneButton()->click();
  EXPECT_TRUE(d.WaveFileEdit()->text().isEmpty());
  unsetenv("QUORVELLE_SOUND_LOG");
  // One line for three clicks: playing ring.Wav was logged, while playing the missing file and
  // pressing None added nothing.
  EXPECT_EQ(ReadAll(log), dir + "/ring.Wav\n");
}

// The open dialog itself: its filter, its folder, and a .Wav file listed and taken.
TEST_F(PreferencesDialog, TheOpenDialogListsWaveFilesOfAnyCase) {
  const std::string dir = qv::GetAppDir();
  std::ofstream(dir + "Ring.Wav") << "RIFF";
  std::ofstream(dir + "notes.txt") << "x";
  TPreferences d;
  d.show();
  QStringList filters;
  QString folder;
  // Queued before the click because the click does not return until the file dialog closes. The
  // lambda then runs inside that dialog's own event loop.
  QTimer::singleShot(0, [&] {
    // A failed ASSERT leaves only the lambda, not the test. It still guards the lines below, which
    // use the dialog pointer without checking it.
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }, 5000));
    auto* f = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    filters = f->nameFilters();
    folder = f->directory().absolutePath() + "/";
    f->selectFile(QString::fromStdString(dir + "Ring.Wav"));
    // accept is a protected slot of QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(f, "accept");
  });
  d.SelectWavButton()->click();
  EXPECT_EQ(filters, QStringList{"WAVE files (*.wav *.WAV)"});
  EXPECT_EQ(folder.toStdString(), dir);
  EXPECT_EQ(d.WaveFileEdit()->text().toStdString(), dir + "Ring.Wav");
  d.reject();
}

} // namespace
