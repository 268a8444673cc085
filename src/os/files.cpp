// Input files and the plain file operations: exists, delete, exclusive
// create.
#include "os/files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

// Goes through close so that a pending access time is put back before the descriptor is gone.
InFile::~InFile() { close(); }

InFile::InFile(InFile&& o) noexcept
    : fd_(o.fd_),
      pos_(o.pos_),
      openedSize_(o.openedSize_),
      lastError_(std::move(o.lastError_)),
      buf_(std::move(o.buf_)),
      bufStart_(o.bufStart_),
      bufEnd_(o.bufEnd_),
      restoreAtime_(o.restoreAtime_),
      savedAtime_(o.savedAtime_) {
    o.fd_ = -1;
    o.restoreAtime_ = false;
}

InFile& InFile::operator=(InFile&& o) noexcept {
    if (this != &o) {
        // The file held so far is closed, with its access time put back, before its members are
        // overwritten. The self check matters here: without it, assigning an object to itself
        // would close its own file.
        close();
        fd_ = o.fd_;
        pos_ = o.pos_;
        openedSize_ = o.openedSize_;
        lastError_ = std::move(o.lastError_);
        buf_ = std::move(o.buf_);
        bufStart_ = o.bufStart_;
        bufEnd_ = o.bufEnd_;
        restoreAtime_ = o.restoreAtime_;
        savedAtime_ = o.savedAtime_;
        o.fd_ = -1;
        o.restoreAtime_ = false;
    }
    return *this;
}

namespace {

// Opens for reading without moving the last-access time where the kernel
// allows it (the owner, or a privileged caller); `noatime` tells.
int openReading(int dirfd, const char* name, int flags, bool& noatime) {
    int fd = openDescriptor(dirfd, name, flags | O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOATIME);
    noatime = fd >= 0;
    if (fd < 0 && errno == EPERM) fd = openDescriptor(dirfd, name, flags | O_RDONLY | O_CLOEXEC | O_NOCTTY);
    return fd;
}

}  // namespace

// Takes over the descriptor: it is kept in the object on success and closed here when it turns out
// to be a directory, so callers must not close it afterwards.
int InFile::adopt(int fd, const struct stat& st, bool noatime, bool keepTimes) {
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        lastError_ = std::strerror(EISDIR);
        return kAccessDenied;
    }
    if (!S_ISREG(st.st_mode)) ::fcntl(fd, F_SETFL, 0);
    fd_ = fd;
    pos_ = 0;
    bufStart_ = bufEnd_ = 0;
    // Without O_NOATIME the access time the read moves is put back on
    // close, exactly, and only when it moved.
    restoreAtime_ = keepTimes && !noatime && S_ISREG(st.st_mode);
    savedAtime_ = st.st_atim;
    // Only a regular file has a size that means anything here; -1 marks it as unknown for pipes
    // and devices.
    openedSize_ = S_ISREG(st.st_mode) ? int64_t(st.st_size) : -1;
    return kOk;
}

int InFile::open(std::string_view programPath) {
    close();
    std::string host = toHostPath(programPath);
    if (host.empty()) {
        lastError_ = std::strerror(ENOENT);
        return kPathNotFound;
    }
    // Without O_NONBLOCK the open of a named pipe would wait for a writer
    // for ever; reads of anything but a regular file are blocking again
    // afterwards (a pipe whose writer is gone reads as empty).
    bool noatime = false;
    int fd = openReading(AT_FDCWD, host.c_str(), O_NONBLOCK, noatime);
    if (fd < 0) {
        int e = errno;
        lastError_ = std::strerror(e);
        return codeOf(e);
    }
    struct stat st {};
    if (sys().fstat(fd, &st) != 0) st.st_mode = 0;
    return adopt(fd, st, noatime, true);
}

int InFile::open(const EntryRef& entry, bool keepTimes, EntryKind* kind) {
    close();
    if (kind) *kind = EntryKind::Missing;
    DirFd d(entry.dir);
    if (d.fd() < 0) {
        lastError_ = std::strerror(d.error());
        return codeOf(d.error());
    }
    std::string name(entry.name);
    return openAt(d.fd(), name.c_str(), keepTimes, kind);
}

