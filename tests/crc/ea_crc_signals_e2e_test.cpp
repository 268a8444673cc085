// Signals while the EA utility runs: the utility is ended and reaped, its
// temporary files, the new report and the pipe socket are removed, and the
// run ends as the signal asks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

}  // namespace
}  // namespace tolvan
