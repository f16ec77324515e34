// The send dialog offscreen: what it hands the send component, how it guards a running send, the
// texts of its outcome; and the Send command around it, on real tables and fax files.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/controls/RadioGroup.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/faxfiles/FileCommandBusy.h"
#include "app/mainwindow/Beep.h"
#include "app/modem/FindModemForm.h"
#include "app/send/SendCommand.h"
#include "app/send/SendFaxForm.h"
#include "app/send/SendFormSettings.h"
#include "app/send/SendTexts.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "engine/components/SendFaxComponent.h"
#include "platform/ComPort.h"
#include "tests/app/AppHome.h"
#include "tests/app/SmallFax.h"
#include "tests/app/modem/ModemPeers.h"
#include "tests/support/ApfPeer.h"

namespace {

using apptest::AppHome;
namespace fs = std::filesystem;

// A pseudo-terminal standing for COM1, so that the dialog's port opens.
class Pty {
 public:
  // The slave name is asked for only after grantpt and unlockpt have both succeeded, since a slave
  // cannot be opened while it is still locked. If one of these steps fails, Slave() stays empty.
  // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
  Pty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
      slave_ = ::ptsname(master_);
  }
  // The master stays open as long as the object lives, because the slave name can be opened only
  // while its master exists. A master that failed to open is -1 and is skipped.
  ~Pty() {
    if (master_ >= 0)
      ::close(master_);
  }
  const std::string& Slave() const { return slave_; }

 private:
  int master_ = -1;
  std::string slave_;
};

// Message boxes and beeps caught while the object lives.
class Watch {
 public:
  // Both hooks hold a pointer to this object, so it must stay where it is until the destructor
  // takes them out. Boxes are answered with OK at once, so no test waits for a user.
  Watch() {
    qv::SetMessageBoxHook([this](const std::string& text, const std::string&, uint32_t) {
      boxes.push_back(text);
      return qv::kIdOk;
    });
    qv::SetBeepHook([this] { ++beeps; });
  }
  // The hooks are emptied, not set back to earlier ones, so two Watch objects must not overlap:
  // the end of the inner one would leave the outer one deaf.
  ~Watch() {
    qv::SetMessageBoxHook({});
    qv::SetBeepHook({});
  }
  std::vector<std::string> boxes;
  int beeps = 0;
};

// Gives each test its own program folder and a port that opens, and records what the send
// component holds at the moment the form starts it. The starter opens no session, so a form stays
// busy after a start until the test itself calls FaxFinish with an outcome code.
class SendFaxFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.Home());
    qv::CreateDataDirs();
    // The settings are one global for the whole process, so they are reset here and again in
    // TearDown; otherwise one test's values would reach the next.
    qv::Settings = qv::TFaxSettings();
    qv::Settings.ComPort = 0;
    // Port numbers count from 0 here: index 0 is the port the dialog calls Com1.
    qv::Settings.PortDevices[0] = pty_.Slave();
  }
  void TearDown() override { qv::Settings = qv::TFaxSettings(); }

  // A form as the Send command makes it, whose send component is started by `starts`.
  void Prepare(qv::TSendFaxForm& form) {
    // Fills the fields from the settings, so a test has to type its own values after Prepare or
    // they would be overwritten.
    qv::FillSendForm(form, qv::Settings);
    form.SetFaxFile(home_.Dir().File("fax.apf"));
    form.SetPresetPhone("555 1234");
    form.SetStarter([this](qv::TQvCustomSendFax& fax) {
      // Counted before the possible throw, so a start that fails still shows as one start.
      ++starts_;
      init_ = fax.ModemInit();
      header_ = fax.HeaderLine();
      attempts_ = fax.DialAttempts();
      retryWait_ = fax.DialRetryWait();
      dialWait_ = fax.DialWait();
      if (throwOnStart_)
        throw std::runtime_error("the modem fell off the desk");
    });
    form.show();
    form.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form)); // mnemonics reach the active window
  }

  AppHome home_;
  Pty pty_;
  int starts_ = 0;
  bool throwOnStart_ = false;
  std::string init_, header_;
  uint16_t attempts_ = 0, retryWait_ = 0, dialWait_ = 0;
};

