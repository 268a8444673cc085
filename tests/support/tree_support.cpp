/*
 * Builds, counts and removes Linux directory trees through directory descriptors, and runs the
 * program in a child process with a time limit. Each walk lists one directory completely, then
 * acts on every name relative to that directory's descriptor, so depth below the root never
 * lengthens a path. Links are handled as entries and not entered. A tree is built with normal
 * permissions, then given one fixed time, and only then are two directories closed to ordinary
 * users.
 */
#include "support/tree_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace tolvan::test {

namespace {

// Wildcards and bytes from 0x80 up stay as they are, while `back\slash` becomes `back/slash` and a
// tab or line feed becomes `?`. Two host names can therefore share one shown name.
std::string shown(std::string_view host) {
    std::string r(host);
    for (char& c : r) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\')
            c = '/';
        else if ((u >= 1 && u <= 0x1F) || u == 0x7F)
            c = '?';
    }
    return r;
}

// Opens `.` afresh because closedir closes the descriptor it works on, and the caller still needs
// dirfd. All names are copied out first, so removing entries cannot disturb the listing. A
// directory that cannot be read looks like an empty one.
std::vector<std::string> entriesOf(int dirfd) {
    std::vector<std::string> r;
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return r;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return r;
    }
    while (struct dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") r.push_back(n);
    }
    closedir(d);
    return r;
}

void countBelow(int dirfd, const std::string& rel, HostCount& c) {
    for (const std::string& n : entriesOf(dirfd)) {
        struct stat st;
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        std::string r = rel.empty() ? shown(n) : rel + "\\" + shown(n);
        c.names[r] += 1;
        if (S_ISDIR(st.st_mode)) {
            c.dirs += 1;
            int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) sub = openat(dirfd, n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                countBelow(sub, r, c);
                close(sub);
            }
        } else {
            c.others += 1;
            c.bytes += st.st_size;
        }
    }
}

void removeBelow(int dirfd) {
    for (const std::string& n : entriesOf(dirfd)) {
        struct stat st;
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Without this an ordinary user could not list a directory of mode 0300 or reach the
            // entries of one of mode 0600.
            fchmodat(dirfd, n.c_str(), 0700, 0);
            int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                removeBelow(sub);
                close(sub);
            }
            // Works only once the directory is empty, so one entry that could not be removed keeps
            // its directory and all those above it.
            unlinkat(dirfd, n.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirfd, n.c_str(), 0);
        }
    }
}

void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

void put(int dirfd, const std::string& name, const std::string& content) {
    int fd = openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    must(fd >= 0, "create " + name);
    must(write(fd, content.data(), content.size()) == ssize_t(content.size()), "write " + name);
    close(fd);
}

int subdir(int dirfd, const std::string& name) {
    must(mkdirat(dirfd, name.c_str(), 0755) == 0 || errno == EEXIST, "mkdir " + name);
    int fd = openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    must(fd >= 0, "open " + name);
    return fd;
}

// Every entry below dirfd gets one fixed time, links included, the
// directories last (their times move while their entries are made).
void settle(int dirfd, long long t) {
    struct timespec ts[2] = {{time_t(t), 0}, {time_t(t), 0}};
    for (const std::string& n : entriesOf(dirfd)) {
        struct stat st;
        if (fstatat(dirfd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int sub = openat(dirfd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                settle(sub, t);
                close(sub);
            }
        }
        // Sets a link's own times, so `ln-zero` leaves /dev/zero alone and `ln-dangling` does not
        // fail for want of a target.
        utimensat(dirfd, n.c_str(), ts, AT_SYMLINK_NOFOLLOW);
    }
}

}  // namespace

HostCount countHost(const std::string& root) {
    HostCount c;
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    must(fd >= 0, "open " + root);
    c.dirs = 1;
    countBelow(fd, "", c);
    close(fd);
    return c;
}

void put(const std::string& dir, const std::string& name, const std::string& content) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    must(fd >= 0, "open " + dir);
    put(fd, name, content);
    close(fd);
}

void removeTree(const std::string& root) {
    // A root that is itself a link, or is missing, is left alone without an error.
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    removeBelow(fd);
    close(fd);
    rmdir(root.c_str());
}

