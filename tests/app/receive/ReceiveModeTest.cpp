// Receive mode over the real receive component and the soft modem's far machine (in process, on
// a manual clock): the mode switched on and off, a fax recorded, a failed call reported without
// a partial file, a port in use, and the settings handed to the component.
#include "app/receive/ReceiveMode.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "FaxPages.h"
#include "SoftModem.h"
#include "SoftModemLine.h"
#include "app/receive/ReceiveSetup.h"
#include "app/receive/ReceivedFaxRecord.h"
#include "app/settings/AppPaths.h"
#include "app/settings/FaxSettings.h"
#include "app/tables/FaxTables.h"
#include "engine/components/ReceiveFaxComponent.h"
#include "platform/ComPort.h"
#include "platform/ErrorCodes.h"
#include "platform/ErrorTexts.h"
#include "platform/SerialBackendMemory.h"
#include "tests/app/AppHome.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;

// The main window as receive mode sees it: what it shows, in order.
class RecordingView : public ReceiveModeView {
 public:
  void SetBusyCursor(bool busy) override { busy_ = busy; }
  void ProcessMessages() override {}
  void SetButtons() override {
    // Each entry holds the mode's state at the moment the buttons are set, so a test can tell a
    // switch-on that was taken back from one that never happened. Until the fixture fills in the
    // mode pointer, the entry reads "off".
    journal.push_back(std::string("buttons ") + (mode && mode->ReceiveModeOn() ? "on" : "off"));
  }
  void ShowStatus(bool visible) override { statusVisible = visible; }
  void SetStatusText(const std::string& text) override {
    // A text equal to the one before it is dropped. Progress may be reported many times over
    // without a change, and the expected lists would otherwise depend on how often the session was
    // polled.
    if (statusTexts.empty() || statusTexts.back() != text)
      statusTexts.push_back(text);
  }
  void SetReceiveCaptions(const ReceiveCaptions& c) override { captions = c; }
  void ShowInformation(const std::string& text) override { boxes.push_back(text); }
  void ShowInformationLater(const std::string& text) override { laterBoxes.push_back(text); }
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void ShowReceivedRecord(uint32_t recno) override { shownRecords.push_back(recno); }
  void PostFaxReceived() override { ++faxReceivedPosts; }

  // Filled in by SetUp after the mode is built: the mode needs the view for its construction, so
  // the view cannot get the mode in its own.
  ReceiveMode* mode = nullptr;
  bool busy_ = false;
  bool statusVisible = false;
  ReceiveCaptions captions = kReceiveOffCaptions;
  // Boxes shown at once and boxes put off until later are kept in separate lists, because the
  // tests check which of the two ways a message took.
  std::vector<std::string> journal, statusTexts, boxes, laterBoxes, errors;
  std::vector<uint32_t> shownRecords;
  int faxReceivedPosts = 0;
};

// One program folder, the received table, the port on a memory line and the component.
class ReceiveModeTest : public ::testing::Test {
 protected:
  ReceiveModeTest()
      : scope_(clock_), line_(std::make_shared<SerialBackendMemory>()), port_(clock_) {}

  void SetUp() override {
    // The folders have to exist before the received table is opened in them.
    CreateDataDirs();
    ASSERT_TRUE(OpenRecFaxDBF(rec_)) << rec_.LastErrorText;
    // Settings is global and outlives a test, so it starts from the defaults here and goes back to
    // them in TearDown.
    Settings = TFaxSettings();
    // The setting counts ports from zero: 0 is the port that messages call "Com 1".
    Settings.ComPort = 0;
    Settings.FaxClass = 1;
    Settings.UserFax = "555 0000";
    port_.SetBackend(line_);
    // With manual dispatch the port's events wait for DispatchPending, which RunUntil calls. A
    // test can therefore place two clicks with no event between them.
    port_.SetDispatchMode(DispatchMode::kManual);
    port_.SetTraceName(GetAppDir() + "QVRECV.TRC");
    port_.SetLogName(GetAppDir() + "QVRECV.LOG");
    fax_ = std::make_unique<TQvReceiveFax>(clock_);
    fax_->SetComPort(&port_);
    mode_ = std::make_unique<ReceiveMode>(
        port_, *fax_, rec_.Table, view_,
        ReceiveFlags{receiveMode_, receiving_, pageCount_, lastFaxError_});
    mode_->ConnectEvents();
    view_.mode = mode_.get();
  }
  void TearDown() override {
    // Taken down in the reverse order of building: the mode works on the component and the port,
    // and the component holds a pointer to the port, so each user goes before what it uses.
    mode_.reset();
    fax_.reset();
    port_.SetOpen(false);
    Settings = TFaxSettings();
  }

