/*
 * Feeds a one-bit bitmap to the converter core as a single page of scan lines. SetConverterBitmap
 * must supply the bitmap before OpenBitmapInput, which copies its rows; ReadBitmapLine then
 * delivers one inverted row per call from that copy until it reports the end of the page. The
 * state between calls lives in the record behind InputData.
 */
#include "codec/BitmapInput.h"

#include <algorithm>
#include <cstring>

#include "codec/FaxConverter.h"
#include "codec/ImageGeometry.h"
#include "codec/ReaderConverter.h"
#include "platform/ErrorCodes.h"

namespace qv {

namespace {

TBitmapInputRec* Rec(TFaxConverterRec* conv) {
  return static_cast<TBitmapInputRec*>(conv->InputData);
}

} // namespace

int NewBitmapConverter(TFaxConverterRec*& conv) {
  return NewReaderConverter<TBitmapInputRec>(conv, ReadBitmapLine, OpenBitmapInput,
                                             CloseBitmapInput, "");
}

void DisposeBitmapConverter(TFaxConverterRec*& conv) {
  DisposeReaderConverter<TBitmapInputRec>(conv);
}

int SetConverterBitmap(TFaxConverterRec* conv, BitmapHandle bitmap) {
  if (bitmap.Mono == nullptr || bitmap.BitsPerPixel != 1)
    return errBadArgument;
  Rec(conv)->Bitmap = bitmap.Mono;
  return 0;
}

int OpenBitmapInput(TFaxConverterRec* conv, const std::string&) {
  TBitmapInputRec& rec = *Rec(conv);
  if (rec.Bitmap == nullptr)
    return errBadArgument;
  const MonoBitmap& bitmap = *rec.Bitmap;
  rec.Width = bitmap.IsEmpty() ? 0 : bitmap.Width();
  rec.BytesPerRow = bitmap.IsEmpty() ? 0 : bitmap.Stride();
  rec.Rows = bitmap.IsEmpty() ? 0 : bitmap.Height();
  // The product is formed in 64 bits so that a large bitmap cannot overflow it; the progress total
  // is capped at INT32_MAX.
  const int64_t total = static_cast<int64_t>(rec.BytesPerRow) * rec.Rows;
  conv->BytesTotal = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
  rec.CurrentRow = 1;
  rec.RowOffset = 0;
  ApplyImageGeometry(conv, rec.Width);
  try {
    const size_t n = std::min(static_cast<size_t>(total), bitmap.Bytes().size());
    rec.Copy.assign(bitmap.Bytes().begin(),
                    bitmap.Bytes().begin() + static_cast<std::ptrdiff_t>(n));
    // If the bitmap holds fewer bytes than stride times height, the missing rest becomes white, so
    // each row can be read in full.
    rec.Copy.resize(static_cast<size_t>(total), MonoBitmap::kWhiteByte);
  } catch (const std::bad_alloc&) {
    rec.Copy.clear();
    return errOutOfMemory;
  }
  return 0;
}

int ReadBitmapLine(TFaxConverterRec* conv, uint8_t* data, int& len, bool& endOfPage,
                   bool& morePages) {
  TBitmapInputRec& rec = *Rec(conv);
  morePages = false;
  // CurrentRow counts from 1: with two rows the third call ends the page, and an empty bitmap ends
  // it on the first.
  endOfPage = rec.CurrentRow > rec.Rows;
  if (endOfPage)
    return 0;
  const int32_t offset = std::clamp(conv->CenterOfs, 0, kConverterBufferSize);
  // A row longer than the raster keeps what fits.
  const int32_t n = std::min(rec.BytesPerRow, kConverterBufferSize - offset);
  uint8_t* row = data + offset;
  std::memcpy(row, rec.Copy.data() + rec.RowOffset, static_cast<size_t>(n));
  // The bitmap stores white as 1 while the raster wants it as 0.
  for (int32_t i = 0; i < n; ++i)
    row[i] = static_cast<uint8_t>(~row[i]);
  // The padding after the last pixel is no image: it stays white, whatever the bitmap held there.
  const int32_t used = (rec.Width + 7) / 8;
  if (used < n)
    std::memset(row + used, 0, static_cast<size_t>(n - used));
  // For a width of 10, used is 2 and the mask's low byte is 0xC0, which keeps the last two pixels.
  // A row clipped before that byte needs no mask.
  if (rec.Width % 8 != 0 && used <= n)
    row[used - 1] &= static_cast<uint8_t>(0xFF00 >> (rec.Width % 8));
  len = conv->PageWidth / 8;
  // Advances by the full stride even when the row was clipped, so the next read starts on a row
  // boundary.
  rec.RowOffset += rec.BytesPerRow;
  ++rec.CurrentRow;
  conv->BytesDone += rec.BytesPerRow;
  return 0;
}

// The reset also drops the bitmap, so SetConverterBitmap is needed again before another open.
int CloseBitmapInput(TFaxConverterRec* conv) {
  *Rec(conv) = TBitmapInputRec();
  return 0;
}

} // namespace qv
