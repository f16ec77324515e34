#pragma once
// TIFF input: the first image of a bilevel TIFF file (one bit per pixel, uncompressed or PackBits),
// its rows delivered as the raster lines of one fax page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/ImageInputFile.h"

namespace qv {

constexpr int32_t kTiffBufferSize = 8192;

struct TiffStrip {
  uint32_t Offset = 0;
  uint32_t ByteCount = 0;
};

// The reader's input record.
struct TTiffInputRec {
  int32_t IntelOrder = 0; // 1 for "II" files, 0 for "MM"
  uint16_t LastByteMask = 0xFF;
  int32_t Buffered = 0;
  int32_t Position = 0;
  int32_t CurrentStrip = 0; // from 1
  int32_t CurrentRow = 0;   // next row within the strip, from 1
  uint16_t Version = 0;
  uint16_t SubfileType = 0;
  uint16_t Width = 0;
  uint16_t ImageRows = 0;
  uint16_t BytesPerRow = 0;
  int32_t StripRows = 0;
  uint16_t Compression = 1;
  uint16_t Photometric = 0;
  uint16_t FillOrder = 1; // tag 266; 2 stores each byte's pixels lowest bit first
  int32_t RowsPerStrip = 0;
  int32_t StripOffsets = 0;
  int32_t StripCount = 0;
  std::vector<TiffStrip> StripTable; // only for several strips
  int32_t StripByteCounts = 0;
  std::unique_ptr<uint8_t[]> ReadBuffer;
  ImageInputFile File;
};

// Reads the header and the first directory and positions the file at the first strip. 0, -8002
// for a file we do not read, or a negated file result; the file is closed on any failure.
int TiffOpenImage(TTiffInputRec& rec, const std::string& fileName);

// Delivers the next row into data (a raster of rasterSize bytes) shifted right by centering
// bytes, or sets endOfPage when the image has no further row. 0 or a negative code.
int TiffReadNextRow(TTiffInputRec& rec, uint8_t* data, int32_t rasterSize, int32_t centering,
                    bool& endOfPage);

void TiffCloseImage(TTiffInputRec& rec);

struct TFaxConverterRec;

// Reader procedures and record of the converter.
int NewTiffConverter(TFaxConverterRec*& conv);
void DisposeTiffConverter(TFaxConverterRec*& conv);
int OpenTiffFile(TFaxConverterRec* conv, const std::string& fileName);
int ReadTiffLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages);
int CloseTiffFile(TFaxConverterRec* conv);

// PackBits decoding of one row: control bytes 0..127 copy the next c + 1 bytes, 129..255 repeat
// the next byte 257 - c times, 128 does nothing. Produces at least rowBytes bytes (a run may
// carry past them); only the first rasterSize bytes are stored. next supplies the file's bytes.
template <typename NextByte>
int UnpackBitsRow(uint8_t* data, int32_t rowBytes, int32_t rasterSize, NextByte next) {
  int32_t n = 0;
  while (n < rowBytes) {
    uint8_t c = 0;
    int r = next(c);
    if (r != 0)
      return r;
    if (c == 128)
      continue;
    if (c > 128) {
      uint8_t v = 0;
      r = next(v);
      if (r != 0)
        return r;
      for (int k = 0; k < 257 - c; ++k, ++n)
        if (n < rasterSize)
          data[n] = v;
    } else {
      for (int k = 0; k <= c; ++k, ++n) {
        uint8_t v = 0;
        r = next(v);
        if (r != 0)
          return r;
        if (n < rasterSize)
          data[n] = v;
      }
    }
  }
  return 0;
}

} // namespace qv