int InFile::openAt(int dirfd, const char* name, bool keepTimes, EntryKind* kind) {
    close();
    if (kind) *kind = EntryKind::Missing;
    // Only regular files are opened: a link is never followed, and a pipe,
    // socket or device in a walked tree is never opened at all.
    struct stat before;
    if (sys().fstatat(dirfd, name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        int e = errno;
        lastError_ = std::strerror(e);
        return codeOf(e);
    }
    if (kind)
        *kind = S_ISREG(before.st_mode)   ? EntryKind::Regular
                : S_ISDIR(before.st_mode) ? EntryKind::Directory
                : S_ISLNK(before.st_mode) ? EntryKind::Link
                                          : EntryKind::Special;
    if (!S_ISREG(before.st_mode)) {
        lastError_ = S_ISDIR(before.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return kAccessDenied;
    }
    bool noatime = false;
    int fd = openReading(dirfd, name, O_NOFOLLOW | O_NONBLOCK, noatime);
    if (fd < 0) {
        int e = errno;
        lastError_ = std::strerror(e);
        return codeOf(e);
    }
    struct stat st;
    if (sys().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_ino != before.st_ino || st.st_dev != before.st_dev) {
        ::close(fd);
        lastError_ = "changed while opened";
        return kAccessDenied;
    }
    return adopt(fd, st, noatime, keepTimes);
}

long InFile::read(void* buf, size_t n) {
    if (fd_ < 0) return -1;
    size_t done = 0;
    char* out = static_cast<char*>(buf);
    if (bufEnd_ > bufStart_) {
        size_t k = std::min(n, bufEnd_ - bufStart_);
        std::memcpy(out, buf_.data() + bufStart_, k);
        bufStart_ += k;
        done = k;
    }
    while (done < n) {
        ssize_t r = sys().read(fd_, out + done, n - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            lastError_ = std::strerror(errno);
            return -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    pos_ += int64_t(done);
    return long(done);
}

long InFile::readAt(uint64_t offset, void* buf, size_t n) const {
    if (fd_ < 0) return -1;
    size_t done = 0;
    char* out = static_cast<char*>(buf);
    while (done < n) {
        ssize_t r = ::pread(fd_, out + done, n - done, off_t(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        done += size_t(r);
    }
    return long(done);
}

long InFile::readLine(char* buf, size_t n) {
    if (fd_ < 0 || n == 0) return -1;
    if (buf_.empty()) buf_.resize(65536);
    size_t done = 0;
    while (done + 1 < n) {
        if (bufStart_ == bufEnd_) {
            ssize_t r;
            do r = sys().read(fd_, buf_.data(), buf_.size());
            while (r < 0 && errno == EINTR);
            if (r < 0) {
                lastError_ = std::strerror(errno);
                buf[done] = '\0';
                return -1;
            }
            bufStart_ = 0;
            bufEnd_ = size_t(r);
            if (r == 0) break;
        }
        // Up to the line's end or the caller's room, whichever comes first.
        const char* from = buf_.data() + bufStart_;
        size_t take = std::min(bufEnd_ - bufStart_, n - 1 - done);
        const void* nl = std::memchr(from, '\n', take);
        if (nl) take = size_t(static_cast<const char*>(nl) - from) + 1;
        std::memcpy(buf + done, from, take);
        done += take;
        bufStart_ += take;
        if (nl) break;
    }
    buf[done] = '\0';
    pos_ += int64_t(done);
    return long(done);
}

int64_t InFile::seekEnd() {
    if (fd_ < 0) return -1;
    off_t r = sys().lseek(fd_, 0, SEEK_END);
    if (r < 0) {
        lastError_ = std::strerror(errno);
        return -1;
    }
    bufStart_ = bufEnd_ = 0;
    pos_ = r;
    return r;
}

bool InFile::rewind() {
    if (fd_ < 0) return false;
    if (sys().lseek(fd_, 0, SEEK_SET) != 0) {
        lastError_ = std::strerror(errno);
        return false;
    }
    bufStart_ = bufEnd_ = 0;
    pos_ = 0;
    return true;
}

void InFile::close() {
    if (fd_ >= 0) {
        if (restoreAtime_) {
            struct stat st;
            if (::fstat(fd_, &st) == 0 &&
                (st.st_atim.tv_sec != savedAtime_.tv_sec || st.st_atim.tv_nsec != savedAtime_.tv_nsec)) {
                // Only the access time, exactly as it was; a caller that may
                // not set it reads like any reader.
                struct timespec ts[2] = {savedAtime_, {0, UTIME_OMIT}};
                ::futimens(fd_, ts);
            }
        }
        ::close(fd_);
    }
    fd_ = -1;
    restoreAtime_ = false;
    bufStart_ = bufEnd_ = 0;
}

// Exists means it can be opened for reading: a directory or a file without read permission gives
// false, while a readable device gives true.
bool fileExists(std::string_view programPath) {
    InFile f;
    return f.open(programPath) == kOk;
}

bool isDevice(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    struct stat st;
    // stat follows links, so a link to a device counts as one.
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

int forceDelete(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    dropCache();
    if (sys().unlinkat(AT_FDCWD, host.c_str(), 0) != 0) return codeOf(errno);
    return kOk;
}

int createExclusive(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    dropCache();
    int fd = sys().openat(AT_FDCWD, host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return codeOf(errno);
    if (sys().close(fd) != 0) return codeOf(errno);
    return kOk;
}

}  // namespace tolvan::os
