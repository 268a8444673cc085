// Output streams: standard output and error, the console, files and
// memory buffers; the checking of every write, and files replaced only
// once their new text is complete.
#include "os/streams.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/cleanup.h"
#include "os/layer.h"
#include "os/sys.h"

namespace tolvan::os {

namespace {

// The failure handler and whether it has been called; one per process.
struct FailureRecord {
    std::atomic<OutputFailureHandler> handler{nullptr};
    // Not atomic: setOutputFailureHandler writes it before it stores the handler, and
    // reportFailure loads the handler before reading it, so the order of those steps matters.
    std::thread::id thread;
    std::atomic<bool> reported{false};
};
FailureRecord& failures() {
    static FailureRecord* r = new FailureRecord;  // lives until the process ends
    return *r;
}

// Reports a failure to the handler, once, on the handler's own thread.
void reportFailure(int err) {
    FailureRecord& r = failures();
    OutputFailureHandler h = r.handler.load();
    // A failure on another thread leaves here before the flag is set, so a later one on the
    // handler's thread can still be reported.
    if (!h || std::this_thread::get_id() != r.thread) return;
    // The flag is set before the call, so a write that fails inside the handler stops here instead
    // of calling it again.
    if (r.reported.exchange(true)) return;
    h(err == EPIPE);
}

// The new file of a replacing stream: ".<name>.tolvan-<pid>-<start>.tmp"
// beside the file it replaces.
constexpr std::string_view kReplaceTag = ".tolvan-";
constexpr std::string_view kReplaceEnd = ".tmp";
constexpr size_t kNameMax = 255;

// The start time is in the name because process ids are reused: removeStaleReplacements tells a
// dead owner from a new process by both numbers.
std::string replacementName(const std::string& base) {
    std::string tail = std::string(kReplaceTag) + std::to_string(::getpid()) + "-" +
                       std::to_string(processStartTicks(int(::getpid()))) + std::string(kReplaceEnd);
    std::string head = "." + base;
    // The base is cut and never the tail, which parseReplacementName needs whole. A base of 250
    // bytes gives a head of 251; with a tail of 23 the head is cut to 232, 255 in all.
    if (head.size() + tail.size() > kNameMax) head.resize(kNameMax - tail.size());
    return head + tail;
}

// Process id and start time of a replacement name; false for other names.
bool parseReplacementName(std::string_view name, int& pid, unsigned long long& start) {
    if (name.size() < 2 || name[0] != '.' || name.size() < kReplaceEnd.size() ||
        name.substr(name.size() - kReplaceEnd.size()) != kReplaceEnd)
        return false;
    size_t tag = name.rfind(kReplaceTag);
    if (tag == std::string_view::npos || tag == 0) return false;
    std::string nums(
        name.substr(tag + kReplaceTag.size(), name.size() - kReplaceEnd.size() - tag - kReplaceTag.size()));
    size_t dash = nums.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 >= nums.size()) return false;
    for (size_t i = 0; i < nums.size(); ++i)
        if (i != dash && (nums[i] < '0' || nums[i] > '9')) return false;
    pid = std::atoi(nums.substr(0, dash).c_str());
    start = std::strtoull(nums.c_str() + dash + 1, nullptr, 10);
    return pid > 0;
}

// The files' streams write and close their descriptor through the layer's
// table; stdio keeps the buffering and the locking.
int fdOf(void* cookie) { return int(reinterpret_cast<intptr_t>(cookie)); }

// All of `n` bytes or as many as could be written before the failure
// (errno set): stdio takes a short count as the stream's error.
ssize_t writeCookie(void* cookie, const char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = sys().write(fdOf(cookie), buf + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            if (w == 0) errno = EIO;
            break;
        }
        done += size_t(w);
    }
    return ssize_t(done);
}

int closeCookie(void* cookie) { return sys().close(fdOf(cookie)); }

// A stream on a file's open descriptor, which it owns (closed when no
// stream can be had).
std::unique_ptr<OutStream> fileStream(int fd) {
    std::FILE* f = ::fopencookie(reinterpret_cast<void*>(intptr_t(fd)), "w",
                                 cookie_io_functions_t{nullptr, writeCookie, nullptr, closeCookie});
    if (!f) {
        int e = errno;
        sys().close(fd);
        errno = e;
        return nullptr;
    }
    // A terminal gets its lines as they come, as stdio gives a file it opens.
    if (::isatty(fd)) std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
    return std::make_unique<OutStream>(OutStream::Kind::File, f, fd);
}

}  // namespace

void setOutputFailureHandler(OutputFailureHandler handler) {
    FailureRecord& r = failures();
    r.thread = std::this_thread::get_id();
    // Cleared so that a newly set handler gets its own single call, even if an earlier one was
    // already used.
    r.reported.store(false);
    r.handler.store(handler);
}

