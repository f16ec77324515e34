/*
 * Checks the frame layer by itself, without a session or modem: building frames and their fields,
 * reading them back, and the scan time and training lengths derived from codes and rates.
 * BuildFrame turns a final flag, an FCF and a field into address, control and data bytes closed by
 * DLE ETX, and ParseFrame goes the other way. Expected frames are written out as bytes, so a
 * change in bit layout shows up even where writer and reader would still agree.
 */
#include "engine/t30/T30Frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using namespace qv;

// Lets a run such as Bytes(15, ' ') stand next to literal byte lists in one expected value.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies by range, so 0x00 bytes survive and an empty list gives an empty string.
std::string AsString(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

TEST(T30Frames, TsiForAShortId) {
  // The ID is padded to 20 characters and then reversed as a whole, which puts the blanks first on
  // the line. The false argument gives control byte 0x03. No FCS is appended.
  const Bytes frame = BuildFrame(false, fcfTSI, BuildStationIdField("12345"));
  const Bytes want =
      Concat({{0xFF, 0x03, 0x43}, Bytes(15, ' '), {'5', '4', '3', '2', '1'}, {0x10, 0x03}});
  EXPECT_EQ(frame, want);
}

TEST(T30Frames, StationIdFieldOfFullAndOverlongIds) {
  const Bytes full = BuildStationIdField("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(AsString(full), "TSRQPONMLKJIHGFEDCBA");
  // Characters after the 20th are cut before the reversal, so U and V vanish and the field still
  // starts with T.
  EXPECT_EQ(BuildStationIdField("ABCDEFGHIJKLMNOPQRSTUV"), full);
  EXPECT_EQ(AsString(BuildStationIdField("")), std::string(20, ' '));
}

TEST(T30Frames, CapabilityFrames) {
  struct Row {
    const char* what;
    Bytes frame;
    Bytes want;
  };
  // Scan time bits depend on the resolution as well as the code. Code 4 means 10 ms at fine and 20
  // ms at standard, so it goes out as bits 2 (0xA8) in the first row and bits 0 (0x88) in the
  // second. A DIS names modulation families and not a rate, which is why indexes 5 and 6 give the
  // same 0x6E. A 0x10 in the data is doubled, while the one of the closing DLE ETX stays single.
  const Row rows[] = {
      {"DCS 9600 fine st4",
       BuildFrame(true, fcfDCS, BuildDcsFif(4, true, 4, false)),
       {0xFF, 0x13, 0x83, 0x00, 0x46, 0xA8, 0x00, 0x10, 0x03}},
      {"DCS 9600 std st4",
       BuildFrame(true, fcfDCS, BuildDcsFif(4, false, 4, false)),
       {0xFF, 0x13, 0x83, 0x00, 0x06, 0x88, 0x00, 0x10, 0x03}},
      {"DCS 14400 std wide st0",
       BuildFrame(true, fcfDCS, BuildDcsFif(6, false, 0, true)),
       {0xFF, 0x13, 0x83, 0x00, 0x22, 0xF9, 0x00, 0x10, 0x03}},
      {"DCS 12000 fine st0",
       BuildFrame(true, fcfDCS, BuildDcsFif(5, true, 0, false)),
       {0xFF, 0x13, 0x83, 0x00, 0x6A, 0xF8, 0x00, 0x10, 0x03}},
      {"DCS 2400 std st7",
       BuildFrame(true, fcfDCS, BuildDcsFif(1, false, 7, false)),
       {0xFF, 0x13, 0x83, 0x00, 0x02, 0xC8, 0x00, 0x10, 0x03}},
      {"DIS at 9600",
       BuildFrame(true, fcfDIS, BuildDisFif(4)),
       {0xFF, 0x13, 0x80, 0x00, 0x4E, 0xF9, 0x00, 0x10, 0x03}},
      {"DIS at 4800",
       BuildFrame(true, fcfDIS, BuildDisFif(2)),
       {0xFF, 0x13, 0x80, 0x00, 0x4A, 0xF9, 0x00, 0x10, 0x03}},
      {"DIS at 14400 offers V.17",
       BuildFrame(true, fcfDIS, BuildDisFif(6)),
       {0xFF, 0x13, 0x80, 0x00, 0x6E, 0xF9, 0x00, 0x10, 0x03}},
      {"DIS at 12000 offers V.17",
       BuildFrame(true, fcfDIS, BuildDisFif(5)),
       {0xFF, 0x13, 0x80, 0x00, 0x6E, 0xF9, 0x00, 0x10, 0x03}},
      {"MCF", BuildFrame(true, fcfMCF, {}), {0xFF, 0x13, 0x8C, 0x10, 0x03}},
      {"DCN", BuildFrame(true, fcfDCN, {}), {0xFF, 0x13, 0xFB, 0x10, 0x03}},
      {"DLE in data is doubled",
       BuildFrame(true, 0x20, {0x10, 0x01}),
       {0xFF, 0x13, 0x20, 0x10, 0x10, 0x01, 0x10, 0x03}},
  };
  for (const auto& r : rows)
    EXPECT_EQ(r.frame, r.want) << r.what;
}

TEST(T30Frames, ScanTimeCodesBothWays) {
  // Indexed by the three bits 0x70 of the byte. The other bits set through 0x89 must not influence
  // the result.
  const int fromBits[8] = {5, 1, 3, 4, 7, 6, 2, 0};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(ScanTimeCodeFromBits(static_cast<uint8_t>(i << 4 | 0x89)), fromBits[i]) << i;
  // Written bits read back as a code with the same minimum time at that resolution.
  for (int code = 0; code < 8; ++code) {
    for (bool fine : {false, true}) {
      // The code itself may change on the way: 4 at standard resolution is sent as bits 0, which
      // read back as 5. Only the time has to match, because that is what limits the sender.
      const int back = ScanTimeCodeFromBits(ScanTimeBitsForDcs(code, fine));
      EXPECT_EQ(MinScanTimeMs(back, fine), MinScanTimeMs(code, fine)) << code << fine;
    }
  }
  EXPECT_EQ(MinScanTimeMs(4, false), 20);
  EXPECT_EQ(MinScanTimeMs(4, true), 10);
  // A code beyond 7 yields 0 ms.
  EXPECT_EQ(MinScanTimeMs(8, true), 0);
}

TEST(T30Frames, TrainingCheckLengths) {
  // The length covers 1.44 seconds at the given rate: 2400 * 1.44 / 8 = 432 bytes. A rate of 0
  // gives nothing, and 1000000 would need 180000 bytes but is held at 8192.
  const std::pair<int32_t, std::size_t> rows[] = {{2400, 432},  {4800, 864},    {7200, 1296},
                                                  {9600, 1728}, {12000, 2160},  {14400, 2592},
                                                  {0, 0},       {1000000, 8192}};
  for (const auto& [bps, len] : rows)
    EXPECT_EQ(TrainingCheckLength(bps), len) << bps;
}

TEST(T30Frames, ParseReceivedFrames) {
  struct Row {
    const char* what;
    Bytes raw;
    bool valid;
    bool final;
    uint8_t fcf;
    Bytes fif;
  };
  // ParseFrame does not strip the FCS: 0xAB and 0xCD stay at the end of Fif, so users of the field
  // must go by its fixed positions and not by its size. A missing DLE ETX is accepted, but
  // address, control and FCF must all be there.
  const Row rows[] = {
      {"DIS with FCS",
       {0xFF, 0x13, 0x80, 0x00, 0x4E, 0xF9, 0x00, 0xAB, 0xCD, 0x10, 0x03},
       true,
       true,
       0x80,
       {0x00, 0x4E, 0xF9, 0x00, 0xAB, 0xCD}},
      {"noise before the address",
       {0x0D, 0x0A, 0xFF, 0x03, 0x40, 0x41, 0x10, 0x03},
       true,
       false,
       0x40,
       {0x41}},
      {"doubled DLE",
       {0xFF, 0x13, 0x82, 0x10, 0x10, 0x05, 0x10, 0x03},
       true,
       true,
       0x82,
       {0x10, 0x05}},
      {"short frame", {0xFF, 0x13, 0x84, 0x10, 0x03}, true, true, 0x84, {}},
      {"no DLE ETX kept", {0xFF, 0x13, 0x84}, true, true, 0x84, {}},
      {"two bytes only", {0xFF, 0x13, 0x10, 0x03}, false, false, 0, {}},
      {"no address", {0x41, 0x42, 0x43, 0x10, 0x03}, false, false, 0, {}},
      {"empty", {}, false, false, 0, {}},
  };
  for (const auto& r : rows) {
    const T30Frame f = ParseFrame(AsString(r.raw));
    EXPECT_EQ(f.Valid, r.valid) << r.what;
    // The remaining fields are not compared for an invalid frame.
    if (!r.valid)
      continue;
    EXPECT_EQ(f.Final, r.final) << r.what;
    EXPECT_EQ(f.Fcf, r.fcf) << r.what;
    EXPECT_EQ(f.Fif, r.fif) << r.what;
  }
}

TEST(T30Frames, RemoteIdReadBackwardsAndPrintable) {
  const Bytes tsi = Concat({Bytes(15, ' '), {'5', '4', '3', '2', '1'}});
  EXPECT_EQ(RemoteIdFromField(tsi.data(), tsi.size()), "12345" + std::string(15, ' '));
  // The three unprintable bytes turn into blanks between B and A, and the short field is filled up
  // to 20 characters.
  const Bytes odd = {'A', 0x00, 0x07, 0xC3, 'B'};
  EXPECT_EQ(RemoteIdFromField(odd.data(), odd.size()), "B   A" + std::string(15, ' '));
  // Only 20 of the 30 bytes are taken.
  const Bytes longer(30, 'x');
  EXPECT_EQ(RemoteIdFromField(longer.data(), longer.size()), std::string(20, 'x'));
}

} // namespace
