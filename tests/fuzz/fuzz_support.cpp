/*
 * Gives the fuzz harnesses their closed world. The first call to sandbox() builds a temporary
 * directory, points the program's environment at it and loads the drive table; later calls return
 * the same path. Each FuzzRun calls it before installing memory streams, a fixed clock and the
 * pools, so a harness needs no setup of its own.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "base/pools.h"
#include "base/run_state.h"

namespace tolvan::fuzz {

namespace {

void put(const std::string& hostPath, std::string_view content) {
    std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
    f.write(content.data(), std::streamsize(content.size()));
}

std::string makeSandbox() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored because the chdir below would make the paths built from it
    // point elsewhere.
    std::string tmpl = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tolvan-fuzz-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    std::string dir = buf.data();
    // Drive C: is the sandbox and no other drive exists, so that no input
    // reaches a file outside it (utility mode sets file times).
    setenv("tolvanDrives", ("C=" + dir).c_str(), 1);
    setenv("tolvanCfg", (dir + "/none.Cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    setenv("tolvanMem", "64", 1);
    unsetenv("tolvanDefArgs");
    unsetenv("tolvanDefArgsSscm");
    if (chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed");
    os::loadDriveTable();
    if (::mkdir((dir + "/dir").c_str(), 0755) != 0) throw std::runtime_error("mkdir failed");
    put(dir + "/a.txt", "alpha\n");
    put(dir + "/dir/b.txt", "beta\n");
    put(dir + "/list.lst", "dir\na.txt\n");
    put(dir + "/empty.lst", "\n");
    return dir;
}

}  // namespace

const std::string& sandbox() {
    static const std::string dir = makeSandbox();
    return dir;
}

void linkDevice() {
    static const bool linked = ::symlink("/dev/zero", (sandbox() + "/zero").c_str()) == 0;
    (void)linked;
}

void FuzzRun::assertionFailed() const {
    std::fputs(err_->text().c_str(), stderr);
    // The abort is what the fuzzer records as a crash.
    std::abort();
}

FuzzRun::FuzzRun() : out_(os::OutStream::memory()), err_(os::OutStream::memory()) {
    sandbox();
    io().stdOut = io().curOut = io().pfOut = out_.get();
    io().stdErr = io().console = err_.get();
    // Both forms name one moment: 1783177662 is 15:07:42 UTC on 2026-07-04, a Saturday and day 185
    // of the year.
    setStartStamp("2026-07-04 15:07:42 Sat 6 185");
    run().startTime = 1783177662;
    setUpPools();
}

std::string FuzzRun::file(const std::string& name, std::string_view content) const {
    put(sandbox() + "/" + name, content);
    os::loadDriveTable();  // forgets cached listings of the sandbox
    return "C:\\" + name;
}

}  // namespace tolvan::fuzz
