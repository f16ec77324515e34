/*
 * Exercises the modem record outside any session: its defaults, the init strings and Class 2 names
 * kept in it, the parsing of session parameters and the walk to a page in an APF file. The fixture
 * gives each of its tests a new record, while calls within one test build on what earlier calls
 * left there, so their order matters. The plain tests at the end of the middle part need no
 * record.
 */
#include "engine/modem/FaxModem.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace {

using namespace qv;

// A failed ASSERT in SetUp does not stop TearDown, which then passes on whatever m holds. That is
// why m starts as null, which FreeModemData accepts.
struct ModemFixture : ::testing::Test {
  void SetUp() override { ASSERT_EQ(CreateModemData(m), 0); }
  void TearDown() override { FreeModemData(m); }
  TFaxModemRec* m = nullptr;
};

// Only the defaults that are not zero or empty.
TEST_F(ModemFixture, DefaultsThatAreNotZero) {
  // Everything is compared as text so that one table can hold flags, numbers and strings. EcmChar
  // and FaxAndDataChar are the digit '0', not a zero byte, and so belong here.
  const struct {
    const char* field;
    std::string got, want;
  } cases[] = {
      {"ToneDial", std::to_string(m->ToneDial), "1"},
      {"DetectBusy", std::to_string(m->DetectBusy), "1"},
      {"EcmChar", std::string(1, m->EcmChar), "0"},
      {"FaxAndDataChar", std::string(1, m->FaxAndDataChar), "0"},
      {"ReplyWait", std::to_string(m->ReplyWait), "182"},
      {"DataTimeout", std::to_string(m->DataTimeout), "1092"},
      {"DesiredBPS", std::to_string(m->DesiredBPS), "9600"},
      {"DialWait", std::to_string(m->DialWait), "1092"},
      {"AnswerOnRing", std::to_string(m->AnswerOnRing), "1"},
      {"DefaultInitString", std::string(m->DefaultInitString), "ATE0Q0V1X4S0=0S2=43"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.got, c.want) << c.field;
  EXPECT_TRUE(m->DataBuffer != nullptr);
  TFaxModemRec* none = nullptr;
  FreeModemData(none); // nothing happens
}

TEST_F(ModemFixture, StoreModemInit) {
  StoreModemInit(*m, "atz");
  EXPECT_EQ(m->ModemInit, "ATZ");
  // Empty text leaves the stored command as it was.
  StoreModemInit(*m, "");
  EXPECT_EQ(m->ModemInit, "ATZ");
  StoreModemInit(*m, "&F");
  EXPECT_EQ(m->ModemInit, "AT&F");
  // The limit of 40 applies after the prefix is added: 2 + 40 characters are cut to "AT&" and 37
  // of the 39 letters.
  const std::string forty = "&" + std::string(39, 'x');
  StoreModemInit(*m, forty);
  EXPECT_EQ(m->ModemInit, "AT&" + std::string(37, 'X'));
  // 50 letters are cut to 40, and no "AT" is put in front of them.
  StoreModemInit(*m, std::string(50, 'a'));
  EXPECT_EQ(m->ModemInit, std::string(40, 'A'));
}

// The digit after X encodes both flags: 4 is busy detection without blind dialling, 3 both, 1
// blind dialling alone, 2 neither. Each call changes one flag and relies on the other being
// remembered, so the steps cannot be reordered.
TEST_F(ModemFixture, DefaultInitStringFollowsDialFlags) {
  UpdateBlindDial(*m, true);
  EXPECT_EQ(m->DefaultInitString, "ATE0Q0V1X3S0=0S2=43");
  UpdateBusyDetect(*m, false);
  EXPECT_EQ(m->DefaultInitString, "ATE0Q0V1X1S0=0S2=43");
  UpdateBlindDial(*m, false);
  EXPECT_EQ(m->DefaultInitString, "ATE0Q0V1X2S0=0S2=43");
  UpdateBusyDetect(*m, true);
  EXPECT_EQ(m->DefaultInitString, "ATE0Q0V1X4S0=0S2=43");
}

TEST_F(ModemFixture, Class2CommandSets) {
  BuildClass2Commands(*m, true);
  // A reference into the record, so the second build below is seen through the same name. That
  // build must replace every name of the first.
  const auto& c = m->Class2Commands;
  const std::pair<const Class2Name*, const char*> v20[] = {
      {&c.ClassCmd, "AT+FCLASS=2.0"},  {&c.ParamsCmd, "AT+FIS"},   {&c.LocalIdCmd, "AT+FLI"},
      {&c.CapsCmd, "AT+FCC"},          {&c.ConnectReply, "+FCO"},  {&c.RemoteParamsReply, "+FIS"},
      {&c.SessionParamsReply, "+FCS"}, {&c.SenderIdReply, "+FTI"}, {&c.CalledIdReply, "+FCI"},
      {&c.PageStatusReply, "+FPS"},    {&c.HangupWord, "FHS"}};
  for (const auto& [field, want] : v20)
    EXPECT_EQ(*field, want);
  BuildClass2Commands(*m, false);
  const std::pair<const Class2Name*, const char*> v2[] = {
      {&c.ClassCmd, "AT+FCLASS=2"},     {&c.ParamsCmd, "AT+FDIS"},
      {&c.LocalIdCmd, "AT+FLID"},       {&c.CapsCmd, "AT+FDCC"},
      {&c.ConnectReply, "+FCON"},       {&c.RemoteParamsReply, "+FDIS"},
      {&c.SessionParamsReply, "+FDCS"}, {&c.SenderIdReply, "+FTSI"},
      {&c.CalledIdReply, "+FCSI"},      {&c.PageStatusReply, "+FPTS"},
      {&c.HangupWord, "FHNG"}};
  for (const auto& [field, want] : v2)
    EXPECT_EQ(*field, want);
}

TEST_F(ModemFixture, BpsDigits) {
  // Listed rates follow bps / 2400 - 1, so 14400 gives 5. A rate outside the list, even 0, gets
  // the digit of 9600.
  const std::pair<uint16_t, char> rows[] = {{2400, '0'},  {4800, '1'},  {7200, '2'}, {9600, '3'},
                                            {12000, '4'}, {14400, '5'}, {300, '3'},  {0, '3'}};
  for (const auto& [bps, digit] : rows) {
    m->DesiredBPS = bps;
    EXPECT_EQ(BpsDigit(*m), digit) << bps;
  }
}

TEST_F(ModemFixture, Class2SessionParameters) {
  // The first field sets Fine, the second is the rate digit, the third the width, the sixth ECM
  // and the eighth the scan time. 18 bytes is what 14400 bps carries in 10 ms: 14400 * 10 / 8000.
  ParseClass2Params(*m, "1,5,1,2,0,0,0,3");
  EXPECT_EQ(m->SessionBps, 14400);
  EXPECT_TRUE(m->Fine);
  EXPECT_TRUE(m->RemoteFine);
  EXPECT_TRUE(m->Wide);
  EXPECT_TRUE(m->RemoteWide);
  EXPECT_FALSE(m->Ecm);
  EXPECT_EQ(m->ScanTimeCode, 3);
  EXPECT_EQ(m->MinLineBytes, 18);

  ParseClass2Params(*m, "0,3,0,2,0,2,0,4");
  EXPECT_EQ(m->SessionBps, 9600);
  EXPECT_FALSE(m->Fine);
  EXPECT_TRUE(m->Ecm);
  EXPECT_EQ(m->ScanTimeCode, 4);
  EXPECT_EQ(m->MinLineBytes, 20 * 9600 / 8000);

  // A short or odd report reads nothing beyond its end.
  ParseClass2Params(*m, "1,9");
  // Code 9 matches no rate and gives 9600. Fields that are missing count as 0, so the scan time
  // code 4 of the previous report does not survive.
  EXPECT_EQ(m->SessionBps, 9600);
  EXPECT_TRUE(m->Fine);
  EXPECT_FALSE(m->Wide);
  EXPECT_EQ(m->ScanTimeCode, 0);
  EXPECT_EQ(m->MinLineBytes, 0);
  ParseClass2Params(*m, "");
  EXPECT_EQ(m->SessionBps, 9600);
}

TEST(FaxModem, BestClassAndBits) {
  EXPECT_EQ(BestFaxClass(true, true, true), fcClass2_0);
  EXPECT_EQ(BestFaxClass(true, true, false), fcClass2);
  EXPECT_EQ(BestFaxClass(true, false, false), fcClass1);
  EXPECT_EQ(BestFaxClass(false, false, false), fcUnknown);
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0x0F), 0xF0);
  EXPECT_EQ(ReverseBits(0xA5), 0xA5);
  // 0x12 is 00010010, which mirrored is 01001000, or 0x48. 0xA5 above reads the same both ways.
  EXPECT_EQ(ReverseBits(0x12), 0x48);
}