  // The far machine rings and sends pages of the given rows.
  void FarSends(int pages, const std::string& farId, int hangupAfterMs = -1, int rows = 60) {
    // The second argument differs from page to page (1, 2, 3 for a fax of three), so the pages are
    // not copies of each other.
    std::vector<class2modem::test::Page> sent;
    for (int i = 0; i < pages; ++i)
      sent.push_back(class2modem::test::PatternPage(rows, i + 1));
    softmodem::Options o;
    o.role = softmodem::Role::Send;
    o.file = home_.Dir().File("far.tif");
    o.receiver.farId = farId;
    // With the default of -1 the fax runs to its end, as the three-page test needs. The
    // failed-call test passes 12000 to have the line dropped after twelve simulated seconds.
    o.hangupAfterMs = hangupAfterMs;
    // The file is written before the modem is built, since the modem is given its name as the fax
    // to send.
    ASSERT_TRUE(class2modem::test::WriteG3Tiff(o.file, sent, false));
    modem_ = std::make_unique<softmodem::SoftModem>(o);
    wire_ = std::make_unique<softmodem::SoftModemLine>(*modem_, *line_, clock_);
  }

  // A modem on the line that nobody calls.
  void ModemThatNeverRings() {
    softmodem::Options o;
    o.role = softmodem::Role::Receive;
    o.file = home_.Dir().File("unused.tif");
    modem_ = std::make_unique<softmodem::SoftModem>(o);
    wire_ = std::make_unique<softmodem::SoftModemLine>(*modem_, *line_, clock_);
  }

  // Runs the session until done() or the simulated time limit.
  bool RunUntil(const std::function<bool()>& done, int64_t limitMs = 300000) {
    // The limit counts simulated time. The default of 300000 ms is five minutes on the manual
    // clock, at most 15000 turns of 20 ms, however fast the loop really runs.
    const int64_t until = clock_.NowMs() + limitMs;
    while (!done() && clock_.NowMs() < until) {
      // One turn delivers what the port has pending, then what the component has queued in its
      // channel, and then moves the clock. Without that last step no timeout would run out and the
      // loop itself could not reach its limit.
      port_.DispatchPending();
      fax_->Channel().DispatchAll();
      clock_.Advance(20);
    }
    // The condition is asked once more, so one that came true in the very last turn still counts
    // as reached.
    return done();
  }

  // The names come in the order of the directory, which is not specified. That is enough here, as
  // the callers expect either one file or none.
  std::vector<std::string> ReceivedFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(GetReceiveDir()))
      names.push_back(e.path().filename().string());
    return names;
  }

  // Declared first and so destroyed last: the program folder outlives the table, the port and the
  // component that keep files in it. The clock follows for the same reason, ahead of the members
  // built on it.
  apptest::AppHome home_;
  ManualClock clock_;
  ScopedDefaultClock scope_;
  std::shared_ptr<SerialBackendMemory> line_;
  std::unique_ptr<softmodem::SoftModem> modem_;
  std::unique_ptr<softmodem::SoftModemLine> wire_;
  TQvComPort port_;
  TableComponent rec_;
  std::unique_ptr<TQvReceiveFax> fax_;
  RecordingView view_;
  bool receiveMode_ = false, receiving_ = false;
  int pageCount_ = 0, lastFaxError_ = 0;
  std::unique_ptr<ReceiveMode> mode_;
};

