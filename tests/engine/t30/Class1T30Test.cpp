/*
 * Drives capability negotiation and frame handling on session and modem records held in memory,
 * with no serial port involved. A test either passes capability bytes straight to
 * DecodeCapabilities or puts a raw frame in the modem's Reply and calls HandleFrame, then reads
 * the outcome from those shared records. A DIS is weighed against the modulations our modem owns,
 * the desired rate and the page to send, so these must be set before it is decoded. A DCS dictates
 * the modulation instead.
 */
#include "engine/t30/Class1T30.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/modem/FaxModem.h"
#include "engine/modem/ModemReplies.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/T30Frames.h"
#include "platform/ErrorCodes.h"

namespace {

using namespace qv;

// rec only points at the session member and at the modem record that SetUp allocates and TearDown
// frees. GoogleTest builds a new fixture for each test, so nothing negotiated in one reaches the
// next.
struct Class1Fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(CreateModemData(modem), 0);
    rec.Session = &session;
    rec.Modem = modem;
  }
  void TearDown() override { FreeModemData(modem); }

  // Clearing first lets a later call with a smaller number take modulations away, as the rate
  // table below does when it goes from Own(6) to Own(4). Index 0 stays false, because the
  // modulations start at index 1, which is 2400 bps.
  void Own(int upTo) {
    modem->OwnModulations.fill(false);
    for (int i = 1; i <= upTo; ++i)
      modem->OwnModulations[i] = true;
  }
  // The header is rebuilt from blank so that flags of an earlier call do not linger. The
  // resolution is held twice, as a header flag and as a character, and the two must agree.
  void SetPage(bool fine, bool wide) {
    modem->PageHeader = TApfPageHeader{};
    modem->PageHeader.Flags = static_cast<uint16_t>((fine ? pfHighRes : 0) | (wide ? pfWide : 0));
    modem->ResolutionChar = fine ? '1' : '0';
  }
  // The length is passed explicitly because frames contain 0x00 bytes, at which a C string would
  // end.
  void Receive(const std::vector<uint8_t>& frame) {
    modem->Reply = std::string_view(reinterpret_cast<const char*>(frame.data()), frame.size());
  }

  TFaxSessionRec session;
  TFaxModemRec* modem = nullptr;
  FaxEngineRec rec;
};

TEST_F(Class1Fixture, DisOfV27terAndV29WithDesiredRateBelow) {
  Own(6);
  modem->DesiredBPS = 7200;
  SetPage(false, false);
  // 0x4E has the bits 0x0C but not 0x20, so the remote lacks modulations 5 and 6 although we own
  // them. Index 4 would be common to both, but the desired 7200 holds the choice at 3. The three
  // scan time bits of 0x09 are 0, which stands for code 5.
  DecodeCapabilities(rec, true, 0x4E, 0x09);
  for (int i = 1; i <= 6; ++i)
    EXPECT_EQ(modem->RemoteModulations[i], i <= 4) << i;
  EXPECT_TRUE(modem->RemoteFine);
  EXPECT_TRUE(modem->RemoteWide);
  EXPECT_EQ(modem->ScanTimeCode, 5);
  EXPECT_EQ(modem->Modulation, 3);
  EXPECT_EQ(modem->SessionBps, 7200);
  EXPECT_FALSE(modem->Ecm);
}

TEST_F(Class1Fixture, DisChoosesTheBestCommonRate) {
  struct Row {
    uint8_t byte2;
    int own;
    uint16_t desired;
    int modulation;
    int32_t bps;
  };
  // The bits 0x2C of byte2 announce what the remote can do: 0x08 is V.27 ter, 0x04 is V.29, 0x0C
  // is both and 0x2C adds V.17. The choice is the highest index both sides have whose rate does
  // not exceed the desired one. Index 1 is the floor, even when 1200 is asked for.
  const Row rows[] = {
      {0x6E, 6, 14400, 6, 14400},                           // V.17 offered and owned
      {0x6E, 6, 12000, 5, 12000},                           // held back by the desired rate
      {0x6E, 4, 14400, 4, 9600},                            // our modem has no V.17
      {0x4E, 6, 14400, 4, 9600},                            // the remote has no V.17
      {0x4A, 6, 14400, 2, 4800},                            // V.27 ter only
      {0x46, 6, 14400, 4, 9600},                            // V.29 only
      {0x6E, 6, 2400, 1, 2400},   {0x6E, 6, 1200, 1, 2400}, // nothing qualifies: the lowest
      {0x66, 6, 14400, 4, 9600},                            // 0x24: not V.17 by T.30
  };
  SetPage(false, false);
  for (const auto& r : rows) {
    Own(r.own);
    modem->DesiredBPS = r.desired;
    DecodeCapabilities(rec, true, r.byte2, 0xF9);
    EXPECT_EQ(modem->Modulation, r.modulation) << int(r.byte2) << " " << r.desired;
    EXPECT_EQ(modem->SessionBps, r.bps) << int(r.byte2) << " " << r.desired;
  }
}

