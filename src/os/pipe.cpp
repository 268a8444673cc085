// The named pipe as a Unix domain socket, its clients, and the removal of
// its sockets when the process ends.
#include "os/pipe.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

namespace {

// Socket paths to remove when the process ends. Fixed storage, so that the
// Ctrl-C handler and _exit paths can walk it without allocating.
constexpr int kPipeSlots = 8;
// Clients that may wait while one is served.
constexpr int kBacklog = 16;
struct PipeSlot {
    std::atomic<int> state{0};  // 0 free, 1 being filled, 2 holds a path
    char path[sizeof(sockaddr_un::sun_path)] = {};
    // The listening socket: shut down with the path's removal, so that a
    // thread waiting in accept() on it wakes (no client can reach it by
    // its path any more).
    std::atomic<int> listenFd{-1};
};
PipeSlot pipeSlots[kPipeSlots];
std::atomic<RunMutex*> exitMutex{nullptr};

// Held while a socket is made and from the end of the process on, so that a
// socket is never made after the sockets have been removed. Never
// destroyed: it stays locked while the process ends.
std::mutex& pipeCreation() {
    static std::mutex* m = new std::mutex;
    return *m;
}
bool pipesEnded = false;  // guarded by pipeCreation()

}  // namespace

// Removes the sockets for good: no pipe is made after this. The first
// caller waits for a socket being made and keeps the lock.
void endPipes() {
    static std::atomic<bool> ending{false};
    if (!ending.exchange(true)) {
        pipeCreation().lock();
        pipesEnded = true;
    }
    removePipeSockets();
}

namespace {

void exitHandler() {
    endPipes();
    if (RunMutex* m = exitMutex.load()) m->request();
}

// SIGTERM and SIGHUP end the process as they would, without the sockets.
void onEndSignal(int sig) {
    removePipeSockets();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void registerExitHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(exitHandler);
        for (int sig : {SIGTERM, SIGHUP}) {
            struct sigaction old {};
            // A signal that is ignored (nohup) stays ignored.
            if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
                struct sigaction sa {};
                sa.sa_handler = onEndSignal;
                sigemptyset(&sa.sa_mask);
                ::sigaction(sig, &sa, nullptr);
            }
        }
    });
}

int claimPipeSlot(const std::string& path) {
    registerExitHandler();
    for (int i = 0; i < kPipeSlots; ++i) {
        int expected = 0;
        if (pipeSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(pipeSlots[i].path, path.c_str(), path.size() + 1);
            pipeSlots[i].state.store(2);
            return i;
        }
    }
    return -1;
}

void freePipeSlot(int slot) {
    if (slot >= 0) pipeSlots[slot].state.store(0);
}

bool pathInUse(const std::string& path) {
    for (PipeSlot& s : pipeSlots)
        if (s.state.load() == 2 && path == s.path) return true;
    return false;
}

// The name after "\PIPE\": one component, no separators.
bool pipeComponent(std::string_view pipeName, std::string& out) {
    constexpr std::string_view kPrefix = "\\PIPE\\";
    if (pipeName.size() <= kPrefix.size()) return false;
    for (size_t i = 0; i < kPrefix.size(); ++i)
        if (upperAscii(pipeName[i]) != kPrefix[i]) return false;
    std::string_view rest = pipeName.substr(kPrefix.size());
    if (rest == "." || rest == ".." || rest.find_first_of("\\/") != std::string_view::npos ||
        rest.find('\0') != std::string_view::npos)
        return false;
    out = rest;
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Code of a failed socket call on a connection.
int pipeCodeOf(int err) {
    switch (err) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN: return kBrokenPipe;
    default: return codeOf(err);
    }
}

}  // namespace

// The end of the process and a socket being bound on another thread meet
// here: the end says so first, then waits for a bind under way, so that a
// socket is either never bound or bound in time to be removed.
std::atomic<int> socketsEnding{0};
std::atomic<int> socketsBinding{0};