TEST(FaxModem, DosDateIsPlausible) {
  const uint32_t d = NowDosDate();
  // The years since 1980 sit above bit 25, so 2024 is stored as 44. The value comes from the
  // current time, so only ranges can be checked.
  const int year = static_cast<int>(d >> 25) + 1980;
  const int month = (d >> 21) & 0x0F;
  const int day = (d >> 16) & 0x1F;
  EXPECT_GE(year, 2024);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
  EXPECT_GE(day, 1);
  EXPECT_LE((d >> 11) & 0x1F, 23u);
}

// An APF file with pages of the given data lengths.
std::vector<uint8_t> ApfFile(const std::vector<int32_t>& lengths) {
  // Builds a 64-byte file header, with the page count in one byte here, so lists must stay below
  // 256 pages. Only six signature bytes are copied, without the literal's closing NUL.
  std::vector<uint8_t> f(64, 0);
  const char sig[] = "APF10\x1A";
  std::copy(sig, sig + 6, f.begin());
  f[32] = static_cast<uint8_t>(lengths.size());
  f[34] = 64;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::vector<uint8_t> h(16, 0);
    // The length is stored low byte first: 300 becomes 2C 01 00 00.
    for (int b = 0; b < 4; ++b)
      h[b] = static_cast<uint8_t>(lengths[i] >> (8 * b));
    h[4] = static_cast<uint8_t>(i + 1); // flags mark the page number
    f.insert(f.end(), h.begin(), h.end());
    f.insert(f.end(), static_cast<std::size_t>(lengths[i]), 0xAA);
  }
  return f;
}

