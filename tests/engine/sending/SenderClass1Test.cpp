// The fax sender over Class 1 against the software modem with spandsp's fax machine on the far
// end, on the manual clock: pages as the far machine printed them, every rate and both
// resolutions, line faults, retraining, a page received badly, the far machine hanging up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SoftModem.h"
#include "SoftModemLine.h"
#include "engine/modem/ModemReplies.h"
#include "engine/sending/FaxSender.h"
#include "engine/t30/T30Frames.h"
#include "platform/ComPortCore.h"
#include "tests/engine/rigs/SenderRig.h"

namespace {

using namespace qv;
using qvtest::ExpectPagesBelowHeader;
using qvtest::FaxToSend;
using qvtest::PbmImage;
using qvtest::Rows;
using qvtest::SenderRig;
using qvtest::TempDir;
using qvtest::TiffPages;

const std::string kItu = QV_ITU_DIR;

bool RowBlank(const PbmImage& page, int y) {
  for (int x = 0; x < page.width; ++x)
    if (page.Pixel(x, y))
      return false;
  return true;
}

// The sender on the soft modem, with the far machine receiving into a TIFF of the test's own.
class Class1Call {
 public:
  explicit Class1Call(softmodem::Options o = {}) {
    o.role = softmodem::Role::Receive;
    o.file = dir.File("far.tif");
    o.verbose = o.verbose || getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
    modem_ = std::make_unique<softmodem::SoftModem>(o);
    wire_ = std::make_unique<softmodem::SoftModemLine>(*modem_, rig.Line(), rig.Clock());
    rig.Open(fcClass1);
  }
  ~Class1Call() { rig.Port().SetOpen(false); }

  TempDir dir;
  SenderRig rig;
  softmodem::SoftModem& Modem() { return *modem_; }
  softmodem::SoftModemLine& Wire() { return *wire_; }
  std::vector<PbmImage> FarPages() { return TiffPages(dir.File("far.tif")); }

  // A fax of crops of ITU pages (rows each, all of the page for 0).
  std::string Fax(const std::vector<int>& itu, int rows, bool fine, const std::string& name) {
    std::vector<std::string> pbms;
    for (size_t i = 0; i < itu.size(); ++i) {
      const std::string src = kItu + "/itu" + std::to_string(itu[i]) + ".pbm";
      pbms.push_back(qvtest::CropPbm(dir, src, rows, name + ".crop" + std::to_string(i) + ".pbm"));
    }
    sources[name] = pbms;
    return qvtest::MakeApf(dir, pbms, fine, name);
  }
  std::map<std::string, std::vector<std::string>> sources;

 private:
  std::unique_ptr<softmodem::SoftModem> modem_;
  std::unique_ptr<softmodem::SoftModemLine> wire_;
};

// With a modem that, as a real one, hears the line only while it is told to listen: the
// turnarounds are quick enough to catch every frame of the far machine.
TEST(SenderClass1, ThreePagesWithAHeaderLine) {
  softmodem::Options o;
  o.sender.deafInCommandMode = true;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  const std::string fax = call.Fax({1, 2, 3}, 240, true, "three.apf");
  rig.faxes = {FaxToSend{"5551234", fax, ""}};
  rig.Rec().HeaderLine = "QUORVELLE TEST  Page $P of $N";
  rig.Modem().DesiredBPS = 14400;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0) << SendStateName(rig.Rec().State);
  EXPECT_TRUE(rig.Errors().empty());
  EXPECT_EQ(rig.LogCount(lcTransmitStarted), 1);
  EXPECT_EQ(rig.LogCount(lcTransmitFinished), 1);
  const auto out = call.Modem().Outcome();
  EXPECT_TRUE(out.success) << out.text;
  EXPECT_EQ(out.pagesRx, 3);
  EXPECT_EQ(out.bitRate, 14400);
  EXPECT_EQ(out.underruns, 0);
  EXPECT_EQ(out.badRows, 0);
  // 8 blank lines and the small font's 16 glyph rows at fine resolution.
  const auto far = call.FarPages();
  if (getenv("QV_DUMP_FAR"))
    qvtest::WritePbmFile(getenv("QV_DUMP_FAR"), {far[0]});
  ExpectPagesBelowHeader(far, call.sources["three.apf"], 8 + 16);
  ASSERT_EQ(far.size(), 3u);
  for (int y = 0; y < 8; ++y)
    EXPECT_TRUE(RowBlank(far[0], y)) << y;
  bool inked = false;
  for (int y = 8; y < 24; ++y)
    inked = inked || !RowBlank(far[0], y);
  EXPECT_TRUE(inked);
  // The header band differs from page to page: its page number.
  EXPECT_FALSE(Rows(far[0], 8, 16).SamePixels(Rows(far[1], 8, 16)));
  // The far machine's CSI, read back from its reversed field.
  EXPECT_EQ(TrimControls(rig.Session().RemoteID.view()), "REMOTE RECEIVER");
}

