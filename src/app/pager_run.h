// tolvanm: runs tolvan with the same arguments through a pager when
// standard output is a terminal, and plainly otherwise; the progress line
// is off in both cases. The exit status is tolvan's, and 0 when the user
// quit the pager before the output ended.
#pragma once

#include <optional>
#include <string>

namespace tolvan {

// The pager to use: $PAGER when it is set and not empty, else less when
// it is on the search path, else more.
std::string choosePager(const std::optional<std::string>& pagerVariable, bool lessOnPath);

int pagerMain(int argc, char** argv);

}  // namespace tolvan
