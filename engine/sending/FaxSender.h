#pragma once
// The fax sender: the engine half of the send component. Started by the session layer, it sets
// up the modem, then sends one fax after another (asking the component for each) over Class 1
// (our own T.30 over the modem's frames and modulations) or Class 2 / 2.0 (the modem runs T.30),
// and reports progress, log events, errors and its end through the session layer.
//
// Using it
//   TFaxSenderRec* rec = nullptr;
//   CreateSender(rec, "MY ID", 0, &channel);          // once, with the component
//   rec->HeaderLine = "$D $T  Page $P of $N";
//   AssignSessionPort(*rec, port.Handle());
//   RunSession(*rec, SenderSessionInit, SenderStep);  // the component answers WM_FAXQUERYNEXT
//   ...                                               // with StoreNextFax until none is left
//   FreeSender(rec);
//
// The steps run on the port's dispatcher thread under the session's lock; every wait is a port
// trigger (a reply, a time limit, room in or emptiness of the output buffer), so no step blocks
// except the fixed pauses between commands and the hang-up (about 4 s).
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/FaxConverterRec.h"
#include "engine/session/FaxEngineRec.h"
#include "engine/session/FaxSessionRec.h"
#include "engine/t30/FrameReader.h"
#include "platform/BoundedString.h"
#include "platform/FileIo.h"

namespace qv {

enum TSendFaxState : uint8_t {
  sndNone,
  sndQueryNextFax,
  sndStartFax,
  sndClass1Set,
  sndClass2Set,
  sndLocalIdSet,
  sndFlowSet,
  sndSendParams,
  sndParamsSet,
  sndDial,
  sndRedialWait,
  sndClass1Answer,
  sndSendTSI,
  sndSendDCS,
  sndDCSDone,
  sndSendTCF,
  sndTCFDone,
  sndTrainResult,
  sndPageConnect,
  sndClass2Answer,
  sndClass2Params,
  sndWaitXon,
  sndWaitOutRoom,
  sndSendHeader,
  sndOpenCover,
  sndSendTextCover,
  sndStartPageData,
  sndSendPageData,
  sndWaitOutEmpty,
  sndPageSent,
  sndPostPageCmd,
  sndSendPostPage,
  sndPostPageSent,
  sndUnused33,
  sndPostPageReply,
  sndSendDCN,
  sndDCNSent,
  sndHungUp,
  sndClass2PageEnd,
  sndClass2SendEnd,
  sndClass2PageStatus,
  sndClass2Retry,
  sndClass2NextPage,
  sndClass20PageStatus,
  sndFaxDone,
  sndNoMoreFaxes,
  sndAbort,
  sndIdle,
  // Our own: the header line waits for room in the output buffer between two of its rows.
  sndWaitHeaderRoom,
};

// Text rows being drawn with the fax font (the header line, a line of a text cover): resumable,
// so that a row waits for room instead of going out unchecked.
struct TextRows {
  std::string Text; // zero-terminated when drawn
  int NextRow = 0;  // 1-based; 0 = nothing under way
  int Rows = 0;
};

// Page data on its way out without the zero fill the receiver does not need (scan time 0 ms).
// The codes are followed through the decode trees: after a line whose runs fill the page's
// width exactly (so that where its last code ends is sure), the end-of-line code keeps just its
// 11 zeros. Otherwise (a damaged line, bits no code has) a run of zeros keeps kKeptZeros: the
// end-of-line code's 11 and the at most 3 zeros a run code may end with (no run inside a line
// reaches 11 zeros: a code's 3 trailing zeros and the next one's 7 leading ones at most).
struct FillSqueezer {
  static constexpr int kKeptZeros = 14;
  bool On = false;
  int32_t Width = 1728; // pixels of a line
  uint32_t Acc = 0;     // bits not yet written, first bit in bit 0
  int Bits = 0;
  int ZeroRun = 0;        // zero bits seen since the last one
  int32_t Node = 0;       // the code being read: its node in the colour's decode tree
  bool Black = false;     // the colour of the next run
  int32_t LinePixels = 0; // the runs of the line so far
  bool Lost = false;      // bits no code has came: the codes are followed no longer
};

// The open text cover, read line by line.
struct CoverTextFile {
  PosixFile File;
  std::string Buffer;
  std::size_t Pos = 0;
  bool AtEnd = false;
};

struct TFaxSenderRec : FaxEngineRec {
  uint16_t MaxSendCount = 50;    // most page-data blocks written per step
  uint16_t BufferMinimum = 1000; // page data is added only while at most this much is queued
  int32_t PageRetries = 0;       // page retransmissions made for the current fax
  int32_t RetryLimit = 2;        // most page retransmissions per fax
  TFaxConverterRec* TextConverter = nullptr;
  TSendFaxState State = sndQueryNextFax;
  HeaderText HeaderLine;
  CoverTextFile CoverText;
  bool CoverTextOpen = false;

  // The step's own working state.
  TextRows Rows;           // header or cover rows under way
  int HeaderStage = 0;     // where the header sequence of state 23 stands
  FrameReader Hdlc;        // Class 1: the HDLC frame arriving after CONNECT
  bool BadFrame = false;   // the last frame came with ERROR (bad frame check sequence)
  bool ResendPage = false; // Class 1: the receiver asked for the page again (RTN)
  FillSqueezer Squeezer;   // the page data of the current page
  uint16_t TrainTries = 0; // Class 1: DCS sent without an answer frame
};

// 0, or -8 when memory runs out (nothing left allocated), or the text converter's error.
int CreateSender(TFaxSenderRec*& rec, std::string_view stationId, uint16_t port, FaxWindow window);
void FreeSender(TFaxSenderRec*& rec);

// The session's initialisation and step procedure (FaxSession.h's RunSession).
void SenderSessionInit(FaxEngineRec& rec);
void SenderStep(FaxWindow window, uint32_t msg, uint32_t trigger, int32_t lParam);

// The name of a state, for the port's dispatch log and test messages.
const char* SendStateName(TSendFaxState state);

// Only dial characters (digits, * # , W @ ! P T and A-D, either case) of a dial string.
std::string DialCharacters(std::string_view s);
// A station ID fit for "+FLI=" / "+FLID=": quotes and controls removed.
std::string StationIdForModem(std::string_view s);

} // namespace qv