TEST_F(Class1Fixture, DcsGivesModulationAndExactCode) {
  struct Row {
    uint8_t byte2;
    uint8_t byte3;
    int modulation;
    const char* code;
    bool fine;
    bool wide;
    int scanCode;
  };
  // The bits 0x3C of byte2 select the modulation, and the code string tells apart two that share
  // an index and a rate. 0x46 & 0x3C = 0x04 gives "96" and 0x66 & 0x3C = 0x24 gives "97", both
  // index 4 at 9600 bps; "72" and "73" differ in the same way. In byte3, 0xA8 has the scan time
  // bits 2, read as code 3.
  const Row rows[] = {
      {0x46, 0xA8, 4, "96", true, false, 3},  {0x06, 0x88, 4, "96", false, false, 5},
      {0x22, 0xF9, 6, "145", false, true, 0}, {0x2A, 0x88, 5, "121", false, false, 5},
      {0x66, 0x88, 4, "97", true, false, 5},  {0x2E, 0x88, 3, "73", false, false, 5},
      {0x0E, 0x88, 3, "72", false, false, 5}, {0x0A, 0x88, 2, "48", false, false, 5},
      {0x02, 0x88, 1, "24", false, false, 5}};
  for (const auto& r : rows) {
    DecodeCapabilities(rec, false, r.byte2, r.byte3);
    EXPECT_EQ(modem->Modulation, r.modulation) << int(r.byte2);
    EXPECT_EQ(modem->ModulationString, r.code) << int(r.byte2);
    EXPECT_EQ(modem->SessionBps, ModulationInfo(r.modulation).Bps) << int(r.byte2);
    EXPECT_EQ(modem->Fine, r.fine) << int(r.byte2);
    EXPECT_EQ(modem->Wide, r.wide) << int(r.byte2);
    EXPECT_EQ(modem->ScanTimeCode, r.scanCode) << int(r.byte2);
  }
}

TEST_F(Class1Fixture, StepDown) {
  Own(4);
  modem->RemoteModulations.fill(false);
  for (int i = 1; i <= 4; ++i)
    modem->RemoteModulations[i] = true;
  modem->Modulation = 4;
  EXPECT_TRUE(StepDownModulation(rec));
  EXPECT_EQ(modem->Modulation, 3);
  EXPECT_EQ(modem->SessionBps, 7200);
  // Below index 1 there is nothing to fall back to, so the call returns false and leaves
  // Modulation at 0.
  modem->Modulation = 1;
  EXPECT_FALSE(StepDownModulation(rec));
  EXPECT_EQ(modem->Modulation, 0);

  // Indexes one side lacks are skipped.
  Own(6);
  // The common indexes are now 1, 2, 4 and 6, since the remote lacks 3 and our modem lacks 5. The
  // first step from 6 passes over 5 to 4, the second passes over 3 to 2.
  modem->RemoteModulations[3] = false;
  modem->RemoteModulations[5] = modem->RemoteModulations[6] = true;
  modem->OwnModulations[5] = false;
  modem->Modulation = 6;
  EXPECT_TRUE(StepDownModulation(rec));
  EXPECT_EQ(modem->Modulation, 4);
  EXPECT_TRUE(StepDownModulation(rec));
  EXPECT_EQ(modem->Modulation, 2);
  EXPECT_EQ(modem->SessionBps, 4800);
}