TEST_F(ReceiveModeTest, AFaxOfThreePagesBecomesARecordAndTheModeGoesOn) {
  FarSends(3, "FAR STATION 7");
  // The time is read once and handed to the mode. The date and time in the record can then be
  // compared exactly, even if the minute changes while the test runs.
  const std::time_t now = std::time(nullptr);
  mode_->SetNow([now] { return now; });
  mode_->ReceiveButtonClick();
  ASSERT_TRUE(mode_->ReceiveModeOn());
  EXPECT_STREQ(view_.captions.Button, "STOP");
  EXPECT_STREQ(view_.captions.Hint, "Stop receiving faxes");
  EXPECT_STREQ(view_.captions.Menu, "Stop Receiving Faxes");
  EXPECT_TRUE(view_.statusVisible);
  EXPECT_EQ(view_.statusTexts,
            (std::vector<std::string>{"Starting receive mode...", "Waiting for fax..."}));
  EXPECT_EQ(fax_->StationID(), "555 0000");

  // The view is told of the record when the fax has been entered in the table, so this wait covers
  // the whole call: ring, three pages and the entry.
  ASSERT_TRUE(RunUntil([&] { return !view_.shownRecords.empty(); }));
  // The message after << is evaluated only when the check fails, so the first element is not
  // touched while the list is empty.
  EXPECT_TRUE(view_.laterBoxes.empty()) << view_.laterBoxes[0];
  EXPECT_FALSE(mode_->Receiving());
  EXPECT_EQ(view_.faxReceivedPosts, 1);
  // The table starts empty and its records count from 1.
  ASSERT_EQ(view_.shownRecords, std::vector<uint32_t>{1});
  rec_.Table.GotoRecord(1);
  std::tm tm{};
  localtime_r(&now, &tm);
  char date[16], time[8];
  std::strftime(date, sizeof date, "%Y%m%d", &tm);
  std::strftime(time, sizeof time, "%H:%M", &tm);
  EXPECT_EQ(rec_.Table.FieldText("DATEREC"), date);
  EXPECT_EQ(rec_.Table.FieldText("TIMEREC"), time);
  EXPECT_EQ(rec_.Table.FieldText("FROM"), "FAR STATION 7");
  EXPECT_EQ(rec_.Table.FieldNumber("PAGES"), 3);
  EXPECT_EQ(rec_.Table.FieldText("FAXFILE"), "FAX0001.APF");
  EXPECT_EQ(rec_.Table.FieldText("NOTES"), "");
  EXPECT_FALSE(rec_.Table.FieldBool("ARCHIVED"));
  EXPECT_EQ(ReceivedFiles(), std::vector<std::string>{"FAX0001.APF"});
  // The page number shows up in passing among other progress texts, and the text before the
  // bracket varies with the phase. The whole list is therefore searched for the suffix instead of
  // comparing one entry.
  bool sawPage3 = false;
  for (const std::string& t : view_.statusTexts)
    sawPage3 |= t.find(" [ from FAR STATION 7 page 3]") != std::string::npos;
  EXPECT_TRUE(sawPage3) << ::testing::PrintToString(view_.statusTexts);
  EXPECT_TRUE(mode_->ReceiveModeOn()); // waiting for the next call

  // The same button ends the mode; which way a click goes depends on whether the mode is on.
  mode_->ReceiveButtonClick();
  EXPECT_FALSE(mode_->ReceiveModeOn());
  EXPECT_STREQ(view_.captions.Button, "Receive");
  EXPECT_STREQ(view_.captions.Hint, "Start receiving faxes");
  EXPECT_STREQ(view_.captions.Menu, "Receive Faxes");
  EXPECT_FALSE(view_.statusVisible);
  // The abort's last report blanks the line.
  EXPECT_EQ(view_.statusTexts.back(), "");
  EXPECT_EQ(view_.journal.back(), "buttons off");
  EXPECT_FALSE(port_.Open());
  EXPECT_GT(fs::file_size(GetAppDir() + "QVRECV.TRC"), 0u);
  EXPECT_GT(fs::file_size(GetAppDir() + "QVRECV.LOG"), 0u);
}

// The far machine drops the line mid-fax: the user is told why, the partial file goes, and the
// mode waits for the next call.
TEST_F(ReceiveModeTest, AFailedCallIsReportedAndLeavesNoFile) {
  // Pages of 1100 rows instead of the usual 60 keep the transmission going long enough for the
  // hang-up at 12000 ms to fall inside it.
  FarSends(2, "HANGS UP", 12000, 1100);
  mode_->ReceiveButtonClick();
  ASSERT_TRUE(RunUntil([&] { return !view_.laterBoxes.empty(); }))
      << ::testing::PrintToString(view_.statusTexts);
  const std::string& box = view_.laterBoxes[0];
  const std::string head = "Failed to receive incoming fax:\r\r";
  ASSERT_EQ(box.substr(0, head.size()), head);
  // Something has to follow the fixed heading, namely the reason. Its wording is left open here.
  EXPECT_GT(box.size(), head.size());
  // No error is left standing after the report: the value reads 0 although the call failed.
  EXPECT_EQ(mode_->LastFaxError(), 0);
  EXPECT_TRUE(ReceivedFiles().empty());
  EXPECT_EQ(rec_.Table.RecordCount(), 0u);
  EXPECT_TRUE(mode_->ReceiveModeOn());
  EXPECT_FALSE(mode_->Receiving());
  mode_->ReceiveButtonClick();
  EXPECT_FALSE(mode_->ReceiveModeOn());
}

