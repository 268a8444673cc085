// What the process leaves behind however it ends: temporary files to
// remove and a running child to end. The end signals, the immediate exit
// and every end of a run undo them; every name is stored before the file is
// made, in storage that is never freed and is walked without locks, so that
// a signal handler can read it too.
#pragma once

#include <string>
#include <string_view>

namespace tolvan::os {

// Records a temporary file (program-side name) to be removed if the
// process ends before it is dropped; a name recorded already is not
// recorded twice. There is no limit to their number. Returns the entry, or
// -1 when the name has no host path.
int keepTemporary(std::string_view programPath);
// The same for a host path.
int keepTemporaryHost(const std::string& hostPath);
// Forgets an entry (the file was renamed or removed).
void dropTemporary(int entry);
// Removes every recorded temporary file and forgets them all.
void removeTemporaries();

// The process start time in clock ticks since boot, as /proc shows it (0
// when /proc cannot be read); with the process id it names a process
// uniquely.
unsigned long long processStartTicks(int pid);
// Whether the process of that id and start time still runs.
bool processRuns(int pid, unsigned long long startTicks);

// Ends the recorded child, reaps it, removes the temporary files and the
// pipe sockets. Waits for a child start in progress to be recorded first.
void cleanUpNow();
// The same when the process ends right after: from then on no child is
// started (a thread that tries waits until the process is gone).
void cleanUpForExit();

// Internal to the layer: held around the start of a child and its record,
// so that a clean-up on any thread either sees the child or comes before
// it is started (and then no child is started any more). The end signals
// wait in the holding thread while it is held.
class ChildStart {
  public:
    ChildStart();
    ~ChildStart();
    ChildStart(const ChildStart&) = delete;
    ChildStart& operator=(const ChildStart&) = delete;
    void record(int pid);

  private:
    unsigned long saved_[16];  // the signal mask before, as sigset_t
};
// Internal to the layer: the signal by which the thread that takes the end
// signals hands them to the main thread.
int forwardSignal();
// Internal to the layer: records the child being waited for (0: it is
// gone). While the process is being ended it waits until the process is.
void setRunningChild(int pid);

}  // namespace tolvan::os