TEST_F(Class1Fixture, HandleIdentificationFrame) {
  std::vector<uint8_t> tsi = {0xFF, 0x03, 0x43};
  tsi.insert(tsi.end(), 15, ' ');
  for (char c : std::string("54321"))
    tsi.push_back(static_cast<uint8_t>(c));
  tsi.insert(tsi.end(), {0x12, 0x34, 0x10, 0x03}); // FCS, DLE ETX
  Receive(tsi);
  // Both flags go in as true, so the false values below can only have been written by HandleFrame.
  // Control byte 0x03 leaves final unset; 0x13 is the one that sets it.
  bool retrain = true, final = true;
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_FALSE(retrain);
  EXPECT_FALSE(final);
  EXPECT_EQ(modem->LastFcf, 0x43);
  // The 20 field bytes are read back to front, and the two FCS bytes behind them stay out of the
  // ID.
  EXPECT_EQ(session.RemoteID, "12345" + std::string(15, ' '));
  EXPECT_EQ(session.Progress, prgGotStationID);
  EXPECT_TRUE(modem->StatusNow);
  EXPECT_TRUE(modem->Reply.empty());
}

TEST_F(Class1Fixture, HandleShortAndHostileIdentificationFrames) {
  // Shorter than its field: only the bytes that are there are read.
  Receive({0xFF, 0x03, 0x40, 'B', 'A', 0x10, 0x03});
  bool retrain = false, final = false;
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_EQ(session.RemoteID, "AB" + std::string(18, ' '));
  // Control characters and bytes above 126 never reach the ID.
  std::vector<uint8_t> csi = {0xFF, 0x03, 0x40};
  // Each unprintable byte becomes a blank instead of being dropped, so positions hold. Read
  // backwards, X comes first, 0xE9 and 0x1B give the two blanks after it, and 0x0A and 0x0D give
  // the two at the end.
  for (int b : {0x0D, 0x0A, int('K'), int('O'), 0x1B, 0xE9, int('X')})
    csi.push_back(static_cast<uint8_t>(b));
  csi.insert(csi.end(), 13, ' ');
  csi.insert(csi.end(), {0x10, 0x03});
  Receive(csi);
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_EQ(session.RemoteID, std::string(13, ' ') + "X  OK  ");
}

TEST_F(Class1Fixture, HandleCapabilityAndCommandFrames) {
  Own(6);
  modem->DesiredBPS = 14400;
  SetPage(true, false);
  bool retrain = false, final = false;

  // The fine page needs bit 0x40 of byte2. 0x6E has it, so this DIS is accepted and the
  // negotiation reaches index 6.
  Receive({0xFF, 0x13, 0x80, 0x00, 0x6E, 0xF9, 0x00, 0x10, 0x03});
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_TRUE(final);
  EXPECT_TRUE(modem->FinalFrame);
  EXPECT_EQ(modem->Modulation, 6);
  EXPECT_EQ(session.Progress, prgGettingParams);

  Receive({0xFF, 0x13, 0x84, 0x10, 0x03});
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_TRUE(modem->CfrSeen);

  // The values of each pair differ only in the lowest bit, so a request to retrain has to be
  // recognised with that bit clear or set.
  for (uint8_t fcf : {0x44, 0x45, 0x4C, 0x4D}) {
    Receive({0xFF, 0x13, fcf, 0x10, 0x03});
    EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
    EXPECT_TRUE(retrain) << int(fcf);
  }

  Receive({0xFF, 0x13, 0xFB, 0x10, 0x03});
  // A disconnect from the remote ends the session as a cancellation. retrain still holds true from
  // the loop, so this also shows that it is cleared.
  EXPECT_EQ(HandleFrame(rec, retrain, final), errCancelled);
  EXPECT_FALSE(retrain);

  Receive({0xFF, 0x13, 0x8C, 0x10, 0x03});
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_EQ(modem->LastFcf, 0x8C);

  // The DCS puts the modulation at 5 although index 6 was agreed on before and the desired rate
  // would allow it.
  Receive({0xFF, 0x13, 0x83, 0x00, 0x2A, 0x88, 0x00, 0x10, 0x03});
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_EQ(modem->Modulation, 5);
  EXPECT_EQ(modem->ModulationString, "121");
}

