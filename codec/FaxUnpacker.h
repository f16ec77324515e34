#pragma once
// The unpacker core: decodes one page of an APF file into scan lines (pixel 1 in bit 7 of byte 0,
// 1 = black), optionally inverted, doubled in height or halved in width, with runs of blank lines
// compressed, and hands them to an output procedure. The viewer keeps one record for its whole
// life; the unpacker component builds a fresh one for each operation.
#include <cstdint>
#include <memory>
#include <string>

#include "codec/ApfFile.h"
#include "codec/T4Decoder.h"
#include "codec/UnpackedPage.h"

namespace qv {

struct TFaxUnpackerRec;

// Flags 1: a page starts; 2: the page ends; 0: one line of len bytes in data (len 0 = a blank
// line the receiver fills itself). A negative result stops decoding with that code.
using TUnpackOutputLineProc = int (*)(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data,
                                      int32_t len, int32_t page);
// Progress after every input byte; it must be cheap.
using TUnpackStatusProc = void (*)(TFaxUnpackerRec* unp, const std::string& fileName, int32_t page,
                                   int32_t bytesDone, int32_t bytesTotal);

// Flag bits.
constexpr uint16_t ufYield = 1;
constexpr uint16_t ufDoubleHeight = 2;
constexpr uint16_t ufHalfWidth = 4;
constexpr uint16_t ufAbort = 8;
constexpr uint16_t kDefaultUnpackerFlags = ufYield | ufDoubleHeight;

constexpr int kUnpackLineBytes = kDecodeLineBytes; // the line buffer and the blank-line buffer
constexpr int kUnpackReadBytes = 4096;             // the read buffer
// Line record payloads gathered for one decoder call when nothing watches the bytes read.
constexpr size_t kUnpackPackBytes = 64 * 1024;

// Output procedure flags.
constexpr uint16_t kUnpackLine = 0;
constexpr uint16_t kUnpackPageStart = 1;
constexpr uint16_t kUnpackPageEnd = 2;

struct TFaxUnpackerRec {
  int32_t LineBytePos = 0; // where the next decoded pixel goes (bit 0 = the byte's bit 7)
  int32_t LineBitPos = 0;
  int32_t CurrPage = 0;     // passed with every delivered line; set by the caller
  int32_t LinesDecoded = 0; // finished lines of this page, held-back blank lines included
  uint16_t Flags = 0;
  int32_t BadCodes = 0;  // invalid codes met so far; never reset
  int32_t WhiteFrom = 0; // blank-line compression, both 0 = off
  int32_t WhiteTo = 0;
  int32_t PendingBlank = 0; // blank lines held back by compression
  int32_t BytesTotal = 0;   // for status calls: the page's ImageLength and the bytes read
  int32_t BytesDone = 0;

  std::unique_ptr<TDecodeTree> WhiteTree;
  std::unique_ptr<TDecodeTree> BlackTree;
  std::unique_ptr<uint8_t[]> LineBuffer; // kUnpackLineBytes: the line being decoded
  std::unique_ptr<uint8_t[]> BlankLine;  // kUnpackLineBytes: for the bitmap builder
  std::unique_ptr<uint8_t[]> ReadBuffer; // kUnpackReadBytes: input bytes
  std::unique_ptr<uint8_t[]> PackBuffer; // kUnpackPackBytes, made on first use
  // Page header positions found so far; an owner that makes a record per operation may hand the
  // same index to each.
  std::shared_ptr<ApfPageIndex> PageIndex;

  TApfFileHeader FileHeader; // of the file being decoded
  TApfPageHeader PageHeader; // of the page being decoded; its flags decide resolution handling

  TUnpackOutputLineProc OutputLine = nullptr; // nullptr: lines are dropped
  TUnpackStatusProc StatusProc = nullptr;
  void* Owner = nullptr;

  // Page to bitmap.
  PageBitmapState Bitmap;
  int32_t HorizMult = 1;
  int32_t HorizDiv = 1;
  int32_t VertMult = 1;
  int32_t VertDiv = 1;
  TUnpackedPage ResultPage;
  TUnpackOutputLineProc SavedOutputLine = nullptr;
  int32_t Invert = 0; // invert each delivered line
};

// Allocates a record with flags 3, scaling 1:1, its buffers and both decode trees: 0, or -8 when
// memory runs out (unp is then left unassigned).
int NewUnpacker(TFaxUnpackerRec*& unp, void* owner, TUnpackOutputLineProc outputLine);
void DisposeUnpacker(TFaxUnpackerRec*& unp);

// ReadApfPageHeader through the record's page index.
int ReadUnpackerPageHeader(TFaxUnpackerRec* unp, const std::string& fileName, int page,
                           TApfPageHeader& pageHeader);

// A request holding both ufDoubleHeight and ufHalfWidth is ignored; one that would leave both set
// clears both first.
void SetUnpackerFlags(TFaxUnpackerRec* unp, uint16_t bits);
void ClearUnpackerFlags(TFaxUnpackerRec* unp, uint16_t bits);
void SetUnpackerStatusProc(TFaxUnpackerRec* unp, TUnpackStatusProc proc);
// Scaling factors of the page bitmap: 0, or -1002 for a zero divisor (nothing changed).
int SetUnpackerScaling(TFaxUnpackerRec* unp, int32_t horizMult, int32_t horizDiv, int32_t vertMult,
                       int32_t vertDiv);
// -1002 when from < to, or from is 0 while to is not; (0, 0) switches compression off.
int SetWhitespaceCompression(TFaxUnpackerRec* unp, int32_t from, int32_t to);

// Decodes page `page` (from 1) of the file and delivers its lines; the caller has set the current
// page, bytes total and bytes done and makes the start and end calls itself. 0, -2 for an empty
// name, -8001 for a foreign file, a page below 1 or beyond the page count, or a raw page whose
// data ends early, a negated file error, -1003 for a quit message while yielding, or the output
// procedure's negative result. Only the page's own bytes are decoded. The page is found through
// the record's page index. Without a status procedure the payloads of line records are decoded
// in large pieces: the lines, the byte steps and the results are the same, only BytesDone runs
// ahead of the decoding.
int DecodePage(TFaxUnpackerRec* unp, const std::string& fileName, int page);

// Hands the line buffer to the output procedure: with flags 0 the line of LineBytePos bytes
// (inverted, doubled or halved as set), with flags 1 or 2 the buffer and length unchanged.
int DeliverLine(TFaxUnpackerRec* unp, uint16_t flags);

// Halves a line in place: len / 2 bytes, output pixel k the OR of input pixels 2k - 1 and 2k.
void HalveLine(uint8_t* line, int32_t len);

} // namespace qv
