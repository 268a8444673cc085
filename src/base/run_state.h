// Run-wide state of one invocation: mode, start time and stamp with the run
// date and time texts derived from it, debug trace levels, the program's
// own path, the system information, the command-line texts, the run mutex
// and the message and entry counters.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "os/os.h"
#include "base/run.h"

namespace tolvan {

constexpr const char* kVersion = TOLVAN_VERSION;  // the CMake project version

// The machine and process facts of the system layer, and what the run
// derives from them.
struct SysInfo {
    os::SystemFacts facts;
    std::string commandLine;   // program path followed by the argument text
    std::string argumentText;  // " arg1 arg2 ..."
    int startPriorityClass = 2, startPriorityLevel = 0;
    int reqPriorityClass = 2, reqPriorityLevel = 0;
    int monPriorityClass = 2, monPriorityLevel = 1;
    std::string systemVersion;                 // "%d.%d.%d"
    unsigned long long cgroupMemoryMax = 0;    // memory.max of the cgroup, 0 for none
    unsigned long long addressSpaceLimit = 0;  // RLIMIT_AS, 0 for none
};

struct RunState {
    int runMode = 0;  // 1 in snapshot-compare mode
    std::time_t startTime = 0;
    std::string startStamp;  // "%Y-%m-%d %X %a %w %j"
    int debugTrace = 0;
    int specTraceLevel = 0;
    std::string exePath, exeDir, exeName;
    SysInfo sys;
    std::atomic<int> msgCount = 0;  // counted messages; the monitor thread counts too
    long foundEntryCount = 0;

    // Derived from the start stamp.
    std::string runDateText;  // "2006-Nov-14"
    std::string runTimeText;  // "hh:mm:ss"
    int currentYear = 0;
    std::string weekdayText;  // "TUE"
    int weekdayIndex = 0;     // Monday 0 .. Sunday 6
    int dayOfYear = 0;
    std::string dateText;    // "yyyy-mm-dd"
    std::string buildStamp;  // "Mmm dd yyyy hh:mm:ss"

    // Command-line texts: as typed, with default
    // arguments in front, and after symbolic substitution.
    std::string typedLine, combinedLine, finalLine;
    std::string defaultArgs;  // the default arguments used, if any

    bool mutexCreated = false;  // the run mutex (base/run.h) is in use
};
// The run's RunState (base/run.h).
inline RunState& run() { return currentRun().run.get(); }

// Sets startTime and startStamp from a time and derives the run date and
// time texts. Tests call it with a fixed time.
void setStartTime(std::time_t t);
// Sets the stamp text directly ("2006-11-14 10:20:30 Tue 2 318") and
// derives the texts from it.
void setStartStamp(const std::string& stamp);

// Holds the run mutex for a scope; a failed request or release ends the run
// with message 100.
class MutexHold {
  public:
    MutexHold();
    ~MutexHold() noexcept(false);
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
};

// The build date and time text.
const char* buildStamp();

}  // namespace tolvan