TEST_F(Class1Fixture, IncompatibleDisKeepsTheBuffer) {
  Own(4);
  bool retrain = false, final = false;
  // 0x0E is 0x4E without the fine bit 0x40, and 0xF8 below is 0xF9 without its width bit. Either
  // gap matters only when the page needs that feature, so the same noFine frame passes at the end
  // with a plain page.
  const std::vector<uint8_t> noFine = {0xFF, 0x13, 0x80, 0x00, 0x0E, 0xF9, 0x00, 0x10, 0x03};
  SetPage(true, false);
  Receive(noFine);
  EXPECT_EQ(HandleFrame(rec, retrain, final), errRemoteIncompatible);
  // A refusal returns with the frame still in Reply, whereas accepted and malformed frames leave
  // it empty.
  EXPECT_EQ(modem->Reply.size(), noFine.size());

  const std::vector<uint8_t> narrow = {0xFF, 0x13, 0x80, 0x00, 0x4E, 0xF8, 0x00, 0x10, 0x03};
  SetPage(false, true);
  Receive(narrow);
  EXPECT_EQ(HandleFrame(rec, retrain, final), errRemoteIncompatible);

  SetPage(false, false);
  Receive(noFine);
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
}

// T.30's width bits 17 and 18 in a DIS: 215 mm only, also 255 mm, also 255 and 303 mm, invalid.
// A remote that takes 303 mm lines takes 255 mm ones too.
TEST_F(Class1Fixture, DisWidthBits) {
  // The two lowest bits of byte3 run through 0, 1, 2 and 3 here, and only 1 and 2 allow a wide
  // page.
  const std::pair<uint8_t, bool> rows[] = {
      {0xF8, false}, {0xF9, true}, {0xFA, true}, {0xFB, false}};
  Own(4);
  for (const auto& [byte3, wide] : rows) {
    SetPage(false, true);
    Receive({0xFF, 0x13, 0x80, 0x00, 0x4E, byte3, 0x00, 0x10, 0x03});
    bool retrain = false, final = false;
    EXPECT_EQ(HandleFrame(rec, retrain, final), wide ? 0 : errRemoteIncompatible) << int(byte3);
    // RemoteWide is written even when the frame is refused: the last row has to turn off the true
    // left by 0xFA.
    EXPECT_EQ(modem->RemoteWide, wide) << int(byte3);
  }
}

TEST_F(Class1Fixture, MalformedFramesAreNotRead) {
  Own(6);
  modem->Modulation = 6;
  // None of the frames here carries 0x11, so finding it again later proves that no FCF was stored.
  modem->LastFcf = 0x11;
  bool retrain = false, final = false;
  // A DIS or DCS too short for its capability bytes changes nothing negotiated.
  for (const std::vector<uint8_t>& f :
       {std::vector<uint8_t>{0xFF, 0x13, 0x80, 0x00, 0x10, 0x03},
        std::vector<uint8_t>{0xFF, 0x13, 0x83, 0x00, 0x4E, 0x10, 0x03}}) {
    // The capability bytes are the second and third of the field, so it needs at least three.
    // These two frames bring one and two.
    Receive(f);
    EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
    EXPECT_EQ(modem->Modulation, 6);
    EXPECT_TRUE(modem->Reply.empty());
  }
  // Not a frame at all: nothing taken from it.
  modem->LastFcf = 0x11;
  // Without its DLE ETX the first of these has only two bytes and so no FCF, and the second has no
  // 0xFF to start at.
  for (const std::vector<uint8_t>& f :
       {std::vector<uint8_t>{0xFF, 0x13, 0x10, 0x03}, std::vector<uint8_t>{'O', 'K', 0x10, 0x03},
        std::vector<uint8_t>{}}) {
    Receive(f);
    EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
    EXPECT_EQ(modem->LastFcf, 0x11);
    EXPECT_TRUE(modem->Reply.empty());
  }
  // Noise before the address byte is skipped.
  Receive({0x0D, 0x0A, 0xFF, 0x13, 0x84, 0x10, 0x03});
  // Cleared because the flag must be set by this frame alone.
  modem->CfrSeen = false;
  EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
  EXPECT_TRUE(modem->CfrSeen);
}

