// Program starts for the companion tools.
#include "os/launch.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "os/sys.h"

// Finds, starts and waits for other programs through plain POSIX calls. Argument lists go through
// one helper that turns strings into the null-terminated pointer array exec and spawn expect. The
// pager run starts the reader before the writer, drops its own pipe ends, then reaps the writer
// first and the reader second. Variables set through setEnvironment reach later children because
// both spawns pass on environ.
extern char** environ;

namespace tolvan::os {

namespace {

// The pointers borrow the strings' own storage, so `args` must outlive the result and stay
// unchanged while it is in use.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
    std::vector<char*> v;
    for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Waits for a child; its wait status, or -1.
int reap(pid_t pid) {
    int st = 0;
    // A signal handler can interrupt the wait, so EINTR retries instead of leaving the child
    // unreaped.
    while (::waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return st;
}

}  // namespace

std::string ownHostDirectory() {
    std::string buf(4096, '\0');
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long target without an error, so a completely filled buffer is treated as
    // failure.
    if (n <= 0 || size_t(n) >= buf.size()) return {};
    buf.resize(size_t(n));
    size_t cut = buf.rfind('/');
    if (cut == std::string::npos) return {};
    return cut == 0 ? std::string("/") : buf.substr(0, cut);
}

void setEnvironment(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }

bool onSearchPath(const std::string& name) {
    const char* path = ::getenv("PATH");
    if (!path) return false;
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty PATH element means the current directory: "/bin::/usr/bin" also tries "./name".
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

int replaceProcess(const std::vector<std::string>& argv) {
    if (argv.empty()) return EINVAL;
    std::vector<char*> v = argvOf(argv);
    ::execv(v[0], v.data());
    return errno;
}

PagedRun runThroughPager(const std::vector<std::string>& argv, const std::string& pagerCommand) {
    PagedRun r;
    int fds[2];
    if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) return r;
    // Ctrl-C goes to the whole foreground group; the pager and the program
    // decide what it means, this process only waits for them.
    struct sigaction ign {
    }, oldInt{}, oldQuit{};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    ::sigaction(SIGINT, &ign, &oldInt);
    ::sigaction(SIGQUIT, &ign, &oldQuit);
    // The children start with the default dispositions.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> shell{"/bin/sh", "-c", pagerCommand};
    std::vector<char*> pv = argvOf(shell);
    posix_spawn_file_actions_t pa;
    posix_spawn_file_actions_init(&pa);
    posix_spawn_file_actions_adddup2(&pa, fds[0], 0);
    pid_t pager = -1;
    if (sys().spawn(&pager, pv[0], &pa, &attr, pv.data(), environ) != 0) pager = -1;
    posix_spawn_file_actions_destroy(&pa);

    pid_t prog = -1;
    if (pager > 0) {
        std::vector<char*> v = argvOf(argv);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        if (sys().spawn(&prog, v[0], &fa, &attr, v.data(), environ) != 0) prog = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    ::close(fds[1]);

    if (prog > 0) {
        int st = reap(prog);
        if (st >= 0 && WIFEXITED(st)) r.status = WEXITSTATUS(st);
        if (st >= 0 && WIFSIGNALED(st)) {
            r.signal = WTERMSIG(st);
            r.status = 128 + r.signal;
        }
        r.endedByPipe = r.signal == SIGPIPE || r.status == 141;
    }
    if (pager > 0) {
        int st = reap(pager);
        if (st >= 0 && WIFEXITED(st)) r.pagerStatus = WEXITSTATUS(st);
    }
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGQUIT, &oldQuit, nullptr);
    return r;
}

}  // namespace tolvan::os