void removePipeSockets() {
    socketsEnding.store(1);
    for (int i = 0; i < 200 && socketsBinding.load() > 0; ++i) {
        struct timespec pause {
            0, 1000000
        };  // 1 ms, async-signal-safe
        ::nanosleep(&pause, nullptr);
    }
    for (PipeSlot& s : pipeSlots)
        if (s.state.load() == 2) {
            ::unlink(s.path);
            if (int fd = s.listenFd.exchange(-1); fd >= 0) ::shutdown(fd, SHUT_RDWR);
        }
}

int pipeDirectory(std::string& hostDir) {
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        hostDir = xdg;
        while (hostDir.size() > 1 && hostDir.back() == '/') hostDir.pop_back();
        return kOk;
    }
    std::string dir = "/tmp/tolvan-" + std::to_string(unsigned(::getuid()));
    int rc = ensurePrivateDir(dir);
    if (rc == kOk) hostDir = dir;
    return rc;
}

int ensurePrivateDir(const std::string& hostDir) {
    if (::mkdir(hostDir.c_str(), 0700) != 0 && errno != EEXIST) return codeOf(errno);
    // Opened without following a link, so that the checks and the mode
    // change are made on the directory itself.
    int fd = ::open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? kPathNotFound : kAccessDenied;
    struct stat st;
    int rc = kOk;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        rc = kAccessDenied;
    else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        rc = kAccessDenied;
    ::close(fd);
    return rc;
}

int pipeSocketPath(std::string_view pipeName, std::string& hostPath) {
    std::string name;
    if (!pipeComponent(pipeName, name)) return kInvalidName;
    std::string dir;
    if (int rc = pipeDirectory(dir); rc != kOk) return rc;
    hostPath = dir + "/" + name;
    if (hostPath.size() >= sizeof(sockaddr_un::sun_path)) return kNameTooLong;
    return kOk;
}

NamedPipe::~NamedPipe() { close(); }

int NamedPipe::create(std::string_view pipeName) {
    close();
    std::string path;
    if (int rc = pipeSocketPath(pipeName, path); rc != kOk) return rc;
    registerExitHandler();
    std::lock_guard creating(pipeCreation());
    if (pipesEnded) return kPipeBusy;
    if (pathInUse(path)) return kPipeBusy;
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return kNameTooLong;
    // A socket left by an ended process that had the same id is replaced;
    // anything else of that name is left alone.
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return kAccessDenied;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return codeOf(errno);
    }
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return codeOf(errno);
    int slot = claimPipeSlot(path);
    if (slot < 0) {
        ::close(fd);
        return kPipeBusy;
    }
    int rc = kOk;
    socketsBinding.fetch_add(1);
    if (socketsEnding.load() != 0) {
        socketsBinding.fetch_sub(1);
        ::close(fd);
        freePipeSlot(slot);
        return kPipeBusy;
    }
    const int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const int bindErr = errno;
    socketsBinding.fetch_sub(1);
    if (bound != 0) {
        rc = bindErr == EADDRINUSE ? kPipeBusy : codeOf(bindErr);
        ::close(fd);
        freePipeSlot(slot);
        return rc;
    }
    // Nobody can connect before listen(), so the mode is set in time.
    // Clients that come while one is served wait in the backlog.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, kBacklog) != 0) rc = codeOf(errno);
    listenFd_ = fd;
    slot_ = slot;
    path_ = path;
    if (rc == kOk) pipeSlots[slot].listenFd.store(fd);
    if (rc != kOk) close();
    return rc;
}

int NamedPipe::connect() {
    if (listenFd_ < 0) return kPipeNotConnected;
    disconnect();  // one client at a time
    int fd;
    do fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return codeOf(errno);
    clientFd_ = fd;
    return kOk;
}

