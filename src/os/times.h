// Packed dates and times (local time, two-second steps), the clock and
// sleeps.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace tolvan::os {

// Packed date: (year-1980)<<9 | month<<5 | day. Packed time:
// hours<<11 | minutes<<5 | seconds/2.
struct PackedStamp {
    uint16_t date = 0;
    uint16_t time = 0;
};

int packedYear(uint16_t date);     // 1980 + bits 9-15
int packedMonth(uint16_t date);    // bits 5-8
int packedDay(uint16_t date);      // bits 0-4
int packedHours(uint16_t time);    // bits 11-15
int packedMinutes(uint16_t time);  // bits 5-10
int packedSeconds(uint16_t time);  // 2 * bits 0-4

// Packs a host time (seconds since the epoch) in local time; years outside
// 1980..2107 are clamped to 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
PackedStamp packLocalTime(std::time_t t);

// Time.
std::time_t now();
int hundredths();  // hundredths of the current second
// Milliseconds of a clock that only moves forward (for intervals).
long long monotonicMs();
// strftime of a local time.
std::string formatLocalTime(std::time_t t, const char* format);

// Sleeping and yielding.
void sleepMs(unsigned ms);

}  // namespace tolvan::os