struct RateCase {
  uint16_t bps;
  bool fine;
};

TEST(SenderClass1, EveryRateBothResolutions) {
  const RateCase cases[] = {{2400, false}, {4800, true},   {7200, false},
                            {9600, true},  {12000, false}, {14400, true}};
  for (const RateCase& c : cases) {
    Class1Call call;
    SenderRig& rig = call.rig;
    const std::string fax = call.Fax({4}, 60, c.fine, "rate.apf");
    rig.faxes = {FaxToSend{"1", fax, ""}};
    rig.Modem().DesiredBPS = c.bps;
    rig.Start();
    ASSERT_TRUE(rig.Run()) << c.bps;
    EXPECT_EQ(rig.FinishCode(), 0) << c.bps;
    const auto out = call.Modem().Outcome();
    EXPECT_TRUE(out.success) << c.bps << " " << out.text;
    EXPECT_EQ(out.bitRate, c.bps);
    EXPECT_EQ(out.underruns, 0) << c.bps;
    EXPECT_EQ(out.badRows, 0) << c.bps;
    ExpectPagesBelowHeader(call.FarPages(), call.sources["rate.apf"], 8);
  }
}

} // namespace

namespace {

softmodem::Options Far(softmodem::LineFault fault = softmodem::LineFault::None) {
  softmodem::Options o;
  o.fault = fault;
  return o;
}

struct LineFaultCase {
  softmodem::LineFault fault;
  bool voice;
  int16_t code;
};

// Busy and no answer are redialled up to DialAttempts; no dial tone and a voice end the fax.
TEST(SenderClass1, LineFaults) {
  const LineFaultCase cases[] = {
      {softmodem::LineFault::Busy, false, errNumberBusy},
      {softmodem::LineFault::NoAnswer, false, errNumberBusy},
      {softmodem::LineFault::NoDialtone, false, errNoDialTone},
      {softmodem::LineFault::None, true, errVoiceAnswer},
  };
  for (const LineFaultCase& c : cases) {
    softmodem::Options o = Far(c.fault);
    o.sender.voiceAnswer = c.voice;
    Class1Call call(o);
    SenderRig& rig = call.rig;
    rig.faxes = {FaxToSend{"1", call.Fax({5}, 40, false, "f.apf"), ""}};
    rig.Session().DialAttempts = 2;
    rig.Session().DialRetryWait = 36;
    rig.Start();
    ASSERT_TRUE(rig.Run(1200000)) << static_cast<int>(c.fault);
    EXPECT_EQ(rig.FinishCode(), c.code) << static_cast<int>(c.fault);
    EXPECT_EQ(rig.Errors(), std::vector<int16_t>{c.code});
    EXPECT_EQ(rig.LogCount(lcTransmitFailed), 1);
    const bool redials = c.code == errNumberBusy;
    const auto p = rig.ProgressSeen();
    EXPECT_EQ(std::count(p.begin(), p.end(), prgRedialWait), redials ? 1 : 0);
    EXPECT_EQ(rig.Session().DialAttempt, redials ? 2 : 0);
  }
}

// Three busy attempts, with and without AbortNoConnect: without it the sender asks for the next
// fax (there is none: the session ends well, with the busy error as its last); with it the
// session ends at once, with progress 42.
TEST(SenderClass1, ThreeBusyAttempts) {
  for (bool abortNoConnect : {false, true}) {
    Class1Call call(Far(softmodem::LineFault::Busy));
    SenderRig& rig = call.rig;
    rig.faxes = {FaxToSend{"1", call.Fax({5}, 40, false, "f.apf"), ""}};
    rig.Session().DialAttempts = 3;
    rig.Session().DialRetryWait = 18;
    if (abortNoConnect)
      rig.Session().Options |= foAbortNoConnect;
    rig.Start();
    ASSERT_TRUE(rig.Run(1200000));
    EXPECT_EQ(rig.FinishCode(), errNumberBusy);
    EXPECT_EQ(rig.Session().DialAttempt, 3);
    // Without AbortNoConnect the fax ends at its status report; the last report follows.
    if (abortNoConnect) {
      EXPECT_EQ(rig.Session().Progress, prgUserAbort);
    }
    int queries = 0;
    for (const auto& m : rig.Messages())
      queries += m.msg == WM_FAXQUERYNEXT;
    EXPECT_EQ(queries, abortNoConnect ? 1 : 2);
  }
}

TEST(SenderClass1, CancelInTheRedialWait) {
  Class1Call call(Far(softmodem::LineFault::Busy));
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({5}, 40, false, "f.apf"), ""}};
  rig.Session().DialAttempts = 0; // without limit
  rig.Session().DialRetryWait = 1092;
  rig.onMessage = [&](uint32_t msg, uintptr_t) {
    if (msg == WM_FAXSTATUS && rig.Session().Progress == prgRedialWait)
      CancelSession(rig.Rec());
  };
  rig.Start();
  ASSERT_TRUE(rig.Run(1200000));
  EXPECT_EQ(rig.FinishCode(), errCancelled);
  EXPECT_EQ(rig.Session().Progress, prgUserAbort);
  EXPECT_EQ(rig.LogCount(lcTransmitFailed), 1);
  EXPECT_FALSE(rig.Modem().FaxFileVar.IsOpen());
  EXPECT_EQ(rig.Session().DialAttempt, 1);
}

