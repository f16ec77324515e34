#pragma once
// The modem record: everything about the fax modem that outlives one state of a state machine
// (settings, reply buffer, negotiated values, the open APF file), with its defaults, and the
// routines over it that need no port: the Class 2 command sets and session parameters, the init
// strings, page seeking in the open APF file and the small conversions.
#include <array>
#include <cstdint>
#include <memory>

#include "codec/ApfFile.h"
#include "engine/modem/FaxClass.h"
#include "engine/modem/ModemReplies.h"
#include "engine/modem/ModulationTable.h"
#include "engine/session/FaxEngineRec.h"
#include "platform/BoundedString.h"
#include "platform/Clock.h"

namespace qv {

constexpr std::size_t kDataBufferSize = 4096;
constexpr std::size_t kZeroAreaSize = 8192;
constexpr std::size_t kClass2NameLen = 13;

using Class2Name = BoundedString<kClass2NameLen>;

// Command and reply names of the Class 2 variant in use.
struct TClass2CommandSet {
  Class2Name ClassCmd;
  Class2Name ParamsCmd;
  Class2Name LocalIdCmd;
  Class2Name CapsCmd;
  Class2Name ConnectReply;
  Class2Name RemoteParamsReply;
  Class2Name SessionParamsReply;
  Class2Name SenderIdReply;
  Class2Name CalledIdReply;
  Class2Name PageStatusReply;
  Class2Name HangupWord; // searched for without the "+"
};

struct TFaxModemRec {
  bool StatusNow = false;
  bool MorePages = false;
  bool Fine = false;
  bool Wide = false;
  bool Ecm = false;
  bool RemoteFine = false;
  bool RemoteWide = false;
  bool FinalFrame = false;
  bool ToneDial = true;
  bool RowsPrefixed = false;
  bool CoverIsApf = false;
  bool InitSent = false;
  bool AtInitBaud = false;
  bool CfrSeen = false;
  bool BlindDial = false;
  bool DetectBusy = true;
  char EcmChar = '0';
  char ResolutionChar = '\0';
  char PrevResolutionChar = '\0';
  char FaxAndDataChar = '0';
  uint8_t ScanTimeCode = 0;
  uint8_t LastFcf = 0;
  uint8_t CrLfState = 0;
  uint8_t DleEtxState = 0;
  uint16_t ReplyWait = 182;    // ticks
  uint16_t DataTimeout = 1092; // ticks
  uint16_t DesiredBPS = 9600;
  uint16_t Modulation = 0; // Class 1 index 1..6
  uint16_t MinLineBytes = 0;
  int16_t HangupCode = 0;
  uint16_t PageDataCount = 0;
  uint16_t TcfNonZero = 0;
  uint16_t Tries = 0;
  int32_t BlockLength = 0;
  int32_t DialWait = 1092; // ticks
  int32_t AnswerOnRing = 1;
  int32_t RingCount = 0;
  int32_t SessionBps = 0;
  int32_t NormalBaud = 0;
  int32_t InitBaud = 0;                  // 0 = no switching
  std::unique_ptr<uint8_t[]> DataBuffer; // kDataBufferSize bytes
  PosixFile FaxFileVar;                  // the APF file being sent or received
  TApfFileHeader ApfHeader;              // its file header
  TApfPageHeader PageHeader;             // the current page's header
  TClass2CommandSet Class2Commands;
  BoundedString<3> ModulationString;
  InitString DefaultInitString = "ATE0Q0V1X4S0=0S2=43";
  InitString ModemInit;
  InitString DialPrefix;
  ReplyBuffer Reply;
  FileNameStr FileName;
  TickTimer ReplyTimer;
  std::array<bool, kModulationCount + 1> OwnModulations{};    // [1..6]
  std::array<bool, kModulationCount + 1> RemoteModulations{}; // [1..6]
  std::array<uint8_t, kZeroAreaSize> ZeroArea{};
};

// 0, or -8 when the record or its data buffer cannot be allocated (modem stays null).
int CreateModemData(TFaxModemRec*& modem);
void FreeModemData(TFaxModemRec*& modem);

uint8_t ReverseBits(uint8_t b);

// The current local date and time in the packed DOS form of the APF header's FileDate.
uint32_t NowDosDate();

// Class 2 and 2.0.
void BuildClass2Commands(TFaxModemRec& m, bool class20);
char BpsDigit(const TFaxModemRec& m);
int32_t BpsFromDigit(char digit); // 9600 for anything unlisted
void ParseClass2Params(TFaxModemRec& m, std::string_view params);
void CalcMinLineBytes(TFaxModemRec& m);

// Init strings.
void StoreModemInit(TFaxModemRec& m, std::string_view s);
void UpdateBlindDial(TFaxModemRec& m, bool on);
void UpdateBusyDetect(TFaxModemRec& m, bool on);

// Best class from the detection's flags: 2.0, then 2, then 1, else fcUnknown.
TFaxClass BestFaxClass(bool class1, bool class2, bool class20);

// Positions FaxFileVar at the page header of page n: 0, -100 for a page outside the header's
// page count, or the (negated) file error of a seek or read.
int SeekApfPage(TFaxModemRec& m, int n);

// The page's flags from PageHeader.
inline bool PageIsFine(const TFaxModemRec& m) {
  return (m.PageHeader.Flags & pfHighRes) != 0;
}
inline bool PageIsWide(const TFaxModemRec& m) {
  return (m.PageHeader.Flags & pfWide) != 0;
}

} // namespace qv
