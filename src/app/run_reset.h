// Puts every run-wide record back to its state at process start, so that
// one process can make one run after another (the fuzz harnesses do).
#pragma once

namespace tolvan {

// Resets the named run-wide records (run state, option values, channels,
// output files, the shared records and each subsystem's state) and
// releases the memory pools. The output files still open are discarded.
void resetRunRecords();

}  // namespace tolvan
