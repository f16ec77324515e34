/*
 * Packs a date and time into one number with the larger units in the higher bits, so packed values
 * compare in time order; the other two functions feed it local time.
 */
#include "platform/DosDate.h"

#include <algorithm>

namespace qv {

uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The whole moment is replaced, not just the year: 1979-12-31 becomes 1980-01-01, not
  // 1980-12-31.
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 58;
  }
  const uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) |
                        (static_cast<uint32_t>(std::clamp(month, 1, 12)) << 5) |
                        static_cast<uint32_t>(std::clamp(day, 1, 31));
  // Seconds are halved to fit five bits, so 13:45:30 and 13:45:31 both give 0x6DAF.
  const uint32_t time = (static_cast<uint32_t>(std::clamp(hour, 0, 23)) << 11) |
                        (static_cast<uint32_t>(std::clamp(minute, 0, 59)) << 5) |
                        static_cast<uint32_t>(std::clamp(second, 0, 59) / 2);
  return (date << 16) | time;
}

uint32_t DosDateFromTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr)
    return PackDosDateTime(1980, 1, 1, 0, 0, 0);
  return PackDosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                         tm.tm_sec);
}

uint32_t CurrentDosDate() {
  return DosDateFromTime(std::time(nullptr));
}

} // namespace qv
