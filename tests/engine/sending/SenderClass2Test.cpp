// The fax sender over Class 2 and Class 2.0 against the Class 2 modem simulator, with spandsp's
// fax machine on the far end: pages as the far machine printed them, the end marks of each
// class, a page refused and sent again, a page refused too often, the modem's reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Class2Modem.h"
#include "SoftModemLine.h"
#include "engine/modem/ModemReplies.h"
#include "engine/sending/FaxSender.h"
#include "tests/engine/rigs/SenderRig.h"

namespace {

using namespace qv;
using qvtest::ExpectPagesBelowHeader;
using qvtest::FaxToSend;
using qvtest::PbmImage;
using qvtest::SenderRig;
using qvtest::TempDir;

const std::string kItu = QV_ITU_DIR;

std::vector<PbmImage> FarPages(const std::string& path) {
  return qvtest::TiffPages(path);
}

class Class2Call {
 public:
  explicit Class2Call(TFaxClass cls, class2modem::Faults faults = {}) {
    class2modem::Class2Options o;
    o.role = softmodem::Role::Receive;
    o.file = dir.File("far.tif");
    o.faults = faults;
    o.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
    modem_ = std::make_unique<class2modem::Class2Modem>(o);
    wire_ = std::make_unique<softmodem::SoftModemLine>(*modem_, rig.Line(), rig.Clock());
    rig.Open(cls);
  }
  ~Class2Call() { rig.Port().SetOpen(false); }

  std::string Fax(const std::vector<int>& itu, int rows, bool fine) {
    pbms.clear();
    for (size_t i = 0; i < itu.size(); ++i)
      pbms.push_back(qvtest::CropPbm(dir, kItu + "/itu" + std::to_string(itu[i]) + ".pbm", rows,
                                     "crop" + std::to_string(i) + ".pbm"));
    return qvtest::MakeApf(dir, pbms, fine, "fax.apf");
  }

  TempDir dir;
  SenderRig rig;
  std::vector<std::string> pbms;
  class2modem::Class2Modem& Modem() { return *modem_; }

 private:
  std::unique_ptr<class2modem::Class2Modem> modem_;
  std::unique_ptr<softmodem::SoftModemLine> wire_;
};

class SenderClass2 : public ::testing::TestWithParam<TFaxClass> {};

TEST_P(SenderClass2, ThreePagesWithAHeaderLine) {
  Class2Call call(GetParam());
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"5551234", call.Fax({1, 2, 3}, 120, true), ""}};
  rig.Rec().HeaderLine = "CLASS 2  Page $P of $N";
  rig.Modem().DesiredBPS = 14400;
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0) << SendStateName(rig.Rec().State);
  EXPECT_TRUE(rig.Errors().empty());
  const auto out = call.Modem().Outcome();
  EXPECT_TRUE(out.success) << out.text;
  EXPECT_EQ(out.pagesRx, 3);
  EXPECT_EQ(out.badRows, 0);
  ExpectPagesBelowHeader(FarPages(call.dir.File("far.tif")), call.pbms, 8 + 16);
  EXPECT_FALSE(TrimControls(rig.Session().RemoteID.view()).empty());
  const auto p = rig.ProgressSeen();
  EXPECT_EQ(std::count(p.begin(), p.end(), prgPageAccepted), 3);
  EXPECT_EQ(rig.LogCount(lcTransmitFinished), 1);
}

TEST_P(SenderClass2, RefusedPageIsSentAgain) {
  class2modem::Faults f;
  f.refusePage = 1;
  f.refuseTimes = 1;
  Class2Call call(GetParam(), f);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({4, 5}, 80, false), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  ExpectPagesBelowHeader(FarPages(call.dir.File("far.tif")), call.pbms, 8);
  const auto p = rig.ProgressSeen();
  EXPECT_NE(std::find(p.begin(), p.end(), prgPageFailed), p.end());
}

// Refused three times: the third refusal is beyond the retry limit (2): "AT+FKS", -8079.
TEST_P(SenderClass2, PageRefusedThrice) {
  class2modem::Faults f;
  f.refusePage = 1;
  f.refuseTimes = 3;
  Class2Call call(GetParam(), f);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({4}, 60, false), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errMidSession);
  EXPECT_EQ(rig.Errors(), std::vector<int16_t>{errMidSession});
  EXPECT_EQ(rig.Rec().PageRetries, 3); // the third retry was the one refused
  EXPECT_EQ(rig.LogCount(lcTransmitFailed), 1);
}

