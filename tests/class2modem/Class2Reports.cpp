/*
 * Translates between T.30 frames, completion codes or parameter text and the digits a Class 2 or
 * 2.0 modem reports. The two frame readers share the bit helpers and fill a SessionParams, which
 * can be written as a list or updated from one. Nothing is kept between calls, so their order is
 * free. Rates and codes outside the tables get a default, while the parser refuses bad text.
 */
#include "Class2Reports.h"

#include <cstdio>
#include <sstream>
#include <vector>

namespace qv::class2modem {

namespace {

// Bit n of a frame's FIF, numbered from 1 as T.30 numbers them.
bool Bit(const Frame& frame, int n) {
  // The information field follows three octets: address, control and frame type. Bit 20 is in
  // octet 5, mask 0x08. A bit past the end of a short frame reads as 0.
  const size_t byte = 3 + static_cast<size_t>(n - 1) / 8;
  return byte < frame.size() && (frame[byte] & (1u << ((n - 1) % 8))) != 0;
}

int LengthCode(const Frame& f) {
  // Unlimited length is tested first, so it wins when bit 19 is set too.
  if (Bit(f, 20)) {
    return 2;
  }
  return Bit(f, 19) ? 1 : 0;
}

int WidthCode(const Frame& f) {
  if (Bit(f, 18)) {
    return 2;
  }
  return Bit(f, 17) ? 1 : 0;
}

} // namespace

std::string FormatParams(const SessionParams& p, bool class20) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%d,%d,%d,%d,%d", p.vr, p.br, p.wd, p.ln, p.df, p.ec,
                p.bf, p.st);
  return std::string(buf) + (class20 ? ",0" : "");
}

bool ParseParams(const std::string& text, SessionParams* p) {
  const int limits[] = {1, 5, 2, 2, 3, 2, 1, 7};
  // Fields go into a copy, so a list refused halfway leaves the caller's values untouched.
  SessionParams out = *p;
  int* outFields[] = {&out.vr, &out.br, &out.wd, &out.ln, &out.df, &out.ec, &out.bf, &out.st};
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    parts.push_back(item);
  }
  // Class 2.0 may add a ninth field, but only eight are stored. A shorter list leaves the
  // remaining parameters as they were.
  if (parts.size() > 9) {
    return false;
  }
  for (size_t i = 0; i < parts.size() && i < 8; ++i) {
    const std::string& s = parts[i];
    if (s.empty()) {
      continue;
    }
    if (s.size() != 1 || s[0] < '0' || s[0] - '0' > limits[i]) {
      return false;
    }
    *outFields[i] = s[0] - '0';
  }
  *p = out;
  return true;
}

SessionParams ParamsFromDis(const Frame& dis) {
  SessionParams p;
  p.vr = Bit(dis, 15) ? 1 : 0;
  // Several of these bits can be set at once, so the fastest modem is tested first: bits 11 and 12
  // together give 3, not 1.
  if (Bit(dis, 14)) {
    p.br = 5; // V.17
  } else if (Bit(dis, 11)) {
    p.br = 3; // V.29
  } else if (Bit(dis, 12)) {
    p.br = 1; // V.27 ter
  } else {
    p.br = 0; // V.27 ter fall-back
  }
  p.wd = WidthCode(dis);
  p.ln = LengthCode(dis);
  p.df = Bit(dis, 16) ? 1 : 0;
  p.ec = Bit(dis, 27) ? 1 : 0;
  // Bits 21 to 23: the minimum scan-line time, with or without halving at fine resolution.
  const int v = (Bit(dis, 21) ? 1 : 0) | (Bit(dis, 22) ? 2 : 0) | (Bit(dis, 23) ? 4 : 0);
  // Bit 21 is the lowest bit of the index. Bits 21 and 22 set give index 3 and code 4, which
  // ScanTimeMs reads as 20 ms, or 10 ms at fine resolution.
  static const int kDisScanTime[8] = {5, 1, 3, 4, 7, 6, 2, 0};
  p.st = kDisScanTime[v];
  return p;
}

