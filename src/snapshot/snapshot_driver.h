// The snapshot-compare run and its list processing: every /List: request
// compares the selected request lists of the new and the previous snapshot
// file.
#pragma once

namespace tolvan {

// The snapshot-compare run (/Sscm as the first argument). Returns 0.
int runSSc(int argc, char** argv);

// Walks the /List: requests and writes each one's headings, titles,
// compared lines and totals.
void listProcessingSSc();

}  // namespace tolvan
