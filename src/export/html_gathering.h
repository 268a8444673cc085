// The treemap page of a normal run (/Html:): every entry of the found list
// under its full path, with its size, last write, attributes and, when the
// run computed them, CRCs.
#pragma once

#include <string>

#include "export/html_page.h"

namespace tolvan::html {

// The page data of the run's found list.
std::string gatheringJson();

// Writes the page to the /Html: file when one is named; a file that cannot
// be written ends the run with TOLVAN175.
void writeGatheringPage();

}  // namespace tolvan::html
