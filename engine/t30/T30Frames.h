#pragma once
// T.30 frames as the engine writes them to a Class 1 modem after "AT+FTH=3" and reads them back
// after "AT+FRH=3": building the frame bytes, parsing a received frame with its length checked,
// the capability bytes of DIS and DCS, the station identification field and the scan-time codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kHdlcAddress = 0xFF;
constexpr uint8_t kControlFinal = 0x13;
constexpr uint8_t kControlNotFinal = 0x03;

// Facsimile control fields as written.
constexpr uint8_t fcfCSI = 0x40;
constexpr uint8_t fcfDIS = 0x80;
constexpr uint8_t fcfFTT = 0x44;
constexpr uint8_t fcfCFR = 0x84;
constexpr uint8_t fcfMCF = 0x8C;
constexpr uint8_t fcfTSI = 0x43;
constexpr uint8_t fcfDCS = 0x83;
constexpr uint8_t fcfMPS = 0x4F;
constexpr uint8_t fcfEOP = 0x2F;
constexpr uint8_t fcfDCN = 0xFB;
// Received, compared with the lowest bit cleared.
constexpr uint8_t fcfRTN = 0x4C;
constexpr uint8_t fcfRTP = 0xCC;
constexpr uint8_t fcfEOM = 0x8E;

// Whether a received control field is fcf; its lowest bit (which station sent it) is not.
constexpr bool IsFcf(uint8_t received, uint8_t fcf) {
  return (received & 0xFE) == (fcf & 0xFE);
}

constexpr std::size_t kStationIdLength = 20;

// The bytes of one frame from the address byte to the closing DLE ETX. A data byte equal to DLE is
// doubled, as the modem expects of HDLC data; none of the engine's own frames holds one.
std::vector<uint8_t> BuildFrame(bool final, uint8_t fcf, const std::vector<uint8_t>& fif);

// The 20-byte identification field: blanks first when the ID is shorter, then the ID's characters
// from last to first.
std::vector<uint8_t> BuildStationIdField(std::string_view stationId);

// The remote's ID from a received identification field, read back from last to first; missing
// bytes count as blanks and anything outside printable ASCII becomes a blank. Always 20 long.
std::string RemoteIdFromField(const uint8_t* field, std::size_t length);

// Four-byte information fields of DIS (receiver) and DCS (sender).
std::vector<uint8_t> BuildDisFif(int modulation);
std::vector<uint8_t> BuildDcsFif(int modulation, bool fine, int scanTimeCode, bool wide);

// Scan time: the code read from bits 21-23 (third FIF byte and 0x70) and the bits written in a
// DCS for a code and resolution.
int ScanTimeCodeFromBits(uint8_t byte3);
uint8_t ScanTimeBitsForDcs(int scanTimeCode, bool fine);

// Minimum scan-line time in ms for a code 0..7 and a resolution; 0 for a code outside.
int MinScanTimeMs(int scanTimeCode, bool fine);

// Bytes of the training check at a bit rate: 1.5 s of zeros at 100 bit/s granularity, at most
// 8192.
std::size_t TrainingCheckLength(int32_t bps);

// A received frame as the modem delivered it: the bytes up to DLE ETX, possibly with noise before
// the address and the frame check sequence after the fields.
struct T30Frame {
  bool Valid = false; // an address byte, a control byte and an FCF were there
  bool Final = false;
  uint8_t Fcf = 0;
  std::vector<uint8_t> Fif; // the bytes after the FCF (doubled DLEs undone, DLE ETX removed)
};
T30Frame ParseFrame(std::string_view raw);

} // namespace qv
