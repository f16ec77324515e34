/*
 * Pins the tick conversions to known values; seconds become ticks at 1675/92 with the fraction
 * dropped, so 5 seconds give 8375 / 92 = 91.
 */
#include "platform/Ticks.h"

#include <gtest/gtest.h>

namespace {

struct TickCase {
  int32_t secs;
  int32_t ticks;
};

TEST(Ticks, SecondsToTicks) {
  const TickCase cases[] = {{0, 0},    {1, 18},    {2, 36},      {5, 91},
                            {10, 182}, {60, 1092}, {3600, 65543}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::SecsToTicks(c.secs), c.ticks) << c.secs;
}

TEST(Ticks, TicksToSecondsRoundsUpNearTheSecond) {
  // 9 ticks are 0.49 seconds and 10 are 0.55, either side of the half.
  const TickCase cases[] = {{0, 0}, {0, 9}, {1, 10}, {1, 18}, {2, 36}, {10, 182}, {60, 1092}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::TicksToSecs(c.ticks), c.secs) << c.ticks;
}

TEST(Ticks, LargeValuesDoNotOverflow) {
  // 2000000 * 1675 is 3350000000, beyond int32_t, hence the LL.
  EXPECT_EQ(qv::SecsToTicks(2000000), static_cast<int32_t>(2000000LL * 1675 / 92));
  EXPECT_EQ(qv::MsToTicks(qv::TicksToMs(1234)), 1234);
}

} // namespace
