#pragma once
// What a Class 2 / Class 2.0 modem tells its host about a call, worked out from the T.30 frames
// and figures of the modem's own terminal: the session parameter lists of +FDIS/+FIS and
// +FDCS/+FCS ("vr,br,wd,ln,df,ec,bf,st"), and the hang-up code for a T.30 completion code.
#include <string>

#include "ModemTerminal.h"

namespace qv::class2modem {

// The eight session parameters, one digit each.
struct SessionParams {
  int vr = 0; // 1: fine resolution
  int br = 3; // bit rate: 0 2400 ... 5 14400
  int wd = 0; // 0 1728 pixels, 1 2048, 2 2432
  int ln = 2; // 0 A4, 1 B4, 2 unlimited
  int df = 0; // 0 one-dimensional, 1 two-dimensional
  int ec = 0; // error correction
  int bf = 0; // binary file transfer
  int st = 0; // minimum scan-line time code 0..7
};

// "vr,br,wd,ln,df,ec,bf,st"; Class 2.0 lists a ninth, "jp" (JPEG), as 0.
std::string FormatParams(const SessionParams& p, bool class20);
// Reads a parameter list as a host writes it ("1,5,0,2,0,0,0,0"); fields left empty keep the
// value in `p`. False when a field is not a number in range.
bool ParseParams(const std::string& text, SessionParams* p);

// The far machine's capabilities from its DIS frame.
SessionParams ParamsFromDis(const Frame& dis);
// The session in force: bit rate, resolution and width from the terminal's figures, the rest
// from the DCS frame.
SessionParams ParamsFromDcs(const Frame& dcs, int bitRate, bool fine, int width);

int BitRateOfDigit(int br);
int DigitOfBitRate(int bitRate);
// Minimum scan-line time in milliseconds for a scan-time code at a resolution.
int ScanTimeMs(int st, bool fine);

// The Class 2 hang-up code (+FHNG, decimal) for spandsp's T.30 completion code; `sending` tells
// the phase codes of a sending modem from those of a receiving one.
int HangupCode(int completion, bool sending);
// The code as the class reports it: Class 2 decimal ("52", "100"), Class 2.0 two hexadecimal
// digits ("52", "A0").
std::string HangupText(int code, bool class20);

} // namespace qv::class2modem
