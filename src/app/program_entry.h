// The program entry: resets the run, reads the system information,
// chooses the mode by the first argument (normal, snapshot compare,
// utility), runs it and returns the exit status.
#pragma once

namespace tolvan {

int programMain(int argc, char** argv);

// Fills run.sys from the system.
void getSysInfo(int argc, char** argv);

}  // namespace tolvan
