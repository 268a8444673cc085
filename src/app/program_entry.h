// The program entry: builds a fresh run, reads the system information,
// chooses the mode by the first argument (normal, snapshot compare,
// utility), runs it and returns the exit status.
#pragma once

#include "base/run.h"

namespace tolvan {

int programMain(int argc, char** argv);
// The same in a run made and installed already (a test's, whose channels
// it set).
int programRun(Run& run, int argc, char** argv);

// The end of a run that ended early with `status`: flushes and closes the
// output files (a replacing report takes its place only at status 0);
// returns the status, or that of a failure while ending.
int finishRun(int status);

// Fills run().sys from the system.
void getSysInfo(int argc, char** argv);

}  // namespace tolvan
