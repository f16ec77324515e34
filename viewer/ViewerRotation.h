#pragma once
// Turning a monochrome bitmap by quarter turns, eight rows at a time: a quarter turn is a
// transpose of 8 x 8 pixel blocks followed by a mirror (of the rows for a clockwise turn, of
// the row order for a counter-clockwise one), a half turn mirrors every row and the row order.
// Every pixel of the image lands in the turned one; padding bits come out white.
#include <cstdint>
#include <functional>

#include "platform/MonoBitmap.h"

namespace qv {

// The image turned by quarterTurns x 90 degrees clockwise (taken mod 4). May throw
// std::bad_alloc.
MonoBitmap TurnMono(const MonoBitmap& src, int32_t quarterTurns);

// For tests: a viewer's turn of a page for which this returns true fails as if memory ran out.
extern std::function<bool(int32_t page)> TurnFaultForTesting;

} // namespace qv
