// The Class 1 layer on a scripted line: the modulation probe and the bytes the frame writers put
// on the line.
#include <gtest/gtest.h>

#include <string>

#include "engine/modem/ModemCommands.h"
#include "engine/t30/Class1T30.h"
#include "tests/engine/rigs/ScriptedLine.h"

namespace {

using namespace qv;
using qv::test::ScriptedLine;

// The own array is indexed by modulation number from 1 to 6, and entry 0 is never compared. The
// modulation is not simply the highest true entry: without a usable list it is 1, although own[2]
// is true as well.
struct ProbeRow {
  const char* what;
  std::string answer; // to "AT+FTM=?"
  int modulation;
  bool own[7];
};

// Codes must match as whole numbers. In the last row 1450 contains 145 and 960 contains 96, yet
// neither counts, so 48 decides and the result is 2.
TEST(Class1Probe, FindsTheModemsModulations) {
  const ProbeRow rows[] = {
      {"all of spandsp's",
       "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n",
       6,
       {false, true, true, true, true, true, true}},
      {"V.27 ter and V.29",
       "\r\n24,48,72,96\r\nOK\r\n",
       4,
       {false, true, true, true, true, false, false}},
      {"bracketed", "\r\n(24,48,96)\r\nOK\r\n", 4, {false, true, true, false, true, false, false}},
      {"no list", "\r\nOK\r\n", 1, {false, true, true, false, false, false, false}},
      {"ERROR", "\r\nERROR\r\n", 1, {false, true, true, false, false, false, false}},
      {"silence", "", 1, {false, true, true, false, false, false, false}},
      {"V.17 codes only inside others",
       "\r\n24,48,1450,960\r\nOK\r\n",
       2,
       {false, true, true, false, false, false, false}},
  };
  for (const auto& r : rows) {
    ScriptedLine line([&r](const std::string& cmd) -> std::string {
      if (cmd == "AT+FCLASS=1")
        return "\r\nOK\r\n";
      if (cmd == "AT+FTM=?")
        return r.answer;
      // An empty reply means silence, so in the "silence" row the probe ends by its own time
      // limit, which passes on the simulated clock.
      return "";
    });
    ProbeClass1Modulations(line.Rec(), true);
    EXPECT_EQ(line.Modem().Modulation, r.modulation) << r.what;
    for (int i = 1; i <= 6; ++i)
      EXPECT_EQ(line.Modem().OwnModulations[i], r.own[i]) << r.what << i;
    // The class is selected first and the list asked for once; neither ERROR nor silence leads to
    // a repeated query.
    const std::vector<std::string> want = {"AT+FCLASS=1", "AT+FTM=?"};
    EXPECT_EQ(line.Commands(), want) << r.what;
  }
}

TEST(Class1Probe, AnswerSplitAcrossReads) {
  ScriptedLine line([](const std::string& cmd) -> std::string {
    if (cmd == "AT+FCLASS=1")
      return "\r\nOK\r\n";
    if (cmd == "AT+FTM=?")
      return "\r\n24,48,72,73,74,96,97,98,121,122,145,146\r\n\r\nOK\r\n";
    return "";
  });
  // The answer now arrives in small pieces, so a code or the closing OK may be cut in two. The
  // result must equal that of the same answer in one piece.
  line.Dribble(5);
  ProbeClass1Modulations(line.Rec(), true);
  EXPECT_EQ(line.Modem().Modulation, 6);
  for (int i = 1; i <= 6; ++i)
    EXPECT_TRUE(line.Modem().OwnModulations[i]) << i;
}

// T.31's error result ends the probe at once, like ERROR, instead of waiting out the limit.
TEST(Class1Probe, CarrierErrorEndsTheProbe) {
  ScriptedLine line([](const std::string& cmd) -> std::string {
    if (cmd == "AT+FCLASS=1")
      return "\r\nOK\r\n";
    if (cmd == "AT+FTM=?")
      return "\r\n24,48,72,96\r\n\r\n+FCERROR\r\n";
    return "";
  });
  ProbeClass1Modulations(line.Rec(), true);
  // The clock's reading itself is used as the elapsed time, which assumes that the rig's clock
  // starts near 0.
  const int64_t ended = line.TheClock().NowMs();
  // The list received before the error still counts: its 96 gives 4.
  EXPECT_EQ(line.Modem().Modulation, 4);
  // The answer came at once; waiting out the 36-tick limit would take 1980 ms.
  EXPECT_LT(ended, 1000);
}

TEST(Class1Probe, ReceiverAsksForReceiveModulations) {
  ScriptedLine line([](const std::string& cmd) -> std::string {
    if (cmd == "AT+FCLASS=1")
      return "\r\nOK\r\n";
    if (cmd == "AT+FRM=?")
      return "\r\n24,48,72,96,121\r\nOK\r\n";
    // The transmit query would get ERROR here and leave modulation 1, so a result of 5, from code
    // 121, shows that the receive list was used.
    return "\r\nERROR\r\n";
  });
  ProbeClass1Modulations(line.Rec(), false);
  EXPECT_EQ(line.Modem().Modulation, 5);
}

TEST(Class1Probe, NoClass1LeavesTheModulations) {
  ScriptedLine line([](const std::string&) -> std::string { return "\r\nERROR\r\n"; });
  // These values differ from the fallback of a failed list query (1, with entries 3 to 6 false),
  // so a probe that went on after the refused class would be noticed.
  line.Modem().Modulation = 4;
  line.Modem().OwnModulations.fill(true);
  ProbeClass1Modulations(line.Rec(), true);
  EXPECT_EQ(line.Modem().Modulation, 4);
  EXPECT_TRUE(line.Modem().OwnModulations[6]);
  EXPECT_EQ(line.Commands(), std::vector<std::string>{"AT+FCLASS=1"});
}

TEST(Class1Frames, WrittenBytes) {
  ScriptedLine line([](const std::string&) { return std::string(); });
  std::string wire;
  // The sink appends, so the text is cleared before each further frame.
  line.SetRawSink([&wire](const std::string& b) { wire += b; });
  auto& rec = line.Rec();
  auto& m = line.Modem();
  rec.Session->StationID = "12345";

  const int64_t t0 = line.TheClock().NowMs();
  SendTSIFrame(rec);
  EXPECT_EQ(line.TheClock().NowMs() - t0, 20); // the pause before the frame
  // The station ID is padded to 20 characters and sent backwards: 15 spaces, then "54321". The
  // bytes 10 03 end this frame and the others compared in full below.
  EXPECT_EQ(wire, std::string("\xFF\x03\x43", 3) + std::string(15, ' ') + "54321\x10\x03");

  wire.clear();
  SendCSIFrame(rec);
  EXPECT_EQ(wire.substr(0, 3), std::string("\xFF\x03\x40", 3));

  wire.clear();
  m.Modulation = 4;
  m.ResolutionChar = '1';
  m.ScanTimeCode = 4;
  SendCapsFrame(rec, false);
  // The length is given because the frame contains zero bytes, at which a plain literal would end.
  EXPECT_EQ(wire, std::string("\xFF\x13\x83\x00\x46\xA8\x00\x10\x03", 9));
  EXPECT_EQ(m.ModulationString, "96");

  wire.clear();
  m.Modulation = 6;
  // Resolution and scan time stay as set above; only the modulation and the flag change.
  SendCapsFrame(rec, true);
  EXPECT_EQ(wire, std::string("\xFF\x13\x80\x00\x6E\xF9\x00\x10\x03", 9));

  wire.clear();
  SendShortFrame(rec, 0x2F);
  // The given code is sent as it is, with no data between it and the end bytes.
  EXPECT_EQ(wire, std::string("\xFF\x13\x2F\x10\x03", 5));

  wire.clear();
  m.SessionBps = 4800;
  m.ZeroArea.fill(0x55); // whatever a page left there
  SendTrainingCheck(rec);
  // 864 bytes are 6912 bits, which take 1.44 s at 4800 bps. They must be zeros despite the 0x55
  // fill.
  EXPECT_EQ(wire, std::string(864, '\0') + "\x10\x03");
}

} // namespace
