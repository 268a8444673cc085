// Signals while the EA utility runs: the utility is ended and reaped, its
// temporary files, the new report and the pipe socket are removed, and the
// run ends as the signal asks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::progPath;

bool exists(const std::string& hostPath) {
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0;
}

TEST(EaCrcSignals, UtilityEndedAndEverythingRemoved) {
    struct Case {
        int sig;
        int status;
        const char* err;
    } cases[] = {
        {SIGINT, 116, "TOLVAN116: ctrl-c detected causing tolvan to abort\r\n        "},
        {SIGTERM, 128 + SIGTERM, ""},
        {SIGHUP, 128 + SIGHUP, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        test::TempDir t;
        t.file("tree/plain.txt", "abc");
        t.file("tree/ea.txt", "abc");
        test::setEa(t.join("tree/ea.txt"), "color", "blue");
        const std::string rep = t.file("rep.txt", "old report\n");
        const std::string marker = t.join("child.pid");
        const std::string eatmp = t.dir("eatmp");
        const std::string xdg = t.dir("xdg");
        ASSERT_EQ(chmod(xdg.c_str(), 0700), 0);
        // The utility writes part of its output, then waits to be ended.
        t.file("util/eautil.exe",
               "#!/bin/sh\n"
               "out=$(printf '%s' \"$2\" | sed -e 's/^[Cc]://' -e 's/\\\\/\\//g')\n"
               "printf partial > \"$out\"\n"
               "echo $$ > '" +
                   marker +
                   "'\n"
                   "exec sleep 30\n");
        ASSERT_EQ(chmod(t.join("util/eautil.exe").c_str(), 0755), 0);
        const std::string err = t.join("err");
        int pid = test::startTolvan(
            {"/Dir:" + progPath(t.join("tree")), "/Ecrc:y", "/Tdir:" + progPath(eatmp), "/Of:" + progPath(rep) + "/O"},
            t.path(), {"tolvanEautil=" + progPath(t.join("util")) + "\\", "XDG_RUNTIME_DIR=" + xdg}, "", err);
        for (int i = 0; i < 200 && test::readHostFile(marker).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string child = test::readHostFile(marker);
        ASSERT_FALSE(child.empty()) << "the run did not reach the EA utility";
        const int childPid = std::stoi(child);
        // The utility's partial output, the new report and the socket are there.
        const std::string socket = xdg + "/tolvan" + std::to_string(pid);
        for (int i = 0; i < 100 && !exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(exists(socket));
        EXPECT_EQ(test::namesIn(eatmp).size(), 1u);
        EXPECT_EQ(test::namesIn(t.path()).size(), 8u);  // with the new report

        kill(pid, c.sig);
        EXPECT_EQ(test::waitTolvan(pid), c.status);
        EXPECT_EQ(test::readHostFile(err), c.err);
        // The utility was ended and reaped: its process is gone.
        bool gone = false;
        for (int i = 0; i < 50 && !gone; ++i) {
            gone = kill(childPid, 0) != 0 && errno == ESRCH;
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(gone);
        if (!gone) kill(childPid, SIGKILL);
        EXPECT_EQ(test::namesIn(eatmp), std::vector<std::string>{});
        EXPECT_FALSE(exists(socket));
        EXPECT_EQ(test::readHostFile(rep), "old report\n");
        EXPECT_EQ(test::namesIn(t.path()),
                  (std::vector<std::string>{"child.pid", "eatmp", "err", "rep.txt", "tree", "util", "xdg"}));
    }
}

// A file of /proc, read with the plain calls: a process that ends while it
// is read gives what was read so far.
std::string procText(const std::string& path) {
    std::string text;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    ::close(fd);
    return text;
}

// Processes whose command line holds `text`.
std::vector<int> processesWith(const std::string& text) {
    std::vector<int> found;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = procText(e.path() / "cmdline");
        for (char& c : cmd)
            if (c == '\0') c = ' ';
        if (cmd.find(text) != std::string::npos) found.push_back(std::stoi(name));
    }
    return found;
}

// Whether the process has a handler for SIGINT (its caught-signals mask).
bool takesSigint(int pid) {
    for (const std::string& l : test::splitLines(procText("/proc/" + std::to_string(pid) + "/status")))
        if (l.rfind("SigCgt:", 0) == 0) return (std::strtoull(l.c_str() + 7, nullptr, 16) >> (SIGINT - 1)) & 1;
    return false;
}

// The real EA utility, started once per file with EAs: end signals at
// random moments of many runs (while the utility is being started, while
// it runs, between two starts) never leave it running or its temporary
// file behind, and every run ends as its signal asks.
TEST(EaCrcSignals, RandomSignalsLeaveNoUtilityAndNoTemporary) {
    test::TempDir t;
    for (int i = 0; i < 25; ++i) test::setEa(t.file("tree/f" + std::to_string(i) + ".txt", "abc"), "k", "v");
    const std::string eatmp = t.dir("eatmp");
    const std::string xdg = t.dir("xdg");
    ASSERT_EQ(chmod(xdg.c_str(), 0700), 0);
    const std::string util = std::filesystem::path(test::binaryForAnyUser()).parent_path();
    const std::vector<std::string> args{"/Dir:" + progPath(t.join("tree")), "/Ecrc:y", "/Tdir:" + progPath(eatmp)};
    const std::vector<std::string> env{"tolvanEautil=" + progPath(util) + "\\", "XDG_RUNTIME_DIR=" + xdg};
    // A run from the moment it takes the signals on (before that they end
    // it by their default action).
    auto start = [&] {
        int pid = test::startTolvan(args, t.path(), env, "/dev/null", "/dev/null");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!takesSigint(pid) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return pid;
    };
    // How long the rest of a run takes: the signals fall within it.
    int first = start();
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_EQ(test::waitTolvan(first), 0);
    const long runUs = std::max(
        1000L,
        long(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count()));
    std::mt19937 random(20270102);
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
    int interrupted = 0;
    for (int run = 0; run < 40; ++run) {
        const int sig = sigs[run % 3];
        // Within the first half of a run, so that most signals find it
        // still running even where its length varies (sanitizers, 2 cores).
        const long delay = long(random() % unsigned(runUs / 2));
        SCOPED_TRACE("run " + std::to_string(run) + ", " + strsignal(sig) + " after " + std::to_string(delay) + " us");
        int pid = start();
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        kill(pid, sig);
        const int status = test::waitTolvan(pid);
        if (status != 0) {
            ++interrupted;
            EXPECT_EQ(status, sig == SIGINT ? 116 : 128 + sig);
        }
        // A utility that outlived the run would still run, or would have
        // written its file by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::vector<int> left = processesWith(progPath(eatmp));
        EXPECT_EQ(left, std::vector<int>{});
        for (int p : left) kill(p, SIGKILL);
        EXPECT_EQ(test::namesIn(eatmp), std::vector<std::string>{});
        EXPECT_EQ(test::namesIn(xdg), std::vector<std::string>{});
        for (const std::string& n : test::namesIn(eatmp)) ::unlink((eatmp + "/" + n).c_str());
    }
    EXPECT_GE(interrupted, 10) << "too few runs were ended by their signal";
}

// A fatal error inside the EA CRC (the utility's output shorter than the EA
// size) ends the run with TOLVAN120 and leaves no temporary file.
TEST(EaCrcSignals, FatalErrorInTheEaCrcRemovesTheTemporaries) {
    test::TempDir t;
    test::setEa(t.file("tree/ea.txt", "abc"), "color", "blue");
    const std::string eatmp = t.dir("eatmp");
    t.file("util/eautil.exe",
           "#!/bin/sh\n"
           "out=$(printf '%s' \"$2\" | sed -e 's/^[Cc]://' -e 's/\\\\/\\//g')\n"
           "printf ab > \"$out\"\n");
    ASSERT_EQ(chmod(t.join("util/eautil.exe").c_str(), 0755), 0);
    const std::string err = t.join("err");
    int pid = test::startTolvan({"/Dir:" + progPath(t.join("tree")), "/Ecrc:y", "/Tdir:" + progPath(eatmp)}, t.path(),
                                {"tolvanEautil=" + progPath(t.join("util")) + "\\"}, "/dev/null", err);
    EXPECT_EQ(test::waitTolvan(pid), 120);
    const std::vector<std::string> lines = test::splitLines(test::readHostFile(err));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "TOLVAN120:fatal error during CRC Computation: " + progPath(eatmp) + "\\e1" +
                            (pid < 10000 ? std::string(5 - std::to_string(pid).size(), '0') : "") +
                            std::to_string(pid) + "$.tmp; (*error in crc32file; size:18 read:0)");
    EXPECT_EQ(test::namesIn(eatmp), std::vector<std::string>{});
}

}  // namespace
}  // namespace tolvan
