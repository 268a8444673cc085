// Process and system: facts of the machine and the process, the argument
// text, the environment, priorities, Ctrl-C, the run mutex, exit.
#include "os/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "os/cleanup.h"
#include "os/layer.h"
#include "os/terminal.h"

// Reports facts about the machine and the process, turns arguments and environment values into
// program form, and controls how the process ends. installSignalHandlers sets up Ctrl-C through
// installCtrlCHandler, then SIGTERM and SIGHUP; the handlers and exitNow call cleanUpNow before
// the process goes. ctrlCFd carries the console descriptor to the Ctrl-C handler and must be set
// before that handler is installed. setThreadPriority changes the level that systemFacts later
// reports, both through threadLevel.
extern char** environ;

namespace tolvan::os {

namespace {

// Console descriptor for the Ctrl-C handler, opened before it is installed.
volatile sig_atomic_t ctrlCFd = 2;

void onSigint(int) {
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ign, nullptr);
    // A progress line standing on the terminal goes first, so that the
    // message starts a line of its own.
    eraseStandingLine();
    static const char text[] = "TOLVAN116: ctrl-c detected causing tolvan to abort\r\n        ";
    ssize_t ignored = ::write(ctrlCFd, text, sizeof text - 1);
    (void)ignored;
    cleanUpForExit();
    ::_exit(116);
}

// SIGTERM and SIGHUP: the clean-up, then the signal's own end.
void onEndSignal(int sig) {
    cleanUpForExit();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::raise(sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The end signals of a run: blocked in every thread from the start of the
// run on (the threads inherit the mask of the one that starts them), and
// taken by a thread of its own, which hands each to the main thread with
// the forwarding signal. So the clean-up runs on the main thread, which
// then does nothing else, and never while it starts a child (it blocks the
// forwarding signal then). The set holds the signals that were not ignored
// when the run began.
sigset_t waitedSignals;
pthread_t mainThread;
std::atomic<int> forwardedSignal{0};  // lock-free: read in the handler

void onForwarded(int) {
    const int sig = forwardedSignal.load();
    if (sig == 0) return;
    if (sig == SIGINT) onSigint(sig);
    onEndSignal(sig);
}

void* signalThread(void*) {
    for (;;) {
        int sig = 0;
        if (::sigwait(&waitedSignals, &sig) != 0) continue;
        int none = 0;
        forwardedSignal.compare_exchange_strong(none, sig);  // the first one decides
        ::pthread_kill(mainThread, forwardSignal());
    }
}

// Starts the signal thread, with the end signals blocked in the calling
// thread from then on; without it the handlers take them.
void startSignalThread() {
    static bool started = false;
    if (started) return;
    sigemptyset(&waitedSignals);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&waitedSignals, sig);
    }
    struct sigaction fw {};
    fw.sa_handler = onForwarded;
    sigfillset(&fw.sa_mask);
    ::sigaction(forwardSignal(), &fw, nullptr);
    mainThread = ::pthread_self();
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    pthread_attr_t attr;
    pthread_t id;
    bool ok = ::pthread_attr_init(&attr) == 0;
    if (ok) {
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attr, 65536);
        ok = ::pthread_create(&id, &attr, signalThread, nullptr) == 0;
        ::pthread_attr_destroy(&attr);
    }
    if (!ok) {
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        return;
    }
    started = true;
}

}  // namespace

SystemFacts systemFacts() {
    SystemFacts f;
    f.pid = int(::getpid());
    struct utsname u;
    if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &f.kernelMajor, &f.kernelMinor, &f.kernelPatch);
    struct sysinfo si;
    if (::sysinfo(&si) == 0) f.totalPhysicalMemory = uint64_t(si.totalram) * si.mem_unit;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        f.maxPrivateMemory = rl.rlim_cur;
    else
        f.maxPrivateMemory = f.totalPhysicalMemory;
    // Scheduler values: the calling thread's time slice and the round-robin
    // slice limit; Linux has no starvation wait.
    struct timespec q {};
    f.maxWait = 0;
    if (::sched_rr_get_interval(0, &q) == 0) f.minSlice = uint32_t(q.tv_sec * 1000 + q.tv_nsec / 1000000);
    f.maxSlice = f.minSlice;
    int fd = ::open("/proc/sys/kernel/sched_rr_timeslice_ms", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[32] = {};
        if (::read(fd, buf, sizeof buf - 1) > 0)
            f.maxSlice = std::max(f.maxSlice, uint32_t(std::strtoul(buf, nullptr, 10)));
        ::close(fd);
    }
    f.bootDrive = 'C';
    f.priorityClass = ::sched_getscheduler(0) == SCHED_IDLE ? 1 : 2;
    f.priorityLevel = threadLevel();
    return f;
}

std::string argumentText(int argc, char** argv) {
    std::string r;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        r += ' ';
        bool blank = a.find_first_of(" \t") != std::string_view::npos;
        bool quote = a.find_first_of("'\"") != std::string_view::npos;
        // An argument with a blank is quoted to stay one word, but one that already contains a
        // quote is passed as it is. The arguments x and a b give the text x "a b", with a space in
        // front.
        if (blank && !quote) {
            r += '"';
            r += a;
            r += '"';
        } else {
            r += a;
        }
    }
    return r;
}

