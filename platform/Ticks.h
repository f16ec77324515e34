#pragma once
// Time-outs of the engine and the serial port are counted in 55 ms ticks (18.2 per second).
#include <cstdint>

namespace qv {

constexpr int32_t kMsPerTick = 55;

// Seconds to ticks as s x 1675 / 92; 64-bit so that large settings cannot overflow.
constexpr int32_t SecsToTicks(int32_t secs) {
  return static_cast<int32_t>(static_cast<int64_t>(secs) * 1675 / 92);
}

// Ticks to seconds, rounded the way the timers round: (t + 9) x 92 / 1675.
constexpr int32_t TicksToSecs(int32_t ticks) {
  return static_cast<int32_t>((static_cast<int64_t>(ticks) + 9) * 92 / 1675);
}

// The names the engine uses for the two conversions.
constexpr int32_t SecondsToTicks(int32_t secs) {
  return SecsToTicks(secs);
}
constexpr int32_t TicksToSeconds(int32_t ticks) {
  return TicksToSecs(ticks);
}

constexpr int64_t TicksToMs(int32_t ticks) {
  return static_cast<int64_t>(ticks) * kMsPerTick;
}

// Elapsed ticks for a millisecond clock reading.
constexpr int32_t MsToTicks(int64_t ms) {
  return static_cast<int32_t>(ms / kMsPerTick);
}

} // namespace qv