// Every frame cut short at every length: nothing is read beyond what arrived, and a field that is
// not complete changes nothing.
TEST_F(Class1Fixture, FramesCutShortAtEveryLength) {
  std::vector<uint8_t> tsi = {0xFF, 0x03, 0x43};
  for (char c : std::string("1234567890ABCDEFGHIJ"))
    tsi.push_back(static_cast<uint8_t>(c));
  const std::vector<std::vector<uint8_t>> frames = {
      tsi,
      {0xFF, 0x13, 0x80, 0x00, 0x6E, 0xF9, 0x00},
      {0xFF, 0x13, 0x83, 0x00, 0x22, 0xF9, 0x00},
      {0xFF, 0x13, 0x84},
  };
  for (const auto& whole : frames) {
    // n counts the bytes kept ahead of the DLE ETX, and the last round takes the whole frame.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      // Everything a frame may change is reset for each length. Modulation starts at 3 because
      // both complete capability frames lead to 6, which makes a change visible.
      Own(6);
      SetPage(false, false);
      modem->DesiredBPS = 14400;
      modem->Modulation = 3;
      modem->LastFcf = 0x11;
      modem->CfrSeen = false;
      session.RemoteID = "unchanged";
      std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      cut.insert(cut.end(), {0x10, 0x03});
      Receive(cut);
      bool retrain = false, final = false;
      EXPECT_EQ(HandleFrame(rec, retrain, final), 0) << int(whole[2]) << " " << n;
      EXPECT_TRUE(modem->Reply.empty());
      if (n < 3) {
        EXPECT_EQ(modem->LastFcf, 0x11) << n; // no FCF arrived
        continue;
      }
      EXPECT_EQ(modem->LastFcf, whole[2]) << n;
      const std::size_t fif = n - 3;
      switch (whole[2]) {
      // An ID is taken at any length, unlike the capability bytes. With n = 3 no character arrived
      // and "unchanged" gives way to 20 blanks; with n = 5 the characters "12" become "21" and 18
      // blanks.
      case 0x43: {
        // The characters that arrived, reversed, behind blanks for the missing ones.
        std::string want(whole.begin() + 3, whole.begin() + static_cast<std::ptrdiff_t>(n));
        want = std::string(want.rbegin(), want.rend());
        want += std::string(20 - want.size(), ' ');
        EXPECT_EQ(session.RemoteID, want) << n;
        break;
      }
      case 0x80:
      case 0x83:
        // With n = 5 two field bytes are there and 3 stands. With n = 6 the third arrives, and the
        // DIS reaches 6 as the best common rate, the DCS because 0x22 orders it.
        EXPECT_EQ(modem->Modulation, fif >= 3 ? 6 : 3) << int(whole[2]) << " " << n;
        break;
      case 0x84:
        EXPECT_TRUE(modem->CfrSeen);
        break;
      }
    }
  }
}

// A remote station ID that spells result lines inside its frame: a reader that looks at each
// CR LF, as the state machines' readers do, never takes one of them for a result, and the ID
// keeps printable characters only.
TEST_F(Class1Fixture, StationIdSpellingResultLinesIsNoResult) {
  std::vector<uint8_t> csi = {0xFF, 0x03, 0x40};
  const std::string field = "\r\nOK\r\nERROR\r\nBUSY\r\n "; // the 20 bytes on the line
  ASSERT_EQ(field.size(), 20u);
  csi.insert(csi.end(), field.begin(), field.end());
  csi.insert(csi.end(), {0x12, 0x34, 0x10, 0x03});
  modem->Reply.clear();
  int results = 0, frames = 0;
  // Bytes go in one at a time, as from the line, since both matchers keep their progress in the
  // modem record between calls.
  for (uint8_t b : csi) {
    const char c = static_cast<char>(b);
    modem->Reply += std::string_view(&c, 1);
    // Four CR LF pairs lie inside the field, so the growing buffer is searched four times while it
    // holds an unfinished frame.
    if (MatchPattern(modem->CrLfState, c, "\r\n")) {
      const std::string_view r = modem->Reply.view();
      results += ReplyHasResult(r, "OK") + ReplyHasResult(r, "ERROR") + ReplyHasResult(r, "BUSY") +
                 ReplyHasResultWord(r, "CONNECT");
    }
    // Only DLE ETX completes the frame, and by then the result searches have already run on its
    // contents.
    if (MatchPattern(modem->DleEtxState, c, "\x10\x03")) {
      bool retrain = false, final = false;
      EXPECT_EQ(HandleFrame(rec, retrain, final), 0);
      ++frames;
    }
  }
  EXPECT_EQ(results, 0);
  EXPECT_EQ(frames, 1);
  EXPECT_EQ(session.RemoteID, "   YSUB  RORRE  KO  ");
}

} // namespace
