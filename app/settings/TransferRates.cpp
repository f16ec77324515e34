/*
 * Maps list positions to rates and back through one table, whose order must match the entries of
 * the dialogs' list.
 */
#include "app/settings/TransferRates.h"

#include <array>
#include <cstddef>

namespace qv {

namespace {

constexpr std::array<int32_t, 6> kRates = {2400, 4800, 7200, 9600, 12000, 14400};
// Position of 9600 in kRates. It is used without a range check, so it must follow any change to
// the table.
constexpr int32_t kDefaultIndex = 3;

} // namespace

int32_t BpsFromIndex(int32_t Index) {
  if (Index < 0 || Index >= static_cast<int32_t>(kRates.size()))
    return kRates[kDefaultIndex];
  return kRates[static_cast<size_t>(Index)];
}

int32_t IndexFromBps(int32_t Bps) {
  for (size_t i = 0; i < kRates.size(); ++i) {
    if (kRates[i] == Bps)
      return static_cast<int32_t>(i);
  }
  return kDefaultIndex;
}

} // namespace qv
