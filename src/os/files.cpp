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

InFile::~InFile() { close(); }

InFile::InFile(InFile&& o) noexcept
    : fd_(o.fd_), pos_(o.pos_), lastError_(std::move(o.lastError_)), buf_(std::move(o.buf_)),
      bufStart_(o.bufStart_), bufEnd_(o.bufEnd_) {
    o.fd_ = -1;
}

InFile& InFile::operator=(InFile&& o) noexcept {
    if (this != &o) {
        close();
        fd_ = o.fd_;
        pos_ = o.pos_;
        lastError_ = std::move(o.lastError_);
        buf_ = std::move(o.buf_);
        bufStart_ = o.bufStart_;
        bufEnd_ = o.bufEnd_;
        o.fd_ = -1;
    }
    return *this;
}

int InFile::open(std::string_view programPath) {
    close();
    std::string host = toHostPath(programPath);
    if (host.empty()) {
        lastError_ = std::strerror(ENOENT);
        return kPathNotFound;
    }
    // Without O_NONBLOCK the open of a named pipe in a walked tree would
    // wait for a writer for ever; reads of anything but a regular file are
    // blocking again afterwards (a pipe whose writer is gone reads as empty).
    fd_ = ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) {
        int e = errno;
        lastError_ = std::strerror(e);
        return codeOf(e);
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        lastError_ = std::strerror(EISDIR);
        return kAccessDenied;
    }
    if (!S_ISREG(st.st_mode)) ::fcntl(fd_, F_SETFL, 0);
    pos_ = 0;
    bufStart_ = bufEnd_ = 0;
    return kOk;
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
        ssize_t r = ::read(fd_, out + done, n - done);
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

long InFile::readLine(char* buf, size_t n) {
    if (fd_ < 0 || n == 0) return -1;
    if (buf_.empty()) buf_.resize(65536);
    size_t done = 0;
    while (done + 1 < n) {
        if (bufStart_ == bufEnd_) {
            ssize_t r;
            do r = ::read(fd_, buf_.data(), buf_.size());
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
        char c = buf_[bufStart_++];
        buf[done++] = c;
        if (c == '\n') break;
    }
    buf[done] = '\0';
    pos_ += int64_t(done);
    return long(done);
}

int64_t InFile::seekEnd() {
    if (fd_ < 0) return -1;
    off_t r = ::lseek(fd_, 0, SEEK_END);
    if (r < 0) {
        lastError_ = std::strerror(errno);
        return -1;
    }
    bufStart_ = bufEnd_ = 0;
    pos_ = r;
    return r;
}

void InFile::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    bufStart_ = bufEnd_ = 0;
}

bool fileExists(std::string_view programPath) {
    InFile f;
    return f.open(programPath) == kOk;
}

bool isDevice(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    struct stat st;
    return !host.empty() && ::stat(host.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

int forceDelete(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    dropCache();
    if (::unlink(host.c_str()) != 0) return codeOf(errno);
    return kOk;
}

int createExclusive(std::string_view programPath) {
    std::string host = toHostPath(programPath);
    if (host.empty()) return kPathNotFound;
    dropCache();
    int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return codeOf(errno);
    ::close(fd);
    return kOk;
}

}  // namespace tolvan::os