TEST_F(SendFaxFormTest, WhatTheSendComponentIsGiven) {
  const struct {
    const char* init;
    const char* attempts;
    std::string wantInit; // as the component keeps it (in capitals); "" for its own
    uint16_t wantAttempts, wantRetry, wantWait;
  } cases[] = {
      {"x3", "4", "ATX3", 4, 30, 45},
      {"s7=60", "4", "ATS7=60", 4, 30, 45},
      {"&cat", "4", "AT&CAT", 4, 30, 45}, // holds "AT" in capitals: handed over unchanged
      {"a7", "4", "ATA7", 4, 30, 45},     // the dialog's "AT", not left to the component
      {"", "4", "", 4, 30, 45},
      // The first field holding no number keeps it and the ones after it as they were.
      {"", "x", "", 3, 60, 60},
      {"", "-1", "", 3, 60, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.init + std::string(" / ") + c.attempts);
    Watch watch;
    qv::TSendFaxForm form;
    // Read before Prepare touches the form: this is the component's own init string, which has to
    // survive when the dialog's field is left empty.
    const std::string own = form.SendFax().ModemInit();
    Prepare(form);
    form.ModemInit()->setText(c.init);
    // The number fields are taken in the order attempts, retry wait, time-out, stopping at the
    // first bad one. With "x" here the valid 30 and 45 below are not taken either, and the
    // component keeps 3, 60 and 60.
    form.DialAttempts()->setText(c.attempts);
    form.RetryWait()->setText("30");
    // The blanks are deliberate: a number with spaces around it still counts as 45.
    form.TimeOut()->setText(" 45 ");
    form.SendFaxButtonClick();
    EXPECT_EQ(starts_, 1);
    EXPECT_TRUE(watch.boxes.empty()) << watch.boxes.front();
    EXPECT_EQ(init_, c.wantInit.empty() ? own : c.wantInit);
    EXPECT_EQ(attempts_, c.wantAttempts);
    EXPECT_EQ(retryWait_, c.wantRetry);
    EXPECT_EQ(dialWait_, c.wantWait);
    EXPECT_EQ(form.SendFax().PhoneNumber(), "555 1234") << "shown as stored";
    EXPECT_EQ(form.SendFax().FaxFile(), home_.Dir().File("fax.apf"));
    // Ends the session the starter only pretended to begin, so that the form is no longer busy
    // when it is destroyed at the end of the pass.
    form.FaxFinish(0);
    // The counter belongs to the fixture, not to the case, so it has to go back to 0 for the next
    // pass to expect 1 again.
    starts_ = 0;
  }
}

// Find Modem on the send dialog runs the finder on the dialog's own port and offers the port it
// found; Yes selects it.
TEST_F(SendFaxFormTest, FindModemOffersThePortItFound) {
  apptest::ModemProgram modem("softmodem", home_.Dir().File("rx.tif"));
  ASSERT_FALSE(modem.Slave().empty());
  // Only Com 3 leads to the modem program; the other five name a device that does not exist, so
  // the finder has to pass over Com 1 and Com 2 first.
  for (int n = 1; n <= 6; ++n)
    setenv(("QUORVELLE_COM" + std::to_string(n)).c_str(),
           n == 3 ? modem.Slave().c_str() : home_.Dir().File("ttyGone").c_str(), 1);
  std::vector<std::string> asked;
  // Watch would answer OK, but the offer needs a Yes, so this test sets its own hook. It refers to
  // the local list and must be removed before the list goes out of scope.
  qv::SetMessageBoxHook([&](const std::string& text, const std::string&, uint32_t) {
    asked.push_back(text);
    return qv::kIdYes;
  });
  qv::TSendFaxForm form;
  Prepare(form);
  bool finderSeen = false;
  QTimer closer;
  // The click on Find Modem does not return while the finder is open, so the finder is closed from
  // this timer, which fires inside the finder's own event loop. The cast gives null while no
  // finder is active, and the OK button is pressed only once it is visible.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* finder = qobject_cast<qv::TFindModemForm*>(QApplication::activeModalWidget());
    if (finder && finder->OkButton()->isVisible()) {
      finderSeen = true;
      finder->OkButton()->click();
    }
  });
  closer.start(50);
  form.FindModemButton()->click();
  closer.stop();
  // The environment belongs to the process, so the port names are removed again for the tests that
  // follow.
  for (int n = 1; n <= 6; ++n)
    unsetenv(("QUORVELLE_COM" + std::to_string(n)).c_str());
  qv::SetMessageBoxHook({});
  EXPECT_TRUE(finderSeen);
  EXPECT_EQ(asked, std::vector<std::string>{"Set Com Port to Com 3"});
  // The list counts from 0, so item 2 is Com 3.
  EXPECT_EQ(form.ComPort()->ItemIndex(), 2);
  EXPECT_EQ(form.Port().ComNumber(), 1) << "the dialog's port is set back to the selection";
}

