// Helpers for tests: temporary directory trees with set times, attributes
// and EAs, running the real tolvan binary, and capturing channel output.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "os/os.h"

namespace tolvan::test {

// Saves `io`, sends stdOut, curOut and pfOut to one memory stream and
// stdErr to another, sets messageMode 0, and restores `io` on destruction.
// Fixtures that route a channel elsewhere reassign it after construction.
// Defined here so that only the test programs, which link the program's
// library, need the stream code.
class CapturedChannels {
  public:
    CapturedChannels() : saved_(io()) {
        io().stdOut = io().curOut = io().pfOut = out_.get();
        io().stdErr = err_.get();
        io().messageMode = 0;
    }
    ~CapturedChannels() { io() = saved_; }
    CapturedChannels(const CapturedChannels&) = delete;
    CapturedChannels& operator=(const CapturedChannels&) = delete;
    const std::string& out() const { return out_->text(); }
    const std::string& err() const { return err_->text(); }
    os::OutStream& outStream() { return *out_; }
    os::OutStream& errStream() { return *err_; }
    void clearOut() { out_->clearText(); }
    void clearErr() { err_->clearText(); }

  private:
    Channels saved_;
    std::unique_ptr<os::OutStream> out_ = os::OutStream::memory();
    std::unique_ptr<os::OutStream> err_ = os::OutStream::memory();
};

// A temporary directory removed (recursively) on destruction.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }  // host path, no trailing '/'
    // Creates a file (and missing parent directories) with the given content.
    std::string file(const std::string& rel, const std::string& content = "") const;
    std::string dir(const std::string& rel) const;
    std::string join(const std::string& rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

// Sets the modification and access times (seconds since the epoch, UTC).
void setMtime(const std::string& hostPath, long long epochSeconds);
// Seconds since the epoch of a UTC date and time.
long long utcTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0);
// Runs f; the exit status when it ends the run (fatalMsg, endRun), else -1.
template <class F>
int exitOf(F&& f) {
    try {
        f();
    } catch (const RunExit& e) {
        return e.status;
    }
    return -1;
}

// Sets user.DOSATTRIB to "0x%x".
void setDosAttr(const std::string& hostPath, unsigned attr);
// Sets a user.* extended attribute.
void setEa(const std::string& hostPath, const std::string& name, const std::string& value);
// Program-side path of a host path on drive C: ("/tmp/x" -> "C:\tmp\x").
std::string progPath(const std::string& hostPath);
// The tree of the walk tests, below `t`: a.txt (5 bytes), b/c.txt, the empty
// b/d, e/f.txt with e hidden, s/g.txt with s system and s/hs/h.txt with hs
// hidden and system.
void buildWalkTree(const TempDir& t);

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
};
// Runs build/tolvan with the arguments (no shell) in `cwd`, with TZ=UTC
// and the extra environment entries ("NAME=value"; an entry "-NAME" removes
// NAME from the environment).
RunResult runTolvan(const std::vector<std::string>& args, const std::string& cwd = "",
                    const std::vector<std::string>& env = {});
// The same for another program (a host path).
RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const std::string& cwd = "",
                     const std::vector<std::string>& env = {});

// How a started tolvan's standard output is set up, beyond runTolvan's.
struct ChildSetup {
    std::string stdoutPath;         // written to this host path (created); "" captures it
    bool stdoutBrokenPipe = false;  // a pipe whose reader has gone
    long long fileSizeLimit = -1;   // RLIMIT_FSIZE in bytes; -1 keeps it
};
// Starts build/tolvan as runTolvan does, without waiting: standard output
// and error go to the files `outPath` and `errPath` (host paths), unless
// the setup says otherwise. Returns the process id.
int startTolvan(const std::vector<std::string>& args, const std::string& cwd, const std::vector<std::string>& env,
                const std::string& outPath, const std::string& errPath, const ChildSetup& setup = {});
// Waits for a started tolvan: its exit status, or 128 + the signal.
int waitTolvan(int pid);
// runTolvan with a setup of standard output.
RunResult runTolvanWith(const std::vector<std::string>& args, const std::string& cwd,
                        const std::vector<std::string>& env, const ChildSetup& setup);

std::vector<std::string> splitLines(const std::string& text);
// The environment of a child run: the test's own with TZ=UTC, where an
// entry "NAME=value" of `env` replaces NAME and "-NAME" removes it, and
// variables whose names begin with one of `dropPrefixes` are left out.
std::vector<std::string> childEnvironment(const std::vector<std::string>& env,
                                          const std::vector<std::string_view>& dropPrefixes = {});
// Reads a child's standard output and error from the two pipe ends until
// both close, then waits for it: its exit status, or 128 + the signal.
// With a positive `timeoutSeconds` the child and its process group are
// killed at the limit, and `timedOut` says so.
int collectChild(int pid, int outFd, int errFd, int timeoutSeconds, std::string& out, std::string& err,
                 bool* timedOut = nullptr);
// What exec and spawn take: each text's data, then a null.
std::vector<char*> execPointers(std::vector<std::string>& texts);
// The tolvan binary as an ordinary user can run it: a copy, with the EA
// utility and configuration file beside it, in a directory every user may
// enter (the build directory may lie below a private one, such as /root).
const std::string& binaryForAnyUser();
// Tests that need another user than the test's own: root gives the files
// to the ordinary user 65534 and runs the program as that user; an
// ordinary user is already one and runs the program as itself. A test
// that only root can do says `TOLVAN_NEEDS_ROOT("why")` first: it is
// skipped with that reason for anyone else.
bool isRoot();
// The user id a run takes with RunOptions::uid: 65534 for root, -1 (the
// test's own user) otherwise.
int ordinaryUser();
// Gives a file or directory (not followed when a link) to ordinaryUser();
// nothing for an ordinary user, who owns it already. Throws on failure.
void giveToOrdinaryUser(const std::string& hostPath);
#define TOLVAN_NEEDS_ROOT(why)      \
    if (::tolvan::test::isRoot()) { \
    } else                          \
        GTEST_SKIP() << "needs root: " << (why)
// Keeps the build's install_manifest.txt while it lives: an install of a
// test writes its own list of files over it, and that file is the one
// that removes a real install (`xargs rm < build/install_manifest.txt`).
class KeptInstallManifest {
  public:
    KeptInstallManifest();
    ~KeptInstallManifest();
    KeptInstallManifest(const KeptInstallManifest&) = delete;
    KeptInstallManifest& operator=(const KeptInstallManifest&) = delete;

  private:
    bool had_ = false;
    std::string text_;
};
// The whole content of a host file ("" when it cannot be read).
std::string readHostFile(const std::string& hostPath);
// Fills `hostDir` with two 32 MB text files that a content search for the
// returned /Sch: items (60 words found nowhere) reads for seconds, so that
// a run can be watched while it works.
std::string makeSlowSearchTree(const std::string& hostDir);
// The names in a host directory but `.` and `..`, sorted.
std::vector<std::string> namesIn(const std::string& hostDir);

}  // namespace tolvan::test
