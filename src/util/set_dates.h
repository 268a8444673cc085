// Utility mode: setting the last-written date and time of files.
#pragma once

#include <string>

#include "base/run.h"
#include "os/streams.h"

namespace tolvan {

// The utility run (/Util as the first argument). Returns 0.
int runUtil(Run& run, int argc, char** argv);

// Performs the /Util request found in the argument text; its usage and
// progress lines go to `out`.
void utilMain(os::OutStream& out, const std::string& argumentText);
// Applies one "yyyy-mm-dd hh:mm:ss name" line, echoed to `out`, or ends
// the run (991).
void setLastWritten(os::OutStream& out, const std::string& line);

}  // namespace tolvan
