// Temporary files and the running child, undone when the process ends
// abnormally (signals, the immediate exit) and at every end of a run.
#include "os/cleanup.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// One recorded file. Nodes are never freed: a node that was dropped is used
// again for a name that fits, so their number stays that of the files
// recorded at one time. A node is linked in only when complete, and its
// link never changes after, so that a walk needs no lock.
struct TempNode {
    std::atomic<int> state{1};  // 0 free, 1 being filled, 2 holds a path
    int id = 0;
    size_t room = 0;
    char* path = nullptr;
    TempNode* next = nullptr;
};
std::atomic<TempNode*> tempHead{nullptr};
std::atomic<int> tempCount{0};
std::atomic<int> runningChild{0};

// Made before any code runs and never torn down (its destructor does
// nothing), so that a handler takes it without allocating, even at the
// end of the process.
std::mutex childMutex;
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex& childLock() { return childMutex; }

static_assert(sizeof(sigset_t) <= sizeof(unsigned long[16]));

// Blocks the end signals and the forwarding signal in the calling thread:
// no clean-up runs on a thread while it holds the child lock.
void blockEndSignals(sigset_t* before) {
    sigset_t ending;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, forwardSignal()}) sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, before);
}

// Takes the child lock for a short change, with the signals blocked.
class ChildLockHold {
  public:
    ChildLockHold() {
        blockEndSignals(&before_);
        childLock().lock();
    }
    ~ChildLockHold() {
        childLock().unlock();
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }

  private:
    sigset_t before_;
};

}  // namespace

int keepTemporaryHost(const std::string& hostPath) {
    if (hostPath.empty()) return -1;
    for (TempNode* n = tempHead.load(); n; n = n->next)
        if (n->state.load() == 2 && hostPath == n->path) return n->id;
    for (TempNode* n = tempHead.load(); n; n = n->next) {
        int expected = 0;
        if (n->room > hostPath.size() && n->state.compare_exchange_strong(expected, 1)) {
            std::memcpy(n->path, hostPath.c_str(), hostPath.size() + 1);
            n->state.store(2);
            return n->id;
        }
    }
    auto* n = new TempNode;
    n->room = hostPath.size() + 1;
    n->path = new char[n->room];
    std::memcpy(n->path, hostPath.c_str(), n->room);
    n->id = tempCount.fetch_add(1);
    n->state.store(2);
    n->next = tempHead.load();
    while (!tempHead.compare_exchange_weak(n->next, n)) {}
    return n->id;
}

int keepTemporary(std::string_view programPath) { return keepTemporaryHost(toHostPath(programPath)); }

void dropTemporary(int entry) {
    if (entry < 0) return;
    for (TempNode* n = tempHead.load(); n; n = n->next)
        if (n->id == entry) {
            n->state.store(0);
            return;
        }
}

void removeTemporaries() {
    for (TempNode* n = tempHead.load(); n; n = n->next) {
        int expected = 2;
        if (n->state.compare_exchange_strong(expected, 1)) {
            ::unlink(n->path);
            n->state.store(0);
        }
    }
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

ChildStart::ChildStart() {
    blockEndSignals(reinterpret_cast<sigset_t*>(saved_));
    childLock().lock();
}

ChildStart::~ChildStart() {
    childLock().unlock();
    ::pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_), nullptr);
}

void ChildStart::record(int pid) { runningChild.store(pid); }

int forwardSignal() { return SIGRTMIN + 5; }

void setRunningChild(int pid) {
    // Once the process is being ended the lock stays taken: a thread whose
    // child was ended by the clean-up waits here until the process is gone
    // instead of going on without it.
    ChildLockHold hold;
    runningChild.store(pid);
}

namespace {

void endChild() {
    int child = runningChild.exchange(0);
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
}

}  // namespace

void cleanUpNow() {
    {
        // A child being started is recorded before the lock is free.
        ChildLockHold hold;
        endChild();
    }
    for (TempNode* n = tempHead.load(); n; n = n->next)
        if (n->state.load() == 2) ::unlink(n->path);
    removePipeSockets();
}

void cleanUpForExit() {
    // Kept until the process is gone: no child is started after this, and
    // no other clean-up runs on this thread.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    childLock().lock();
    endChild();
    for (TempNode* n = tempHead.load(); n; n = n->next)
        if (n->state.load() == 2) ::unlink(n->path);
    removePipeSockets();
}

}  // namespace tolvan::os
