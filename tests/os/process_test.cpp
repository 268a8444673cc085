// Process services: the argument text, PATH through the drives, Ctrl-C, priorities, the run mutex.
#include "os/process.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

// Each argument follows one space and is quoted when it holds a blank or tab, unless it already
// has a quote of either kind: a b gains quotes, it's here does not. An empty argument leaves just
// its space.
TEST(OsText, ArgumentText) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"/s"}, " /s"},
        {{"a b", "x"}, " \"a b\" x"},
        {{"a\tb"}, " \"a\tb\""},
        {{"'/Dir:\"C:\\my dir\"'"}, " '/Dir:\"C:\\my dir\"'"},
        {{"it's here"}, " it's here"},
        {{""}, " "},
    };
    for (auto& c : cases) {
        // The program name is left out of the text. No null pointer closes this array, so the
        // count alone bounds it.
        std::vector<char*> argv{const_cast<char*>("tolvan")};
        for (auto& a : c.args) argv.push_back(a.data());
        EXPECT_EQ(argumentText(int(argv.size()), argv.data()), c.text);
    }
}

// The D: mapping turns /opt/x/bin/ into D:\bin, and other absolute paths fall under C:. Empty
// elements vanish, and a trailing slash is dropped except at the root.
TEST(OsText, SearchPathThroughDrives) {
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {
        {"/usr/bin:/bin", "C:\\usr\\bin;C:\\bin"},
        {"/opt/x/bin/::rel", "D:\\bin;rel"},
        {"/", "C:\\"},
        {"./tools/bin/:x", ".\\tools\\bin;x"},
    };
    std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("tolvanDrives", "D=/opt/x", 1);
    loadDriveTable();
    for (const auto& c : cases) {
        setenv("PATH", c.path, 1);
        EXPECT_EQ(searchPathText(), c.text) << c.path;
    }
    setenv("PATH", saved.c_str(), 1);
    unsetenv("tolvanDrives");
    loadDriveTable();
}

TEST(OsProcess, CtrlCEndsWith116) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(fds[1], 2);
        installCtrlCHandler();
        raise(SIGINT);
        // Reached only if the handler returns; status 0 then fails the check for 116.
        _exit(0);
    }
    // While the parent holds a write end, the read loop would never see the end of the pipe.
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 116);
    // The text is compared only when no controlling terminal can be opened.
    int tty = open("/dev/tty", O_WRONLY);
    if (tty < 0)
        EXPECT_EQ(text, "TOLVAN116: ctrl-c detected causing tolvan to abort\r\n        ");
    else
        close(tty);
}

TEST(OsProcess, PriorityClassAndLevel) {
    std::vector<int> seen;
    auto note = [&] {
        SystemFacts f = systemFacts();
        seen.push_back(f.priorityClass);
        seen.push_back(f.priorityLevel);
    };
    // Only root may leave the idle class again (an ordinary user's limit on
    // raising priority keeps it there): for anyone else the regular class
    // is set in a thread of its own.
    std::thread([&] {
        // A delta of -31 brings any level down to 0, so the next call gives exactly 5.
        EXPECT_EQ(setThreadPriority(1, -31), kOk);
        EXPECT_EQ(setThreadPriority(1, 5), kOk);
        note();
        // Class 0 keeps the current class, and 5 + 40 is capped at 31.
        EXPECT_EQ(setThreadPriority(0, 40), kOk);
        note();
        if (test::isRoot()) {
            EXPECT_EQ(setThreadPriority(2, -31), kOk);
            note();
        }
        EXPECT_NE(setThreadPriority(9, 0), kOk);
    }).join();
    if (!test::isRoot()) {
        std::thread([&] {
            // This thread starts afresh: the level is capped at 31, then 31 - 31 gives the same 0
            // as the root branch.
            EXPECT_EQ(setThreadPriority(2, 40), kOk);
            EXPECT_EQ(setThreadPriority(2, -31), kOk);
            note();
        }).join();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 5, 1, 31, 2, 0}));
    SystemFacts f = systemFacts();
    EXPECT_EQ(f.pid, int(getpid()));
    EXPECT_GT(f.totalPhysicalMemory, 0u);
    EXPECT_GT(f.kernelMajor, 2);
}

TEST(OsMutex, OwnedAndRecursive) {
    RunMutex m;
    EXPECT_NE(m.release(), kOk);
    EXPECT_EQ(m.request(), kOk);
    EXPECT_EQ(m.request(), kOk);
    int other = -1;
    // A release by a thread that is not the owner fails and leaves the count alone: both requests
    // still need their own release below.
    std::thread([&] { other = m.release(); }).join();
    EXPECT_NE(other, kOk);
    EXPECT_EQ(m.release(), kOk);
    EXPECT_EQ(m.release(), kOk);
    EXPECT_NE(m.release(), kOk);
}

}  // namespace
}  // namespace tolvan::os
