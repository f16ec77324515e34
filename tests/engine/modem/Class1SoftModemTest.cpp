// The command layer and the Class 1 layer against the software modem, with spandsp's fax machine
// as the far end: synchronous exchanges, class detection, the modulation probe, and the far
// machine taking our DIS and DCS at every rate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "SoftModemLine.h"
#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemCommands.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/Class1T30.h"
#include "engine/t30/T30Frames.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/ComPortApi.h"
#include "platform/SerialBackendMemory.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace {

using namespace qv;

// The engine's records on a port whose line leads to the software modem, all on one manual clock
// that is also the default clock (the engine's delays and reply limits run on it).
class SoftModemRig {
 public:
  explicit SoftModemRig(softmodem::Options options)
      : clockScope_(clock_), line_(std::make_shared<SerialBackendMemory>()),
        soft_(std::move(options)), wire_(soft_, *line_, clock_), port_(clock_) {
    port_.SetBackend(line_);
    port_.SetDispatchMode(DispatchMode::kManual);
    port_.SetOpen(true);
    CreateModemData(record_);
    session_.Port = port_.Handle();
    rec_.Session = &session_;
    rec_.Modem = record_;
  }
  ~SoftModemRig() {
    port_.SetOpen(false);
    FreeModemData(record_);
  }
  SoftModemRig(const SoftModemRig&) = delete;
  SoftModemRig& operator=(const SoftModemRig&) = delete;

  FaxEngineRec& Rec() { return rec_; }
  TFaxModemRec& Modem() { return *record_; }
  uint16_t Handle() { return port_.Handle(); }
  softmodem::SoftModem& Soft() { return soft_; }

 private:
  ManualClock clock_;
  ScopedDefaultClock clockScope_;
  std::shared_ptr<SerialBackendMemory> line_;
  softmodem::SoftModem soft_;
  softmodem::SoftModemLine wire_;
  TQvComPort port_;
  TFaxSessionRec session_;
  TFaxModemRec* record_ = nullptr;
  FaxEngineRec rec_;
};

// A far machine that rings and sends one white page, made with netpbm and efax's efix in a
// folder of the test's own that goes with it.
struct SendingRemote {
  qvtest::TempDir dir;
  softmodem::Options options;
  bool made = false;
  SendingRemote() {
    const std::string pbm = dir.File("page.pbm"), page = dir.File("page.tif");
    made = qvtest::RunPeerSteps(dir.Path(), {{{"pbmmake", "-white", "1728", "100"}, "", pbm},
                                             {{"efix", "-o", "tiffg3", pbm}, "", page}});
    options.role = softmodem::Role::Send;
    options.file = page;
    options.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
  }
};

softmodem::Options Receiving(const std::string& tiff, int modems = softmodem::kAllModems) {
  softmodem::Options o;
  o.role = softmodem::Role::Receive;
  o.file = tiff;
  o.modems = modems;
  o.verbose = getenv("QV_SOFTMODEM_VERBOSE") != nullptr;
  return o;
}

TEST(Class1OnSoftModem, SynchronousExchanges) {
  qvtest::TempDir dir;
  const std::string tiff = dir.File("rx.tif");
  SoftModemRig line(Receiving(tiff));
  auto& rec = line.Rec();
  auto& m = line.Modem();
  EXPECT_TRUE(CommandWaitOK(rec, "AT"));
  EXPECT_EQ(m.Reply, "OK");
  // With echo on the modem repeats the command first.
  EXPECT_TRUE(CommandWaitOK(rec, "ATE1"));
  EXPECT_TRUE(CommandWaitOK(rec, "AT"));
  EXPECT_EQ(m.Reply, "OK");
  EXPECT_FALSE(CommandWaitOK(rec, "AT+FCLASS=9"));
  EXPECT_EQ(m.Reply, "ERROR");
  // An information line before OK stays in the reply.
  EXPECT_TRUE(CommandWaitOK(rec, "AT+FCLASS=?"));
  EXPECT_NE(m.Reply.view().find("1"), std::string_view::npos);
  EXPECT_TRUE(CommandWaitOK(rec, "ATE0"));
  EXPECT_FALSE(PortDataWaiting(line.Handle()));
}

