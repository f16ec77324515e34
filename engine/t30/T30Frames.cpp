/*
 * Builds and parses the byte form of T.30 frames and converts the values carried in their fields.
 * BuildFrame wraps a field from one of the Build...Fif or station ID functions in address,
 * control, FCF and DLE ETX; ParseFrame undoes that wrapping. The scan-time functions share one set
 * of codes, 0 to 7, which index their tables. The functions keep no state between calls.
 */
#include "engine/t30/T30Frames.h"

#include <algorithm>

#include "engine/modem/ModemReplies.h"
#include "engine/modem/ModulationTable.h"

namespace qv {

std::vector<uint8_t> BuildFrame(bool final, uint8_t fcf, const std::vector<uint8_t>& fif) {
  std::vector<uint8_t> out;
  out.reserve(fif.size() + 6);
  auto put = [&out](uint8_t b) {
    out.push_back(b);
    if (b == kDle)
      out.push_back(kDle);
  };
  put(kHdlcAddress);
  put(final ? kControlFinal : kControlNotFinal);
  put(fcf);
  for (uint8_t b : fif)
    put(b);
  // The closing DLE bypasses put: doubled, it would read as a data byte and the frame would have
  // no end.
  out.push_back(kDle);
  out.push_back(kEtx);
  return out;
}

std::vector<uint8_t> BuildStationIdField(std::string_view stationId) {
  if (stationId.size() > kStationIdLength)
    stationId = stationId.substr(0, kStationIdLength);
  // "AB" becomes 18 blanks, then B, then A; an ID that is too long keeps its first 20 characters.
  std::vector<uint8_t> field(kStationIdLength - stationId.size(), ' ');
  for (auto it = stationId.rbegin(); it != stationId.rend(); ++it)
    field.push_back(static_cast<uint8_t>(*it));
  return field;
}

std::string RemoteIdFromField(const uint8_t* field, std::size_t length) {
  length = std::min(length, kStationIdLength);
  std::string id;
  id.reserve(kStationIdLength);
  for (std::size_t i = length; i > 0; --i)
    id.push_back(static_cast<char>(field[i - 1]));
  id.resize(kStationIdLength, ' ');
  return PrintableOnly(id);
}

std::vector<uint8_t> BuildDisFif(int modulation) {
  // Receiver operation (bit 10) and fine resolution (bit 15); 255 mm wide, unlimited length,
  // scan time 0 ms, extended field.
  return {0x00, static_cast<uint8_t>(0x42 | ModulationInfo(modulation).DisBits), 0xF9, 0x00};
}

std::vector<uint8_t> BuildDcsFif(int modulation, bool fine, int scanTimeCode, bool wide) {
  const uint8_t byte2 =
      static_cast<uint8_t>(0x02 | (fine ? 0x40 : 0x00) | ModulationInfo(modulation).DcsBits);
  const uint8_t byte3 =
      static_cast<uint8_t>(ScanTimeBitsForDcs(scanTimeCode, fine) | 0x88 | (wide ? 0x01 : 0x00));
  return {0x00, byte2, byte3, 0x00};
}

// Bits 0x60 select index 6, code 2. ScanTimeBitsForDcs turns that code into 0x20 at standard and
// 0x10 at fine resolution, which agrees with the 10 and 5 ms in MinScanTimeMs.
int ScanTimeCodeFromBits(uint8_t byte3) {
  static constexpr int kCodes[8] = {5, 1, 3, 4, 7, 6, 2, 0};
  return kCodes[(byte3 & 0x70) >> 4];
}

uint8_t ScanTimeBitsForDcs(int scanTimeCode, bool fine) {
  static constexpr uint8_t kBits[8][2] = {{0x70, 0x70}, {0x10, 0x10}, {0x20, 0x10}, {0x20, 0x20},
                                          {0x00, 0x20}, {0x00, 0x00}, {0x40, 0x00}, {0x40, 0x40}};
  // A code outside the table is sent as code 0, no minimum scan time.
  if (scanTimeCode < 0 || scanTimeCode > 7)
    scanTimeCode = 0;
  return kBits[scanTimeCode][fine ? 1 : 0];
}

int MinScanTimeMs(int scanTimeCode, bool fine) {
  static constexpr int kMs[8][2] = {{0, 0},   {5, 5},   {10, 5},  {10, 10},
                                    {20, 10}, {20, 20}, {40, 20}, {40, 40}};
  if (scanTimeCode < 0 || scanTimeCode > 7)
    return 0;
  return kMs[scanTimeCode][fine ? 1 : 0];
}

std::size_t TrainingCheckLength(int32_t bps) {
  if (bps <= 0)
    return 0;
  // 14400 bit/s gives 144 * 18 = 2592 bytes.
  return std::min<std::size_t>(static_cast<std::size_t>(bps / 100) * 18, 8192);
}

T30Frame ParseFrame(std::string_view raw) {
  T30Frame f;
  // Noise before the address byte is dropped.
  std::size_t start = 0;
  // Stops at the last byte at the latest; without an address byte the check below then returns an
  // invalid frame.
  while (start + 1 < raw.size() && static_cast<uint8_t>(raw[start]) != kHdlcAddress)
    ++start;
  std::vector<uint8_t> bytes;
  bytes.reserve(raw.size() - start);
  for (std::size_t i = start; i < raw.size(); ++i) {
    const auto b = static_cast<uint8_t>(raw[i]);
    // A DLE followed by neither ETX nor DLE is kept as data, as is one at the very end.
    if (b == kDle && i + 1 < raw.size()) {
      const auto next = static_cast<uint8_t>(raw[i + 1]);
      if (next == kEtx)
        break; // end of the frame
      if (next == kDle)
        ++i; // a doubled DLE is one data byte
    }
    bytes.push_back(b);
  }
  if (bytes.size() < 3 || bytes[0] != kHdlcAddress)
    return f;
  f.Valid = true;
  f.Final = (bytes[1] & 0x10) != 0;
  f.Fcf = bytes[2];
  f.Fif.assign(bytes.begin() + 3, bytes.end());
  return f;
}

} // namespace qv
