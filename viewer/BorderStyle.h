#pragma once
// Whether a control draws a one-pixel black frame around itself. One type for every control that
// has the property, the viewer and the application's panels alike.
#include <cstdint>

namespace qv {

enum TBorderStyle : uint8_t { bsNone, bsSingle };

} // namespace qv
