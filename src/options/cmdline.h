// Command-line and default-argument parsing: tokens, help requests,
// directory arguments, option matching and validation, the editing forms,
// and the post-parse steps.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

// Parses run.finalLine in normal mode; ends the run on the first error.
void setupDefArgsAndParse();
// The same in snapshot-compare mode.
void setupDefArgsAndParseSSc();

// Reads a list value whose elements are separated by 0x01 (an element
// beginning with 0x04 names an include file). Elements go to `out` unless
// countOnly; `count` (when given) counts them; resetCount sets it to 0 for
// an empty text.
void readListOption(bool refuseInclude, bool countOnly, std::string_view text,
                    std::string_view optionName, bool noChecks, std::vector<std::string>* out,
                    int* count, bool resetCount);

}  // namespace tolvan