TEST(Class1OnSoftModem, ClassDetectionFindsClass1Only) {
  qvtest::TempDir dir;
  const std::string tiff = dir.File("rx.tif");
  SoftModemRig line(Receiving(tiff));
  bool c1 = false, c2 = true, c20 = true;
  EXPECT_TRUE(DetectClassSupport(line.Rec(), c1, c2, false, c20));
  EXPECT_TRUE(c1);
  EXPECT_FALSE(c2);
  EXPECT_FALSE(c20);
  // With the reset and the default init command first.
  EXPECT_EQ(ChooseFaxClass(line.Rec(), fcDetect), fcClass1);
}

TEST(Class1OnSoftModem, ProbeFindsAllSixModulations) {
  qvtest::TempDir dir;
  const std::string tiff = dir.File("rx.tif");
  SoftModemRig line(Receiving(tiff));
  for (bool send : {true, false}) {
    line.Modem().OwnModulations.fill(false);
    ProbeClass1Modulations(line.Rec(), send);
    EXPECT_EQ(line.Modem().Modulation, 6) << send;
    for (int i = 1; i <= 6; ++i)
      EXPECT_TRUE(line.Modem().OwnModulations[i]) << send << i;
  }
}

// Reads like the state machines' readers: result lines and frames, until a final result.
// Frames are interpreted on the way; CONNECT restarts the reply.
struct Reader {
  SoftModemRig& line;
  int lastFrameResult = 0;

  std::string Next(int32_t ticks = 728) {
    auto& rec = line.Rec();
    auto& m = line.Modem();
    ResetReply(rec);
    StartTickTimer(m.ReplyTimer, ticks);
    for (;;) {
      uint8_t ch = 0;
      if (!PortDataWaiting(line.Handle())) {
        if (TickTimerExpired(m.ReplyTimer))
          return "TIMEOUT";
        PortWaitForInput(line.Handle(), TicksToMs(m.ReplyTimer.expireTicks));
        continue;
      }
      PortReadChar(line.Handle(), ch);
      const char c = static_cast<char>(ch);
      if (m.Reply.size() < kReplySize)
        m.Reply += std::string_view(&c, 1);
      if (MatchPattern(m.CrLfState, c, "\r\n")) {
        const std::string text = TrimControls(m.Reply.view());
        if (text.empty() || static_cast<uint8_t>(text[0]) == 0xFF)
          continue;
        if (ReplyHasConnect(rec))
          return "CONNECT";
        if (ReplyHasOK(rec))
          return "OK";
        if (ReplyHasError(rec))
          return "ERROR";
        if (ReplyHasNoCarrier(rec))
          return "NO CARRIER";
        return text; // any other line (RING, an information line)
      }
      if (MatchPattern(m.DleEtxState, c, "\x10\x03")) {
        bool retrain = false;
        lastFrameResult = HandleFrame(rec, retrain, m.FinalFrame);
      }
    }
  }
};