TEST(SenderClass1, NoFaxAtTheFirstQuery) {
  Class1Call call;
  SenderRig& rig = call.rig;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_EQ(rig.Messages().back().msg, WM_FAXFINISH);
  EXPECT_EQ(rig.LogCount(lcTransmitStarted), 0);
  EXPECT_FALSE(call.Modem().CallConnected());
}

// A failed training steps down to the next rate both sides have; failing at 2400 ends the fax.
TEST(SenderClass1, FailureToTrainStepsDown) {
  softmodem::Options o;
  o.sender.garbleTcf = 1;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({6}, 60, true, "f.apf"), ""}};
  rig.Modem().DesiredBPS = 9600;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_EQ(call.Modem().Outcome().bitRate, 7200);
  ExpectPagesBelowHeader(call.FarPages(), call.sources["f.apf"], 8);
}

TEST(SenderClass1, FailureToTrainAt2400) {
  softmodem::Options o;
  o.sender.garbleTcf = 1;
  o.sender.garbleTcfs = 5;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({6}, 60, true, "f.apf"), ""}};
  rig.Modem().DesiredBPS = 4800;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errTrainingFailed);
  EXPECT_EQ(rig.Errors(), std::vector<int16_t>{errTrainingFailed});
  EXPECT_EQ(rig.Modem().Modulation, 0);
}

// The far machine answers RTN to a garbled first page: training again, the same page again.
TEST(SenderClass1, PageReceivedBadlyIsSentAgain) {
  softmodem::Options o;
  o.sender.garblePageSend = 1;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({7, 8}, 400, false, "two.apf"), ""}};
  rig.Modem().DesiredBPS = 9600;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  const auto out = call.Modem().Outcome();
  EXPECT_TRUE(out.success) << out.text;
  EXPECT_EQ(out.pagesRx, 2);
  ExpectPagesBelowHeader(call.FarPages(), call.sources["two.apf"], 8);
  const auto p = rig.ProgressSeen();
  EXPECT_NE(std::find(p.begin(), p.end(), prgPageFailed), p.end());
}

// RTN to the last page: the far machine ends the call rather than train again (spandsp's does,
// with DCN). The fax fails as a refused page with the pages before it sent, never as a fault of
// the modem, and the log says it failed.
TEST(SenderClass1, RefusedLastPageEndsTheCallAsARefusedPage) {
  softmodem::Options o;
  o.sender.garblePageSend = 2;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({7, 8}, 400, false, "two.apf"), ""}};
  rig.Modem().DesiredBPS = 9600;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errMidSession);
  EXPECT_EQ(rig.Errors(), std::vector<int16_t>{errMidSession});
  EXPECT_EQ(rig.Session().Page, 2); // the first page went through
  EXPECT_EQ(rig.LogCount(lcTransmitFailed), 1);
  EXPECT_EQ(call.Modem().Outcome().pagesRx, 1);
  const auto p = rig.ProgressSeen();
  EXPECT_NE(std::find(p.begin(), p.end(), prgPageFailed), p.end());
}

