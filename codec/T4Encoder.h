#pragma once
// The T.4 one-dimensional encoder: packs codes into the converter record's encoded-line buffer
// (first bit of the stream in bit 0 of each byte) and codes raster lines (pixel 1 in bit 7 of
// byte 0, 1 = black) into complete scan lines.
#include <cstdint>

#include "codec/FaxConverterRec.h"
#include "codec/T4Tables.h"

namespace qv {

// Clears the encoded-line buffer up to and including the byte at the byte position (everything
// the previous line or sequence may have set) and sets both positions to 0.
void ResetEncoder(TFaxConverterRec* conv);

// ORs a code of `bits` bits into the buffer at the current position and advances it. The bytes
// it touches must be zero. A code that would not fit into the buffer is dropped.
void AddCodeBits(TFaxConverterRec* conv, uint16_t code, int bits);
inline void AddCode(TFaxConverterRec* conv, const TCodeEntry& entry) {
  AddCodeBits(conv, entry.Code, entry.Bits);
}

// Codes one run: a make-up code when the run is 64 or more, then the terminating code of the
// rest. Runs beyond the tables (above 2623) are led by as many 2560 make-up codes as they need.
void AddRunCode(TFaxConverterRec* conv, int run, bool white);

// Codes the raster pixels of one line as alternating runs, starting white, with the left margin
// in front and, under double width, every pixel doubled; the line always totals the page width.
void EncodeRuns(TFaxConverterRec* conv, const uint8_t* raster);

// Codes one complete scan line: fill and end-of-line code, the runs (a blank raster as one white
// run of the page width), and trailing zero fill. Leaves the line's length in ByteOfs.
void EncodeRasterLine(TFaxConverterRec* conv, const uint8_t* raster);

// The end-of-page sequence: the fill end-of-line code, six end-of-line codes and eight zero
// bits, 12 bytes, built in the encoded-line buffer and copied to data (len := 12).
void BuildEndOfPage(TFaxConverterRec* conv, uint8_t* data, int& len);

constexpr int kEndOfPageLength = 12;

} // namespace qv
