/*
 * Gathers the delivered lines of one page in a growing block and makes a bitmap of it.
 * DecodePageToBitmap puts BitmapOutputLine in place of the record's output procedure, then sends
 * the page start, the lines and the page end through it in that order. The block, the row count
 * and the used width live in the record between these calls, so a record can build only one bitmap
 * at a time. A negative code ends the work, and a guard then restores the record.
 */
#include "codec/PageBitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "platform/ErrorCodes.h"

namespace qv {

namespace {

// Lines arrive already inverted when Invert is set, so the background byte is then 0xFF.
uint8_t WhiteByte(const TFaxUnpackerRec* unp) {
  return unp->Invert ? 0xFF : 0x00;
}

int StartBitmapPage(TFaxUnpackerRec* unp) {
  PageBitmapState& bm = unp->Bitmap;
  bm.Rows = 0;
  // Starting at 1 keeps a page of blank lines from ending with no width: it becomes 2 bytes, or 16
  // pixels, wide.
  bm.UsedWidth = 1;
  bm.RowBytes = (unp->PageHeader.Flags & pfWide) ? kWideWidthBytes : kStandardWidthBytes;
  try {
    bm.Block.assign(static_cast<size_t>(kBitmapRowStep) * bm.RowBytes, 0);
  } catch (const std::bad_alloc&) {
    bm.Block = {};
    return errOutOfMemory;
  }
  bm.Blocks = 1;
  return 0;
}

int AddBitmapLine(TFaxUnpackerRec* unp, const uint8_t* data, int32_t len) {
  PageBitmapState& bm = unp->Bitmap;
  // The first block comes from the page start, so row 0 needs none. With steps of 1024 rows, the
  // line that finds Rows at 1024 adds the second block.
  if (bm.Rows > 0 && bm.Rows % kBitmapRowStep == 0) {
    try {
      bm.Block.resize(static_cast<size_t>(bm.Blocks + 1) * kBitmapRowStep * bm.RowBytes, 0);
    } catch (const std::bad_alloc&) {
      bm.Block = {};
      return errOutOfMemory;
    }
    ++bm.Blocks;
  }
  const uint8_t white = WhiteByte(unp);
  uint8_t* row = bm.Block.data() + static_cast<size_t>(bm.Rows) * bm.RowBytes;
  // A line longer than the row (a wide line on a page of normal width) is cut at the row; the
  // rest of a shorter row is white.
  const int32_t n = std::clamp(len, 0, bm.RowBytes);
  if (n > 0)
    std::memcpy(row, data, static_cast<size_t>(n));
  // The block is filled with zeros, which means black on an inverted page, so the rest of the row
  // must be written explicitly.
  std::memset(row + n, white, static_cast<size_t>(bm.RowBytes - n));
  ++bm.Rows;
  // The scan runs from the right and stops at the width already known, so the used width only
  // grows. If it is 10 and the last byte that isn't white has index 11, it becomes 12.
  for (int32_t i = n; i > bm.UsedWidth; --i)
    if (row[i - 1] != white) {
      bm.UsedWidth = i;
      break;
    }
  return 0;
}

int FinishBitmapPage(TFaxUnpackerRec* unp) {
  PageBitmapState& bm = unp->Bitmap;
  if (bm.Rows == 0) {
    bm.Block = {};
    unp->ResultPage = TUnpackedPage{};
    return 0;
  }
  // Rows of a monochrome bitmap are word-aligned.
  const int32_t rowWidth = (bm.UsedWidth + 1) & ~1;
  const uint8_t white = WhiteByte(unp);
  uint8_t* block = bm.Block.data();
  // Rows are packed in place towards the start of the block. Going from the top down matters,
  // because the reverse order would overwrite rows not yet moved. Row 0 is already where it
  // belongs.
  for (int32_t r = 0; r < bm.Rows; ++r) {
    uint8_t* to = block + static_cast<size_t>(r) * rowWidth;
    if (r > 0)
      std::memmove(to, block + static_cast<size_t>(r) * bm.RowBytes,
                   static_cast<size_t>(bm.UsedWidth));
    // The padding byte may still hold pixels of a row that stood here before packing.
    if (bm.UsedWidth & 1)
      to[bm.UsedWidth] = white;
  }
  bm.Block.resize(static_cast<size_t>(rowWidth) * bm.Rows);
  const int32_t width = rowWidth * 8;
  const int32_t height = bm.Rows;
  auto bitmap = std::make_unique<MonoBitmap>(width, height, rowWidth, std::move(bm.Block));
  bm.Block = {};
  if (bitmap->IsEmpty())
    return errBitmapCreate;

  // Equal pairs such as 2:2 count as unscaled and skip the copy.
  if (unp->HorizMult != unp->HorizDiv || unp->VertMult != unp->VertDiv) {
    if (unp->HorizDiv == 0 || unp->VertDiv == 0)
      return errBadArgument;
    // The products are formed in 64 bits and the quotients rounded down. A width of 1728 at 1:2
    // gives 864, while a height of 1 at 1:2 gives 0 and is refused below.
    const int64_t w = static_cast<int64_t>(width) * unp->HorizMult / unp->HorizDiv;
    const int64_t h = static_cast<int64_t>(height) * unp->VertMult / unp->VertDiv;
    if (w <= 0 || h <= 0 || w > std::numeric_limits<int32_t>::max() ||
        h > std::numeric_limits<int32_t>::max())
      return errBitmapCreate;
    try {
      bitmap = std::make_unique<MonoBitmap>(
          ScaleMono(*bitmap, static_cast<int32_t>(w), static_cast<int32_t>(h)));
    } catch (const std::bad_alloc&) {
      return errBitmapCreate;
    }
    if (bitmap->IsEmpty())
      return errBitmapCreate;
  }
  unp->ResultPage.Width = bitmap->Width();
  unp->ResultPage.Height = bitmap->Height();
  unp->ResultPage.Bitmap = std::move(bitmap);
  return 0;
}

// Puts the record back as it was on every way out of DecodePageToBitmap.
class BitmapCallGuard {
 public:
  explicit BitmapCallGuard(TFaxUnpackerRec* unp) : unp_(unp) {
    unp_->SavedOutputLine = unp_->OutputLine;
    unp_->OutputLine = BitmapOutputLine;
  }
  // This also runs after success, so the finished page must have been moved out of ResultPage by
  // then.
  ~BitmapCallGuard() {
    unp_->OutputLine = unp_->SavedOutputLine;
    unp_->SavedOutputLine = nullptr;
    unp_->Invert = 0;
    unp_->Bitmap.Block = {};
    unp_->ResultPage = TUnpackedPage{};
  }
  BitmapCallGuard(const BitmapCallGuard&) = delete;
  BitmapCallGuard& operator=(const BitmapCallGuard&) = delete;

