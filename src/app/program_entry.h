// The program entry: builds a fresh run, reads the system information,
// chooses the mode by the first argument (normal, snapshot compare,
// utility), runs it and returns the exit status.
#pragma once

namespace tolvan {

int programMain(int argc, char** argv);
// The same in the run installed already (a test's, whose channels it set).
int programRun(int argc, char** argv);

// The end of a run that ended early with `status`: flushes and closes the
// output files (a replacing report takes its place only at status 0);
// returns the status, or that of a failure while ending.
int finishRun(int status);

// Fills run().sys from the system.
void getSysInfo(int argc, char** argv);

}  // namespace tolvan
