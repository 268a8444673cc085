// The monitor thread that answers progress queries on the named pipe while
// a run gathers.
#pragma once

namespace tolvan {

// Starts the monitor thread. The pipe is not served yet: nothing happens.
void startMonitor();

}  // namespace tolvan
