#pragma once
// PCX and DCX input: one-bit run-length coded PCX images, one fax page per image; a DCX file is
// a table of PCX images, one page each.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "codec/ImageInputFile.h"

namespace qv {

constexpr int32_t kPcxBufferSize = 8192;
constexpr int32_t kPcxHeaderSize = 128;
constexpr int32_t kDcxMaxPages = 1024;
constexpr int32_t kDcxSignature = 987654321;

struct TDcxIndex {
  int32_t Signature = 0;
  std::array<int32_t, kDcxMaxPages> Offsets{}; // as stored; the list ends at the first 0
  std::array<int32_t, kDcxMaxPages> Sizes{};
  int32_t PageCount = 0;
};

// The input record of both kinds.
struct TPcxInputRec {
  int32_t Buffered = 0;
  int32_t Position = 0;
  int32_t RowBytes = 0;
  std::unique_ptr<uint8_t[]> ReadBuffer;
  std::array<uint8_t, kPcxHeaderSize> Header{};
  int32_t BytesLeft = 0;
  ImageInputFile File;
  uint16_t Width = 0;
  std::unique_ptr<TDcxIndex> DcxIndex; // DCX only

  uint8_t Version() const { return Header[1]; }
  uint16_t BytesPerLine() const { return static_cast<uint16_t>(Header[66] | (Header[67] << 8)); }
};

// Reads the 128-byte header at the file's position and checks it for a page of pageWidth pixels.
int PcxReadHeader(TPcxInputRec& rec, int32_t pageWidth);

// Opens a PCX file: the header, and the data that follows as the only page.
int PcxOpenFile(TPcxInputRec& rec, const std::string& fileName, int32_t pageWidth);

// Opens a DCX file: the page table, then the first page's header.
int DcxOpenFile(TPcxInputRec& rec, const std::string& fileName, int32_t pageWidth);

// Seeks to page (from 1) of a DCX file and reads its header.
int DcxGotoPage(TPcxInputRec& rec, int32_t page, int32_t pageWidth);

// Bytes total of the document as the progress report counts it.
int32_t PcxBytesTotal(const TPcxInputRec& rec);

// Delivers the next row of the current image into data (4096 bytes, cleared here), or sets
// endOfPage when the image has no further data. bytesDone counts the input bytes consumed.
int PcxReadNextRow(TPcxInputRec& rec, uint8_t* data, int32_t centering, bool& endOfPage,
                   int32_t& bytesDone);

void PcxCloseFile(TPcxInputRec& rec);

struct TFaxConverterRec;

// Reader procedures and records of the converter.
int NewPcxConverter(TFaxConverterRec*& conv);
int NewDcxConverter(TFaxConverterRec*& conv);
void DisposePcxConverter(TFaxConverterRec*& conv);
void DisposeDcxConverter(TFaxConverterRec*& conv);
int OpenPcxFile(TFaxConverterRec* conv, const std::string& fileName);
int ReadPcxLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages);
int ClosePcxFile(TFaxConverterRec* conv);
int OpenDcxFile(TFaxConverterRec* conv, const std::string& fileName);
int ReadDcxLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages);
int CloseDcxFile(TFaxConverterRec* conv);

} // namespace qv
