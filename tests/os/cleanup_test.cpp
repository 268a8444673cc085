// What the process undoes when it ends early: the running child, the
// temporary files.
#include "os/cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

bool exists(const std::string& hostPath) {
    struct stat st;
    return lstat(hostPath.c_str(), &st) == 0;
}

TEST(OsCleanup, ProcessesAreKnownByIdAndStartTime) {
    unsigned long long mine = processStartTicks(getpid());
    EXPECT_GT(mine, 0u);
    EXPECT_TRUE(processRuns(getpid(), mine));
    EXPECT_FALSE(processRuns(getpid(), mine + 1));  // the id of an ended process, used again
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    EXPECT_FALSE(processRuns(gone, 0));
}

// However the process ends early (the immediate exit, an end signal), the
// recorded child is ended and reaped and the recorded files are removed;
// a file that was dropped stays.
TEST_F(OsTest, EarlyEndUndoesChildAndTemporaries) {
    for (int how : {0, SIGTERM, SIGHUP, SIGINT}) {
        const std::string kept = t.file("kept.tmp", "x"), removed = t.file("removed.tmp", "y");
        const std::string childPid = t.join("child.pid");
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            setsid();
            installSignalHandlers();
            dropTemporary(keepTemporaryHost(kept));
            keepTemporaryHost(removed);
            keepTemporary("T:\\removed.tmp");  // the same name once
            pid_t child = fork();
            if (child == 0) {
                execl("/bin/sleep", "sleep", "30", nullptr);
                _exit(1);
            }
            setRunningChild(int(child));
            FILE* f = fopen(childPid.c_str(), "w");
            fprintf(f, "%d", int(child));
            fclose(f);
            if (how == 0) exitNow(5);
            // Sent to the process, as a user sends it: the thread that
            // takes the end signals ends it.
            kill(getpid(), how);
            for (int i = 0; i < 500; ++i) usleep(10000);
            _exit(90);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (how == 0 || how == SIGINT) {
            ASSERT_TRUE(WIFEXITED(status)) << how;
            EXPECT_EQ(WEXITSTATUS(status), how == 0 ? 5 : 116);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << how;
            EXPECT_EQ(WTERMSIG(status), how);
        }
        EXPECT_TRUE(exists(kept)) << how;
        EXPECT_FALSE(exists(removed)) << how;
        FILE* f = fopen(childPid.c_str(), "r");
        int child = 0;
        ASSERT_TRUE(f && fscanf(f, "%d", &child) == 1);
        fclose(f);
        // Reaped by the process itself: no such process, not even a zombie.
        EXPECT_TRUE(kill(child, 0) != 0 && errno == ESRCH) << how;
        if (kill(child, 0) == 0) kill(child, SIGKILL);
    }
}

}  // namespace
}  // namespace tolvan::os

namespace tolvan::os {
namespace {

// Any number of temporary files is recorded: an end signal removes every
// one still recorded (dropped ones stay), and the end of a run removes them
// all and records new ones after.
TEST_F(OsTest, TemporariesHaveNoLimit) {
    constexpr int kFiles = 40;
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) files.push_back(t.file("t" + std::to_string(i) + ".tmp", "x"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        installSignalHandlers();
        std::vector<int> entries;
        for (const std::string& f : files) entries.push_back(keepTemporaryHost(f));
        for (int i = 0; i < kFiles; i += 8) dropTemporary(entries[size_t(i)]);
        // A name recorded once more is the same entry.
        if (keepTemporaryHost(files[1]) != entries[1]) _exit(91);
        kill(getpid(), SIGTERM);
        for (int i = 0; i < 500; ++i) usleep(10000);
        _exit(90);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    for (int i = 0; i < kFiles; ++i) EXPECT_EQ(exists(files[size_t(i)]), i % 8 == 0) << files[size_t(i)];

    std::vector<int> entries;
    for (const std::string& f : files) {
        t.file(f.substr(t.path().size() + 1), "y");
        entries.push_back(keepTemporaryHost(f));
    }
    removeTemporaries();
    for (const std::string& f : files) EXPECT_FALSE(exists(f)) << f;
    // The entries are free again: a name recorded now is removed the same way.
    const std::string again = t.file("again.tmp", "z");
    keepTemporaryHost(again);
    removeTemporaries();
    EXPECT_FALSE(exists(again));
}

}  // namespace
}  // namespace tolvan::os
