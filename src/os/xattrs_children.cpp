// Extended attributes as the EA image, the child process, and the copy
// with EAs.
#include "os/xattrs_children.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "os/cleanup.h"
#include "os/layer.h"
#include "os/sys.h"

extern char** environ;

namespace tolvan::os {

namespace {

// Builds the EA image of a host path; false when its xattrs cannot be read.
bool eaImageOf(const std::string& host, std::string& image) {
    // Holds the place of the total length, which is filled in once the EAs are appended; a file
    // without EAs keeps just these four bytes.
    image.assign(4, '\0');
    ssize_t len = ::llistxattr(host.c_str(), nullptr, 0);
    if (len < 0) return false;
    std::string names(size_t(len), '\0');
    if (len > 0) {
        len = ::llistxattr(host.c_str(), names.data(), names.size());
        if (len < 0) return false;
        // The list may have shrunk since its size was asked for, so it is cut to what was really
        // read. If it grew, the second call fails and so does the image.
        names.resize(size_t(len));
    }
    size_t p = 0;
    while (p < names.size()) {
        const char* nm = names.c_str() + p;
        size_t nl = std::strlen(nm);
        p += nl + 1;
        // Only the "user." namespace counts as EAs. The kDosAttrName attribute is left out of the
        // image, though copyFrom does copy it.
        if (std::strncmp(nm, "user.", 5) != 0 || std::strcmp(nm, kDosAttrName) == 0) continue;
        ssize_t vl = ::lgetxattr(host.c_str(), nm, nullptr, 0);
        if (vl < 0) return false;
        std::string value(size_t(vl), '\0');
        if (vl > 0) {
            vl = ::lgetxattr(host.c_str(), nm, value.data(), value.size());
            if (vl < 0) return false;
            value.resize(size_t(vl));
        }
        std::string_view ea(nm + 5, nl - 5);
        // The name length has one byte in the image and the value length two, so anything longer
        // cannot be expressed and fails the whole image.
        if (ea.size() > 255 || value.size() > 65535) return false;
        // One EA: flag 0, name length, value length low byte first, name, zero byte, value.
        // "user.AB" with the value "xyz" becomes 00 02 03 00 'A' 'B' 00 'x' 'y' 'z', 10 bytes.
        image += '\0';
        image += char(ea.size());
        image += char(value.size() & 0xFF);
        image += char(value.size() >> 8);
        image += ea;
        image += '\0';
        image += value;
    }
    // The total counts its own four bytes and is stored low byte first: the single 10-byte EA
    // above gives 14, stored as 0E 00 00 00.
    uint32_t total = uint32_t(image.size());
    for (int i = 0; i < 4; ++i) image[size_t(i)] = char((total >> (8 * i)) & 0xFF);
    return true;
}

}  // namespace

int readEaImage(std::string_view path, std::string& image) {
    std::string host = !path.empty() && path[0] == '/' ? std::string(path) : toHostPath(path);
    if (host.empty()) return kPathNotFound;
    struct stat st;
    // Checked first so that a missing file returns its own error code; a failure after this point
    // is reported as kAccessDenied.
    if (::lstat(host.c_str(), &st) != 0) return codeOf(errno);
    return eaImageOf(host, image) ? kOk : kAccessDenied;
}

int runProgram(const std::vector<std::string>& argv) {
    if (argv.empty()) return kInvalidParameter;
    // The program itself may be named in program syntax.
    std::string prog = argv[0];
    if (prog.size() >= 2 && prog[1] == ':') prog = toHostPath(prog);
    if (prog.empty()) return kPathNotFound;
    std::vector<char*> args;
    args.push_back(prog.data());
    // The vector only borrows the strings: `prog` and `argv` must stay unchanged until the spawn
    // has returned. The cast is there because the argument array takes non-const pointers.
    for (size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<char*>(argv[i].c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The child starts with the default signal actions and nothing blocked,
    // whatever this process ignores or holds back.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A clean-up on any thread waits until the child is recorded, so that
    // it always finds it and ends it before removing its output.
    pid_t pid;
    int rc;
    {
        ChildStart start;
        rc = sys().spawn(&pid, args[0], &fa, &attr, args.data(), environ);
        if (rc == 0) start.record(int(pid));
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The spawn returns the error number itself, so rc is translated here and not errno.
    if (rc != 0) return rc == ENOENT ? kFileNotFound : codeOf(rc);
    int status;
    int result = kOk;
    // A signal that interrupts the wait must not end it while the child still runs. The child's
    // exit status is not evaluated: a program that ran and failed still gives kOk.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            result = 31;
            break;
        }
    }
    // Once a child has been waited for, the system may give its process number to another process,
    // so the record must not outlive the wait.
    setRunningChild(0);
    dropCache();
    return result;
}

namespace {

// Opens for reading without moving the access time where allowed.
int openQuiet(int dirfd, const char* name, int flags) {
    int fd = sys().openat(dirfd, name, flags | O_RDONLY | O_CLOEXEC | O_NOATIME, 0);
    // Linux refuses O_NOATIME with EPERM when the caller neither owns the file nor has the
    // privilege; the file is then opened normally and its access time may move.
    if (fd < 0 && errno == EPERM) fd = sys().openat(dirfd, name, flags | O_RDONLY | O_CLOEXEC, 0);
    return fd;
}

int copyFrom(int in, std::string_view to);

}  // namespace

int copyWithEas(std::string_view from, std::string_view to) {
    std::string src = toHostPath(from);
    if (src.empty()) return kPathNotFound;
    int in = openQuiet(AT_FDCWD, src.c_str(), 0);
    if (in < 0) return codeOf(errno);
    return copyFrom(in, to);
}

int copyWithEas(const EntryRef& from, std::string_view to) {
    // Unlike the overload that takes a path, this one refuses a symbolic link as the last
    // component.
    int in = openEntryAt(from, O_RDONLY | O_NOFOLLOW | O_NOATIME);
    if (in < 0 && errno == EPERM) in = openEntryAt(from, O_RDONLY | O_NOFOLLOW);
    if (in < 0) return codeOf(errno);
    return copyFrom(in, to);
}

namespace {

// Copies an open file (which it closes) to a new program-side name.
int copyFrom(int in, std::string_view to) {
    // Takes over `in`: each way out closes it, so callers must not. The order is data, xattrs,
    // times, close. A copy that fails midway leaves its target on disk.
    std::string dst = toHostPath(to);
    if (dst.empty()) {
        sys().close(in);
        return kPathNotFound;
    }
    dropCache();
    struct stat st;
    if (sys().fstat(in, &st) != 0) {
        // errno is saved first because the close may overwrite it.
        int e = errno;
        sys().close(in);
        return codeOf(e);
    }
    // An existing target is emptied, but a symbolic link in its place is refused. A new file gets
    // mode 0600 at most; the source's mode is not carried over.
    int out = sys().openat(AT_FDCWD, dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        int e = errno;
        sys().close(in);
        return codeOf(e);
    }
    int rc = kOk;
    std::vector<char> buf(1 << 16);
    for (;;) {
        ssize_t n = sys().read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            rc = codeOf(errno);
            break;
        }
        if (n == 0) break;
        ssize_t off = 0;
        // A write may take only part of the buffer: of 65536 bytes read, a first write of 40000
        // leaves 25536 for the next round.
        while (off < n) {
            ssize_t w = sys().write(out, buf.data() + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                rc = codeOf(errno);
                break;
            }
            off += w;
        }
        // The break after a failed write leaves only the inner loop; this one ends the copy.
        if (rc != kOk) break;
    }
    // User xattrs, DOSATTRIB included.
    if (rc == kOk) {
        ssize_t len = ::flistxattr(in, nullptr, 0);
        std::string names(len > 0 ? size_t(len) : 0, '\0');
        // An empty list skips the second call, since a size of 0 would only ask for the length
        // again. `len` then holds what was really read.
        if (len < 0 || (len > 0 && (len = ::flistxattr(in, names.data(), names.size())) < 0)) {
            rc = kAccessDenied;
        } else {
            names.resize(size_t(len));
            for (size_t p = 0; p < names.size() && rc == kOk;) {
                const char* nm = names.c_str() + p;
                p += std::strlen(nm) + 1;
                if (std::strncmp(nm, "user.", 5) != 0) continue;
                ssize_t vl = ::fgetxattr(in, nm, nullptr, 0);
                std::string v(vl > 0 ? size_t(vl) : 0, '\0');
                // `vl` is replaced by the length actually read, so a value that shrank in between
                // is stored without trailing zeros. An empty value is still created on the target.
                if (vl < 0 || (vl > 0 && (vl = ::fgetxattr(in, nm, v.data(), v.size())) < 0) ||
                    ::fsetxattr(out, nm, v.data(), size_t(vl), 0) != 0)
                    rc = kAccessDenied;
            }
        }
    }
    // Done after the writing, which would move the modification time again. The times come from
    // the fstat made before the first read, so reading the source does not affect them.
    if (rc == kOk) {
        struct timespec ts[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, ts);
    }
    sys().close(in);
    // Some file systems report a failed write only at close, so its result counts too, unless an
    // earlier error is already held.
    if (sys().close(out) != 0 && rc == kOk) rc = codeOf(errno);
    return rc;
}

}  // namespace

}  // namespace tolvan::os
