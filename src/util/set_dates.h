// Utility mode: setting the last-written date and time of files.
#pragma once

#include <string>

namespace tolvan {

// The utility run (/Util as the first argument). Returns 0.
int runUtil(int argc, char** argv);

// Performs the /Util request found in the argument text.
void utilMain(const std::string& argumentText);
// Applies one "yyyy-mm-dd hh:mm:ss name" line, or ends the run (991).
void setLastWritten(const std::string& line);

}  // namespace tolvan
