// Validators of the range and depth value forms that options and DORA
// settings share: size and EA-size ranges, counted size ranges, and the
// subdirectory depth of /s.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Size-range check: mode 2 file sizes, 1 EA sizes. Returns the normalised
// range or an error text beginning with '*'.
std::string checkSizeRange(std::string_view text, int mode);
// "OFF", "N,lo,hi" or a plain size range.
std::string checkCountSizeRange(std::string_view text, int mode);
// Whether a /s value (any case) is one of its forms.
bool isSubdirValue(std::string_view value);
// Validates an upper-cased /s value; ends the run with message 110.
std::string checkSubdirValue(std::string_view optionName, std::string_view value);

}  // namespace tolvan
