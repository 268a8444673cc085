// Date-range expressions of /Srd: turned into "YYYY-MM-DD:YYYY-MM-DD".
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Range text, "ALL", or an error text beginning with '$'. The reference
// date is the run's date (run.dateText, run.weekdayIndex) and /Daws:.
std::string evalDateRange(std::string_view item);
// sign '-' subtracts, '+' adds; digits 1 to 3 decimal digits. Returns the
// date text, or "#digitsExpected" / "#limitTo3digits".
std::string offsetDate(char sign, std::string_view digits, int day, int month, int year);
std::string subtractDays(int count, int day, int month, int year);
std::string addDays(int count, int day, int month, int year);

}  // namespace tolvan
