#pragma once
// The fax class a session uses or a modem supports.
#include <cstdint>

namespace qv {

// Stored as a byte; the settings keep it as a list index one less than the ordinal.
enum TFaxClass : uint8_t { fcUnknown, fcDetect, fcClass1, fcClass2, fcClass2_0 };

} // namespace qv