// The far machine answers; we read its CSI and DIS, send TSI and DCS at a chosen rate and the
// training check, and get its CFR: it took our DCS and trained at that rate.
void CallAndTrain(int modulation, int farModems) {
  qvtest::TempDir dir;
  const std::string tiff = dir.File("rx.tif");
  SoftModemRig line(Receiving(tiff, farModems));
  auto& rec = line.Rec();
  auto& m = line.Modem();
  rec.Session->StationID = "QUORVELLE 1";
  m.DesiredBPS = 14400;
  ASSERT_TRUE(CommandWaitOK(rec, "ATE0"));
  ProbeClass1Modulations(rec, true);
  ASSERT_EQ(m.Modulation, 6);
  m.ResolutionChar = '0';
  Reader reader{line};

  ASSERT_EQ(SendCommand(rec, "ATD5551234"), 0);
  ASSERT_EQ(reader.Next(1092), "CONNECT");
  // CSI, DIS (and maybe more) until the final frame.
  for (int frames = 0; frames < 4; ++frames) {
    ASSERT_EQ(reader.Next(), "OK");
    if (m.FinalFrame)
      break;
    SendHdlcReceive(rec);
    ASSERT_EQ(reader.Next(), "CONNECT");
  }
  ASSERT_EQ(m.LastFcf & 0xFE, 0x80) << "the far machine's DIS";
  EXPECT_EQ(reader.lastFrameResult, 0);
  EXPECT_TRUE(m.RemoteFine);
  EXPECT_EQ(TrimControls(rec.Session->RemoteID.view()).empty(), false);

  // Our choice: the rate under test, if both sides have it.
  ASSERT_TRUE(m.RemoteModulations[modulation]) << modulation;
  m.Modulation = static_cast<uint16_t>(modulation);
  m.SessionBps = ModulationInfo(modulation).Bps;
  m.ScanTimeCode = 0;

  DelayMs(200);
  SendHdlcTransmit(rec);
  ASSERT_EQ(reader.Next(), "CONNECT");
  SendTSIFrame(rec);
  ASSERT_EQ(reader.Next(), "CONNECT");
  SendCapsFrame(rec, false);
  ASSERT_EQ(reader.Next(), "OK");
  EXPECT_EQ(m.ModulationString, ModulationInfo(modulation).Code);

  DelayMs(75);
  SendModulationCmd(rec, "AT+FTM=" + std::string(m.ModulationString.view()));
  ASSERT_EQ(reader.Next(), "CONNECT");
  SendTrainingCheck(rec);
  ASSERT_EQ(reader.Next(), "OK");

  SendHdlcReceive(rec);
  ASSERT_EQ(reader.Next(), "CONNECT");
  m.CfrSeen = false;
  ASSERT_EQ(reader.Next(), "OK");
  EXPECT_TRUE(m.CfrSeen) << "no CFR at modulation " << modulation << ", FCF " << int(m.LastFcf);

  // Goodbye.
  DelayMs(200);
  SendHdlcTransmit(rec);
  ASSERT_EQ(reader.Next(), "CONNECT");
  SendShortFrame(rec, fcfDCN);
  reader.Next();
}

TEST(Class1OnSoftModem, FarMachineTakesOurDcsAt14400) {
  CallAndTrain(6, softmodem::kAllModems);
}
TEST(Class1OnSoftModem, FarMachineTakesOurDcsAt12000) {
  CallAndTrain(5, softmodem::kAllModems);
}
TEST(Class1OnSoftModem, FarMachineTakesOurDcsAt9600) {
  CallAndTrain(4, softmodem::kAllModems);
}
TEST(Class1OnSoftModem, FarMachineTakesOurDcsAt7200) {
  CallAndTrain(3, softmodem::kAllModems);
}
TEST(Class1OnSoftModem, FarMachineTakesOurDcsAt4800) {
  CallAndTrain(2, softmodem::kAllModems);
}
TEST(Class1OnSoftModem, FarMachineTakesOurDcsAt2400) {
  CallAndTrain(1, softmodem::kAllModems);
}

// The far machine calls and sends; we answer with CSI and a DIS offering a rate, and read the
// TSI and DCS it answers with: it took our DIS and chose the best rate the DIS offers.
void AnswerWithDis(int modulation, int expectModulation, const char* expectCode) {
  SendingRemote remote;
  ASSERT_TRUE(remote.made);
  {
    SoftModemRig line(remote.options);
    auto& rec = line.Rec();
    auto& m = line.Modem();
    rec.Session->StationID = "+1 555 0100";
    ASSERT_TRUE(CommandWaitOK(rec, "ATE0"));
    ProbeClass1Modulations(rec, false);
    ASSERT_EQ(m.Modulation, 6);
    Reader reader{line};
    ASSERT_EQ(reader.Next(1092), "RING");
    ASSERT_EQ(SendCommand(rec, "ATA"), 0);
    ASSERT_EQ(reader.Next(1092), "CONNECT");
    SendCSIFrame(rec);
    ASSERT_EQ(reader.Next(), "CONNECT");
    m.Modulation = static_cast<uint16_t>(modulation);
    SendCapsFrame(rec, true);
    ASSERT_EQ(reader.Next(), "OK");

    // TSI and DCS, each answered OK.
    bool gotDcs = false;
    for (int frames = 0; frames < 4 && !gotDcs; ++frames) {
      SendHdlcReceive(rec);
      ASSERT_EQ(reader.Next(), "CONNECT");
      ASSERT_EQ(reader.Next(), "OK");
      gotDcs = (m.LastFcf & 0xFE) == 0x82;
    }
    ASSERT_TRUE(gotDcs) << "no DCS after our DIS at modulation " << modulation;
    EXPECT_EQ(m.Modulation, expectModulation);
    EXPECT_EQ(m.ModulationString, expectCode);
    EXPECT_EQ(TrimControls(rec.Session->RemoteID.view()).empty(), false);
  }
}

