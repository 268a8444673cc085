// What the process leaves behind however it ends: temporary files to
// remove and a running child to end. The signal handlers and the immediate
// exit undo them; every name is stored before the file is made, so that the
// handlers only read prepared storage (async-signal-safe).
#pragma once

#include <string>
#include <string_view>

namespace tolvan::os {

// Records a temporary file (program-side name) to be removed if the
// process ends before it is dropped; a name recorded already is not
// recorded twice. Returns the entry, or -1 when the list is full or the
// name has no host path.
int keepTemporary(std::string_view programPath);
// The same for a host path.
int keepTemporaryHost(const std::string& hostPath);
// Forgets an entry (the file was renamed or removed).
void dropTemporary(int entry);

// The process start time in clock ticks since boot, as /proc shows it (0
// when /proc cannot be read); with the process id it names a process
// uniquely.
unsigned long long processStartTicks(int pid);
// Whether the process of that id and start time still runs.
bool processRuns(int pid, unsigned long long startTicks);

// Ends the recorded child, reaps it, removes the temporary files and the
// pipe sockets. Async-signal-safe.
void cleanUpNow();

// Internal to the layer: the child being waited for (0 for none).
void setRunningChild(int pid);

}  // namespace tolvan::os
