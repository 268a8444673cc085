/*
 * Stands in for the table of raw system calls and lets a test make chosen calls fail, give files a
 * false size, or set and advance the clocks. A wrapper asks decide() whether a rule applies to the
 * call and otherwise passes it on to the real table. The rules and counters sit in one
 * process-wide State behind a mutex, with atomic flags that let calls skip the lock while no rule
 * of that kind exists. Constructing a FaultSys clears that state and installs the table;
 * destroying it puts the previous table back.
 */
#include "support/fault_sys.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "base/run.h"
#include "os/sys.h"

namespace tolvan::test {

namespace {

struct Rule {
    Fault fault;
    // Counted per rule, so nth is relative to the moment the rule was added and not to the calls
    // made before.
    long seen = 0;
};

struct SizeRule {
    std::string path;
    bool prefix = false;
    int64_t size = 0;
};

// A clock as the double shows it: the real one or a set time, plus the
// advances since.
struct ClockRule {
    bool fixed = false;
    long long base = 0;  // ns, when fixed
    long long offset = 0;
};
constexpr int kClocks = 16;  // the static clock ids (CLOCK_REALTIME ... CLOCK_TAI)

// The mutex guards everything except the three atomic flags, which are read without it.
struct State {
    std::mutex mu;
    std::vector<Rule> rules;
    // Counts each call a rule acted on, including those that went through and only left errno set.
    long failed = 0;
    // Indexed by the Service value, so Spawn has to stay the highest enumerator or the array
    // becomes too short.
    long matched[int(Service::Spawn) + 1] = {};
    std::atomic<bool> any{false};
    std::vector<SizeRule> sizes;
    std::atomic<bool> anySize{false};
    ClockRule clocks[kClocks];
    std::atomic<bool> anyClock{false};
};

State& state() {
    // Never deleted, so a thread that still makes calls while the program shuts down finds it
    // alive.
    static State* s = new State;
    return *s;
}

// Goes straight to the C library and not through the replaced table, so looking up a path can't
// trigger or count a fault. A failed lookup gives an empty string, which matches no rule that has
// a path.
std::string fdPath(int fd) {
    if (fd == AT_FDCWD) {
        char buf[PATH_MAX];
        return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
    }
    char buf[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not terminate the text, so the length it returns is used to build the string.
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The host path a call is about.
std::string pathOf(int dirfd, const char* name) {
    if (name && name[0] == '/') {
        std::string p = name;
        // The path form of a descriptor: /proc/self/fd/N[/name].
        if (p.starts_with("/proc/self/fd/")) {
            // 14 is the length of "/proc/self/fd/". For "/proc/self/fd/7/a" end is 15, the
            // descriptor is 7 and the rest is "a", so the path becomes that of descriptor 7 plus
            // "/a". Without a further slash the name is empty and the descriptor's own path
            // results.
            size_t at = 14, end = p.find('/', at);
            int fd = std::atoi(p.substr(at, end - at).c_str());
            return pathOf(fd, end == std::string::npos ? "" : p.c_str() + end + 1);
        }
        return p;
    }
    std::string base = fdPath(dirfd);
    // A null name, an empty one and "." all mean the directory or descriptor itself.
    if (!name || name[0] == '\0' || (name[0] == '.' && name[1] == '\0')) return base;
    // The check keeps the root from giving "//name". Dot-dot parts and symbolic links in the name
    // are not resolved, so a rule has to spell the path as the call does.
    if (base.empty() || base.back() != '/') base += '/';
    return base + name;
}

bool pathHit(const std::string& want, bool prefix, const std::string& p) {
    // The added slash keeps the match on whole path parts: "/a/b" covers "/a/b/c" but not "/a/bc".
    return prefix ? (p == want || p.starts_with(want + "/")) : p == want;
}

// Decides a call: true when it is to fail (errno to set in `err`), or to
// succeed with errno left set (`errnoOnly`).
template <class PathFn>
bool decide(Service s, PathFn path, int& err, bool& errnoOnly) {
    State& st = state();
    if (!st.any.load(std::memory_order_relaxed)) return false;
    std::string p;
    bool havePath = false;
    std::lock_guard g(st.mu);
    bool fail = false;
    bool counted = false;
    for (Rule& r : st.rules) {
        if (r.fault.service != s) continue;
        // A rule with an empty path applies to every call of its service. Otherwise the path is
        // worked out once, on first need, and shared by the remaining rules.
        if (!r.fault.path.empty()) {
            if (!havePath) {
                p = path();
                havePath = true;
            }
            if (!pathHit(r.fault.path, r.fault.prefix, p)) continue;
        }
        // One call counts once here, however many rules it matches.
        if (!counted) {
            st.matched[int(s)] += 1;
            counted = true;
        }
        // Every matching rule goes on counting even when an earlier one has already failed the
        // call, while the first rule to fire sets the error. With nth 2 the second matching call
        // fails and the third passes, unless fromNth is set.
        r.seen += 1;
        if (!fail && (r.seen == r.fault.nth || (r.fault.fromNth && r.seen >= r.fault.nth))) {
            fail = true;
            err = r.fault.error;
            errnoOnly = r.fault.succeedWithErrno;
            st.failed += 1;
        }
    }
    return fail;
}

const os::Sys& real() { return os::realSys(); }

int fOpenat(int dirfd, const char* name, int flags, mode_t mode) {
    int err = 0;
    bool only = false;
    if (decide(
            Service::Open, [&] { return pathOf(dirfd, name); }, err, only)) {
        if (!only) {
            errno = err;
            return -1;
        }
        int fd = real().openat(dirfd, name, flags, mode);
        // Set after the real call, which may change errno itself.
        errno = err;
        return fd;
    }
    return real().openat(dirfd, name, flags, mode);
}

// The path is looked up while the descriptor is still open. The real close runs even for a
// reported failure, so an injected error leaks no descriptor.
int fClose(int fd) {
    int err = 0;
    bool only = false;
    if (decide(
            Service::Close, [&] { return fdPath(fd); }, err, only)) {
        int rc = real().close(fd);  // the descriptor is gone either way
        errno = err;
        return only ? rc : -1;
    }
    return real().close(fd);
}

// The plain calls: fail before doing anything, or do it and leave errno set.
#define FAULT_WRAP(service, pathExpr, call)                  \
    int err = 0;                                             \
    bool only = false;                                       \
    if (decide(                                              \
            service, [&] { return pathExpr; }, err, only)) { \
        if (!only) {                                         \
            errno = err;                                     \
            return -1;                                       \
        }                                                    \
        auto r = call;                                       \
        errno = err;                                         \
        return r;                                            \
    }                                                        \
    return call

// The size set for the file at the path `path()` gives, if any (the last
// rule that matches).
template <class PathFn>
bool sizeOf(PathFn path, int64_t& size) {
    State& st = state();
    if (!st.anySize.load(std::memory_order_relaxed)) return false;
    // Worked out before the lock is taken, to keep the system call outside it.
    std::string p = path();
    std::lock_guard g(st.mu);
    bool found = false;
    for (const SizeRule& r : st.sizes)
        if (pathHit(r.path, r.prefix, p)) {
            size = r.size;
            found = true;
        }
    return found;
}

void sizeStat(int rc, struct stat* st, int64_t size) {
    // Directories, links and devices keep their real size.
    if (rc == 0 && S_ISREG(st->st_mode)) st->st_size = off_t(size);
}

// The size set for the regular file open at `fd`, if any.
bool sizeOfFd(int fd, int64_t& size) {
    if (!state().anySize.load(std::memory_order_relaxed) || !sizeOf([&] { return fdPath(fd); }, size)) return false;
    struct stat st;
    // The real fstat is used for the file type only, so this check does not count as an Fstat call
    // for the fault rules.
    return real().fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A read of a file of a set size: up to that size, zero bytes past the real
// end; the descriptor's position moves on as far as the bytes given.
ssize_t sizedRead(int fd, void* buf, size_t n) {
    // With a set size of 10, a real file of 4 bytes and reads of 8, the first read gives the 4
    // real bytes and 4 zeros and moves to 8, the second gives 2 zeros and moves to 10, and the
    // third returns 0. A real file longer than the set size is cut off there.
    int64_t size = 0;
    if (!sizeOfFd(fd, size)) return real().read(fd, buf, n);
    off_t at = real().lseek(fd, 0, SEEK_CUR);
    if (at < 0) return -1;
    if (at >= size) return 0;
    size_t want = size_t(std::min<int64_t>(int64_t(n), size - at));
    ssize_t r = real().read(fd, buf, want);
    if (r < 0 || size_t(r) == want) return r;
    std::memset(static_cast<char*>(buf) + r, 0, want - size_t(r));
    // The real read stopped at the end of the data, so the position is moved by hand; otherwise
    // the next read would start too early and hand out the zeros again.
    if (real().lseek(fd, at + off_t(want), SEEK_SET) < 0) return -1;
    return ssize_t(want);
}

// The fault is decided before sizedRead runs, so a failed read leaves the position where it was.
// The inner calls go to the real table and are not counted.
ssize_t fRead(int fd, void* buf, size_t n) { FAULT_WRAP(Service::Read, fdPath(fd), sizedRead(fd, buf, n)); }
long fGetdents(int fd, void* buf, size_t size) {
    FAULT_WRAP(Service::Getdents, fdPath(fd), real().getdents(fd, buf, size));
}

int sizedStatx(int dirfd, const char* name, int flags, unsigned mask, struct statx* sx) {
    int rc = real().statx(dirfd, name, flags, mask, sx);
    int64_t size = 0;
    // The rule is matched against the name given in the call, so a link that is followed is looked
    // up under its own path and not its target's.
    if (rc == 0 && S_ISREG(sx->stx_mode) && sizeOf([&] { return pathOf(dirfd, name); }, size))
        sx->stx_size = uint64_t(size);
    return rc;
}
int sizedFstatat(int dirfd, const char* name, struct stat* st, int flags) {
    int rc = real().fstatat(dirfd, name, st, flags);
    int64_t size = 0;
    if (rc == 0 && sizeOf([&] { return pathOf(dirfd, name); }, size)) sizeStat(rc, st, size);
    return rc;
}
int sizedFstat(int fd, struct stat* st) {
    int rc = real().fstat(fd, st);
    int64_t size = 0;
    if (rc == 0 && sizeOf([&] { return fdPath(fd); }, size)) sizeStat(rc, st, size);
    return rc;
}
off_t sizedLseek(int fd, off_t offset, int whence) {
    int64_t size = 0;
    // The end is taken from the set size: with size 100 and offset -10 the position becomes 90.
    // Other seeks need no change.
    if (whence == SEEK_END && sizeOfFd(fd, size)) return real().lseek(fd, off_t(size) + offset, SEEK_SET);
    return real().lseek(fd, offset, whence);
}

int fStatx(int dirfd, const char* name, int flags, unsigned mask, struct statx* sx) {
    FAULT_WRAP(Service::Statx, pathOf(dirfd, name), sizedStatx(dirfd, name, flags, mask, sx));
}
int fFstatat(int dirfd, const char* name, struct stat* st, int flags) {
    FAULT_WRAP(Service::Fstatat, pathOf(dirfd, name), sizedFstatat(dirfd, name, st, flags));
}
int fFstat(int fd, struct stat* st) { FAULT_WRAP(Service::Fstat, fdPath(fd), sizedFstat(fd, st)); }
off_t fLseek(int fd, off_t offset, int whence) {
    FAULT_WRAP(Service::Seek, fdPath(fd), sizedLseek(fd, offset, whence));
}
long fListxattrat(int dirfd, const char* name, unsigned atFlags, char* buf, size_t size) {
    FAULT_WRAP(Service::ListXattr, pathOf(dirfd, name), real().listxattrat(dirfd, name, atFlags, buf, size));
}
long fGetxattrat(int dirfd, const char* name, unsigned atFlags, const char* attr, void* buf, size_t size) {
    FAULT_WRAP(Service::GetXattr, pathOf(dirfd, name), real().getxattrat(dirfd, name, atFlags, attr, buf, size));
}
// Shares its service with the descriptor-based form above, so one rule counts the calls of both.
ssize_t fListxattr(const char* path, char* buf, size_t size, bool follow) {
    FAULT_WRAP(Service::ListXattr, pathOf(AT_FDCWD, path), real().listxattr(path, buf, size, follow));
}
ssize_t fGetxattr(const char* path, const char* attr, void* buf, size_t size, bool follow) {
    FAULT_WRAP(Service::GetXattr, pathOf(AT_FDCWD, path), real().getxattr(path, attr, buf, size, follow));
}

ssize_t fWrite(int fd, const void* buf, size_t n) { FAULT_WRAP(Service::Write, fdPath(fd), real().write(fd, buf, n)); }
int fFsync(int fd) { FAULT_WRAP(Service::Fsync, fdPath(fd), real().fsync(fd)); }
int fRename(const char* from, const char* to) {
    // Matched by the new name, so a rule has to give the target of the rename.
    FAULT_WRAP(Service::Rename, pathOf(AT_FDCWD, to), real().rename(from, to));
}
int fUnlinkat(int dirfd, const char* name, int flags) {
    FAULT_WRAP(Service::Unlink, pathOf(dirfd, name), real().unlinkat(dirfd, name, flags));
}

#undef FAULT_WRAP

// The cast comes before the multiplication, so the product is computed in 64 bits.
long long nsOf(const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }

int fClockGettime(clockid_t clock, struct timespec* ts) {
    State& st = state();
    // Clock ids outside the table, such as the negative ones of process CPU clocks, go to the real
    // clock.
    if (clock < 0 || clock >= kClocks || !st.anyClock.load(std::memory_order_relaxed))
        return real().clockGettime(clock, ts);
    ClockRule c;
    {
        std::lock_guard g(st.mu);
        // Copied under the lock so that the real clock is read without holding it.
        c = st.clocks[clock];
    }
    long long ns = c.base;
    if (!c.fixed) {
        int rc = real().clockGettime(clock, ts);
        if (rc != 0) return rc;
        ns = nsOf(*ts);
    }
    ns += c.offset;
    ts->tv_sec = time_t(ns / 1000000000LL);
    ts->tv_nsec = long(ns % 1000000000LL);
    return 0;
}

// pthread_create returns its error instead of setting errno, so err is returned directly. A rule
// with succeedWithErrno lets the call through unchanged but still counts.
int fThreadCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    int err = 0;
    bool only = false;
    if (decide(
            Service::ThreadCreate, [] { return std::string(); }, err, only) &&
        !only)
        return err;
    return real().threadCreate(thread, attr, start, arg);
}

int fSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
           char* const argv[], char* const envp[]) {
    int err = 0;
    bool only = false;
    if (decide(
            Service::Spawn, [&] { return std::string(path); }, err, only) &&
        !only)
        return err;
    return real().spawn(pid, path, actions, attr, argv, envp);
}

// The entries are matched by position, so their order has to follow the fields of os::Sys.
const os::Sys kFaulty{fOpenat, fClose,       fRead,       fGetdents,  fStatx,    fFstatat,      fFstat,
                      fLseek,  fListxattrat, fGetxattrat, fListxattr, fGetxattr, fClockGettime, fThreadCreate,
                      fWrite,  fFsync,       fRename,     fUnlinkat,  fSpawn};

}  // namespace

// The state is shared, so constructing a second FaultSys while one is alive drops the first one's
// rules. The table is installed last, once the old rules are gone.
FaultSys::FaultSys() : prev_(currentRun().sysCalls) {
    State& st = state();
    {
        std::lock_guard g(st.mu);
        st.rules.clear();
        st.failed = 0;
        for (long& m : st.matched) m = 0;
        st.sizes.clear();
        for (ClockRule& c : st.clocks) c = ClockRule{};
    }
    useSys(&kFaulty);
}

FaultSys::~FaultSys() {
    // The old table goes back first, so new calls bypass the rules before they are cleared.
    useSys(prev_);
    State& st = state();
    std::lock_guard g(st.mu);
    st.rules.clear();
    st.any.store(false);
    st.sizes.clear();
    st.anySize.store(false);
    for (ClockRule& c : st.clocks) c = ClockRule{};
    st.anyClock.store(false);
}

void FaultSys::add(const Fault& f) {
    State& st = state();
    std::lock_guard g(st.mu);
    st.rules.push_back({f, 0});
    // The flag is raised after the rule is stored, still under the lock, so a call that sees it
    // waits for the lock and finds the rule.
    st.any.store(true);
}

long FaultSys::failed() const {
    State& st = state();
    std::lock_guard g(st.mu);
    return st.failed;
}

long FaultSys::matched(Service s) const {
    State& st = state();
    std::lock_guard g(st.mu);
    // Covers calls that matched at least one rule, failed or not; a call that no rule is about is
    // not counted.
    return st.matched[int(s)];
}

void FaultSys::setClock(clockid_t clock, struct timespec t) {
    State& st = state();
    if (clock < 0 || clock >= kClocks) return;
    std::lock_guard g(st.mu);
    // Drops any earlier advance: a clock set to 100 s and advanced by 5 s shows 105 s, and setting
    // it again starts from the new time alone.
    st.clocks[clock] = ClockRule{true, nsOf(t), 0};
    st.anyClock.store(true);
}

void FaultSys::advanceClock(std::chrono::nanoseconds by) {
    State& st = state();
    std::lock_guard g(st.mu);
    // Moves every clock, fixed or real, by the same amount, so they stay in step with each other.
    for (ClockRule& c : st.clocks) c.offset += by.count();
    st.anyClock.store(true);
}

void FaultSys::setSize(const std::string& path, bool prefix, int64_t size) {
    State& st = state();
    std::lock_guard g(st.mu);
    st.sizes.push_back({path, prefix, size});
    st.anySize.store(true);
}

}  // namespace tolvan::test