int NamedPipe::read(std::string& message, size_t maxBytes) {
    message.clear();
    if (clientFd_ < 0) return kPipeNotConnected;
    message.resize(maxBytes);
    ssize_t n;
    do n = ::recv(clientFd_, message.data(), maxBytes, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        int e = errno;
        message.clear();
        return pipeCodeOf(e);
    }
    message.resize(size_t(n));
    if (n == 0) {
        // An empty message or the end of the connection: the socket shows
        // a hang-up only in the second case.
        pollfd p{clientFd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR))) return kBrokenPipe;
    }
    return kOk;
}

int NamedPipe::write(std::string_view message, size_t& written) {
    written = 0;
    if (clientFd_ < 0) return kPipeNotConnected;
    ssize_t n;
    do n = ::send(clientFd_, message.data(), message.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    if (n < 0) return pipeCodeOf(errno);
    written = size_t(n);
    return kOk;
}

void NamedPipe::disconnect() { closeFd(clientFd_); }

void NamedPipe::close() {
    disconnect();
    if (slot_ >= 0) pipeSlots[slot_].listenFd.store(-1);
    closeFd(listenFd_);
    if (slot_ >= 0) {
        ::unlink(path_.c_str());
        freePipeSlot(slot_);
        slot_ = -1;
    }
    path_.clear();
}

PipeClient::~PipeClient() { close(); }

int PipeClient::open(std::string_view pipeName) {
    close();
    std::string path;
    if (int rc = pipeSocketPath(pipeName, path); rc != kOk) return rc;
    return openSocket(path);
}

int PipeClient::openSocket(const std::string& path) {
    close();
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return kNameTooLong;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return codeOf(errno);
    int rc;
    do rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        int e = errno;
        ::close(fd);
        return e == ENOENT ? kFileNotFound : e == ECONNREFUSED ? kPipeBusy : codeOf(e);
    }
    fd_ = fd;
    return kOk;
}

int PipeClient::transact(std::string_view query, std::string& reply, int timeoutMs) {
    reply.clear();
    if (fd_ < 0) return kPipeNotConnected;
    if (::send(fd_, query.data(), query.size(), MSG_NOSIGNAL) < 0) return pipeCodeOf(errno);
    pollfd p{fd_, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready == 0) return 640;  // time-out
    if (ready < 0) return codeOf(errno);
    // The size of the waiting message first, then the message.
    ssize_t size = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
    if (size < 0) return pipeCodeOf(errno);
    if (size == 0 && (p.revents & (POLLHUP | POLLERR))) return kBrokenPipe;
    reply.resize(size_t(size));
    ssize_t n = ::recv(fd_, reply.data(), reply.size(), 0);
    if (n < 0) return pipeCodeOf(errno);
    reply.resize(size_t(n));
    return kOk;
}

void PipeClient::close() { closeFd(fd_); }

int privateDirectory(std::string& hostDir) { return pipeDirectory(hostDir); }

std::vector<MonitorSocket> runningMonitors() {
    std::vector<std::string> dirs;
    if (const char* xdg = ::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') dirs.emplace_back(xdg);
    dirs.push_back("/tmp/tolvan-" + std::to_string(unsigned(::getuid())));
    std::vector<MonitorSocket> found;
    for (const std::string& dir : dirs) {
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (const dirent* e = ::readdir(d)) {
            std::string_view name = e->d_name;
            if (name.substr(0, 6) != "tolvan" || name.size() == 6 || name.size() > 16) continue;
            std::string_view digits = name.substr(6);
            if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
            int pid = std::stoi(std::string(digits));
            std::string path = dir + "/" + std::string(name);
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) continue;
            if (pid <= 0 || (::kill(pid, 0) != 0 && errno != EPERM)) continue;
            bool seen = false;
            for (const MonitorSocket& m : found) seen = seen || m.pid == pid;
            if (!seen) found.push_back({pid, path});
        }
        ::closedir(d);
    }
    std::sort(found.begin(), found.end(), [](const MonitorSocket& a, const MonitorSocket& b) { return a.pid < b.pid; });
    return found;
}

void keepAtExit(RunMutex& mutex) {
    registerExitHandler();
    exitMutex.store(&mutex);
}

}  // namespace tolvan::os
