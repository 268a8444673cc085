// The companion programs on real runs: tolvanm pages tolvan's output or
// passes it through, with tolvan's exit status; tolvanq asks a running
// tolvan through its monitor pipe, also many times in quick succession and
// from two clients at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "os/os.h"
#include "support/background_run.h"
#include "support/pty_run.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using Clock = std::chrono::steady_clock;
using test::OnTerminal;

// A tree that the content search reads for many seconds.
class CompanionRun : public ::testing::Test {
  protected:
    void SetUp() override {
        runDir = t.dir("run");
        ::chmod(runDir.c_str(), 0700);
        tree = t.dir("tree");
        items = test::makeSlowSearchTree(tree);
        root = test::progPath(tree);
    }
    std::vector<std::string> runArgs() const { return {"/Dir:" + root + "\\", "/Sch:" + items}; }
    std::vector<std::string> env() const { return {"XDG_RUNTIME_DIR=" + runDir}; }
    std::string socketOf(pid_t pid) const { return runDir + "/tolvan" + std::to_string(pid); }
    // Waits until the run has made its socket.
    bool socketMade(test::BackgroundRun& run) {
        struct stat st;
        auto end = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < end && !run.finished()) {
            if (::lstat(socketOf(run.pid()).c_str(), &st) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    test::RunResult query(const std::vector<std::string>& args) {
        test::TerminalRun r = test::runOnTerminal(tolvanq, args, t.path(), env(), OnTerminal::None);
        return {r.status, r.out, r.err};
    }

    test::TempDir t;
    std::string runDir, tree, root, items;
    const std::string tolvanq = test::buildProgram("tolvanq");
};

TEST_F(CompanionRun, TolvanqAsksARealRun) {
    test::BackgroundRun run(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "run");
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(socketMade(run)) << run.err();
    const std::string pid = std::to_string(run.pid());

    // The progress as labelled fields: nothing admitted yet, one of the big
    // files being searched. The socket is there as the run starts, so the
    // first answers may come before the search has begun.
    std::string rootPattern = std::regex_replace(root, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)");
    std::regex progress("dirs 0  entries 0  phase searching  current " + rootPattern + "\\\\big[01]\\.txt\n");
    test::RunResult p;
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
        p = query({pid});
        if (p.status != 0 || std::regex_match(p.out, progress)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_TRUE(std::regex_match(p.out, progress)) << p.out;

    // Any query text as it is.
    test::RunResult a = query({pid, "ARGS"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, " /Dir:" + root + "\\ /Sch:" + items + "\n");

    // Two clients at once, then many in quick succession: every one is
    // answered.
    test::BackgroundRun q1(tolvanq, {pid}, env(), t.path(), "q1"),
        q2(tolvanq, {pid, "platformVersion"}, env(), t.path(), "q2");
    EXPECT_EQ(q1.wait(), 0) << q1.err();
    EXPECT_EQ(q2.wait(), 0) << q2.err();
    EXPECT_TRUE(std::regex_match(q1.out(), progress)) << q1.out();
    EXPECT_EQ(q2.out(), "3.25 OS/2 or eCS\n");
    int answered = 0;
    for (int i = 0; i < 40; ++i) {
        os::PipeClient c;
        std::string reply;
        if (c.openSocket(socketOf(run.pid())) == 0 && c.transact("getPCPL", reply, 5000) == 0 && reply.size() > 1)
            ++answered;
    }
    EXPECT_EQ(answered, 40);
    EXPECT_FALSE(run.finished()) << "the run ended during the test; make its tree larger";
}

TEST_F(CompanionRun, TolvanqWatchesUntilTheRunEnds) {
    test::BackgroundRun run(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "run");
    ASSERT_TRUE(socketMade(run)) << run.err();
    test::BackgroundRun watch(tolvanq, {"-w", std::to_string(run.pid())}, env(), t.path(), "watch");
    // Answers a second apart (the first may come before the search has
    // begun), two of them during the search, then the run ends.
    const std::string searching = "dirs 0  entries 0  phase searching  current ";
    auto searchLines = [&] {
        int n = 0;
        for (const std::string& l : test::splitLines(watch.out())) n += l.rfind(searching, 0) == 0 ? 1 : 0;
        return n;
    };
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && searchLines() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(run.pid(), SIGINT);
    EXPECT_EQ(run.wait(), 116);
    EXPECT_EQ(watch.wait(), 0);
    std::vector<std::string> lines = test::splitLines(watch.out());
    ASSERT_GE(lines.size(), 3u) << watch.out();
    size_t i = 0;
    while (i + 1 < lines.size() && lines[i] == "dirs 0  entries 0  phase starting") ++i;
    EXPECT_GE(lines.size() - 1 - i, 2u) << watch.out();
    for (; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(searching, 0), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "process " + std::to_string(run.pid()) + " has ended");
}

TEST_F(CompanionRun, TolvanqFindsTheRunsOfThisUser) {
    test::BackgroundRun one(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "one");
    test::BackgroundRun two(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "two");
    ASSERT_TRUE(socketMade(one) && socketMade(two));
    // Several runs: a list with their command lines (other runs of this
    // user may be listed too), and status 2.
    test::RunResult list = query({});
    EXPECT_EQ(list.status, 2);
    const std::string args = " /Dir:" + root + "\\ /Sch:" + items;
    for (pid_t pid : {one.pid(), two.pid()}) {
        char row[32];
        std::snprintf(row, sizeof row, "%8d", int(pid));
        EXPECT_NE(list.out.find("\n" + std::string(row) + args + "\n"), std::string::npos) << list.out;
    }
    // A process id without a run.
    test::BackgroundRun gone("/bin/true", {}, {}, t.path(), "gone");
    gone.wait();
    test::RunResult none = query({std::to_string(gone.pid())});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "tolvanq: no running tolvan with process id " + std::to_string(gone.pid()) + "\n");
    EXPECT_EQ(none.out, "");
}

TEST_F(CompanionRun, TolvanmPagesOrPassesThrough) {
    const std::string tolvanm = test::buildProgram("tolvanm");
    const std::string longName(40, 'n');
    for (int i = 0; i < 3000; ++i) t.file("many/" + longName + std::to_string(i) + ".txt", "x");
    const std::string many = test::progPath(t.path() + "/many");
    test::RunResult direct = test::runTolvan({many, "/b"}, t.path());
    ASSERT_GT(direct.out.size(), 100000u) << "more than a pipe holds";
    // Not a terminal: tolvan's output and status as they are.
    test::TerminalRun plain = test::runOnTerminal(tolvanm, {many, "/b"}, t.path(), {}, OnTerminal::None);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, direct.out);
    test::TerminalRun bad = test::runOnTerminal(tolvanm, {"/Zz"}, t.path(), {}, OnTerminal::None);
    EXPECT_EQ(bad.status, 110);
    EXPECT_EQ(bad.err.rfind("TOLVAN110:", 0), 0u);
    // A terminal: through the pager, with tolvan's status.
    test::TerminalRun paged =
        test::runOnTerminal(tolvanm, {many, "/b"}, t.path(), {"PAGER=cat"}, OnTerminal::OutAndErr);
    EXPECT_EQ(paged.status, 0);
    EXPECT_EQ(paged.terminal, direct.out);
    test::TerminalRun pagedBad = test::runOnTerminal(tolvanm, {"/Zz"}, t.path(), {"PAGER=cat"}, OnTerminal::OutAndErr);
    EXPECT_EQ(pagedBad.status, 110);
    // The user quits before the end: tolvan loses its reader, and that is no
    // failure.
    test::TerminalRun quit =
        test::runOnTerminal(tolvanm, {many, "/b"}, t.path(), {"PAGER=head -n 3"}, OnTerminal::OutAndErr);
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.terminal,
              direct.out.substr(0, direct.out.find('\n', direct.out.find('\n', direct.out.find('\n') + 1) + 1) + 1));
    // A pager that cannot be run is reported.
    test::TerminalRun missing =
        test::runOnTerminal(tolvanm, {"/h"}, t.path(), {"PAGER=/no/such/pager"}, OnTerminal::OutAndErr);
    EXPECT_EQ(missing.status, 127);
    EXPECT_NE(missing.terminal.find("tolvanm: cannot run the pager '/no/such/pager'\n"), std::string::npos)
        << missing.terminal;
}

}  // namespace
}  // namespace tolvan