// Nothing the far machine can hear after the page: MPS three times, then the time-out.
TEST(SenderClass1, SilenceAfterMps) {
  softmodem::Options o;
  o.sender.muteHostFrame = 3; // TSI, DCS, then the post-page messages
  o.sender.muteHostFrames = 3;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({1, 2}, 40, false, "two.apf"), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errTimedOut);
  EXPECT_EQ(rig.Modem().Tries, 4); // the fourth try is the one refused
}

TEST(SenderClass1, FarMachineHangsUpMidPage) {
  softmodem::Options o;
  o.hangupAfterMs = 12000;
  Class1Call call(o);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({1}, 0, true, "long.apf"), ""}};
  rig.Modem().DesiredBPS = 4800;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errTimedOut);
  EXPECT_EQ(rig.LogCount(lcTransmitFailed), 1);
  EXPECT_EQ(call.Modem().Outcome().pagesRx, 0);
}

TEST(SenderClass1, RemoteWithoutFineOrWide) {
  struct Case {
    bool farFine, farWide, fine, wide;
  };
  for (const Case c : {Case{false, true, true, false}, Case{true, false, false, true}}) {
    softmodem::Options o;
    o.sender.farFine = c.farFine;
    o.sender.farWide = c.farWide;
    Class1Call call(o);
    SenderRig& rig = call.rig;
    const std::string src = kItu + "/itu2.pbm";
    std::string pbm = qvtest::CropPbm(call.dir, src, 40, "crop.pbm");
    if (c.wide) {
      const std::string wide = call.dir.File("wide.pbm");
      ASSERT_TRUE(qvtest::RunPeer({"pnmpad", "-white", "-width=2048", pbm}, "", wide));
      pbm = wide;
    }
    rig.faxes = {FaxToSend{"1", qvtest::MakeApf(call.dir, {pbm}, c.fine, "f.apf", c.wide), ""}};
    rig.Start();
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.FinishCode(), errRemoteIncompatible) << c.fine << c.wide;
  }
}

// A 2048-pixel page: the far machine gets 2048-pixel lines throughout, header band included.
TEST(SenderClass1, WidePage) {
  Class1Call call;
  SenderRig& rig = call.rig;
  const std::string crop = qvtest::CropPbm(call.dir, kItu + "/itu3.pbm", 80, "crop.pbm");
  const std::string wide = call.dir.File("wide.pbm");
  ASSERT_TRUE(qvtest::RunPeer({"pnmpad", "-white", "-width=2048", crop}, "", wide));
  rig.faxes = {FaxToSend{"1", qvtest::MakeApf(call.dir, {wide}, false, "w.apf", true), ""}};
  rig.Rec().HeaderLine = "WIDE $P/$N";
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  const auto far = call.FarPages();
  ExpectPagesBelowHeader(far, {wide}, 8 + 8);
}

// Software flow control: the modem says XOFF and XON in the data; the page still arrives whole
// and the modem was never overrun.
TEST(SenderClass1, SoftwareFlowControl) {
  Class1Call call;
  call.Wire().SetSoftwareFlow(true);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({1}, 400, true, "f.apf"), ""}};
  rig.Session().Options |= foSoftwareFlow;
  rig.Rec().HeaderLine = "FLOW";
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_EQ(call.Modem().Overruns(), 0u);
  ExpectPagesBelowHeader(call.FarPages(), call.sources["f.apf"], 8 + 16);
}

// A text cover first: its own header, then the fax's pages; $P counts the cover as page 1.
TEST(SenderClass1, TextCoverAndPageNumbers) {
  Class1Call call;
  SenderRig& rig = call.rig;
  const std::string cover = call.dir.File("cover.txt");
  qvtest::WriteBytes(cover, {'T', 'O', ':', ' ', 'B', 'O', 'B', '\r', '\n', 'P', 'a', 'g',
                             'e', ' ', '$', 'P', ' ', 'o', 'f', ' ',  '$',  'N', '\n'});
  rig.faxes = {FaxToSend{"1", call.Fax({1, 2}, 60, false, "f.apf"), cover}};
  rig.Rec().HeaderLine = "Page $P of $N";
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  const auto far = call.FarPages();
  ASSERT_EQ(far.size(), 3u);
  // Cover: 8 blank lines, 8 header rows, then two text lines of 16 rows, then the page end.
  EXPECT_EQ(far[0].height, 8 + 8 + 2 * 16);
  const std::vector<std::string> pages = {call.sources["f.apf"][0], call.sources["f.apf"][1]};
  ExpectPagesBelowHeader({far[1], far[2]}, pages, 8 + 8);
  // The three header bands all differ (pages 1, 2 and 3 of 3).
  EXPECT_FALSE(Rows(far[0], 8, 8).SamePixels(Rows(far[1], 8, 8)));
  EXPECT_FALSE(Rows(far[1], 8, 8).SamePixels(Rows(far[2], 8, 8)));
  if (getenv("QV_DUMP_FAR"))
    qvtest::WritePbmFile(getenv("QV_DUMP_FAR"), {far[0]});
}

} // namespace

