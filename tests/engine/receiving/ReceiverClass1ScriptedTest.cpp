// The Class 1 receiver against a scripted modem where the far machine's behaviour must be exact:
// the training check's verdict at 9 and 10 percent of non-zero bytes (with its DLE and ETX in
// different reads), and the DIS sent three times more when no DCS comes, then -6006.
#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "SoftModem.h"
#include "SoftModemLine.h"
#include "platform/ErrorCodes.h"
#include "tests/engine/rigs/ReceiverRig.h"

namespace {

using namespace qv;

constexpr char kDle = 0x10;
constexpr char kEtx = 0x03;

// A Class 1 modem on the answering side whose far end is a script: the frames it hands to
// +FRH=3, the training check for the first +FRM. The frames the host sends are kept.
class ScriptedClass1 : public softmodem::ModemPeer {
 public:
  std::deque<std::string> framesForHost; // address, control, FCF, FIF (no FCS)
  std::string trainingCheck;             // data of the first +FRM, DLE ETX added here
  std::string pageStart;                 // data of the next +FRM, after which the line is silent
  int carrierErrors = 0; // the +FRM after the training: +FCERROR this often, training again
  std::vector<std::string> hostFrames; // what the host sent, DLE doubling undone
  std::vector<std::string> commands;

  void Write(const void* data, size_t len) override {
    const auto* p = static_cast<const char*>(data);
    for (size_t i = 0; i < len; ++i) {
      const char c = p[i];
      if (inFrame_) {
        if (dle_) {
          dle_ = false;
          if (c == kEtx) {
            inFrame_ = false;
            hostFrames.push_back(frame_);
            const bool final = frame_.size() > 1 && (frame_[1] & 0x10) != 0;
            Say(final ? "OK" : "CONNECT");
            inFrame_ = !final;
            frame_.clear();
            continue;
          }
        } else if (c == kDle) {
          dle_ = true;
          continue;
        }
        frame_ += c;
        continue;
      }
      if (c != '\r') {
        line_ += c;
        continue;
      }
      Command(line_);
      line_.clear();
    }
  }
  std::string Read() override {
    while (!later_.empty() && later_.front().first <= now_) {
      out_ += later_.front().second;
      later_.pop_front();
    }
    std::string s;
    s.swap(out_);
    return s;
  }
  size_t Readable() const override { return out_.size(); }
  bool ClearToSend() const override { return true; }
  void Advance(int64_t ms) override {
    now_ += ms;
    if (!rang_ && now_ >= 1000) {
      rang_ = true;
      Say("RING");
    }
  }
  int64_t NowMs() const override { return now_; }
  bool HostHasTurn() const override { return true; }
  bool HostDataOnLine() const override { return false; }
  size_t HostDataHeld() const override { return 0; }
  bool HostDataEnded() const override { return false; }
  bool LineSilent() const override { return false; }
  void HostDroppedDtr() override {}
  bool CallConnected() const override { return answered_; }
  bool Finished() const override { return false; }
  softmodem::CallOutcome Outcome() const override { return {}; }

 private:
  void Say(const std::string& s) { out_ += "\r\n" + s + "\r\n"; }
  void Command(const std::string& raw) {
    const size_t at = raw.find("AT");
    if (at == std::string::npos)
      return;
    const std::string cmd = raw.substr(at);
    commands.push_back(cmd);
    if (cmd == "AT+FRM=?") {
      out_ += "\r\n24,48,72,96\r\n";
      Say("OK");
    } else if (cmd == "ATA" || cmd == "AT+FTH=3") {
      answered_ = true;
      Say("CONNECT");
      inFrame_ = true;
    } else if (cmd == "AT+FRH=3") {
      if (framesForHost.empty())
        return; // nothing on the line: the host's limit runs out
      std::string f = framesForHost.front() + "\x12\x34"; // two FCS octets
      framesForHost.pop_front();
      Say("CONNECT");
      for (char c : f) {
        out_ += c;
        if (c == kDle)
          out_ += kDle;
      }
      out_ += std::string{kDle, kEtx};
      Say("OK");
    } else if (cmd.rfind("AT+FRM=", 0) == 0 && !trained_) {
      trained_ = true;
      Say("CONNECT");
      // The check's last byte and DLE in this read, its ETX 100 ms later in the next.
      out_ += trainingCheck + kDle;
      later_.push_back({now_ + 100, std::string{kEtx} + "\r\nNO CARRIER\r\n"});
    } else if (cmd.rfind("AT+FRM=", 0) == 0 && carrierErrors > 0) {
      // A V.21 frame on the line (the far machine repeating its DCS): the training check
      // comes again after it.
      --carrierErrors;
      trained_ = false;
      Say("+FCERROR");
    } else if (cmd.rfind("AT+FRM=", 0) == 0 && !pageStart.empty()) {
      Say("CONNECT");
      out_ += pageStart;
      pageStart.clear();
    } else if (cmd.rfind("AT+FRM=", 0) == 0) {
      // the page carrier never comes
    } else {
      Say("OK");
    }
  }

