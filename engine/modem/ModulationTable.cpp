#include "engine/modem/ModulationTable.h"

namespace qv {

namespace {

// A DIS offering V.17 says V.27 ter + V.29 + V.17 (bits 11, 12 and 14): the remote may then pick
// any of them. DCS bits are the single modulation chosen.
constexpr ModulationEntry kTable[kModulationCount + 1] = {
    {9600, "96", 0x0C, 0x04},               // outside 1..6
    {2400, "24", 0x00, 0x00},               // V.27 ter
    {4800, "48", 0x08, 0x08},               // V.27 ter
    {7200, "72", 0x0C, 0x0C},               // V.29
    {9600, "96", 0x0C, 0x04},               // V.29
    {12000, "121", kDisV27terV29V17, 0x28}, // V.17
    {14400, "145", kDisV27terV29V17, 0x20}, // V.17
};

} // namespace

const ModulationEntry& ModulationInfo(int index) {
  if (index < 1 || index > kModulationCount)
    return kTable[0];
  return kTable[index];
}

RemoteRates DecodeDisRates(uint8_t byte2) {
  RemoteRates r;
  // V.27 ter's two rates are taken for granted: every fax machine has them.
  r.Index[1] = r.Index[2] = true;
  const uint8_t field = byte2 & kRateBitsMask;
  if ((field & kDisV27terV29V17) == kDisV27terV29V17) {
    r.Index[3] = r.Index[4] = r.Index[5] = r.Index[6] = true;
  } else if ((field & kDisV27terV29) == kDisV27terV29) {
    r.Index[3] = r.Index[4] = true;
  } else if ((field & kDisV27terV29) == kDisV29) {
    r.Index[4] = true;
  }
  return r;
}

DcsRate DecodeDcsRate(uint8_t byte2) {
  switch (byte2 & kRateBitsMask) {
  case 0x20:
    return {6, "145"}; // V.17 14400
  case 0x28:
    return {5, "121"}; // V.17 12000
  case 0x24:
    return {4, "97"}; // V.17 9600
  case 0x2C:
    return {3, "73"}; // V.17 7200
  default:
    break;
  }
  // V.27 ter and V.29 (and any reserved pattern, read by its low two bits).
  switch (byte2 & 0x0C) {
  case 0x00:
    return {1, "24"};
  case 0x08:
    return {2, "48"};
  case 0x0C:
    return {3, "72"};
  default:
    return {4, "96"};
  }
}

} // namespace qv
