// Placeholder until utility mode is written.
#include "run/run_normal.h"

namespace tolvan {
int runUtil(int, char**) { return 0; }
}  // namespace tolvan