bool outputFailureReported() { return failures().reported.load(); }

OutStream::OutStream(Kind kind, std::FILE* f, int fd) : kind_(kind), file_(f), fd_(fd) {
    std::lock_guard g(layer().streamMu);
    layer().streams.insert(this);
}

OutStream::~OutStream() {
    {
        std::lock_guard g(layer().streamMu);
        layer().streams.erase(this);
    }
    if (replaces())
        discard();
    else
        closeFile(false);
}

OutStream& OutStream::standardOutput() {
    static OutStream* s = new OutStream(Kind::StdOut, stdout);
    return *s;
}

OutStream& OutStream::standardError() {
    static OutStream* s = new OutStream(Kind::StdErr, stderr);
    return *s;
}

OutStream& OutStream::console() {
    static OutStream* s = [] {
        std::FILE* f = std::fopen("/dev/tty", "w");
        // Without a terminal the text goes to standard error. The kind is then StdErr, so closing
        // flushes but does not close stderr, and failures there are reported.
        return f ? new OutStream(Kind::Console, f) : new OutStream(Kind::StdErr, stderr);
    }();
    return *s;
}

std::unique_ptr<OutStream> OutStream::openFile(std::string_view programPath, bool append) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    dropCache();
    int fd = sys().openat(AT_FDCWD, host.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
    if (fd < 0) return nullptr;
    return fileStream(fd);
}

std::unique_ptr<OutStream> OutStream::openReplacing(std::string_view programPath, std::string* refusal) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return openFile(programPath, false);
    auto refuse = [&](const char* what, int error) -> std::unique_ptr<OutStream> {
        if (refusal) *refusal = std::string(what) + " (" + std::strerror(error) + ")";
        return nullptr;
    };
    char* real = ::realpath(host.c_str(), nullptr);
    if (!real) return refuse("its full name cannot be had", errno);
    std::string target = real;
    ::free(real);
    size_t cut = target.rfind('/');
    std::string dir = cut == 0 ? "/" : target.substr(0, cut);
    std::string temp = (dir == "/" ? "" : dir) + "/" + replacementName(target.substr(cut + 1));
    removeStaleReplacements(dir);
    dropCache();
    // Recorded before it exists, so that a signal never leaves it behind.
    int slot = keepTemporaryHost(temp);
    int fd =
        sys().openat(AT_FDCWD, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    const char* what = "no new file can be made beside it";
    int error = errno;
    bool ok = fd >= 0 && ::fchmod(fd, st.st_mode & 07777) == 0;
    if (ok && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
        ok = ::fchown(fd, st.st_uid, st.st_gid) == 0 && ::fchmod(fd, st.st_mode & 07777) == 0;
        if (!ok) what = "a new file beside it cannot get its owner";
    }
    if (fd >= 0 && !ok) {
        error = errno;
        sys().close(fd);
    }
    std::unique_ptr<OutStream> s = ok ? fileStream(fd) : nullptr;
    if (ok && !s) error = errno;
    if (!s) {
        // Written in place, a run that fails would leave a fragment of the
        // old report: it is not opened at all.
        if (fd >= 0) sys().unlinkat(AT_FDCWD, temp.c_str(), 0);
        dropTemporary(slot);
        return refuse(what, error);
    }
    s->target_ = target;
    s->temp_ = temp;
    s->tempSlot_ = slot;
    return s;
}

std::unique_ptr<OutStream> OutStream::createNew(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return nullptr;
    dropCache();
    int fd = sys().openat(AT_FDCWD, host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    return fileStream(fd);
}

std::unique_ptr<OutStream> OutStream::memory() { return std::make_unique<OutStream>(Kind::Memory, nullptr); }

// Keeps the first error: later ones do not overwrite it, and an unknown code 0 becomes EIO so that
// the stream still counts as failed. Returns false so that callers can return its result directly.
bool OutStream::failed(int err, bool report) {
    int none = 0;
    error_.compare_exchange_strong(none, err ? err : EIO);
    // The console is the screen beside the reports; what cannot be shown
    // there is not a lost report.
    if (report && kind_ != Kind::Console) reportFailure(error_);
    return false;
}

bool OutStream::brokenPipe() const { return error_ == EPIPE; }

bool OutStream::write(std::string_view text) {
    if (kind_ == Kind::Memory) {
        mem_.append(text);
        return true;
    }
    if (!file_) return failed(EBADF, true);
    // After a first error nothing more is written, and the handler is not called again for the
    // same stream.
    if (error_) return false;
    if (!used_.load(std::memory_order_relaxed)) used_.store(true, std::memory_order_relaxed);
    if (text.empty()) return true;
    // Cleared so that a short write that sets no code is recorded as EIO and not as some older
    // error.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) return failed(errno, true);
    return true;
}

bool OutStream::printf(const char* format, ...) {
    char small[512];
    va_list ap;
    va_start(ap, format);
    int n = std::vsnprintf(small, sizeof small, format, ap);
    va_end(ap);
    if (n < 0) return false;
    // The count leaves out the terminating zero: 511 characters still fit in the small buffer, 512
    // take the long way.
    if (size_t(n) < sizeof small) return write(std::string_view(small, size_t(n)));
    std::string big(size_t(n) + 1, '\0');
    // The first formatting used up the argument list, so it has to be started anew.
    va_start(ap, format);
    std::vsnprintf(big.data(), big.size(), format, ap);
    va_end(ap);
    big.resize(size_t(n));
    return write(big);
}

bool OutStream::flush() { return flushStream(true); }

bool OutStream::flushStream(bool report) {
    if (kind_ == Kind::Memory) return true;
    // A closed stream answers with how it ended.
    if (!file_) return error_ == 0;
    if (error_) return false;
    errno = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_)) return failed(errno, report);
    return true;
}

