#pragma once
// The result of decoding a page into a bitmap, and the state the bitmap builder keeps in the
// unpacker record while it collects a page's rows.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/MonoBitmap.h"

namespace qv {

// Width and height of the page's bitmap; no bitmap (and 0 x 0) when the page delivered no lines.
// The holder owns the bitmap.
struct TUnpackedPage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::unique_ptr<MonoBitmap> Bitmap;
};

// Rows are collected in one block that grows by this many rows at a time.
constexpr int32_t kBitmapRowStep = 1024;

struct PageBitmapState {
  int32_t Rows = 0;      // lines collected so far
  int32_t UsedWidth = 1; // widest used part of any line, in bytes
  int32_t Blocks = 0;    // row steps the block holds
  int32_t RowBytes = 0;  // 256 on a wide page, else 216
  std::vector<uint8_t> Block;
};

} // namespace qv
