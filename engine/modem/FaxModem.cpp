/*
 * Allocates and frees the modem record and does the work on it that needs no port.
 * ParseClass2Params fills the negotiated rate, page and scan time fields, from which
 * CalcMinLineBytes derives the shortest line the receiver accepts. The init string routines
 * rebuild or store the commands for setting up the modem. SeekApfPage walks the open APF file and
 * relies on ApfHeader being filled beforehand.
 */
#include "engine/modem/FaxModem.h"

#include <cctype>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/DosDate.h"
#include "platform/ErrorCodes.h"
#include "platform/TryAllocate.h"

namespace qv {

int CreateModemData(TFaxModemRec*& modem) {
  // Stays null until both allocations succeed, so a failing return hands out no half-built record;
  // the local owner frees the record if only the buffer fails.
  modem = nullptr;
  auto m = TryMakeUnique<TFaxModemRec>();
  if (!m)
    return errOutOfMemory;
  m->DataBuffer = TryMakeBuffer(kDataBufferSize);
  if (!m->DataBuffer)
    return errOutOfMemory;
  modem = m.release(); // the caller owns it until FreeModemData
  return 0;
}

void FreeModemData(TFaxModemRec*& modem) {
  // The local owner deletes the record and its DataBuffer on return; with a null pointer nothing
  // is deleted, so a repeated call does nothing.
  std::unique_ptr<TFaxModemRec> owned(modem);
  modem = nullptr;
}

uint8_t ReverseBits(uint8_t b) {
  uint8_t r = 0;
  // The lowest bit is taken first and ends up highest: 0x06 becomes 0x60.
  for (int i = 0; i < 8; ++i) {
    r = static_cast<uint8_t>(r << 1 | (b & 1));
    b = static_cast<uint8_t>(b >> 1);
  }
  return r;
}

uint32_t NowDosDate() {
  return CurrentDosDate();
}

namespace {

// The words of one Class 2 command set, in TClass2CommandSet's order; the commands get "AT+F",
// the replies "+F" in front.
struct Class2Words {
  std::string_view classCmd, params, localId, caps;
  std::string_view connect, remoteParams, sessionParams, senderId, calledId, pageStatus, hangup;
};
constexpr Class2Words kClass2Words{"CLASS=2", "DIS", "LID", "DCC", "CON", "DIS",
                                   "DCS",     "TSI", "CSI", "PTS", "FHNG"};
constexpr Class2Words kClass20Words{"CLASS=2.0", "IS", "LI", "CC", "CO", "IS",
                                    "CS",        "TI", "CI", "PS", "FHS"};

} // namespace

void BuildClass2Commands(TFaxModemRec& m, bool class20) {
  const Class2Words& w = class20 ? kClass20Words : kClass2Words;
  auto& c = m.Class2Commands;
  auto prefixed = [](Class2Name& field, std::string_view prefix, std::string_view word) {
    field = prefix;
    field += word;
  };
  for (auto [field, word] : {std::pair{&c.ClassCmd, w.classCmd},
                             {&c.ParamsCmd, w.params},
                             {&c.LocalIdCmd, w.localId},
                             {&c.CapsCmd, w.caps}})
    prefixed(*field, "AT+F", word);
  for (auto [field, word] : {std::pair{&c.ConnectReply, w.connect},
                             {&c.RemoteParamsReply, w.remoteParams},
                             {&c.SessionParamsReply, w.sessionParams},
                             {&c.SenderIdReply, w.senderId},
                             {&c.CalledIdReply, w.calledId},
                             {&c.PageStatusReply, w.pageStatus}})
    prefixed(*field, "+F", word);
  c.HangupWord = w.hangup;
}

char BpsDigit(const TFaxModemRec& m) {
  switch (m.DesiredBPS) {
  case 2400:
    return '0';
  case 4800:
    return '1';
  case 7200:
    return '2';
  case 12000:
    return '4';
  case 14400:
    return '5';
  default:
    return '3';
  }
}

int32_t BpsFromDigit(char digit) {
  switch (digit) {
  case '0':
    return 2400;
  case '1':
    return 4800;
  case '2':
    return 7200;
  case '4':
    return 12000;
  case '5':
    return 14400;
  default:
    return 9600;
  }
}

void ParseClass2Params(TFaxModemRec& m, std::string_view params) {
  // One digit per field at fixed positions: vr, br, wd, ln, df, ec, bf, st. A short report leaves
  // the missing fields as if they were 0 (and the bit rate 9600).
  auto at = [&params](std::size_t pos) { return pos <= params.size() ? params[pos - 1] : '\0'; };
  // Positions count from 1 and step over the commas: in "0,3,0,2,0,0,0,4" the digit at 3 gives
  // 9600 and the one at 15 gives scan time code 4.
  m.SessionBps = BpsFromDigit(at(3));
  m.Fine = m.RemoteFine = at(1) == '1';
  m.Wide = m.RemoteWide = at(5) == '1';
  m.Ecm = at(11) == '1' || at(11) == '2';
  const char st = at(15);
  m.ScanTimeCode = (st >= '0' && st <= '7') ? static_cast<uint8_t>(st - '0') : 0;
  // Must come last, since it reads the rate, Fine and the scan time code set above.
  CalcMinLineBytes(m);
}

void CalcMinLineBytes(TFaxModemRec& m) {
  static constexpr int kMs[8][2] = {{0, 0},   {5, 5},   {10, 5},  {10, 10},
                                    {20, 10}, {20, 20}, {40, 20}, {40, 40}};
  const int ms = m.ScanTimeCode < 8 ? kMs[m.ScanTimeCode][m.Fine ? 1 : 0] : 0;
  // Milliseconds times bits per second over 8000 gives bytes: code 4 at 9600 needs 20 ms or 24
  // bytes in normal resolution, 10 ms or 12 bytes in fine.
  m.MinLineBytes = static_cast<uint16_t>(static_cast<int64_t>(ms) * m.SessionBps / 8000);
}

void StoreModemInit(TFaxModemRec& m, std::string_view s) {
  if (s.empty())
    return;
  InitString cut = s;
  std::string up(cut.view());
  for (char& c : up)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "&f" is stored as "AT&F" and "atz" as "ATZ". An empty string has returned above, leaving the
  // old ModemInit in place.
  if (up[0] != 'A')
    up = "AT" + up;
  m.ModemInit = up;
}

namespace {

void ChooseDefaultInit(TFaxModemRec& m) {
  // One X digit carries both flags, so each setter rebuilds the whole string; BlindDial off with
  // DetectBusy on gives X4, as in the record's initial value.
  char digit;
  if (m.BlindDial)
    digit = m.DetectBusy ? '3' : '1';
  else
    digit = m.DetectBusy ? '4' : '2';
  std::string s = "ATE0Q0V1X";
  s += digit;
  s += "S0=0S2=43";
  m.DefaultInitString = s;
}

} // namespace

void UpdateBlindDial(TFaxModemRec& m, bool on) {
  m.BlindDial = on;
  ChooseDefaultInit(m);
}

void UpdateBusyDetect(TFaxModemRec& m, bool on) {
  m.DetectBusy = on;
  ChooseDefaultInit(m);
}

TFaxClass BestFaxClass(bool class1, bool class2, bool class20) {
  if (class20)
    return fcClass2_0;
  if (class2)
    return fcClass2;
  if (class1)
    return fcClass1;
  return fcUnknown;
}

int SeekApfPage(TFaxModemRec& m, int n) {
  if (n <= 0 || n > m.ApfHeader.PageCount)
    return errReadBeyondEof;
  PosixFile& f = m.FaxFileVar;
  int64_t pos = m.ApfHeader.FirstPageOffset;
  for (int page = 1;; ++page) {
    if (const int err = f.Seek(pos))
      return err;
    // Tested before the read, so the file is left at the start of page n's header. For page 3 the
    // loop reads headers 1 and 2 and skips their images.
    if (page == n)
      return 0;
    ApfPageHeaderBytes bytes{};
    if (const int err = f.ReadExact(bytes.data(), bytes.size()))
      return err;
    const TApfPageHeader h = ApfPageHeaderFromBytes(bytes.data());
    pos += static_cast<int64_t>(kApfPageHeaderSize) + h.ImageLength;
  }
}

} // namespace qv