TEST_F(ReceiveModeTest, APortInUseLeavesTheModeOff) {
  // Without the memory line the port opens a real device, the one named in Settings.PortDevices.
  port_.SetBackend(nullptr);
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  // A pseudo terminal gives the test a device it can open without serial hardware. The master side
  // stays open until the end, because the slave exists only as long as it does.
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // Copied into a string at once, since ptsname may return a buffer that a later call overwrites.
  const std::string slave = ::ptsname(master);
  const int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  // A flock lock belongs to the open file description, not to the process. The port's own open of
  // the same device thus meets a conflict although both happen in this process.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  Settings.PortDevices[0] = slave;
  mode_->ReceiveButtonClick();
  ASSERT_EQ(view_.boxes.size(), 1u);
  // A rfind from position 0 that returns 0 means "starts with"; what follows the port's name is
  // not pinned down.
  EXPECT_EQ(view_.boxes[0].rfind("The communications port is in use ( Com 1 )", 0), 0u)
      << view_.boxes[0];
  EXPECT_FALSE(mode_->ReceiveModeOn());
  EXPECT_STREQ(view_.captions.Button, "Receive");
  EXPECT_FALSE(view_.statusVisible);
  // The mode counts as on before the port is opened, and the failure takes it back, hence two
  // settings of the buttons for one click.
  EXPECT_EQ(view_.journal, (std::vector<std::string>{"buttons on", "buttons off"}));
  EXPECT_FALSE(view_.busy_);
  ::close(held);
  ::close(master);
}

// Ending the mode can fail: the error is shown, and the buttons come back all the same.
TEST_F(ReceiveModeTest, AnErrorWhileEndingStillSetsTheButtons) {
  FarSends(1, "X");
  mode_->ReceiveButtonClick();
  ASSERT_TRUE(mode_->ReceiveModeOn());
  // Cleared so that the journal below holds just what the ending adds.
  view_.journal.clear();
  // An empty finish handler is put in place, so what is checked below must come from the click
  // itself and not from a finish event of the component.
  fax_->SetOnFaxFinish([](TQvCustomAbstractFax&, int) {});
  mode_->SetEndSessionForTest([] { throw std::runtime_error("the port would not close"); });
  mode_->ReceiveButtonClick();
  EXPECT_EQ(view_.errors, std::vector<std::string>{"the port would not close"});
  EXPECT_FALSE(mode_->ReceiveModeOn());
  EXPECT_STREQ(view_.captions.Button, "Receive");
  EXPECT_EQ(view_.journal, std::vector<std::string>{"buttons off"});
}

// Closing the window during a call ends the call and the mode: nothing is left marked as being
// received, also when ending raised an error and the window stays open.
TEST_F(ReceiveModeTest, ClosingDuringACallEndsTheCallAndTheMode) {
  // The order of the two passes matters: the throwing hook and the error it causes both stay in
  // place once set, so the pass without failure has to come first.
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "ending fails" : "ending works");
    FarSends(3, "CLOSED ON");
    mode_->ReceiveButtonClick();
    // The close has to fall inside a call; a mode that is merely waiting would not show whether
    // the receiving mark is cleared.
    ASSERT_TRUE(RunUntil([&] { return mode_->Receiving(); }));
    if (fails)
      mode_->SetEndSessionForTest([] { throw std::runtime_error("the port would not close"); });
    // The result says whether the window may close: true after a normal ending, false when ending
    // raised an error.
    EXPECT_EQ(mode_->EndForClose(), !fails);
    EXPECT_FALSE(mode_->Receiving());
    EXPECT_FALSE(mode_->ReceiveModeOn());
    EXPECT_STREQ(view_.captions.Button, "Receive");
    EXPECT_EQ(view_.errors.size(), fails ? 1u : 0u);
    EXPECT_FALSE(view_.busy_);
    // The next close has nothing to end or ask.
    EXPECT_TRUE(mode_->EndForClose());
    // The port is closed through the component directly, so the next pass does not depend on how
    // far the ending under test got.
    fax_->ClosePort();
  }
}

