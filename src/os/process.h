// Process and system: machine and process facts, the argument text, the
// environment, priorities, Ctrl-C, the run mutex and the immediate exit.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tolvan::os {

// Process and system information.
struct SystemFacts {
    int pid = 0;
    int kernelMajor = 0, kernelMinor = 0, kernelPatch = 0;
    uint64_t totalPhysicalMemory = 0;
    uint64_t maxPrivateMemory = 0;  // address-space limit, or physical memory
    uint32_t maxWait = 0, minSlice = 0, maxSlice = 0;
    char bootDrive = 'C';
    int priorityClass = 2;  // 1 idle, 2 regular
    int priorityLevel = 0;
};
SystemFacts systemFacts();

// The argument text: every argument preceded by one blank; an argument with
// a blank or tab and no quote character is written inside double quotes.
std::string argumentText(int argc, char** argv);

// Program's own path in program syntax (from /proc/self/exe, else argv0).
std::string programPath(const char* argv0);

// Environment.
// A variable by its exact name, else the first one equal to it without
// regard to case.
std::optional<std::string> getEnv(const char* name);
// As getEnv, for a variable that names a file or directory: a value that
// begins with '/' is a host path and is given as its program path
// ("/home/ann/t.cfg" -> "C:\home\ann\t.cfg").
std::optional<std::string> getEnvPath(const char* name);
std::vector<std::string> environmentEntries();  // "NAME=value" in order
// The host's PATH seen through the layer: its `:`-separated host
// directories as `;`-separated program paths ("" when PATH is unset).
std::string searchPathText();

// Thread priority of the calling thread: class 1 idle (SCHED_IDLE), classes
// 2 to 4 regular (SCHED_OTHER), 0 no change; the delta moves the recorded
// level within 0..31 (shown only). Returns 0 or an error code.
int setThreadPriority(int priorityClass, int delta);

// Ctrl-C: writes the TOLVAN116 text to the console and ends with 116.
void installCtrlCHandler();
// The signal handling of a run: Ctrl-C as above; SIGTERM and SIGHUP (unless
// ignored) end the process by their default action; before either, the
// running child is ended and the temporary files and pipe sockets are
// removed. SIGPIPE and SIGXFSZ are ignored, so that a write to a reader that
// went away or past the file size limit fails and is reported as such.
// The end signals are taken by a thread of their own and blocked in the
// calling thread and every thread it starts after (the handlers serve only
// when that thread cannot be started): call it before any other thread.
void installSignalHandlers();

// The run mutex with the original request/release return codes.
class RunMutex {
  public:
    int request();  // 0 or an error code
    int release();  // 288 when the calling thread does not own it
  private:
    // Owned recursively, as the original mutex semaphores are.
    std::recursive_mutex m_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;
};

// Ends the process at once with a status, nothing flushed (the child is
// ended, the temporary files and the pipe sockets are removed).
[[noreturn]] void exitNow(int status);

}  // namespace tolvan::os
