// The gathering driver: every request and wildcard walked into the found list.
#pragma once

#include <string>

namespace tolvan {

int gatherAll();
// Base-62 digits, most significant first; 0 gives "0".
std::string toBase62(long number);

}  // namespace tolvan
