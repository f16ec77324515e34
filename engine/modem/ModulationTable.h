#pragma once
// Class 1 modulations: bit rate, the T.31 "AT+FTM=" / "AT+FRM=" code and the T.30 data-signalling
// bits (T.30 bits 11-14, in the second FIF byte of DIS and DCS) for each of the six indexes the
// engine negotiates with. Index 1..4 are V.27 ter and V.29, index 5 and 6 are V.17.
#include <cstdint>
#include <string_view>

namespace qv {

constexpr int kModulationCount = 6;

struct ModulationEntry {
  int32_t Bps;
  std::string_view Code; // "AT+FTM=" / "AT+FRM=" argument
  uint8_t DisBits;       // offered in a DIS (2nd FIF byte)
  uint8_t DcsBits;       // chosen in a DCS (2nd FIF byte)
};

// Index 1..6; anything else gets the neutral entry (9600, DIS 0x0C, DCS 0x04).
const ModulationEntry& ModulationInfo(int index);

// Mask of the data-signalling bits in the second FIF byte.
constexpr uint8_t kRateBitsMask = 0x3C;

// DIS rate field values (T.30 Table 2).
constexpr uint8_t kDisV27terFallback = 0x00;
constexpr uint8_t kDisV27ter = 0x08;
constexpr uint8_t kDisV29 = 0x04;
constexpr uint8_t kDisV27terV29 = 0x0C;
constexpr uint8_t kDisV27terV29V17 = 0x2C;

// What a received DIS offers: which of the indexes 1..6 the remote can receive at.
struct RemoteRates {
  bool Index[kModulationCount + 1] = {}; // [1..6]
};
RemoteRates DecodeDisRates(uint8_t byte2);

// What a received DCS chose: the index (by bit rate) and the T.31 code of the exact modulation,
// which for V.17 at 9600 and 7200 differs from the index's own code ("97", "73").
struct DcsRate {
  int Index;
  std::string_view Code;
};
DcsRate DecodeDcsRate(uint8_t byte2);

} // namespace qv