// The port lost while the mode waits: nothing listens any more, so the mode ends by itself, the
// status line says why, the buttons come back, and the trace and log of the period are written.
TEST_F(ReceiveModeTest, ALostPortEndsTheModeAndSaysWhy) {
  ModemThatNeverRings();
  mode_->ReceiveButtonClick();
  ASSERT_TRUE(mode_->ReceiveModeOn());
  // The port is to be lost while waiting, not during the start, so the test first lets the
  // component report that it waits for a call.
  ASSERT_TRUE(RunUntil([&] { return fax_->ProgressCode() == prgWaitingForCall; }, 5000));
  view_.journal.clear();
  line_->SetLineLost(errCantReadBlock);
  ASSERT_TRUE(RunUntil([&] { return !mode_->ReceiveModeOn(); }, 10000))
      << ::testing::PrintToString(view_.statusTexts);
  EXPECT_STREQ(view_.captions.Button, "Receive");
  EXPECT_STREQ(view_.captions.Menu, "Receive Faxes");
  // After a click on STOP the status line is hidden. Here it stays, because it carries the reason.
  EXPECT_TRUE(view_.statusVisible);
  EXPECT_EQ(view_.statusTexts.back(), "Receive mode ended: " + PortErrorText(errCantReadBlock));
  EXPECT_EQ(view_.journal.back(), "buttons off");
  EXPECT_FALSE(port_.Open());
  EXPECT_GT(fs::file_size(GetAppDir() + "QVRECV.TRC"), 0u);
  EXPECT_TRUE(view_.laterBoxes.empty());
  // Zero takes the loss back, so the memory line can be used for the new start.
  line_->SetLineLost(0);
  // Switched on again, it waits as before.
  mode_->ReceiveButtonClick();
  EXPECT_TRUE(mode_->ReceiveModeOn());
  EXPECT_EQ(view_.statusTexts.back(), "Waiting for fax...");
  mode_->ReceiveButtonClick();
}

// Switching off and at once on again: the first session's finish, when it comes, does not end
// the second one.
TEST_F(ReceiveModeTest, AnEndedSessionsFinishLeavesANewStartAlone) {
  ModemThatNeverRings();
  mode_->ReceiveButtonClick();
  ASSERT_TRUE(RunUntil([&] { return fax_->ProgressCode() == prgWaitingForCall; }, 5000));
  mode_->ReceiveButtonClick();
  // Nothing is dispatched between these two clicks, so the finish of the first session is still
  // outstanding when the second one starts.
  mode_->ReceiveButtonClick();
  ASSERT_TRUE(mode_->ReceiveModeOn());
  // The condition is never true on purpose: three simulated seconds pass to let the late finish
  // arrive, and the result is of no interest.
  RunUntil([] { return false; }, 3000);
  EXPECT_TRUE(mode_->ReceiveModeOn());
  EXPECT_STREQ(view_.captions.Button, "STOP");
  EXPECT_TRUE(fax_->SessionRunning());
  mode_->ReceiveButtonClick();
}

TEST(ReceiveSetup, InitStringsAndTheClassReachTheComponent) {
  struct Case {
    const char* setting;
    const char* handed; // nullptr: none handed over
    const char* stored; // what the component then holds
  };
  // Handing over and storing are two steps. "&F" already gets its AT prefix when handed over,
  // while "s0=0 at" is handed over as it is and the component then holds it in capitals with the
  // prefix.
  const Case cases[] = {
      {"ATZ", "ATZ", "ATZ"},
      {"s0=0 at", "s0=0 at", "ATS0=0 AT"},
      {"&F", "AT&F", "AT&F"},
      {"", nullptr, "ATZ"}, // the value of the earlier start stays
  };
  TQvComPort port;
  TQvReceiveFax fax;
  fax.SetModemInit("ATZ");
  for (const Case& c : cases) {
    const auto handed = ReceiveInitString(c.setting);
    EXPECT_EQ(handed.has_value(), c.handed != nullptr) << c.setting;
    if (handed && c.handed) {
      EXPECT_EQ(*handed, c.handed);
    }
    TFaxSettings s;
    s.InitString = c.setting;
    // Reset for each case. Otherwise the empty setting would find "AT&F" from the case before it
    // and could not show that "ATZ" stays.
    fax.SetModemInit("ATZ");
    ApplyReceiveSettings(s, port, fax);
    EXPECT_EQ(fax.ModemInit(), c.stored) << c.setting;
  }
  // The setting is an index from 0 to 3; a value outside it, such as 7, falls back to detection
  // like 0.
  const std::pair<int, TFaxClass> classes[] = {
      {0, fcDetect}, {1, fcClass1}, {2, fcClass2}, {3, fcClass2_0}, {7, fcDetect}};
  for (const auto& [index, cls] : classes) {
    TFaxSettings s;
    s.FaxClass = index;
    s.ComPort = 2;
    s.AnswerOnRing = 3;
    s.MaximumBPS = 14400;
    ApplyReceiveSettings(s, port, fax);
    EXPECT_EQ(fax.FaxClass(), cls) << index;
    // The setting counts from 0 and the port from 1, so 2 becomes Com 3.
    EXPECT_EQ(port.ComNumber(), 3);
    EXPECT_EQ(fax.AnswerOnRing(), 3);
    EXPECT_EQ(fax.DesiredBPS(), 14400);
  }
}

