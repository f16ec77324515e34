#pragma once
// The packed DOS file date and time that fax file headers carry: low word the time (bits 11-15
// hours, 5-10 minutes, 0-4 seconds / 2), high word the date (bits 9-15 years since 1980, 5-8
// month, 0-4 day).
#include <cstdint>
#include <ctime>

namespace qv {

// Packs broken-down time fields (year as in 2026, month 1..12). Years outside 1980..2107 are
// clamped to the range the form can hold.
uint32_t PackDosDateTime(int year, int month, int day, int hour, int minute, int second);

// The DOS date of a moment, in local time.
uint32_t DosDateFromTime(std::time_t t);

// The DOS date of now, in local time.
uint32_t CurrentDosDate();

} // namespace qv
