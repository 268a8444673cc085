#include "monitor/monitor.h"

namespace tolvan {

void startMonitor() {}

}  // namespace tolvan