TEST_P(SenderClass2, VoiceAndBusy) {
  {
    class2modem::Faults f;
    f.voice = true;
    Class2Call call(GetParam(), f);
    SenderRig& rig = call.rig;
    rig.faxes = {FaxToSend{"1", call.Fax({4}, 40, false), ""}};
    rig.Start();
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.FinishCode(), errVoiceAnswer);
  }
  {
    TempDir dir;
    SenderRig rig;
    class2modem::Class2Options o;
    o.file = dir.File("far.tif");
    o.fault = softmodem::LineFault::Busy;
    class2modem::Class2Modem modem(o);
    softmodem::SoftModemLine wire(modem, rig.Line(), rig.Clock());
    rig.Open(GetParam());
    const std::string pbm = qvtest::CropPbm(dir, kItu + "/itu4.pbm", 40, "c.pbm");
    rig.faxes = {FaxToSend{"1", qvtest::MakeApf(dir, {pbm}, false, "f.apf"), ""}};
    rig.Session().DialAttempts = 3;
    rig.Session().DialRetryWait = 18;
    rig.Start();
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.FinishCode(), errNumberBusy);
    EXPECT_EQ(rig.Session().DialAttempt, 3);
    rig.Port().SetOpen(false);
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, SenderClass2, ::testing::Values(fcClass2, fcClass2_0),
                         [](const auto& param) {
                           return param.param == fcClass2 ? std::string("Class2")
                                                          : std::string("Class20");
                         });

// Class 2 without the modem's XON after the page CONNECT: the data follows 18 ticks later.
TEST(SenderClass2Only, NoXonAfterConnect) {
  class2modem::Faults f;
  f.noXon = true;
  Class2Call call(fcClass2, f);
  SenderRig& rig = call.rig;
  rig.faxes = {FaxToSend{"1", call.Fax({6}, 60, false), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), 0);
  ExpectPagesBelowHeader(FarPages(call.dir.File("far.tif")), call.pbms, 8);
}

} // namespace

namespace {

// A Class 2 modem that answers the set-up and the dial, says CONNECT and XON to "AT+FDT", and
// then takes no more data: the sender's output stops moving, and the data time-out (not re-armed
// by steps that got nothing out) ends the fax with -6006.
TEST(SenderClass2Only, StalledModemTimesOut) {
  bool stalled = false; // outlives the rig, whose line may still call the peer as it closes
  std::string pending;
  SenderRig rig;
  rig.Line().SetOnHostOutput([&] {
    if (stalled)
      return;
    for (char c : rig.Line().PeerReadAll()) {
      if (c != '\r') {
        pending += c;
        continue;
      }
      std::string answer = "\r\nOK\r\n";
      if (pending.rfind("ATD", 0) == 0)
        answer = "\r\n+FCON\r\n\r\n+FDIS:0,3,0,2,0,0,0,0\r\n\r\nOK\r\n";
      if (pending == "AT+FDT") {
        answer = "\r\nCONNECT\r\n\x11";
        stalled = true;
      }
      pending.clear();
      rig.Line().PeerWrite(answer);
      if (stalled)
        return;
    }
  });
  rig.Open(fcClass2);
  TempDir dir;
  const std::string pbm = qvtest::CropPbm(dir, kItu + "/itu1.pbm", 0, "");
  rig.faxes = {FaxToSend{"1", qvtest::MakeApf(dir, {pbm}, false, "f.apf"), ""}};
  rig.Start();
  const int64_t t0 = rig.Clock().NowMs();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errTimedOut);
  EXPECT_TRUE(stalled);
  // About the data time-out (1092 ticks) after the output stopped moving, not much later.
  EXPECT_LT(rig.Clock().NowMs() - t0, 90000);
  rig.Line().SetOnHostOutput(nullptr);
}

} // namespace

namespace {

// A Class 2 modem of a few lines for sessions of more than one fax (the simulator takes one
// call per object): every command OK, a dial connects with fine and wide offered, "AT+FDT"
// gives CONNECT and XON and takes page data up to DLE ETX, "AT+FET" reports the page good and,
// after the last, the hang-up.
class ScriptedClass2 {
 public:
  explicit ScriptedClass2(SenderRig& rig) : rig_(rig) {
    rig_.Line().SetOnHostOutput([this] { OnHostOutput(); });
  }
  ~ScriptedClass2() { rig_.Line().SetOnHostOutput(nullptr); }
  std::vector<std::string> commands;
  int pages = 0;
  std::string lastHangup = "0"; // the hang-up number reported after the last page

