// Input files read sequentially, and the plain file operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include <sys/stat.h>
#include <string>
#include <string_view>
#include <vector>

#include "os/dir_refs.h"
#include "os/entry_info.h"

namespace tolvan::os {

// Reads go to buffers that start on a page boundary: some processors copy
// from the page cache three times slower into a buffer that starts a few
// bytes past one.
constexpr size_t kPageBytes = 4096;
// The first page boundary at or after p.
inline char* pageAligned(char* p) { return p + (-reinterpret_cast<uintptr_t>(p) & (kPageBytes - 1)); }
// A read buffer of n bytes that starts on a page boundary.
class PageBuffer {
  public:
    explicit PageBuffer(size_t n) : space_(n + kPageBytes) {}
    char* data() { return pageAligned(space_.data()); }

  private:
    std::vector<char> space_;
};

// Reads a file's data sequentially (binary); closed on destruction. A
// file read leaves its times as they were: it is opened with O_NOATIME
// where the kernel allows it, else the access time is put back on close
// when the read moved it.
class InFile {
  public:
    InFile() = default;
    ~InFile();
    InFile(InFile&&) noexcept;
    InFile& operator=(InFile&&) noexcept;
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    int open(std::string_view programPath);  // 0 or an error code
    // Opens an entry of a walked directory: regular files only (a link is
    // never followed, a pipe, socket or device never opened: 5). With
    // keepTimes false a moved access time is not put back. `kind`, when
    // given, tells what stood at the name (Missing when it could not be
    // looked at).
    int open(const EntryRef& entry, bool keepTimes = true, EntryKind* kind = nullptr);
    // The same for a name in a directory open as `dirfd`.
    int openAt(int dirfd, const char* name, bool keepTimes = true, EntryKind* kind = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    // Reads up to n bytes; returns bytes read, 0 at the end, -1 on error.
    long read(void* buf, size_t n);
    // Reads up to n bytes at `offset`, leaving the position as it is (safe
    // from several threads at once); bytes read, -1 on error.
    long readAt(uint64_t offset, void* buf, size_t n) const;
    // Reads one line of at most n-1 bytes including its line feed into buf
    // (zero-terminated); returns the byte count, 0 at the end, -1 on error.
    long readLine(char* buf, size_t n);
    int64_t seekEnd();  // size, or -1
    bool rewind();      // back to the start (a regular file)
    int64_t tell() const { return pos_; }
    // Size of the regular file when it was opened; -1 for anything else.
    int64_t openedSize() const { return openedSize_; }
    void close();
    // Last system error text (strerror) of a failed call.
    std::string lastErrorText() const { return lastError_; }

  private:
    int adopt(int fd, const struct stat& st, bool noatime, bool keepTimes);

    int fd_ = -1;
    int64_t pos_ = 0;
    int64_t openedSize_ = -1;
    std::string lastError_;
    std::vector<char> buf_;  // line-read buffer
    size_t bufStart_ = 0, bufEnd_ = 0;
    bool restoreAtime_ = false;
    struct timespec savedAtime_ {};
};

// True when the file can be opened for reading.
bool fileExists(std::string_view programPath);
// True when the path names a character or block device (links followed).
bool isDevice(std::string_view programPath);

// Deletes a file. Returns 0 or an error code.
int forceDelete(std::string_view programPath);
// Creates an empty file exclusively (never through a link).
int createExclusive(std::string_view programPath);

}  // namespace tolvan::os
