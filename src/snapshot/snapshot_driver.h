// The snapshot-compare run (runSSc, declared with the other drivers in
// run/run_normal.h) and its list processing: every /List: request compares
// the selected request lists of the new and the previous snapshot file.
#pragma once

namespace tolvan {

// Walks the /List: requests and writes each one's headings, titles,
// compared lines and totals.
void listProcessingSSc();

}  // namespace tolvan
