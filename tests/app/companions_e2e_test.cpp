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
#include "support/pty_run.h"
#include "support/test_support.h"

extern char** environ;

namespace tolvan {
namespace {

using Clock = std::chrono::steady_clock;
using test::OnTerminal;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program of the build started in the background, its output in files;
// killed and reaped if the test leaves early.
class Background {
public:
    Background(const std::string& binary, const std::vector<std::string>& args, const std::vector<std::string>& extra,
               const std::string& dir, const std::string& tag)
        : out_(dir + "/" + tag + ".out"), err_(dir + "/" + tag + ".err") {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string s = *e, name = s.substr(0, s.find('='));
            if (name.rfind("tolvan", 0) != 0 && name != "TZ" && name != "XDG_RUNTIME_DIR") env.push_back(s);
        }
        env.push_back("TZ=UTC");
        env.insert(env.end(), extra.begin(), extra.end());
        std::vector<std::string> argv{binary};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> av, ev;
        for (std::string& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        for (std::string& e : env) ev.push_back(e.data());
        ev.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        if (::posix_spawn(&pid_, av[0], &fa, &attr, av.data(), ev.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Background() {
        if (pid_ > 0 && !done_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    pid_t pid() const { return pid_; }
    bool finished() {
        if (!done_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) done_ = true;
        return done_;
    }
    // The exit status; -1 when killed by a signal.
    int wait() {
        while (!done_ && ::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        done_ = true;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }
    std::string out() const { return readFile(out_); }
    std::string err() const { return readFile(err_); }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool done_ = false;
};

// A tree that the content search reads for many seconds.
class CompanionRun : public ::testing::Test {
protected:
    void SetUp() override {
        runDir = t.dir("run");
        ::chmod(runDir.c_str(), 0700);
        tree = t.dir("tree");
        std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n", block;
        while (block.size() < (1u << 20)) block += line;
        for (const char* name : {"big0.txt", "big1.txt"}) {
            std::ofstream f(tree + "/" + name, std::ios::binary);
            for (int i = 0; i < 32; ++i) f << block;
        }
        for (int i = 0; i < 60; ++i) items += (i ? ";" : "") + std::string("zebra") + char('a' + i % 26) + char('a' + i / 26);
        root = test::progPath(tree);
    }
    std::vector<std::string> runArgs() const { return {"/Dir:" + root + "\\", "/Sch:" + items}; }
    std::vector<std::string> env() const { return {"XDG_RUNTIME_DIR=" + runDir}; }
    std::string socketOf(pid_t pid) const { return runDir + "/tolvan" + std::to_string(pid); }
    // Waits until the run has made its socket.
    bool socketMade(Background& run) {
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
    Background run(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "run");
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(socketMade(run)) << run.err();
    const std::string pid = std::to_string(run.pid());

    // The progress as labelled fields: nothing admitted yet, one of the big
    // files being searched.
    test::RunResult p = query({pid});
    ASSERT_EQ(p.status, 0) << p.err;
    std::string rootPattern = std::regex_replace(root, std::regex(R"([\\.^$|()\[\]{}*+?])"), R"(\$&)");
    std::regex progress("dirs 0  entries 0  phase searching  current " + rootPattern + "\\\\big[01]\\.txt\n");
    EXPECT_TRUE(std::regex_match(p.out, progress)) << p.out;

    // Any query text as it is.
    test::RunResult a = query({pid, "ARGS"});
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.out, " /Dir:" + root + "\\ /Sch:" + items + "\n");

    // Two clients at once, then many in quick succession: every one is
    // answered.
    Background q1(tolvanq, {pid}, env(), t.path(), "q1"), q2(tolvanq, {pid, "platformVersion"}, env(), t.path(), "q2");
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
    Background run(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "run");
    ASSERT_TRUE(socketMade(run)) << run.err();
    Background watch(tolvanq, {"-w", std::to_string(run.pid())}, env(), t.path(), "watch");
    // Two answers, a second apart, then the run ends.
    auto end = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < end && test::splitLines(watch.out()).size() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(run.pid(), SIGINT);
    EXPECT_EQ(run.wait(), 116);
    EXPECT_EQ(watch.wait(), 0);
    std::vector<std::string> lines = test::splitLines(watch.out());
    ASSERT_GE(lines.size(), 3u) << watch.out();
    for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("dirs 0  entries 0  phase searching  current ", 0), 0u) << lines[i];
    EXPECT_EQ(lines.back(), "process " + std::to_string(run.pid()) + " has ended");
}

TEST_F(CompanionRun, TolvanqFindsTheRunsOfThisUser) {
    Background one(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "one");
    Background two(test::buildProgram("tolvan"), runArgs(), env(), t.path(), "two");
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
    Background gone("/bin/true", {}, {}, t.path(), "gone");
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
    test::TerminalRun paged = test::runOnTerminal(tolvanm, {many, "/b"}, t.path(), {"PAGER=cat"}, OnTerminal::OutAndErr);
    EXPECT_EQ(paged.status, 0);
    EXPECT_EQ(paged.terminal, direct.out);
    test::TerminalRun pagedBad = test::runOnTerminal(tolvanm, {"/Zz"}, t.path(), {"PAGER=cat"}, OnTerminal::OutAndErr);
    EXPECT_EQ(pagedBad.status, 110);
    // The user quits before the end: tolvan loses its reader, and that is no
    // failure.
    test::TerminalRun quit = test::runOnTerminal(tolvanm, {many, "/b"}, t.path(), {"PAGER=head -n 3"}, OnTerminal::OutAndErr);
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.terminal, direct.out.substr(0, direct.out.find('\n', direct.out.find('\n', direct.out.find('\n') + 1) + 1) + 1));
    // A pager that cannot be run is reported.
    test::TerminalRun missing = test::runOnTerminal(tolvanm, {"/h"}, t.path(), {"PAGER=/no/such/pager"}, OnTerminal::OutAndErr);
    EXPECT_EQ(missing.status, 127);
    EXPECT_NE(missing.terminal.find("tolvanm: cannot run the pager '/no/such/pager'\n"), std::string::npos) << missing.terminal;
}

}  // namespace
}  // namespace tolvan
