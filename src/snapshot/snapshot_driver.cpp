// Placeholder until the snapshot-compare driver is written.
#include "run/run_normal.h"

namespace tolvan {
int runSSc(int, char**) { return 0; }
}  // namespace tolvan