TEST(ReceiveSetup, StatusText) {
  struct Case {
    const char* progress;
    const char* id;
    int page;
    const char* text;
  };
  // The suffix begins with a space even when there is no progress text. Wording about an abort
  // blanks the whole line, and the last case shows that it does so when it stands in the station's
  // ID as well.
  const Case cases[] = {
      {"Receiving page data", "FAR 1", 2, "Receiving page data [ from FAR 1 page 2]"},
      {"Waiting for incoming call", "", 0, "Waiting for incoming call"},
      {"", "FAR 1", 1, " [ from FAR 1 page 1]"},
      {"User abort", "FAR 1", 2, ""},
      {"Receiving", "aborted station", 1, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReceiveStatusText(c.progress, c.id, c.page), c.text) << c.progress;
}

TEST(ReceivedFaxRecord, ALongFaxIsRecordedWithNinetyNinePages) {
  apptest::AppHome home;
  CreateDataDirs();
  TableComponent rec;
  ASSERT_TRUE(OpenRecFaxDBF(rec)) << rec.LastErrorText;
  std::string why;
  // Pages received and pages stored: 120 becomes 99, while 99, 1 and 0 are kept as they are.
  const std::pair<int, double> cases[] = {{120, 99}, {99, 99}, {1, 1}, {0, 0}};
  uint32_t n = 0;
  for (const auto& [pages, stored] : cases) {
    ReceivedFax fax{"FAR", pages, "/x/Receive/FAX0001.APF", std::time(nullptr)};
    // The result is the number of the new record, so the expected value rises by one with each
    // case.
    ASSERT_EQ(AppendReceivedRecord(rec.Table, fax, why), ++n) << why;
    rec.Table.GotoRecord(n);
    EXPECT_EQ(rec.Table.FieldNumber("PAGES"), stored) << pages;
    // The fax carries a full path, but the record keeps just the file name.
    EXPECT_EQ(rec.Table.FieldText("FAXFILE"), "FAX0001.APF");
  }
}

// A failed reception deletes the component's file only when it is a regular file of the receive
// folder.
TEST(ReceivedFaxRecord, OnlyAPartialFileOfTheReceiveFolderIsDeleted) {
  qvtest::TempDir dir;
  const std::string receive = dir.File("Receive/");
  fs::create_directories(receive + "sub");
  const auto make = [](const std::string& p) { qvtest::WriteBytes(p, {'A'}); };
  make(receive + "FAX0001.APF");
  make(dir.File("outside.APF"));
  make(receive + "sub/deep.APF");
  // The link lies in the receive folder but leads out of it, so a check of the path's text alone
  // would let it through.
  fs::create_symlink(dir.File("outside.APF"), receive + "link.APF");
  struct Case {
    std::string file;
    bool deleted;
  };
  // Refused are an empty name, paths that lead outside directly or through "..", a file one level
  // down, a folder, a link and a missing file. The one plain file directly in the folder is left.
  const Case cases[] = {
      {"", false},
      {dir.File("outside.APF"), false},
      {receive + "../outside.APF", false},
      {receive + "sub/deep.APF", false},
      {receive + "sub", false},
      {receive + "link.APF", false},
      {receive + "missing.APF", false},
      {receive + "FAX0001.APF", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeletePartialReceivedFile(c.file, receive), c.deleted) << c.file;
  // The disk is checked apart from the return values: a refusal that had still removed the link's
  // target would show up here.
  EXPECT_TRUE(fs::exists(dir.File("outside.APF")));
  EXPECT_TRUE(fs::exists(receive + "sub/deep.APF"));
  EXPECT_FALSE(fs::exists(receive + "FAX0001.APF"));
}

} // namespace
