#pragma once
// The converter record: settings and state of one conversion (input reader, T.4 encoder, APF
// writer), and the procedure shapes of the reader interface. The operations on it are in
// codec/FaxConverter.h (record, settings, conversion driver, APF writer) and codec/T4Encoder.h.
#include <cstdint>
#include <memory>
#include <string>

#include "codec/ApfFile.h"
#include "codec/BufferedOutFile.h"

namespace qv {

struct TFaxConverterRec;

// Every result is 0 or positive for success, negative for an error code.
// Opens the input (its name with the reader's default extension added when it had none).
using TConvertOpenProc = int (*)(TFaxConverterRec* conv, const std::string& fileName);
// Delivers one raster line into data, or sets endOfPage (and morePages) when the page has none.
using TConvertReadLineProc = int (*)(TFaxConverterRec* conv, uint8_t* data, int& len,
                                     bool& endOfPage, bool& morePages);
// Releases the input; its result is ignored.
using TConvertCloseProc = int (*)(TFaxConverterRec* conv);
// Consumes one coded line or the end of a page.
using TConvertOutputLineProc = int (*)(TFaxConverterRec* conv, uint8_t* data, int len,
                                       bool endOfPage, bool morePages);
// Progress: flags 1 at the start, 2 at the end, 0 after each line; nonzero asks to abort.
using TConvertStatusProc = int (*)(TFaxConverterRec* conv, uint16_t flags, int32_t bytesDone,
                                   int32_t bytesTotal);

// Option bits.
constexpr uint16_t coDoubleWidth = 1;
constexpr uint16_t coHalfHeight = 2;
constexpr uint16_t coCenterImage = 4;
constexpr uint16_t coYield = 8;
constexpr uint16_t coYieldOften = 16;
constexpr uint16_t kDefaultConverterOptions = coDoubleWidth | coCenterImage | coYield;

constexpr int kDefaultLeftMargin = 50;
// Size of the encoded-line buffer and of the raster buffer.
constexpr int kConverterBufferSize = 4096;
// Capacities of the record's strings.
constexpr size_t kDefaultExtCapacity = 3;
constexpr size_t kStationIdCapacity = 20;

struct TFaxConverterRec {
  bool HighRes = false;     // converted at fine resolution
  bool DoubleWidth = false; // in effect for this document (set by the reader's open)
  bool HalfHeight = false;  // in effect: only every second raster line is coded (reader's open)
  uint16_t Options = 0;

  // Encoder state: the byte that holds the next free bit and that bit (0..7). After a line has
  // been coded ByteOfs holds the line's length.
  int32_t ByteOfs = 0;
  int32_t BitOfs = 0;
  int32_t PageWidth = 0;  // pixels per coded line, 1728 or 2048
  int32_t LeftMargin = 0; // white pixels in front of each coded line
  int32_t TopMargin = 0;  // blank lines at the top of each page

  int32_t CurrPage = 0;   // from 1
  int32_t CurrLine = 0;   // read calls made on the current page, from 1
  int32_t HeaderPage = 0; // last page whose page header has been written (0 = none)
  int64_t HeaderPos = 0;  // file position of that page header
  int32_t CenterOfs = 0;  // bytes by which the reader shifts the image right (reader's business)

  void* InputData = nullptr; // the reader's own record
  void* UserData = nullptr;  // the owner, handed back to its callbacks

  int32_t BytesDone = 0; // maintained by the reader
  int32_t BytesTotal = 0;

  std::unique_ptr<uint8_t[]> EncodedLine; // kConverterBufferSize bytes
  std::unique_ptr<uint8_t[]> Raster;      // kConverterBufferSize bytes

  TConvertReadLineProc ReadLine = nullptr;
  TConvertOpenProc OpenCall = nullptr;
  TConvertCloseProc CloseCall = nullptr;
  TConvertStatusProc StatusProc = nullptr;

  std::string DefaultExt;  // at most 3 characters
  std::string InFileName;  // the input's name with the default extension applied
  std::string OutFileName; // the APF file being written
  std::string StationId;   // at most 20 characters

  TApfFileHeader FileHeader; // as it will be written
  TApfPageHeader PageHeader; // the current page's, ImageLength counting up
  OutFilePtr OutFile;        // the open APF file
};

} // namespace qv