bool OutStream::closeFile(bool report) {
    if (!file_) return error_ == 0;
    if (kind_ != Kind::File && kind_ != Kind::Console) {
        // The standard streams stay open for the rest of the process.
        if (error_) return false;
        errno = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_)) return failed(errno, report);
        return true;
    }
    bool ok = error_ == 0;
    errno = 0;
    if (ok && (std::fflush(file_) != 0 || std::ferror(file_))) ok = failed(errno, false);
    // A replaced file must hold all of its new text before it takes the
    // old one's place.
    if (ok && replaces() && sys().fsync(fd_) != 0 && errno != EINVAL) ok = failed(errno, false);
    errno = 0;
    if (std::fclose(file_) != 0 && ok) ok = failed(errno, false);
    file_ = nullptr;
    fd_ = -1;
    if (!ok && report) failed(error_, true);
    return ok;
}

bool OutStream::close() {
    if (kind_ == Kind::Memory) return true;
    if (!replaces()) return closeFile(true);
    if (!file_) return error_ == 0;
    bool ok = closeFile(false);
    if (ok) {
        dropCache();
        if (sys().rename(temp_.c_str(), target_.c_str()) != 0) ok = failed(errno, false);
    }
    if (!ok) sys().unlinkat(AT_FDCWD, temp_.c_str(), 0);
    dropTemporary(tempSlot_);
    tempSlot_ = -1;
    target_.clear();
    temp_.clear();
    if (!ok) failed(error_, true);
    return ok;
}

void OutStream::discard() {
    if (!replaces()) {
        closeFile(false);
        return;
    }
    closeFile(false);
    sys().unlinkat(AT_FDCWD, temp_.c_str(), 0);
    dropCache();
    dropTemporary(tempSlot_);
    tempSlot_ = -1;
    target_.clear();
    temp_.clear();
}

void OutStream::setBufferSize(size_t bytes) {
    // The C library takes a buffer only before the first operation on the file, hence the check of
    // used_; even an empty write sets it.
    if (!file_ || kind_ == Kind::Memory || used_ || bytes == 0) return;
    buffer_.assign(bytes, '\0');
    std::setvbuf(file_, buffer_.data(), _IOFBF, bytes);
}

bool flushAll() {
    Layer& l = layer();
    bool ok = true;
    int err = 0;
    {
        std::lock_guard g(l.streamMu);
        for (OutStream* s : l.streams) {
            if (s->kind() == OutStream::Kind::Memory || s->kind() == OutStream::Kind::Console || !s->isOpen()) continue;
            if (s->error()) {
                ok = false;
                continue;
            }
            // Flushed here without the handler, which may itself print and
            // close streams: it is told once the list is let go.
            if (!s->flushStream(false)) {
                ok = false;
                if (!err) err = s->error();
            }
        }
    }
    if (std::fflush(stdout) != 0 && ok) {
        ok = false;
        err = errno;
    }
    std::fflush(stderr);
    if (!ok) reportFailure(err ? err : EIO);
    return ok;
}

int removeStaleReplacements(const std::string& hostDir) {
    DIR* d = ::opendir(hostDir.c_str());
    if (!d) return 0;
    int removed = 0;
    const std::string me = std::to_string(::getpid());
    while (struct dirent* e = ::readdir(d)) {
        int pid = 0;
        unsigned long long start = 0;
        if (!parseReplacementName(e->d_name, pid, start)) continue;
        if (processRuns(pid, start)) continue;
        struct stat st;
        // Only the regular files of this user; nothing is followed.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid())
            continue;
        if (sys().unlinkat(::dirfd(d), e->d_name, 0) == 0) ++removed;
    }
    ::closedir(d);
    if (removed) dropCache();
    return removed;
}

}  // namespace tolvan::os
