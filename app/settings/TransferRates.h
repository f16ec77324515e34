#pragma once
// The transfer-rate list of the send and preferences dialogs ("2400" to "14400") and bits per
// second.
#include <cstdint>

namespace qv {

// 9600 for an index outside the list (also -1, no selection).
int32_t BpsFromIndex(int32_t Index);
// 3 (9600) for a rate that is not in the list.
int32_t IndexFromBps(int32_t Bps);

} // namespace qv