TEST_F(ModemFixture, SeekApfPage) {
  const std::vector<uint8_t> bytes = ApfFile({10, 0, 300});
  qvtest::TempDir dir;
  const std::string name = dir.File("three.apf");
  qvtest::WriteBytes(name, bytes);
  ASSERT_EQ(m->FaxFileVar.OpenRead(name), 0);
  // SeekApfPage takes the page count from this header in the record, so it must be filled before
  // the first seek.
  m->ApfHeader = ApfFileHeaderFromBytes(bytes.data());

  EXPECT_EQ(SeekApfPage(*m, 0), -100);
  EXPECT_EQ(SeekApfPage(*m, 4), -100);
  // Pages count from 1, so entry 0 is a filler. The empty page 2 still takes its 16-byte header,
  // which puts page 3 at 106.
  const int64_t offsets[] = {0, 64, 64 + 16 + 10, 64 + 16 + 10 + 16};
  for (int page = 1; page <= 3; ++page) {
    ASSERT_EQ(SeekApfPage(*m, page), 0) << page;
    int64_t pos = -1;
    ASSERT_EQ(m->FaxFileVar.Tell(pos), 0);
    EXPECT_EQ(pos, offsets[page]) << page;
    // Reading the header moves the file position on, so the next seek must not depend on where the
    // last one ended.
    ApfPageHeaderBytes h{};
    ASSERT_EQ(m->FaxFileVar.ReadExact(h.data(), h.size()), 0);
    EXPECT_EQ(ApfPageHeaderFromBytes(h.data()).Flags, page);
  }

  // A header that promises more pages than the file holds: the walk reads past the end.
  m->ApfHeader.PageCount = 6;
  EXPECT_EQ(SeekApfPage(*m, 6), -100);
}

} // namespace
