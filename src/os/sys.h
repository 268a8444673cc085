// The raw system calls the layer makes for files, directories, xattrs,
// facts of entries, the clock, thread creation, the output files and the
// programs it starts, reached through one table of function pointers. The table in use is
// the run's choice: the run (base/run.h) holds it and installs it here for
// its lifetime, the real calls unless a test gave the run its double (one
// that fails chosen calls). This layer keeps only the pointer, as it
// cannot see the run. Each entry behaves as the system call: -1 (or an
// error number where the call returns one) with errno set.
#pragma once

#include <atomic>
#include <cstddef>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace tolvan::os {

struct Sys {
    int (*openat)(int dirfd, const char* name, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t n);
    // getdents64: the directory's next entries (struct linux_dirent64 records).
    long (*getdents)(int fd, void* buf, size_t size);
    int (*statx)(int dirfd, const char* name, int flags, unsigned mask, struct statx* sx);
    int (*fstatat)(int dirfd, const char* name, struct stat* st, int flags);
    int (*fstat)(int fd, struct stat* st);
    off_t (*lseek)(int fd, off_t offset, int whence);
    // listxattrat/getxattrat (Linux 6.13); ENOSYS on older kernels.
    long (*listxattrat)(int dirfd, const char* name, unsigned atFlags, char* buf, size_t size);
    long (*getxattrat)(int dirfd, const char* name, unsigned atFlags, const char* attr, void* buf, size_t size);
    // The path forms: `follow` picks listxattr/getxattr over llistxattr/lgetxattr.
    ssize_t (*listxattr)(const char* path, char* buf, size_t size, bool follow);
    ssize_t (*getxattr)(const char* path, const char* attr, void* buf, size_t size, bool follow);
    // clock_gettime: every clock the program reads (the run's start and
    // elapsed times, intervals, how old a directory's stamps are when it is
    // read).
    int (*clockGettime)(clockid_t clock, struct timespec* ts);
    // pthread_create: 0 or an error number.
    int (*threadCreate)(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
    // The output files: reports, their new files beside them, the copies
    // the EA utility makes.
    ssize_t (*write)(int fd, const void* buf, size_t n);
    int (*fsync)(int fd);
    int (*rename)(const char* from, const char* to);
    int (*unlinkat)(int dirfd, const char* name, int flags);
    // posix_spawn: the EA utility and the pager's programs. 0 or an error
    // number.
    int (*spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attr,
                 char* const argv[], char* const envp[]);
};

// The real system calls.
const Sys& realSys();

namespace detail {
extern std::atomic<const Sys*> installedSys;
}

// The table in use.
inline const Sys& sys() { return *detail::installedSys.load(std::memory_order_relaxed); }

// Installs a table (nullptr: the real one again). Called by the run only
// (RunScope, useSys), while no worker thread of the layer runs.
void installSys(const Sys* table);

}  // namespace tolvan::os
