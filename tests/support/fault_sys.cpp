#include "support/fault_sys.h"

#include <atomic>
#include <climits>
#include <mutex>

#include <unistd.h>

#include "os/sys.h"

namespace tolvan::test {

namespace {

struct Rule {
    Fault fault;
    long seen = 0;
};

struct State {
    std::mutex mu;
    std::vector<Rule> rules;
    long failed = 0;
    long matched[10] = {};
    std::atomic<bool> any{false};
};

State& state() {
    static State* s = new State;
    return *s;
}

std::string fdPath(int fd) {
    if (fd == AT_FDCWD) {
        char buf[PATH_MAX];
        return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
    }
    char buf[PATH_MAX];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// The host path a call is about.
std::string pathOf(int dirfd, const char* name) {
    if (name && name[0] == '/') {
        std::string p = name;
        // The path form of a descriptor: /proc/self/fd/N[/name].
        if (p.starts_with("/proc/self/fd/")) {
            size_t at = 14, end = p.find('/', at);
            int fd = std::atoi(p.substr(at, end - at).c_str());
            return pathOf(fd, end == std::string::npos ? "" : p.c_str() + end + 1);
        }
        return p;
    }
    std::string base = fdPath(dirfd);
    if (!name || name[0] == '\0' || (name[0] == '.' && name[1] == '\0')) return base;
    if (base.empty() || base.back() != '/') base += '/';
    return base + name;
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
        if (!r.fault.path.empty()) {
            if (!havePath) {
                p = path();
                havePath = true;
            }
            bool hit = r.fault.prefix ? (p == r.fault.path || p.starts_with(r.fault.path + "/")) : p == r.fault.path;
            if (!hit) continue;
        }
        if (!counted) {
            st.matched[int(s)] += 1;
            counted = true;
        }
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
        errno = err;
        return fd;
    }
    return real().openat(dirfd, name, flags, mode);
}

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
    return call;

ssize_t fRead(int fd, void* buf, size_t n) { FAULT_WRAP(Service::Read, fdPath(fd), real().read(fd, buf, n)) }
long fGetdents(int fd, void* buf, size_t size) {
    FAULT_WRAP(Service::Getdents, fdPath(fd), real().getdents(fd, buf, size))
}
int fStatx(int dirfd, const char* name, int flags, unsigned mask, struct statx* sx) {
    FAULT_WRAP(Service::Statx, pathOf(dirfd, name), real().statx(dirfd, name, flags, mask, sx))
}
int fFstatat(int dirfd, const char* name, struct stat* st, int flags) {
    FAULT_WRAP(Service::Fstatat, pathOf(dirfd, name), real().fstatat(dirfd, name, st, flags))
}
int fFstat(int fd, struct stat* st) { FAULT_WRAP(Service::Fstat, fdPath(fd), real().fstat(fd, st)) }
long fListxattrat(int dirfd, const char* name, unsigned atFlags, char* buf, size_t size) {
    FAULT_WRAP(Service::ListXattr, pathOf(dirfd, name), real().listxattrat(dirfd, name, atFlags, buf, size))
}
long fGetxattrat(int dirfd, const char* name, unsigned atFlags, const char* attr, void* buf,
                 size_t size){FAULT_WRAP(Service::GetXattr, pathOf(dirfd, name),
                                         real().getxattrat(dirfd, name, atFlags, attr, buf, size))} ssize_t
    fListxattr(const char* path, char* buf, size_t size, bool follow){
        FAULT_WRAP(Service::ListXattr, pathOf(AT_FDCWD, path), real().listxattr(path, buf, size, follow))} ssize_t
    fGetxattr(const char* path, const char* attr, void* buf, size_t size, bool follow) {
    FAULT_WRAP(Service::GetXattr, pathOf(AT_FDCWD, path), real().getxattr(path, attr, buf, size, follow))
}

#undef FAULT_WRAP

int fThreadCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    int err = 0;
    bool only = false;
    if (decide(
            Service::ThreadCreate, [] { return std::string(); }, err, only) &&
        !only)
        return err;
    return real().threadCreate(thread, attr, start, arg);
}

const os::Sys kFaulty{fOpenat, fClose,       fRead,       fGetdents,  fStatx,    fFstatat,
                      fFstat,  fListxattrat, fGetxattrat, fListxattr, fGetxattr, fThreadCreate};

}  // namespace

FaultSys::FaultSys() {
    State& st = state();
    {
        std::lock_guard g(st.mu);
        st.rules.clear();
        st.failed = 0;
        for (long& m : st.matched) m = 0;
    }
    os::installSys(&kFaulty);
}

FaultSys::~FaultSys() {
    os::installSys(nullptr);
    State& st = state();
    std::lock_guard g(st.mu);
    st.rules.clear();
    st.any.store(false);
}

void FaultSys::add(const Fault& f) {
    State& st = state();
    std::lock_guard g(st.mu);
    st.rules.push_back({f, 0});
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
    return st.matched[int(s)];
}

}  // namespace tolvan::test
