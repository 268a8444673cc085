// The real system calls behind the layer's table.
#include "os/sys.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifndef __NR_getxattrat
// Used when the installed kernel headers don't define the number, so the file builds with them
// too; whether the call works is decided by the running kernel.
#define __NR_getxattrat 464
#endif
#ifndef __NR_listxattrat
#define __NR_listxattrat 465
#endif

namespace tolvan::os {

namespace {

// Argument block that getxattrat takes by pointer, along with its size. The kernel reads it by
// layout: 8 + 4 + 4 = 16 bytes with no padding, so order and widths must stay.
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};

int realOpenat(int dirfd, const char* name, int flags, mode_t mode) { return ::openat(dirfd, name, flags, mode); }
int realClose(int fd) { return ::close(fd); }
ssize_t realRead(int fd, void* buf, size_t n) { return ::read(fd, buf, n); }
// syscall() turns a kernel error into -1 with errno set, so the raw calls keep the table's
// convention like the library wrappers.
long realGetdents(int fd, void* buf, size_t size) { return ::syscall(SYS_getdents64, fd, buf, size); }
int realStatx(int dirfd, const char* name, int flags, unsigned mask, struct statx* sx) {
    return ::statx(dirfd, name, flags, mask, sx);
}
int realFstatat(int dirfd, const char* name, struct stat* st, int flags) { return ::fstatat(dirfd, name, st, flags); }
int realFstat(int fd, struct stat* st) { return ::fstat(fd, st); }
off_t realLseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
long realListxattrat(int dirfd, const char* name, unsigned atFlags, char* buf, size_t size) {
    return ::syscall(__NR_listxattrat, dirfd, name, atFlags, buf, size);
}
long realGetxattrat(int dirfd, const char* name, unsigned atFlags, const char* attr, void* buf, size_t size) {
    // The buffer travels as a 64-bit integer; the block's own flags stay 0, while atFlags goes to
    // the call separately.
    XattrArgs args{uint64_t(reinterpret_cast<uintptr_t>(buf)), uint32_t(size), 0};
    return ::syscall(__NR_getxattrat, dirfd, name, atFlags, attr, &args, sizeof args);
}
ssize_t realListxattr(const char* path, char* buf, size_t size, bool follow) {
    return follow ? ::listxattr(path, buf, size) : ::llistxattr(path, buf, size);
}
ssize_t realGetxattr(const char* path, const char* attr, void* buf, size_t size, bool follow) {
    return follow ? ::getxattr(path, attr, buf, size) : ::lgetxattr(path, attr, buf, size);
}
int realClockGettime(clockid_t clock, struct timespec* ts) { return ::clock_gettime(clock, ts); }
// Failure comes back as the error number itself, which Thread::start maps: EAGAIN to 164, ENOMEM
// to 8.
int realThreadCreate(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    return ::pthread_create(thread, attr, start, arg);
}

ssize_t realWrite(int fd, const void* buf, size_t n) { return ::write(fd, buf, n); }
int realFsync(int fd) { return ::fsync(fd); }
int realRename(const char* from, const char* to) { return ::rename(from, to); }
int realUnlinkat(int dirfd, const char* name, int flags) { return ::unlinkat(dirfd, name, flags); }
// The path is used as given, with no search through PATH.
int realSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
              char* const argv[], char* const envp[]) {
    return ::posix_spawn(pid, path, actions, attr, argv, envp);
}

// Filled by position, so the order must follow the fields of Sys. The compiler won't catch every
// swap: realClose and realFsync have the same signature.
const Sys kReal{realOpenat,    realClose,    realRead,         realGetdents,     realStatx,
                realFstatat,   realFstat,    realLseek,        realListxattrat,  realGetxattrat,
                realListxattr, realGetxattr, realClockGettime, realThreadCreate, realWrite,
                realFsync,     realRename,   realUnlinkat,     realSpawn};

}  // namespace

const Sys& realSys() { return kReal; }

namespace detail {
// Starts at the real table, so sys() has a valid pointer before any installSys call.
std::atomic<const Sys*> installedSys{&kReal};
}

// Only the pointer is kept: a table must outlive its installation. Mapping null to kReal lets
// sys() dereference without a check.
void installSys(const Sys* table) { detail::installedSys.store(table ? table : &kReal); }

}  // namespace tolvan::os