SessionParams ParamsFromDcs(const Frame& dcs, int bitRate, bool fine, int width) {
  SessionParams p;
  p.vr = fine ? 1 : 0;
  p.br = DigitOfBitRate(bitRate);
  p.wd = width >= 2432 ? 2 : width >= 2048 ? 1 : 0;
  p.ln = LengthCode(dcs);
  p.df = Bit(dcs, 16) ? 1 : 0;
  p.ec = Bit(dcs, 27) ? 1 : 0;
  const int v = (Bit(dcs, 21) ? 1 : 0) | (Bit(dcs, 22) ? 2 : 0) | (Bit(dcs, 23) ? 4 : 0);
  // 20, 5, 10, (20), 40, (40), (10), 0 ms: a DCS gives the time in force at its resolution.
  static const int kDcsScanTime[8] = {5, 1, 3, 5, 7, 7, 3, 0};
  p.st = kDcsScanTime[v];
  return p;
}

int BitRateOfDigit(int br) {
  static const int kRates[6] = {2400, 4800, 7200, 9600, 12000, 14400};
  return br >= 0 && br <= 5 ? kRates[br] : 9600;
}

int DigitOfBitRate(int bitRate) {
  switch (bitRate) {
  case 2400:
    return 0;
  case 4800:
    return 1;
  case 7200:
    return 2;
  case 12000:
    return 4;
  case 14400:
    return 5;
  // 9600 has no case of its own and lands here with any unlisted rate.
  default:
    return 3;
  }
}

int ScanTimeMs(int st, bool fine) {
  static const int kMs[8][2] = {{0, 0},   {5, 5},   {10, 5},  {10, 10},
                                {20, 10}, {20, 20}, {40, 20}, {40, 40}};
  return st >= 0 && st <= 7 ? kMs[st][fine ? 1 : 0] : 0;
}

// `sending` matters only for completion codes without a case of their own.
int HangupCode(int completion, bool sending) {
  switch (completion) {
  case T30_ERR_OK:
    return 0;
  case T30_ERR_CEDTONE:
  case T30_ERR_T0_EXPIRED:
    return 10;
  case T30_ERR_T1_EXPIRED:
    return 11;
  case T30_ERR_CANNOT_TRAIN:
    return 27;
  case T30_ERR_INCOMPATIBLE:
  case T30_ERR_RX_INCAPABLE:
  case T30_ERR_TX_INCAPABLE:
  case T30_ERR_NORESSUPPORT:
  case T30_ERR_NOSIZESUPPORT:
    return 21;
  case T30_ERR_UNEXPECTED:
  case T30_ERR_TX_NODIS:
  case T30_ERR_TX_GOTDCN:
    return 23;
  case T30_ERR_TX_BADDCS:
    return 24;
  case T30_ERR_TX_PHBDEAD:
    return 25;
  case T30_ERR_TX_PHDDEAD:
    return 52; // no response to the post-page message
  case T30_ERR_TX_BADPG:
  case T30_ERR_TX_INVALRSP:
    return 53;
  case T30_ERR_RX_NOCARRIER:
  case T30_ERR_RX_DCNDATA:
    return 90;
  case T30_ERR_RX_NOEOL:
    return 91;
  case T30_ERR_RX_NOFAX:
  case T30_ERR_RX_T2EXPFAX:
  case T30_ERR_RX_T2EXPMPS:
    return 73;
  case T30_ERR_RX_GOTDCS:
  case T30_ERR_RX_T2EXP:
  case T30_ERR_RX_DCNWHY:
    return 70;
  case T30_ERR_RX_INVALCMD:
    return 102;
  case T30_ERR_T3_EXPIRED:
  case T30_ERR_OPER_INT_FAIL:
    return 58;
  default:
    // Anything else ends the phase the modem was in: transmit phase D or receive phase D.
    return sending ? 50 : 100;
  }
}

std::string HangupText(int code, bool class20) {
  if (!class20) {
    return std::to_string(code);
  }
  static const char kHex[] = "0123456789ABCDEF";
  // Only the tens become a hexadecimal digit: 102 splits into 10 and 2 and gives "A2".
  const int tens = code / 10;
  std::string s;
  s += kHex[tens & 0x0F];
  s += static_cast<char>('0' + code % 10);
  return s;
}

} // namespace qv::class2modem