std::string programPath(const char* argv0) {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long path without an error, so a completely filled buffer is taken as cut
    // and argv0 is used instead.
    if (n > 0 && size_t(n) < buf.size()) {
        buf.resize(size_t(n));
        return toProgramPath(buf);
    }
    return argv0 ? std::string(argv0) : std::string();
}

std::optional<std::string> getEnv(const char* name) {
    if (const char* v = ::getenv(name)) return std::string(v);
    // The original system's names were case-insensitive, and the messages
    // spell them in other cases: the first entry equal without regard to
    // case is taken.
    const std::string_view want(name);
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        size_t eq = entry.find('=');
        // Equal lengths are required first, which keeps the loop below inside both strings.
        if (eq == std::string_view::npos || eq != want.size()) continue;
        bool same = true;
        for (size_t i = 0; i < eq && same; ++i) same = upperAscii(entry[i]) == upperAscii(want[i]);
        if (same) return std::string(entry.substr(eq + 1));
    }
    return std::nullopt;
}

std::optional<std::string> getEnvPath(const char* name) {
    std::optional<std::string> v = getEnv(name);
    if (v && !v->empty() && (*v)[0] == '/') {
        // A host path: the program path that names it.
        std::string host = *v;
        while (host.size() > 1 && host.back() == '/') host.pop_back();
        return toProgramPath(host);
    }
    return v;
}

std::vector<std::string> environmentEntries() {
    std::vector<std::string> r;
    for (char** e = environ; e && *e; ++e) r.emplace_back(*e);
    return r;
}

std::string searchPathText() {
    const char* path = ::getenv("PATH");
    if (!path) return {};
    std::string r;
    for (std::string_view dir : splitAt(path, ':')) {
        if (dir.empty()) continue;
        if (!r.empty()) r += ';';
        if (dir[0] == '/') {
            std::string host(dir);
            while (host.size() > 1 && host.back() == '/') host.pop_back();
            std::string prog = toProgramPath(host);
            // The root "C:\" has three characters and keeps its separator, since "C:" alone would
            // mean the drive's current directory.
            if (prog.size() > 3 && prog.back() == '\\') prog.pop_back();
            r += prog;
        } else {
            // Relative entries stay relative, their components joined by '\'.
            bool first = true;
            for (std::string_view c : splitAt(dir, '/')) {
                if (c.empty()) continue;
                if (!first) r += '\\';
                r += hostToProgName(c);
                first = false;
            }
        }
    }
    return r;
}

// Class 0 keeps the scheduling policy and applies only the delta; from level 30 a delta of 5 ends
// at 31. If the policy change fails, the level stays as it was.
int setThreadPriority(int priorityClass, int delta) {
    if (priorityClass < 0 || priorityClass > 4) return kInvalidParameter;
    if (priorityClass != 0) {
        struct sched_param sp {};
        int policy = priorityClass == 1 ? SCHED_IDLE : SCHED_OTHER;
        int rc = ::pthread_setschedparam(::pthread_self(), policy, &sp);
        if (rc != 0) return codeOf(rc);
    }
    // The delta moves the level within 0..31, as the original's does.
    threadLevel() = std::clamp(threadLevel() + delta, 0, 31);
    return kOk;
}

void installCtrlCHandler() {
    // The terminal is opened directly so that the message shows even when standard error is
    // redirected; descriptor 2 is the fallback.
    int fd = ::open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    ctrlCFd = fd >= 0 ? fd : 2;
    struct sigaction sa {};
    sa.sa_handler = onSigint;
    sigemptyset(&sa.sa_mask);
    // One clean-up at a time: the end signals wait for it.
    sigaddset(&sa.sa_mask, SIGTERM);
    sigaddset(&sa.sa_mask, SIGHUP);
    ::sigaction(SIGINT, &sa, nullptr);
}

void installSignalHandlers() {
    installCtrlCHandler();
    for (int sig : {SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // A signal that is ignored (nohup) stays ignored.
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = onEndSignal;
        sigemptyset(&sa.sa_mask);
        for (int other : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, other);
        ::sigaction(sig, &sa, nullptr);
    }
    struct sigaction ign {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGPIPE, &ign, nullptr);
    ::sigaction(SIGXFSZ, &ign, nullptr);
    startSignalThread();
}

int RunMutex::request() {
    m_.lock();
    owner_.store(std::this_thread::get_id());
    ++depth_;
    return kOk;
}

int RunMutex::release() {
    if (owner_.load() != std::this_thread::get_id()) return 288;  // not owner
    if (--depth_ == 0) owner_.store(std::thread::id());
    m_.unlock();
    return kOk;
}

void exitNow(int status) {
    cleanUpForExit();
    endPipes();
    ::_exit(status);
}

}  // namespace tolvan::os
