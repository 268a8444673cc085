// The monitor of a real run: build/tolvan searches a few large files while
// a client finds its pipe by the child's process id, asks for the command
// line, the progress line and a preview level, and sees the socket go when
// the run ends. A run that ends before the client is served skips the test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <gtest/gtest.h>

#include "os/os.h"
#include "support/background_run.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class MonitorRun : public ::testing::Test {
  protected:
    void SetUp() override {
        runDir = t.dir("run");
        ::chmod(runDir.c_str(), 0700);
        tree = t.dir("tree");
        items = test::makeSlowSearchTree(tree);
        root = test::progPath(tree);
        // The client looks for the pipe where the child makes it.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadXdg_ = old != nullptr;
        if (old) savedXdg_ = old;
        ::setenv("XDG_RUNTIME_DIR", runDir.c_str(), 1);
    }
    void TearDown() override {
        if (hadXdg_)
            ::setenv("XDG_RUNTIME_DIR", savedXdg_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::vector<std::string> args() const { return {"/Dir:" + root + "\\", "/Sch:" + items}; }
    std::vector<std::string> env() const { return {"XDG_RUNTIME_DIR=" + runDir, "tolvanMon=1"}; }
    std::string socketOf(pid_t pid) const { return runDir + "/tolvan" + std::to_string(pid); }

    // Opens the child's pipe, retrying while the run goes on. A run that
    // ends within a second may not have made its pipe yet: the test is
    // skipped then; a longer run without a pipe is a fault.
    static void connectTo(os::PipeClient& c, test::BackgroundRun& child, bool& skip) {
        const std::string name = "\\PIPE\\tolvan" + std::to_string(child.pid());
        auto start = Clock::now();
        skip = false;
        while (Clock::now() < start + std::chrono::seconds(20) && !child.finished()) {
            if (c.open(name) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (Clock::now() - start < std::chrono::seconds(1))
            skip = true;
        else
            ADD_FAILURE() << "no pipe during the run:\n" << child.err();
    }

    test::TempDir t;
    std::string runDir, tree, root, items;
    std::string savedXdg_;
    bool hadXdg_ = false;
};

TEST_F(MonitorRun, QueriesWhileTheRunSearches) {
    test::BackgroundRun child(TOLVAN_BINARY, args(), env(), t.path(), "run");
    ASSERT_GT(child.pid(), 0);
    os::PipeClient c;
    bool skip = false;
    connectTo(c, child, skip);
    if (skip) GTEST_SKIP() << "the run ended before the pipe could be opened";
    if (HasFailure()) return;
    struct stat st;
    ASSERT_EQ(::lstat(socketOf(child.pid()).c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Nothing admitted yet (no file has a hit so far): no directory listing
    // completed, no share; the activity is the search of one of the files.
    // The answers come at once, so the first ones may come before the
    // search has begun: the progress is asked until it shows the search.
    std::string rootPattern = std::regex_replace(root, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)");
    std::regex line("0[ 0-9]{3}[0-9]      0         0         0   0   0  schStr[0-9]+,1:\\([ 0-9a-z]{9}\\) " +
                    rootPattern + "\\\\big[01]\\.txt\n");
    std::string argsReply, progress, preview;
    bool served = c.transact("ARGS", argsReply, 20000) == 0;
    auto searching = Clock::now() + std::chrono::seconds(10);
    do served = served && c.transact("how far?", progress, 20000) == 0;
    while (served && !std::regex_match(progress, line) && Clock::now() < searching &&
           (std::this_thread::sleep_for(std::chrono::milliseconds(5)), true));
    served = served && c.transact("/Pf9", preview, 20000) == 0;
    if (!served && child.finished()) GTEST_SKIP() << "the run ended while the client was served";
    ASSERT_TRUE(served);
    EXPECT_EQ(argsReply, "0 /Dir:" + root + "\\ /Sch:" + items + "\n");
    EXPECT_TRUE(std::regex_match(progress, line)) << progress;
    EXPECT_EQ(preview, "0okay\n");

    // After the client has gone the monitor waits for the next one on a
    // new socket; Ctrl-C then ends the run and takes the socket with it.
    c.close();
    auto end = Clock::now() + std::chrono::seconds(10);
    std::string err;
    while (Clock::now() < end && !child.finished() &&
           (err = child.err()).find("DosRead pipe error: return code = 109\nwaiting connection on:") ==
               std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool made = exists(socketOf(child.pid()));
    if (child.finished()) GTEST_SKIP() << "the run ended before the next pipe was made";
    ASSERT_TRUE(made);
    ::kill(child.pid(), SIGINT);
    int status = child.wait();
    if (status == 0) GTEST_SKIP() << "the run ended before Ctrl-C";
    EXPECT_EQ(status, 116);
    EXPECT_FALSE(exists(socketOf(child.pid())));

    const std::string name = "\\PIPE\\tolvan" + std::to_string(child.pid());
    EXPECT_EQ(child.err().find("waiting connection on:" + name + "\nconnected:" + name +
                               "\nDosRead pipe error: return code = 109\nwaiting connection on:" + name + "\n"),
              0u)
        << child.err();
    std::string out = child.out();
    // The monitor's lines, among the run's own (which may come between).
    std::string queries;
    for (const std::string& l : test::splitLines(out))
        if (l.rfind("query:", 0) == 0) queries += l + "\n";
    EXPECT_TRUE(std::regex_match(queries, std::regex("query:'ARGS'\r\n(query:'how far\\?'\r\n)+query:'/Pf9'\r\n")))
        << out;
}

TEST_F(MonitorRun, SocketRemovedAtTheEndOfARun) {
    // A shorter run of twelve search strings, left to end by itself.
    auto start = Clock::now();
    test::BackgroundRun child(TOLVAN_BINARY, {"/Dir:" + root + "\\", "/Sch:" + items.substr(0, 12 * 8 - 1)}, env(),
                              t.path(), "run");
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(child.wait(), 0);
    if (child.err().find("waiting connection on:") == std::string::npos) {
        if (Clock::now() - start < std::chrono::seconds(1))
            GTEST_SKIP() << "the run ended before the monitor made its pipe";
        FAIL() << "no pipe during the run:\n" << child.err();
    }
    EXPECT_FALSE(exists(socketOf(child.pid())));
}

// Many short runs with the monitor on, four at a time and each with a
// client that asks it while the run ends: every run ends cleanly (no
// crash at the end, while the monitor thread is stopped), with the same
// entries as without the monitor, only the monitor's own lines on standard
// error and its socket gone.
TEST_F(MonitorRun, ShortRunsWithTheMonitorAllEndCleanly) {
    for (int i = 0; i < 30; ++i) t.file("small/d" + std::to_string(i % 5) + "/f" + std::to_string(i) + ".txt", "x");
    const std::vector<std::string> a{"/Dir:" + test::progPath(t.join("small")) + "\\", "/s"};
    const test::RunResult plain = test::runTolvan(a, t.path(), {"XDG_RUNTIME_DIR=" + runDir});
    ASSERT_EQ(plain.status, 0) << plain.err;
    constexpr int kRuns = 40, kAtOnce = 4;
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<std::unique_ptr<test::BackgroundRun>> runs;
        for (int i = 0; i < kAtOnce; ++i)
            runs.push_back(std::make_unique<test::BackgroundRun>(TOLVAN_BINARY, a, env(), t.path(),
                                                                 "short" + std::to_string(first + i)));
        // A client per run asks until its run has ended.
        std::atomic<bool> ended{false};
        std::vector<std::thread> clients;
        for (auto& r : runs)
            clients.emplace_back([name = "\\PIPE\\tolvan" + std::to_string(r->pid()), &ended] {
                while (!ended.load()) {
                    os::PipeClient c;
                    std::string reply;
                    if (c.open(name) == 0)
                        c.transact("how far?", reply, 200);
                    else
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        std::vector<int> statuses;
        for (auto& r : runs) statuses.push_back(r->wait());
        ended.store(true);
        for (std::thread& c : clients) c.join();
        for (size_t i = 0; i < runs.size(); ++i) {
            SCOPED_TRACE("run " + std::to_string(first + int(i)));
            test::BackgroundRun& r = *runs[i];
            const int pid = r.pid();
            EXPECT_EQ(statuses[i], 0) << r.err();
            // The entry lines (the totals hold the free space and the count
            // of the monitor's messages).
            auto entries = [](const std::string& out) {
                std::vector<std::string> kept;
                for (const std::string& l : test::splitLines(out))
                    if (l.find(".txt") != std::string::npos) kept.push_back(l);
                return kept;
            };
            EXPECT_EQ(entries(r.out()), entries(plain.out));
            EXPECT_EQ(entries(plain.out).size(), 30u);
            const std::string name = "\\PIPE\\tolvan" + std::to_string(pid);
            for (const std::string& l : test::splitLines(r.err()))
                EXPECT_TRUE(l == "waiting connection on:" + name || l == "connected:" + name ||
                            l == "DosRead pipe error: return code = 109")
                    << l;
            EXPECT_FALSE(exists(socketOf(pid)));
        }
    }
}

}  // namespace
}  // namespace tolvan