void buildLinuxTree(const std::string& root, int& fifoWriter, bool deep) {
    int top = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    must(top >= 0, "open " + root);
    // Names that differ only in case, files and directories, at two levels.
    put(top, "A.txt", "NEEDLE upper\n");
    put(top, "a.txt", "lower\n");
    int dirUpper = subdir(top, "Dir");
    put(dirUpper, "one", "1\n");
    int nestUpper = subdir(dirUpper, "Nest");
    put(nestUpper, "x", "x\n");
    close(nestUpper);
    int nestLower = subdir(dirUpper, "nest");
    put(nestLower, "y", "yy\n");
    close(nestLower);
    close(dirUpper);
    int dirLower = subdir(top, "dir");
    put(dirLower, "two", "22\n");
    close(dirLower);
    // Names that the program's own syntax gives meaning to, and bytes that
    // would break lines.
    for (const char* n :
         {"a*b", "q?mark", "*", "back\\slash", "tab\tname", "\xff byte", "-leading", "trailing ", "zlast"})
        put(top, n, std::string(n) + "\n");
    put(top, "lf\nline", "a NEEDLE in a file whose name holds a line feed\n");
    int zsub = subdir(top, "zsub");
    put(zsub, "inner", "NEEDLE inner\n");
    close(zsub);
    // Links of every kind; none is followed.
    must(symlinkat("A.txt", top, "ln-file") == 0, "symlink");
    must(symlinkat("Dir", top, "ln-dir") == 0, "symlink");
    must(symlinkat("../outside.txt", top, "ln-out") == 0, "symlink");
    must(symlinkat("/dev/zero", top, "ln-zero") == 0, "symlink");
    must(symlinkat("fifo", top, "ln-fifo") == 0, "symlink");
    must(symlinkat("nowhere", top, "ln-dangling") == 0, "symlink");
    must(symlinkat("ln-loop", top, "ln-loop") == 0, "symlink");
    int loop = subdir(top, "loopdir");
    must(symlinkat("..", loop, "up") == 0, "symlink");
    close(loop);
    // A pipe with a writer that never writes, and a socket.
    must(mkfifoat(top, "fifo", 0644) == 0, "mkfifo");
    // Opening for both reading and writing returns at once on Linux, where O_WRONLY would wait for
    // a reader. While this descriptor is open, a reader of the pipe waits for data instead of
    // seeing its end.
    fifoWriter = openat(top, "fifo", O_RDWR | O_CLOEXEC);
    must(fifoWriter >= 0, "open fifo");
    {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string p = root + "/sock";
        // The address holds 108 bytes on Linux, the closing null included, which leaves at most
        // 102 characters for the root before `/sock`.
        must(p.size() < sizeof addr.sun_path, "socket path");
        std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
        must(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
        close(s);
    }
    // Directories an ordinary user cannot list (root can).
    int locked = subdir(top, "locked");
    put(locked, "secret.txt", "NEEDLE secret\n");
    close(locked);
    int noexec = subdir(top, "noexec");
    put(noexec, "hidden.txt", "hidden\n");
    close(noexec);
    // Deeper than the system's path limit: 30 levels of 200 characters.
    if (deep) {
        int d = subdir(top, "deep");
        for (int i = 0; i < 30; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "%02d", i);
            // Two digits and 198 letters make 200 characters, within the limit of 255 for one
            // name, while 30 levels with their separators come to 30 * 201 = 6030, past the path
            // limit of 4096. Each level is made relative to the one before, so no call sees the
            // long path.
            int next = subdir(d, std::string(name) + std::string(198, 'd'));
            close(d);
            d = next;
        }
        put(d, "leaf.txt", "NEEDLE deep\n");
        close(d);
    }
    settle(top, utcTime(2024, 5, 6, 7, 8, 10));
    // settle covers only what is below the root, so the root gets its own time here.
    struct timespec ts[2] = {{time_t(utcTime(2024, 5, 6, 7, 8, 10)), 0}, {time_t(utcTime(2024, 5, 6, 7, 8, 10)), 0}};
    futimens(top, ts);
    // Comes last because settle must still be able to list `locked` and reach into `noexec`;
    // changing the mode leaves the modification times as set. Mode 0300 forbids listing, and 0600
    // allows listing but not reaching the entries.
    must(fchmodat(top, "locked", 0300, 0) == 0, "chmod");
    must(fchmodat(top, "noexec", 0600, 0) == 0, "chmod");
    close(top);
}

LimitedRun runLimited(const std::vector<std::string>& args, const RunOptions& o) {
    int limit = o.timeoutSeconds;
    if (limit == 0) {
#if defined(__SANITIZE_ADDRESS__)
        limit = 30;
#else
        limit = 10;
#endif
    }
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> envv = childEnvironment(o.env);
    // An ordinary user runs a copy it can reach.
    std::string bin = o.uid >= 0 ? binaryForAnyUser() : std::string(TOLVAN_BINARY);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        for (int fd : {outPipe[0], errPipe[0], outPipe[1], errPipe[1]}) close(fd);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        // The child leads its own process group, so killing the group at the time limit also takes
        // processes it started and spares the tests.
        setsid();
        if (o.uid >= 0) {
            gid_t g = gid_t(o.uid);
            // Groups go first, since the right to change them is lost with the user id. The calls
            // need privilege, so a uid set by an ordinary user ends in status 126.
            if (setgroups(0, nullptr) != 0 || setresgid(g, g, g) != 0 ||
                setresuid(uid_t(o.uid), uid_t(o.uid), uid_t(o.uid)) != 0)
                _exit(126);
        }
        for (const auto& [resource, value] : o.limits) {
            struct rlimit rl {
                rlim_t(value), rlim_t(value)
            };
            if (setrlimit(resource, &rl) != 0) _exit(126);
        }
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0) _exit(127);
        std::vector<std::string> argv{bin};
        argv.insert(argv.end(), args.begin(), args.end());
        execve(bin.c_str(), execPointers(argv).data(), execPointers(envv).data());
        _exit(127);
    }
    // While the parent held these write ends, the pipes would never reach their end and
    // collectChild would wait until the limit.
    close(outPipe[1]);
    close(errPipe[1]);
    LimitedRun r;
    r.status = collectChild(pid, outPipe[0], errPipe[0], limit, r.out, r.err, &r.timedOut);
    return r;
}

}  // namespace tolvan::test
