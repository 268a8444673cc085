// The priority step of the parse: /Py: sets the requested priority of the
// main thread and the monitor's priority one level above it.
#pragma once

namespace tolvan {

// Sets run.sys's requested and monitor priorities from /Py: and applies
// the requested one to the calling thread.
void applyPriority();

}  // namespace tolvan
