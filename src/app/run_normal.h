// The normal-mode run driver with its phases, from the memory pools and
// the parse through gathering, the CRC pass and the reports to the end
// lines.
#pragma once

#include "base/run.h"

namespace tolvan {

// The normal run, phase by phase. Returns 0.
int runNormal(Run& run);

}  // namespace tolvan
