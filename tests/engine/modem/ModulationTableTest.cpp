/*
 * Checks the table of fax rates and the two decoders that read a rate out of a DIS or DCS octet.
 * The first test pins each table row, the next two feed raw octets to the decoders, and the last
 * sends the table's own DCS bits back through the decoder. A DIS yields a set of usable indexes,
 * while a DCS yields one index and one modulation code.
 */
#include "engine/modem/ModulationTable.h"

#include <gtest/gtest.h>

namespace {

using qv::DecodeDcsRate;
using qv::DecodeDisRates;
using qv::ModulationInfo;

TEST(ModulationTable, RatesCodesAndBits) {
  struct Row {
    int index;
    int32_t bps;
    const char* code;
    uint8_t dis;
    uint8_t dcs;
  };
  // 9600 and below as the engine always wrote them; V.17 by T.30 Table 2.
  const Row rows[] = {{1, 2400, "24", 0x00, 0x00},   {2, 4800, "48", 0x08, 0x08},
                      {3, 7200, "72", 0x0C, 0x0C},   {4, 9600, "96", 0x0C, 0x04},
                      {5, 12000, "121", 0x2C, 0x28}, {6, 14400, "145", 0x2C, 0x20},
                      {0, 9600, "96", 0x0C, 0x04},   {7, 9600, "96", 0x0C, 0x04}};
  for (const auto& r : rows) {
    const auto& m = ModulationInfo(r.index);
    EXPECT_EQ(m.Bps, r.bps) << r.index;
    EXPECT_EQ(m.Code, r.code) << r.index;
    EXPECT_EQ(m.DisBits, r.dis) << r.index;
    EXPECT_EQ(m.DcsBits, r.dcs) << r.index;
  }
}

TEST(ModulationTable, DisRateFieldGivesTheRemoteIndexes) {
  struct Row {
    uint8_t byte2;
    bool idx[7];
  };
  // Element 0 of idx is filler, as the loop starts at 1. Bits outside 0x2C must not matter: 0x4E &
  // 0x2C is 0x0C, so it expects the same rates as 0x0C.
  const Row rows[] = {
      {0x00, {false, true, true, false, false, false, false}}, // V.27 ter fall-back
      {0x08, {false, true, true, false, false, false, false}}, // V.27 ter
      {0x04, {false, true, true, false, true, false, false}},  // V.29
      {0x0C, {false, true, true, true, true, false, false}},   // V.27 ter + V.29
      {0x4E, {false, true, true, true, true, false, false}},   // the same with fine and bit 10
      {0x2C, {false, true, true, true, true, true, true}},     // + V.17
      {0x6E, {false, true, true, true, true, true, true}},     // spandsp's DIS, fine
      {0x24, {false, true, true, false, true, false, false}},  // unused pattern: not V.17
  };
  for (const auto& r : rows) {
    const auto rates = DecodeDisRates(r.byte2);
    for (int i = 1; i <= 6; ++i)
      EXPECT_EQ(rates.Index[i], r.idx[i]) << int(r.byte2) << " " << i;
  }
}

TEST(ModulationTable, DcsRateFieldGivesIndexAndExactModulation) {
  struct Row {
    uint8_t byte2;
    int index;
    const char* code;
  };
  // Index and code are checked apart because two codes can share an index: 0x04 and 0x24 both give
  // 4, but "96" and "97".
  const Row rows[] = {{0x00, 1, "24"},  {0x08, 2, "48"},  {0x0C, 3, "72"},  {0x04, 4, "96"},
                      {0x20, 6, "145"}, {0x28, 5, "121"}, {0x24, 4, "97"},  {0x2C, 3, "73"},
                      {0x46, 4, "96"},  {0x62, 6, "145"}, {0x6A, 5, "121"}, {0x6E, 3, "73"}};
  for (const auto& r : rows) {
    const auto d = DecodeDcsRate(r.byte2);
    EXPECT_EQ(d.Index, r.index) << int(r.byte2);
    EXPECT_EQ(d.Code, r.code) << int(r.byte2);
  }
}

TEST(ModulationTable, EveryDcsWeWriteDecodesToItsOwnIndex) {
  for (int i = 1; i <= 6; ++i) {
    // The extra 0x02 must not disturb decoding: index 5 gives 0x02 | 0x28 = 0x2A, which must come
    // back as 5 and "121".
    const auto d = DecodeDcsRate(static_cast<uint8_t>(0x02 | ModulationInfo(i).DcsBits));
    EXPECT_EQ(d.Index, i);
    EXPECT_EQ(d.Code, ModulationInfo(i).Code);
  }
}

} // namespace
