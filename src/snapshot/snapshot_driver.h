// The snapshot-compare run and its list processing: every /List: request
// compares the selected request lists of the new and the previous snapshot
// file.
#pragma once

#include "base/run.h"

namespace tolvan {

// The snapshot-compare run (/Sscm as the first argument). Returns 0.
int runSSc(Run& run, int argc, char** argv);

// Walks the run's /List: requests and writes each one's headings, titles,
// compared lines and totals.
void listProcessingSSc(Run& run);

}  // namespace tolvan
