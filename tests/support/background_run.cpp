/*
 * Starts a program with posix_spawn, its input from /dev/null and its output sent to two files,
 * and tracks it until it is reaped. finished() polls and wait() blocks; whichever reaps the child
 * stores its status and sets done_, and after that the pid is not used again.
 */
#include "support/background_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/test_support.h"

namespace tolvan::test {

BackgroundRun::BackgroundRun(const std::string& binary, const std::vector<std::string>& args,
                             const std::vector<std::string>& extraEnv, const std::string& dir, const std::string& tag)
    : out_(dir + "/" + tag + ".out"), err_(dir + "/" + tag + ".err") {
    std::vector<std::string> env = childEnvironment(extraEnv, {"tolvan", "TOLVAN", "XDG_RUNTIME_DIR"});
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> av = execPointers(argv), ev = execPointers(env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    // posix_spawn returns its error number. With pid_ at -1 no later method signals or waits for a
    // process.
    if (::posix_spawn(&pid_, av[0], &fa, &attr, av.data(), ev.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
}

BackgroundRun::~BackgroundRun() {
    // A reaped pid may already belong to another process, so the kill is limited to a child not
    // yet reaped.
    if (pid_ > 0 && !done_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
}

bool BackgroundRun::finished() {
    if (!done_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
    return done_;
}

int BackgroundRun::wait() {
    // A signal can interrupt waitpid, so EINTR retries. After finished() has reaped the child the
    // loop is skipped and the stored status is used.
    while (!done_ && pid_ > 0 && ::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {}
    done_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string BackgroundRun::out() const { return readHostFile(out_); }
std::string BackgroundRun::err() const { return readHostFile(err_); }

}  // namespace tolvan::test
