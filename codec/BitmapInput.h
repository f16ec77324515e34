#pragma once
// Bitmap input: a monochrome image already in memory, its rows delivered top row first as the
// raster lines of one fax page. It reads no file; the input name is ignored.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MonoBitmap.h"

namespace qv {

struct TFaxConverterRec;

// What a caller hands the bitmap reader: a monochrome image, or only the depth of an image of
// another kind (which the reader refuses). The image belongs to the caller and must stay
// unchanged until the conversion has opened its input.
struct BitmapHandle {
  const MonoBitmap* Mono = nullptr;
  int32_t BitsPerPixel = 0;
};

inline BitmapHandle BitmapHandleOf(const MonoBitmap& bitmap) {
  return {&bitmap, 1};
}

// The reader's input record.
struct TBitmapInputRec {
  const MonoBitmap* Bitmap = nullptr; // not owned; forgotten when the input closes
  int32_t Width = 0;
  int32_t BytesPerRow = 0; // the image's stride, padding included
  int32_t Rows = 0;
  int32_t CurrentRow = 0; // from 1
  int32_t RowOffset = 0;
  std::vector<uint8_t> Copy; // the rows, top row first, as the image holds them
};

int NewBitmapConverter(TFaxConverterRec*& conv);
void DisposeBitmapConverter(TFaxConverterRec*& conv);
// -1002 for no image or an image that is not one bit per pixel; else 0. Needed before every
// conversion: closing the input forgets the image.
int SetConverterBitmap(TFaxConverterRec* conv, BitmapHandle bitmap);

int OpenBitmapInput(TFaxConverterRec* conv, const std::string& fileName);
int ReadBitmapLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                   bool& morePages);
int CloseBitmapInput(TFaxConverterRec* conv);

} // namespace qv
