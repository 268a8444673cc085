// The gathering driver: every request and wildcard walked into the found
// list, with the "searching for entries in" lines, the nothing-found and
// invalid-path handling, the deferred aborts and the total line.
#pragma once

#include <string>
#include <string_view>

#include "base/run.h"

namespace tolvan {

// Gathers every directory request of the run into its found list. Returns
// 0; every error ends the run. `atFirstRequest` (the driver's monitor
// start) runs once, right before the first request is walked.
int gatherAll(Run& run, void (*atFirstRequest)());
// Mask text of a normalised letter string: type 1 is 14 positions over
// "ADHRSTCOEVLPN#" starting from '*'; type 2 is 14 over "ADSHRTCOEVLPN#"
// starting from '+'; any other type 7 over "SCAZBDK" starting from '*'.
// A letter sets its position to its modifier ('$', '*', '-') or to '+'.
std::string attrMaskText(std::string_view letters, int type);

}  // namespace tolvan