TEST_F(SendFaxFormTest, TheHeaderLine) {
  std::tm afternoon{};
  // A std::tm counts years from 1900 and months from 0: 127 with month 0 and day 3 is 3 Jan 2027.
  afternoon.tm_year = 127;
  afternoon.tm_mon = 0;
  afternoon.tm_mday = 3;
  afternoon.tm_hour = 14;
  afternoon.tm_min = 5;
  std::tm midnight = afternoon;
  midnight.tm_mon = 11;
  midnight.tm_mday = 31;
  // Hour 0 with the minute 5 copied from the afternoon must read 12:05am, and hour 12 below
  // 12:05pm: the two hours where a plain remainder by 12 would print 00.
  midnight.tm_hour = 0;
  std::tm noon = midnight;
  noon.tm_hour = 12;
  const struct {
    const char *name, *id;
    // A reference, so the three times above have to outlive the table.
    const std::tm& when;
    const char* want;
  } cases[] = {
      {"Ann Lee", "+1 555 0100", afternoon,
       "Page $P of $N, Sent by Ann Lee, $I  on 3 Jan 2027 at 02:05pm"},
      {"", "+1 555 0100", midnight, "Page $P of $N, Sent by  $I  on 31 Dec 2027 at 12:05am"},
      {"Ann", "", noon, "Page $P of $N, Sent by Ann, on 31 Dec 2027 at 12:05pm"},
      {"", "", afternoon, "Page $P of $N, Sent  on 3 Jan 2027 at 02:05pm"},
      {"  ", " ", afternoon, "Page $P of $N, Sent  on 3 Jan 2027 at 02:05pm"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qv::SendHeaderText(c.name, c.id, c.when), c.want);

  // The dialog's own, in whatever locale: English month and am/pm.
  setlocale(LC_TIME, "de_DE.UTF-8");
  Watch watch;
  qv::TSendFaxForm form;
  Prepare(form);
  form.UserName()->setText("Ann");
  form.StationID()->setText("555");
  form.SendFaxButtonClick();
  // The locale is process-wide, so it is set back before the checks.
  setlocale(LC_TIME, "C");
  EXPECT_TRUE(std::regex_match(
      header_, std::regex("Page \\$P of \\$N, Sent by Ann, \\$I  on [0-9]{1,2} "
                          "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [0-9]{4} at "
                          "(0[1-9]|1[0-2]):[0-5][0-9](am|pm)")))
      << header_;
  EXPECT_EQ(form.HeaderText(), header_);
  form.FaxFinish(0);
}

TEST_F(SendFaxFormTest, ARunningSendRefusesASecondStartAndEveryWayOfClosing) {
  Watch watch;
  qv::TSendFaxForm form;
  Prepare(form);
  // The key goes to the widget with the focus, as a real Alt+S would, and the mnemonic is found
  // through the active window that Prepare waited for.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
  // A mnemonic clicks its button after a short animation.
  ASSERT_TRUE(QTest::qWaitFor([&] { return starts_ == 1; }));
  EXPECT_TRUE(form.Busy());
  EXPECT_TRUE(form.Port().Open());
  form.SendFaxButton()->click();
  QTest::keyClick(&form, Qt::Key_Escape);
  form.CloseButton()->click();
  EXPECT_FALSE(form.close());
  EXPECT_EQ(starts_, 1) << "one session";
  // One beep for each refused attempt: the Send button, Escape, the Close button and close()
  // itself.
  EXPECT_EQ(watch.beeps, 4);
  EXPECT_TRUE(form.isVisible());
  // The result reads as cancelled from the start and changes only when FaxFinish brings an
  // outcome.
  EXPECT_EQ(form.ResultText(), "Cancelled");

  // Ending the session frees the form and closes the port, which the second attempt below has to
  // open again.
  form.FaxFinish(-6005);
  EXPECT_FALSE(form.Busy());
  EXPECT_FALSE(form.Port().Open());
  EXPECT_EQ(form.ResultText(), "Cancel requested");
  ASSERT_EQ(watch.boxes.size(), 1u);
  EXPECT_EQ(watch.boxes[0], "Fax was not sent. Cancel requested");
  EXPECT_GT(fs::file_size(home_.Home() + "QVSEND.TRC"), 0u) << "written when the port closed";

  // A second attempt after a failure.
  QTest::keyClick(form.PhoneNumber(), Qt::Key_Return); // Enter sends
  EXPECT_EQ(starts_, 2);
  form.FaxFinish(0);
  EXPECT_EQ(form.ResultText(), "Sent");
  EXPECT_EQ(watch.boxes.back(), "Fax sent successfully");
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(SendFaxFormTest, TheOutcomeOfASend) {
  const struct {
    int code;
    std::string result, box;
  } cases[] = {
      {0, "Sent", "Fax sent successfully"},
      {-6005, "Cancel requested", "Fax was not sent. Cancel requested"},
      // A code without a text would store an empty result, which reads as never tried.
      {-4321, "Error -4321", "Fax was not sent. Error -4321"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    Watch watch;
    qv::TSendFaxForm form;
    Prepare(form);
    form.SendFaxButtonClick();
    form.FaxFinish(c.code);
    EXPECT_EQ(form.ResultText(), c.result);
    EXPECT_EQ(watch.boxes, std::vector<std::string>{c.box});
  }
}

TEST_F(SendFaxFormTest, AStartThatFailsSaysWhyAndKeepsTheResult) {
  Watch watch;
  qv::TSendFaxForm form;
  // The starter looks at this flag when it runs, so it may be set before Prepare.
  throwOnStart_ = true;
  Prepare(form);
  form.SendFaxButtonClick();
  EXPECT_FALSE(form.Busy());
  EXPECT_FALSE(form.Port().Open());
  EXPECT_EQ(form.ResultText(), "Cancelled");
  ASSERT_EQ(watch.boxes.size(), 1u);
  EXPECT_NE(watch.boxes[0].find("the modem fell off the desk"), std::string::npos);

  // A port that cannot be opened: its text, and the dialog stays usable.
  qv::Settings.PortDevices[0] = home_.Dir().File("no-such-tty");
  // The device name was changed after the form was filled, so this also shows that it is looked up
  // at the click. The starter would still throw, but the port fails first: starts_ stays at 1 and
  // the box tells of the port.
  form.SendFaxButtonClick();
  EXPECT_FALSE(form.Busy());
  ASSERT_EQ(watch.boxes.size(), 2u);
  // rfind from position 0 returns 0 only when the text begins with this sentence; what follows it
  // is left open.
  EXPECT_EQ(watch.boxes[1].rfind("Unable to open the specified communications port ( Com1 )", 0),
            0u)
      << watch.boxes[1];
  EXPECT_EQ(starts_, 1);
}

// The whole text has to match, whatever its case: "Sent to 555" fails for what follows the word
// and " OK" for its leading blank.
TEST(SendResult, WhatCountsAsSent) {
  const struct {
    const char* result;
    bool sent;
  } cases[] = {{"Sent", true},         {"ok", true},         {"OK", true}, {"sEnT", true},
               {"Sent to 555", false}, {"Cancelled", false}, {"", false},  {" OK", false}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::ResultMeansSent(c.result), c.sent) << c.result;
}

// ---- the Send command -------------------------------------------------------------------------

class SendCommandTest : public SendFaxFormTest {
 protected:
  // The body has two pages and the cover one, so the page count a test reads tells which files
  // were joined: 3 for both, 2 for the body, 1 for the cover.
  void SetUp() override {
    SendFaxFormTest::SetUp();
    qv::ArchiveFilter = ".not. archived";
    ASSERT_TRUE(qv::OpenOutTable(out_)) << out_.LastErrorText;
    apptest::MakeFax(qv::GetSendDir() + "FAX00001.APF", 2, qv::frNormal);
    apptest::MakeFax(qv::GetSendDir() + "COV00001.APF", 1, qv::frHigh);
  }
  void TearDown() override {
    // The table is closed before the base class resets the settings, and before the program folder
    // that holds it goes away with the fixture.
    out_.Table.Close();
    SendFaxFormTest::TearDown();
  }
  // Leaves the new record current, which is the one SendCurrentFax works on. "before" and 20260101
  // are marks: a test that finds them again knows the command did not write those fields.
  uint32_t Add(const std::string& doc, const std::string& cover, const std::string& recipient,
               const std::string& subject) {
    EXPECT_EQ(out_.Table.Append(), 0);
    out_.Table.SetFieldText("FAXDOC", doc);
    out_.Table.SetFieldText("FAXCOVER", cover);
    out_.Table.SetFieldText("RECIPIENT", recipient);
    out_.Table.SetFieldText("SUBJECT", subject);
    out_.Table.SetFieldText("PHONE", "555 0100");
    out_.Table.SetFieldText("LASTRESULT", "before");
    out_.Table.SetFieldText("DATESENT", "20260101");
    EXPECT_EQ(out_.Table.Post(), 0);
    return out_.Table.CurrentRecordNumber();
  }
  // Moves the table to recno and leaves it there, so a later command would act on that record.
  std::string Field(uint32_t recno, const char* name) {
    EXPECT_EQ(out_.Table.GotoRecord(recno), 0);
    return out_.Table.FieldText(name);
  }
  // Counts the joined files the command puts directly in the program folder. The listing does not
  // go into subfolders, so FAX00001.APF in the SEND folder is not counted.
  size_t WorkingFiles() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(home_.Home()))
      n += std::regex_match(e.path().filename().string(), std::regex("FAX[0-9]{5}\\.APF"));
    return n;
  }

  qv::TableComponent out_;
};

TEST_F(SendCommandTest, TheDialogGetsOneFileAndTheCaptionAndTheRecordTheResult) {
  const struct {
    const char *doc, *cover, *recipient, *subject;
    std::string title;
    int pages; // 0: no dialog
  } cases[] = {
      {"FAX00001.APF", "COV00001.APF", "Ann", "Rent", "Send Fax: [To: Ann ,   Subject: Rent]", 3},
      {"FAX00001.APF", "", "Ann", "", "Send Fax: [To: Ann ]", 2},
      {"", "COV00001.APF", "", "Rent", "Send Fax: [Subject: Rent]", 1},
      {"GONE.APF", "COV00001.APF", "", "", "Send Fax: []", 1},
      {"GONE.APF", "", "Ann", "Rent", "", 0},
      {"", "", "Ann", "Rent", "", 0},
      {"../FAX00001.APF", "", "", "", "", 0}, // only files of the SEND folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.doc) + " + " + c.cover);
    Watch watch;
    const uint32_t recno = Add(c.doc, c.cover, c.recipient, c.subject);
    int pages = 0;
    std::string title;
    // The function passed last takes the place of showing the dialog. When there is nothing to
    // send it is not called, so pages stays 0 and title empty, as the last three cases expect.
    qv::SendCurrentFax(out_.Table, {}, [&](qv::TSendFaxForm& form) {
      title = form.windowTitle().toStdString();
      pages = static_cast<int>(imgtest::ReadApfPages(form.FaxFile()).size());
      // The cover is already the first part of the one fax file, so the form must not get it a
      // second time.
      EXPECT_TRUE(form.CoverFile().empty());
      EXPECT_EQ(form.PresetPhone(), "555 0100");
      EXPECT_EQ(WorkingFiles(), 1u);
    });
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(title, c.title);
    // The working file lives just as long as the dialog: one while it is open, none once the
    // command has returned.
    EXPECT_EQ(WorkingFiles(), 0u);
    if (c.pages > 0) {
      EXPECT_TRUE(watch.boxes.empty());
      // The dialog was left without a send, so the form's starting result is what gets stored.
      EXPECT_EQ(Field(recno, "LASTRESULT"), "Cancelled");
      EXPECT_EQ(Field(recno, "DATESENT"), "20260101") << "kept when nothing was sent";
    } else {
      EXPECT_EQ(watch.boxes, std::vector<std::string>{"Error - No fax file to send"});
      EXPECT_EQ(Field(recno, "LASTRESULT"), "before");
    }
  }
}

TEST_F(SendCommandTest, ASentFaxGetsItsDateAndTimeAndTheSettingsTypedAreSaved) {
  Watch watch;
  // Differs from the default of 60, so the 45 expected below can only come from here, not from a
  // reset.
  qv::Settings.RetryWait = 45;
  const uint32_t recno = Add("FAX00001.APF", "", "", "");
  QLabel status; // hidden, as the main window's status line mostly is
  qv::SendCurrentFax(out_.Table, {&status, [&](const QString& t) { status.setText(t); }},
                     [&](qv::TSendFaxForm& form) {
                       EXPECT_FALSE(status.isVisible());
                       EXPECT_EQ(QApplication::overrideCursor(), nullptr);
                       EXPECT_EQ(status.text().toStdString(), "Preparing Send Fax form...");
                       // Replaces the real start, so FaxFinish(0) below can report success at once
                       // without a modem.
                       form.SetStarter([](qv::TQvCustomSendFax&) {});
                       form.UserName()->setText("Ann");
                       form.RetryWait()->setText("x");
                       form.DialAttempts()->setText("7");
                       form.TransferRate()->setCurrentIndex(5);
                       form.SendFaxButtonClick();
                       form.FaxFinish(0);
                     });
  EXPECT_EQ(Field(recno, "LASTRESULT"), "Sent");
  EXPECT_FALSE(status.isVisible());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  const std::time_t t = std::time(nullptr);
  std::tm now{};
  localtime_r(&t, &now);
  char today[16];
  std::strftime(today, sizeof today, "%Y%m%d", &now);
  EXPECT_EQ(Field(recno, "DATESENT"), today);
  EXPECT_TRUE(std::regex_match(Field(recno, "TIMESENT"), std::regex("[0-2][0-9]:[0-5][0-9]")));
  // Read back from the INI file, not from the global settings, to prove that the values were
  // written to disk.
  const qv::TFaxSettings saved = qv::LoadSettingsFrom(qv::GetIniFileName());
  EXPECT_EQ(saved.UserName, "Ann");
  EXPECT_EQ(saved.DialAttempts, 7);
  EXPECT_EQ(saved.RetryWait, 45) << "no integer: the old value";
  EXPECT_EQ(saved.MaximumBPS, 14400);
  EXPECT_EQ(watch.boxes, std::vector<std::string>{"Fax sent successfully"});
}

// While the dialog is open the intake may add a record, or the user's fax may be deleted.
TEST_F(SendCommandTest, TheResultGoesToTheRememberedRecordOrNowhere) {
  for (const bool deleteIt : {false, true}) {
    SCOPED_TRACE(deleteIt ? "deleted meanwhile" : "a record added meanwhile");
    Watch watch;
    const uint32_t recno = Add("FAX00001.APF", "", "", "");
    uint32_t added = 0;
    qv::SendCurrentFax(out_.Table, {}, [&](qv::TSendFaxForm&) {
      EXPECT_TRUE(qv::FileCommandRunning());
      // Appending makes the new record the current one. A result written to whatever is current
      // after the dialog would land here, which the check on "before" would show.
      added = Add("FAX00001.APF", "", "New", "");
      if (deleteIt) {
        out_.Table.GotoRecord(recno);
        out_.Table.Delete();
        // Puts the table on a live record again, so the command has to notice by itself that the
        // remembered one is gone.
        out_.Table.GotoRecord(added);
      }
    });
    EXPECT_EQ(Field(added, "LASTRESULT"), "before");
    if (deleteIt) {
      // A deleted dBASE record is only marked and can still be read by its number, so the test can
      // see that no result was written into it.
      EXPECT_EQ(Field(recno, "LASTRESULT"), "before");
      EXPECT_EQ(watch.boxes, std::vector<std::string>{qv::kRecordGoneText});
    } else {
      EXPECT_EQ(Field(recno, "LASTRESULT"), "Cancelled");
      EXPECT_TRUE(watch.boxes.empty());
    }
  }
}

TEST_F(SendCommandTest, NothingToSendOrAnotherCommandRunningBeeps) {
  Watch watch;
  int runs = 0;
  qv::SendCurrentFax(out_.Table, {}, [&](qv::TSendFaxForm&) { ++runs; });
  EXPECT_EQ(watch.beeps, 1) << "an empty list";
  Add("FAX00001.APF", "", "", "");
  {
    // Stands for another command at work until the end of this block. The list now has a record
    // that could be sent, so the second beep can come only from the busy state.
    qv::FileCommandBusy view;
    qv::SendCurrentFax(out_.Table, {}, [&](qv::TSendFaxForm&) { ++runs; });
  }
  EXPECT_EQ(watch.beeps, 2);
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(watch.boxes.empty());
}

} // namespace