namespace {

// Files that cannot be sent: each fax ends with its error and the session asks for the next.
TEST(SenderClass1, FilesThatCannotBeSent) {
  Class1Call call;
  SenderRig& rig = call.rig;
  const std::string good = call.Fax({1}, 60, false, "good.apf");
  std::vector<uint8_t> bytes = qvtest::ReadBytes(good);
  const std::string cut = call.dir.File("cut.apf");
  qvtest::WriteBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 300));
  const std::string notApf = call.dir.File("text.apf");
  qvtest::WriteBytes(notApf, std::vector<uint8_t>(100, 'x'));
  rig.faxes = {FaxToSend{"1", call.dir.File("missing.apf"), ""}, FaxToSend{"1", notApf, ""},
               FaxToSend{"1", "", ""}, FaxToSend{"1", cut, ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.Errors(), (std::vector<int16_t>{errFileNotFound, errNotApfFile, errNoFileName,
                                                errReadBeyondEof}));
  EXPECT_EQ(rig.LogCount(lcTransmitFailed), 4);
}

} // namespace

namespace {

struct LogLine {
  int64_t ms;
  std::string kind, text;
};

// The port's dispatch log as lines with their times.
std::vector<LogLine> DispatchLog(TQvComPort& port) {
  std::vector<LogLine> lines;
  std::istringstream in(port.Core()->LogText());
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    double seconds = 0;
    LogLine l;
    if (!(words >> seconds >> l.kind))
      continue;
    std::getline(words, l.text);
    l.ms = static_cast<int64_t>(seconds * 1000 + 0.5);
    lines.push_back(l);
  }
  return lines;
}

// The turnarounds on simulated time, as T.30 times them: TSI and DCS 75 ms after the far
// machine's DIS, the training check 75 ms after the modem's OK to DCS, the page 75 ms after the
// CFR, the post-page message 75 ms after the page's OK, DCN 75 ms after the MCF; the answers
// listened for at once (the modem needs no silence before it listens).
TEST(SenderClass1, GapsOnSimulatedTime) {
  Class1Call call;
  SenderRig& rig = call.rig;
  rig.Port().SetLogging(tlOn);
  rig.faxes = {FaxToSend{"1", call.Fax({2}, 40, false, "f.apf"), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  ASSERT_EQ(rig.FinishCode(), 0);
  const auto log = DispatchLog(rig.Port());
  // The write of a command once the sender is in a state, and the data arrival just before it
  // (the modem's OK).
  auto gapBefore = [&](const std::string& command, const std::string& inState) -> int64_t {
    int64_t lastData = -1;
    bool there = false;
    for (const LogLine& l : log) {
      there = there || (l.kind == "state" && l.text.find("-> " + inState) != std::string::npos);
      if (l.kind == "TRIGGER" && l.text.find("data") != std::string::npos)
        lastData = l.ms;
      if (there && l.kind == "WRITE" && l.text.find(command) != std::string::npos)
        return l.ms - lastData;
    }
    return -1;
  };
  // Every answer one T.30 turnaround (75 ms) after what it answers, listening at once.
  EXPECT_EQ(gapBefore("AT+FTH=3", "sndClass1Answer"), 75);
  EXPECT_EQ(gapBefore("AT+FTM=96", "sndDCSDone"), 75);
  EXPECT_EQ(gapBefore("AT+FRH=3", "sndTCFDone"), 0);
  EXPECT_EQ(gapBefore("AT+FTM=96", "sndTrainResult"), 75);
  EXPECT_EQ(gapBefore("AT+FTH=3", "sndPageSent"), 75);
  EXPECT_EQ(gapBefore("AT+FRH=3", "sndPostPageSent"), 0);
  EXPECT_EQ(gapBefore("AT+FTH=3", "sndPostPageReply"), 75);
}

} // namespace
