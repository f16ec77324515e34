#pragma once
// BMP input: a monochrome bitmap file is read directly, bottom row of the file last; any other
// bitmap file is first dithered into a temporary monochrome copy, which is read instead and
// deleted when the conversion ends.
#include <array>
#include <cstdint>
#include <string>

#include "codec/ImageInputFile.h"

namespace qv {

struct TFaxConverterRec;

// The 16 x 16 threshold matrix of the dithering: M[i][j] = 4 x DitherBits(i, j, 4).
class TDitherMatrix {
 public:
  TDitherMatrix();
  int32_t At(int32_t i, int32_t j) const {
    return m_[static_cast<size_t>(i & 15)][static_cast<size_t>(j & 15)];
  }

 private:
  std::array<std::array<int32_t, 16>, 16> m_{};
};

int32_t DitherBits(int32_t a, int32_t b, int32_t n);

// The name of a monochrome version of the bitmap file: the file itself when the reader can read
// it as it is, otherwise a dithered copy "~DIT..." in the current folder, marked for deletion at
// the end of the conversion. Failures are not reported: the given name comes back.
std::string DitherBitmapFile(const std::string& fileName);

// The reader's input record.
struct TBmpInputRec {
  int32_t RowBytes = 0;
  int32_t RowStride = 0;
  int64_t NextRowPos = 0;
  ImageInputFile File;
  std::array<uint8_t, 14> FileHeader{};
  std::array<uint8_t, 40> InfoHeader{};

  int32_t Width() const;
  int32_t Height() const;
  uint16_t BitCount() const;
};

// Opens an already monochrome bitmap file and checks it for a page of pageWidth pixels: 0, -8002,
// or a negated file result (the file is then closed).
int BmpOpenMonochrome(TBmpInputRec& rec, const std::string& fileName, int32_t pageWidth);

// Delivers row number line (from 1) of the page into data, or sets endOfPage past the last row.
int BmpReadNextRow(TBmpInputRec& rec, uint8_t* data, int32_t line, int32_t centering,
                   bool& endOfPage, int32_t& bytesDone);

void BmpCloseFile(TBmpInputRec& rec);

// Reader procedures and record of the converter.
int NewBmpConverter(TFaxConverterRec*& conv);
void DisposeBmpConverter(TFaxConverterRec*& conv);
int OpenBmpFile(TFaxConverterRec* conv, const std::string& fileName);
int ReadBmpLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage, bool& morePages);
int CloseBmpFile(TFaxConverterRec* conv);

} // namespace qv