// Answers the far machine's call and offers our CSI and DIS, as a receiver does first.
void AnswerAndOfferCaps(SoftModemRig& line, Reader& reader) {
  auto& rec = line.Rec();
  ASSERT_TRUE(CommandWaitOK(rec, "ATE0"));
  ProbeClass1Modulations(rec, false);
  ASSERT_EQ(reader.Next(1092), "RING");
  SendCommand(rec, "ATA");
  ASSERT_EQ(reader.Next(1092), "CONNECT");
  SendCSIFrame(rec);
  ASSERT_EQ(reader.Next(), "CONNECT");
  SendCapsFrame(rec, true);
  ASSERT_EQ(reader.Next(), "OK");
}

// After each failed training (our FTT) the far machine steps down through V.17 to V.29; each DCS
// names the exact modulation, and the modem trains on it with that code.
TEST(Class1OnSoftModem, FallBackThroughV17UsesTheExactModulation) {
  SendingRemote remote;
  ASSERT_TRUE(remote.made);
  {
    SoftModemRig line(remote.options);
    auto& rec = line.Rec();
    auto& m = line.Modem();
    Reader reader{line};
    AnswerAndOfferCaps(line, reader);
    if (::testing::Test::HasFatalFailure())
      return;

    std::vector<std::string> codes;
    for (int round = 0; round < 4; ++round) {
      bool gotDcs = false;
      for (int frames = 0; frames < 4 && !gotDcs; ++frames) {
        SendHdlcReceive(rec);
        ASSERT_EQ(reader.Next(), "CONNECT");
        ASSERT_EQ(reader.Next(), "OK");
        gotDcs = (m.LastFcf & 0xFE) == 0x82;
      }
      ASSERT_TRUE(gotDcs) << round;
      codes.emplace_back(m.ModulationString.view());
      // The training check arrives on the modulation the DCS names.
      SendModulationCmd(rec, "AT+FRM=" + codes.back());
      ASSERT_EQ(reader.Next(), "CONNECT") << codes.back();
      ASSERT_EQ(reader.Next(), "NO CARRIER") << codes.back();
      DelayMs(75);
      SendHdlcTransmit(rec);
      ASSERT_EQ(reader.Next(), "CONNECT");
      SendShortFrame(rec, fcfFTT);
      ASSERT_EQ(reader.Next(), "OK");
    }
    // spandsp goes from V.17 at 9600 to V.29 at 9600, so 7200 V.17 ("73") does not come up here.
    const std::vector<std::string> want = {"145", "121", "97", "96"};
    EXPECT_EQ(codes, want);
  }
}

// Waiting for the training check on a high-speed carrier while the far machine is still on V.21
// (its TSI and DCS): the modem gives up with T.31's "+FCERROR", which the reply tests must see as
// an error result rather than let the wait run into its time limit.
TEST(Class1OnSoftModem, CarrierErrorIsAnErrorResult) {
  SendingRemote remote;
  ASSERT_TRUE(remote.made);
  {
    SoftModemRig line(remote.options);
    auto& rec = line.Rec();
    Reader reader{line};
    AnswerAndOfferCaps(line, reader);
    if (::testing::Test::HasFatalFailure())
      return;
    SendModulationCmd(rec, "AT+FRM=96");
    EXPECT_EQ(reader.Next(), "ERROR");
  }
}

TEST(Class1OnSoftModem, FarMachineTakesOurDisOfferingV17) {
  AnswerWithDis(6, 6, "145");
  AnswerWithDis(5, 6, "145");
}
TEST(Class1OnSoftModem, FarMachineTakesOurDisOfferingV29) {
  AnswerWithDis(4, 4, "96");
  AnswerWithDis(3, 4, "96");
}
TEST(Class1OnSoftModem, FarMachineTakesOurDisOfferingV27ter) {
  AnswerWithDis(2, 2, "48");
  AnswerWithDis(1, 1, "24");
}

} // namespace