 private:
  void OnHostOutput() {
    for (char c : rig_.Line().PeerReadAll()) {
      if (data_) {
        const auto b = static_cast<uint8_t>(c);
        if (dle_) {
          dle_ = false;
          if (b == 0x03) {
            data_ = false;
            ++pages;
            rig_.Line().PeerWrite("\r\nOK\r\n");
          }
        } else if (b == 0x10) {
          dle_ = true;
        }
        continue;
      }
      if (c != '\r') {
        line_ += c;
        continue;
      }
      commands.push_back(line_);
      std::string answer = "\r\nOK\r\n";
      if (line_.rfind("ATD", 0) == 0)
        answer = "\r\n+FCON\r\n\r\n+FDIS:1,5,1,2,0,0,0,0\r\n\r\n+FCSI:\"FAR\"\r\n\r\nOK\r\n";
      else if (line_ == "AT+FDT") {
        answer = "\r\n+FDCS:1,5,0,2,0,0,0,0\r\n\r\nCONNECT\r\n\x11";
        data_ = true;
      } else if (line_ == "AT+FET=0")
        answer = "\r\n+FPTS:1\r\n\r\nOK\r\n";
      else if (line_ == "AT+FET=2")
        answer = "\r\n+FPTS:1\r\n\r\n+FHNG:" + lastHangup + "\r\n\r\nOK\r\n";
      line_.clear();
      rig_.Line().PeerWrite(answer);
    }
  }

  SenderRig& rig_;
  std::string line_;
  bool data_ = false;
  bool dle_ = false;
};

// Two faxes in one session, the first fine, the second standard: the init commands go out once,
// both faxes are sent, -8082 is reported at the second and is the session's end code.
TEST(SenderClass2Only, TwoFaxesOfMixedResolution) {
  TempDir dir;
  SenderRig rig;
  ScriptedClass2 modem(rig);
  rig.Open(fcClass2);
  const std::string a = qvtest::CropPbm(dir, kItu + "/itu1.pbm", 30, "a.pbm");
  const std::string b = qvtest::CropPbm(dir, kItu + "/itu2.pbm", 30, "b.pbm");
  rig.faxes = {FaxToSend{"1", qvtest::MakeApf(dir, {a, b}, true, "fine.apf"), ""},
               FaxToSend{"2", qvtest::MakeApf(dir, {a}, false, "std.apf"), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errMixedResolution);
  EXPECT_EQ(rig.Errors(), std::vector<int16_t>{errMixedResolution});
  EXPECT_EQ(rig.LogCount(lcTransmitFinished), 2);
  EXPECT_EQ(modem.pages, 3);
  EXPECT_EQ(std::count(modem.commands.begin(), modem.commands.end(), "ATE0Q0V1X4S0=0S2=43"), 1);
  EXPECT_EQ(std::count(modem.commands.begin(), modem.commands.end(), "AT+FDIS=1,3,0,2,0,0,0,0"), 1);
  EXPECT_EQ(std::count(modem.commands.begin(), modem.commands.end(), "AT+FDIS=0,3,0,2,0,0,0,0"), 1);
  EXPECT_EQ(std::count(modem.commands.begin(), modem.commands.end(), "AT+FLID=\"QUORVELLE TEST\""),
            2);
  EXPECT_EQ(TrimControls(rig.Session().RemoteID.view()), "FAR");
}

// The last page reported good, but the modem hangs up with a failure number before its "OK"
// (the far end never confirmed the end of the call): the fax failed and is not logged as sent.
TEST(SenderClass2Only, HangupNumberAfterLastPageFailsTheFax) {
  TempDir dir;
  SenderRig rig;
  ScriptedClass2 modem(rig);
  modem.lastHangup = "54";
  rig.Open(fcClass2);
  const std::string a = qvtest::CropPbm(dir, kItu + "/itu1.pbm", 30, "a.pbm");
  rig.faxes = {FaxToSend{"1", qvtest::MakeApf(dir, {a}, false, "f.apf"), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.FinishCode(), errMidSession);
  EXPECT_EQ(rig.Errors(), std::vector<int16_t>{errMidSession});
  EXPECT_EQ(rig.Modem().HangupCode, 54);
  EXPECT_EQ(rig.LogCount(lcTransmitFinished), 0);
  EXPECT_EQ(rig.LogCount(lcTransmitFailed), 1);
}

// A BufferMinimum above what the port's output buffer can hold: the page goes out as room comes
// instead of waiting for a level that never comes (a wait that re-armed the data time-out every
// time, so that the fax neither went out nor ended).
TEST(SenderClass2Only, BufferMinimumAboveTheBufferSize) {
  TempDir dir;
  SenderRig rig;
  ScriptedClass2 modem(rig);
  rig.Open(fcClass2);
  rig.Rec().BufferMinimum = 60000;
  const std::string a = qvtest::CropPbm(dir, kItu + "/itu1.pbm", 30, "a.pbm");
  rig.faxes = {FaxToSend{"1", qvtest::MakeApf(dir, {a}, false, "f.apf"), ""}};
  rig.Start();
  ASSERT_TRUE(rig.Run(5000)) << SendStateName(rig.Rec().State);
  EXPECT_EQ(rig.FinishCode(), 0);
  EXPECT_EQ(modem.pages, 1);
  EXPECT_EQ(rig.LogCount(lcTransmitFinished), 1);
}

} // namespace
