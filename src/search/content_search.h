// Content search: the /Sch: items looked for in the lines of a file that
// is about to be admitted.
#pragma once

#include <string>

#include "gather/request_state.h"

namespace tolvan {

// Searches one file for every /Sch: item; returns the largest item count
// (0: no hit, the file is not admitted). `countOnly` prints counts only.
long schFile(RequestState& rs, const std::string& path, bool countOnly);

}  // namespace tolvan
