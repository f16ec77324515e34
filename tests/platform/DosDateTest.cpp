#include "platform/DosDate.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

TEST(DosDate, PacksDateInHighWordAndTimeInLowWord) {
  // 2026-12-18 19:05:44 -> date (46 << 9) | (12 << 5) | 18, time (19 << 11) | (5 << 5) | 22.
  const uint32_t v = qv::PackDosDateTime(2026, 12, 18, 19, 5, 44);
  EXPECT_EQ(v >> 16, (46u << 9) | (12u << 5) | 18u);
  EXPECT_EQ(v & 0xFFFF, (19u << 11) | (5u << 5) | 22u);
  EXPECT_EQ(qv::PackDosDateTime(1980, 1, 1, 0, 0, 0), (1u << 5 | 1u) << 16);
  EXPECT_EQ(qv::PackDosDateTime(1970, 6, 1, 12, 0, 0), qv::PackDosDateTime(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(qv::PackDosDateTime(2200, 1, 1, 0, 0, 0) >> 25, 127u);
}

TEST(DosDate, UsesLocalTime) {
  const std::time_t t = 1800000000; // 2027-01-15 08:00:00 UTC
  std::tm tm{};
  localtime_r(&t, &tm);
  EXPECT_EQ(qv::DosDateFromTime(t),
            qv::PackDosDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                tm.tm_sec));
}

// The stored date is the wall clock of the machine's zone, not UTC: under a zone five and a half
// hours east of UTC the same moment packs as 13:30.
TEST(DosDate, FollowsTheLocalZoneNotUtc) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "QVT-05:30", 1);
  tzset();
  const uint32_t v = qv::DosDateFromTime(1800000000); // 2027-01-15 08:00:00 UTC
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  EXPECT_EQ(v, qv::PackDosDateTime(2027, 1, 15, 13, 30, 0));
}

} // namespace