 private:
  TFaxUnpackerRec* unp_;
};

} // namespace

int BitmapOutputLine(TFaxUnpackerRec* unp, uint16_t flags, uint8_t* data, int32_t len, int32_t) {
  switch (flags) {
  case kUnpackPageStart:
    return StartBitmapPage(unp);
  case kUnpackPageEnd:
    return FinishBitmapPage(unp);
  default:
    return AddBitmapLine(unp, data, len);
  }
}

int DecodePageToBitmap(TFaxUnpackerRec* unp, const std::string& fileName, int page, bool invert,
                       TUnpackedPage& result) {
  unp->CurrPage = page;
  TApfPageHeader pageHeader;
  if (const int rc = ReadUnpackerPageHeader(unp, fileName, page, pageHeader); rc != 0)
    return rc;
  unp->BytesTotal = pageHeader.ImageLength;
  unp->BytesDone = 0;
  // The row width depends on this page, not on the one decoded before it.
  unp->PageHeader = pageHeader;
  BitmapCallGuard guard(unp);

  if (const int rc = DeliverLine(unp, kUnpackPageStart); rc < 0)
    return rc;
  // This stays set through the page end, where the finishing step needs it to choose the padding
  // byte.
  unp->Invert = invert ? 1 : 0;
  if (const int rc = DecodePage(unp, fileName, page); rc < 0)
    return rc;
  if (const int rc = DeliverLine(unp, kUnpackPageEnd); rc < 0)
    return rc;
  // Assigned only after every step has succeeded, which leaves the caller's result untouched on
  // failure.
  result = std::move(unp->ResultPage);
  return 0;
}

} // namespace qv
