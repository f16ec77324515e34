/*
 * Lays fax pages out on printed sheets: when a new sheet begins, which part of it a page gets, and
 * how large the picture is there. StartsNewSheet() and PageRectOnSheet() must be given the same
 * first page, or pages would overlap.
 */
#include "viewer/FaxPrintLayout.h"

namespace qv {

int MulDivRounded(int a, int b, int c) {
  if (c == 0)
    return -1;
  const int64_t product = static_cast<int64_t>(a) * b;
  const int64_t half = (c < 0 ? -static_cast<int64_t>(c) : c) / 2;
  const bool negative = (product < 0) != (c < 0);
  // Halves round away from zero: 7 * 1 / 2 gives 4 and -7 * 1 / 2 gives -4.
  const int64_t magnitude = ((product < 0 ? -product : product) + half) / (c < 0 ? -c : c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

bool StartsNewSheet(const SheetLayout& layout, int page, int first) {
  if (page == first)
    return false;
  if (!layout.multiPage)
    return true;
  return (page - first) % (layout.landscape ? 2 : 4) == 0;
}

PrintRect PageRectOnSheet(const SheetLayout& layout, int page, int first) {
  PrintRect r{0, 0, layout.pageWidth, layout.pageHeight};
  if (layout.multiPage) {
    r.right /= 2;
    if (!layout.landscape)
      r.bottom /= 2;
    // In landscape 2 and 3 repeat the places of 0 and 1, as each sheet holds two pages.
    const int q = (page - first) % 4;
    if (q == 1 || q == 3) {
      r.left = r.right;
      r.right *= 2;
    }
    if ((q == 2 || q == 3) && !layout.landscape) {
      r.top = r.bottom;
      r.bottom *= 2;
    }
  }
  r.left += 2;
  r.top += 2;
  r.right -= 2;
  r.bottom -= 2;
  return r;
}

PrintSize SizeOnPaper(int width, int height, int rw, int rh, TFaxPrintScale scale) {
  // A page that delivered no lines would divide by its height.
  if (width <= 0 || height <= 0)
    return {};
  if (scale == psNone)
    return {width, height > rh ? rh : height};
  // Fits the height first, then the width if that is too wide: 1728 x 1000 in 800 x 1100 gives
  // 1901 x 1100, then 800 x 463.
  PrintSize s{MulDivRounded(width, rh, height), rh};
  if (s.width >= rw)
    s = {rw, MulDivRounded(height, rw, width)};
  return s;
}

} // namespace qv