  int64_t now_ = 0;
  bool rang_ = false;
  bool answered_ = false;
  bool trained_ = false;
  bool inFrame_ = false;
  bool dle_ = false;
  std::string frame_;
  std::string line_;
  std::string out_;
  std::deque<std::pair<int64_t, std::string>> later_;
};

const std::string kTsi = std::string("\xff\x03\x43", 3) + "REDNES ETOMER" + std::string(7, ' ');
// DCS: receive, V.29 9600, standard resolution, one-dimensional, 215 mm.
const std::string kDcs = std::string("\xff\x13\x83\x00\x06\x00", 6);

struct TcfCase {
  const char* name;
  int nonZeroOf1000; // non-zero bytes among 1000
  uint8_t answer;    // the frame the receiver sends: CFR or FTT
};

void PrintTo(const TcfCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiverTrainingCheck : public ::testing::TestWithParam<TcfCase> {};

TEST_P(ReceiverTrainingCheck, ShareOfNonZeroBytesDecides) {
  qvtest::ReceiverRig rig;
  ScriptedClass1 modem;
  modem.framesForHost = {kTsi, kDcs};
  std::string tcf(1000, '\0');
  for (int i = 0; i < GetParam().nonZeroOf1000; ++i)
    tcf[static_cast<size_t>(i) * 7 % 1000] = '\x01';
  modem.trainingCheck = tcf;
  softmodem::SoftModemLine wire(modem, rig.Line(), rig.Clock());
  rig.Open(fcClass1);
  rig.Start();
  rig.Run(30000);
  // CSI, DIS, then the verdict.
  ASSERT_GE(modem.hostFrames.size(), 3u);
  EXPECT_EQ(static_cast<uint8_t>(modem.hostFrames[0][2]), 0x40); // CSI
  EXPECT_EQ(static_cast<uint8_t>(modem.hostFrames[1][2]), 0x80); // DIS
  EXPECT_EQ(static_cast<uint8_t>(modem.hostFrames[2][2]) & 0xFE, GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(Shares, ReceiverTrainingCheck,
                         ::testing::Values(TcfCase{"NinePercentPasses", 90, 0x84},
                                           TcfCase{"TenPercentFails", 100, 0x44}),
                         [](const auto& p) { return std::string(p.param.name); });

// Wires the scripted modem to the rig and runs a receive session that ends at its first failure.
bool RunUntilItEnds(qvtest::ReceiverRig& rig, ScriptedClass1& modem) {
  softmodem::SoftModemLine wire(modem, rig.Line(), rig.Clock());
  rig.Open(fcClass1);
  rig.Session().Options = foExitOnError;
  rig.Start();
  return rig.Run(120000);
}

TEST(ReceiverClass1Scripted, NoDcsAfterThreeMoreDisGivesTimeOut) {
  qvtest::ReceiverRig rig;
  ScriptedClass1 modem; // no frames: the far end never answers the DIS
  ASSERT_TRUE(RunUntilItEnds(rig, modem));
  EXPECT_EQ(rig.FinishCode(), errTimedOut);
  int csi = 0, dis = 0, at = 0;
  for (const std::string& f : modem.hostFrames) {
    csi += static_cast<uint8_t>(f[2]) == 0x40;
    dis += static_cast<uint8_t>(f[2]) == 0x80;
  }
  for (const std::string& c : modem.commands)
    at += c == "AT";
  EXPECT_EQ(csi, 4);
  EXPECT_EQ(dis, 4);
  EXPECT_EQ(at, 3);
  EXPECT_TRUE(rig.Files().empty());
}

// Page data that stops in the middle of a page ends the call after the reply wait, with the
// page kept as far as it came.
TEST(ReceiverClass1Scripted, SilentLineInTheMiddleOfAPageGivesTimeOut) {
  qvtest::ReceiverRig rig;
  ScriptedClass1 modem;
  modem.framesForHost = {kTsi, kDcs};
  modem.trainingCheck = std::string(1000, '\0');
  modem.pageStart = std::string(300, '\x22');
  ASSERT_TRUE(RunUntilItEnds(rig, modem));
  EXPECT_EQ(rig.FinishCode(), errTimedOut);
  EXPECT_EQ(rig.LogCount(lcReceiveFailed), 1);
  ASSERT_EQ(rig.Files().size(), 1u);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[0]);
  EXPECT_TRUE(f.valid);
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_EQ(f.pages[0].data, std::string(300, '\x22'));
}

// +FCERROR to the page's +FRM: the far machine missed our CFR and sends its DCS again; the
// receiver reads that frame, takes the training again and answers CFR again, then the page.
TEST(ReceiverClass1Scripted, CarrierErrorIsAFrameToReadNotAModemFault) {
  qvtest::ReceiverRig rig;
  ScriptedClass1 modem;
  modem.framesForHost = {kTsi, kDcs, kTsi, kDcs};
  modem.trainingCheck = std::string(1000, '\0');
  modem.carrierErrors = 1;
  modem.pageStart = std::string(300, '\x22');
  ASSERT_TRUE(RunUntilItEnds(rig, modem));
  EXPECT_EQ(rig.FinishCode(), errTimedOut); // the line goes silent in the page
  int cfr = 0;
  for (const std::string& f : modem.hostFrames)
    cfr += static_cast<uint8_t>(f[2]) == 0x84;
  EXPECT_EQ(cfr, 2);
  ASSERT_EQ(rig.Files().size(), 1u);
  qvtest::ReceivedFile f = qvtest::ReadReceivedFile(rig.Files()[0]);
  ASSERT_EQ(f.pages.size(), 1u);
  EXPECT_EQ(f.pages[0].data, std::string(300, '\x22'));
}

// A call that fails after CFR before any page leaves no file of no pages behind.
TEST(ReceiverClass1Scripted, CallFailingBeforeItsFirstPageLeavesNoFile) {
  qvtest::ReceiverRig rig;
  ScriptedClass1 modem;
  modem.framesForHost = {kTsi, kDcs};
  modem.trainingCheck = std::string(1000, '\0'); // then the page carrier never comes
  ASSERT_TRUE(RunUntilItEnds(rig, modem));
  EXPECT_NE(rig.FinishCode(), 0);
  EXPECT_EQ(rig.LogCount(lcReceiveFailed), 1);
  ASSERT_EQ(rig.Files().size(), 1u);
  EXPECT_NE(access(rig.Files()[0].c_str(), F_OK), 0) << "a file of no pages is left";
}

} // namespace
