// Temporary files and the running child, undone when the process ends
// abnormally (signals, the immediate exit).
#include "os/cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// Fixed storage, so that a signal handler can walk it without allocating.
constexpr int kTempSlots = 16;
constexpr size_t kTempPathMax = 4096;
struct TempSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
    char path[kTempPathMax] = {};
};
TempSlot tempSlots[kTempSlots];
std::atomic<int> runningChild{0};

}  // namespace

int keepTemporaryHost(const std::string& hostPath) {
    if (hostPath.empty() || hostPath.size() >= kTempPathMax) return -1;
    for (int i = 0; i < kTempSlots; ++i)
        if (tempSlots[i].state.load() == 2 && hostPath == tempSlots[i].path) return i;
    for (int i = 0; i < kTempSlots; ++i) {
        int expected = 0;
        if (tempSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(tempSlots[i].path, hostPath.c_str(), hostPath.size() + 1);
            tempSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

int keepTemporary(std::string_view programPath) { return keepTemporaryHost(toHostPath(programPath)); }

void dropTemporary(int entry) {
    if (entry >= 0 && entry < kTempSlots) tempSlots[entry].state.store(0);
}

unsigned long long processStartTicks(int pid) {
    char name[64];
    std::snprintf(name, sizeof name, "/proc/%d/stat", pid);
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[1024];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return 0;
    buf[n] = '\0';
    // The command name in parentheses may hold blanks: count the fields
    // after its closing parenthesis. The start time is field 22.
    const char* p = std::strrchr(buf, ')');
    if (!p) return 0;
    int field = 2;
    for (++p; *p; ++p) {
        if (*p != ' ') continue;
        ++field;
        if (field == 22) return std::strtoull(p + 1, nullptr, 10);
    }
    return 0;
}

bool processRuns(int pid, unsigned long long startTicks) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    unsigned long long now = processStartTicks(pid);
    // Without /proc only the id can be checked.
    if (now == 0) return true;
    return startTicks == 0 || now == startTicks;
}

void setRunningChild(int pid) { runningChild.store(pid); }

void cleanUpNow() {
    int child = runningChild.exchange(0);
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
    for (TempSlot& s : tempSlots)
        if (s.state.load() == 2) ::unlink(s.path);
    removePipeSockets();
}

}  // namespace tolvan::os
