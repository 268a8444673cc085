// A program of the build started in the background, its standard output
// and error in files, in a session of its own (no terminal); killed and
// reaped when the test leaves early.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvan::test {

class BackgroundRun {
  public:
    // Runs `binary` with `args` in the test's environment without its
    // tolvan settings, TZ and XDG_RUNTIME_DIR, then TZ=UTC and `extraEnv`
    // ("NAME=value"); the output goes to `dir`/`tag`.out and .err.
    BackgroundRun(const std::string& binary, const std::vector<std::string>& args,
                  const std::vector<std::string>& extraEnv, const std::string& dir, const std::string& tag);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    pid_t pid() const { return pid_; }
    bool finished();
    // Waits for the end: the exit status, or -1 when killed by a signal.
    int wait();
    std::string out() const;
    std::string err() const;

  private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

}  // namespace tolvan::test
