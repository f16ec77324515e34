#pragma once
// Where the pages of a print job go: which page starts a sheet, the rectangle of each page on
// its sheet (one page per sheet, or four in portrait and two in landscape), and the size of a
// page bitmap on paper. All in device pixels; rectangles are left/top inclusive and right/bottom
// exclusive.
#include <cstdint>

#include "viewer/FaxPrinterTypes.h"

namespace qv {

struct PrintRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool operator==(const PrintRect&) const = default;
};

struct PrintSize {
  int width = 0;
  int height = 0;
  bool operator==(const PrintSize&) const = default;
};

struct SheetLayout {
  int pageWidth = 0; // the printable area
  int pageHeight = 0;
  bool multiPage = false;
  bool landscape = false;
};

// a x b / c rounded half away from zero, in 64 bits; -1 for c = 0.
int MulDivRounded(int a, int b, int c);

// True when page (of a range that begins at first) goes onto a new sheet.
bool StartsNewSheet(const SheetLayout& layout, int page, int first);

// The layout rectangle of page on its sheet, 2 pixels inside its share of the sheet: portrait
// sheets hold pages top left, top right, bottom left, bottom right; landscape sheets left, right.
PrintRect PageRectOnSheet(const SheetLayout& layout, int page, int first);

// The size on paper of a width x height bitmap in a rectangle of rw x rh. A bitmap with no
// pixels has no size.
PrintSize SizeOnPaper(int width, int height, int rw, int rh, TFaxPrintScale scale);

} // namespace qv
