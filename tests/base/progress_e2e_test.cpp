// The progress line of real runs on a pseudo-terminal: it appears once the
// run has gathered longer than the delay, every drawn line is erased before
// anything else reaches the terminal (report lines, warnings), what stays
// on the screen is exactly what a run without a terminal prints, and there
// is no line without a terminal, with tolvanProgress=0, with tolvanMon, or
// under tolvanm.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <signal.h>

#include "support/pty_run.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::OnTerminal;

// Every drawn line is followed by another draw or an erase: nothing is
// ever written behind it.
void expectEveryDrawErased(const std::string& t) {
    size_t i = 0;
    while ((i = t.find('\r', i)) != std::string::npos) {
        size_t end = t.find("\033[K", i), nl = t.find('\n', i);
        if (end == std::string::npos || (nl != std::string::npos && nl < end)) {
            ++i;
            continue;
        }
        const bool draw = end > i + 1;  // an erase has no text
        i = end + 3;
        if (!draw) continue;
        ASSERT_LT(i, t.size()) << "the last line drawn is left standing";
        EXPECT_EQ(t[i], '\r') << "written behind a drawn line: " << t.substr(i, 40);
    }
}

class ProgressRun : public ::testing::Test {
  protected:
    void SetUp() override {
        // Enough entries that gathering outlasts a delay of 1 ms.
        for (int i = 0; i < 2500; ++i) t.file("f" + std::to_string(i) + ".txt", "x");
        for (int d = 0; d < 10; ++d)
            for (int i = 0; i < 50; ++i) t.file("d" + std::to_string(d) + "/g" + std::to_string(i) + ".txt", "yy");
        root = test::progPath(t.path());
    }
    test::TempDir t;
    std::string root;
    const std::string tolvan = test::buildProgram("tolvan");
};

TEST_F(ProgressRun, AppearsAfterTheDelayAndIsErasedBeforeTheReport) {
    const std::vector<std::string> args{root, "/s", "/b"};
    test::TerminalRun r = test::runOnTerminal(tolvan, args, t.path(), {"tolvanProgress=1"}, OnTerminal::OutAndErr, 90);
    ASSERT_EQ(r.status, 0) << r.terminal.substr(0, 400);
    std::vector<std::string> draws = test::progressDraws(r.terminal);
    ASSERT_FALSE(draws.empty()) << r.terminal.substr(0, 400);
    std::regex gathering(R"(searched [0-9,]+ dirs  [0-9,]+ entries  [0-9.]+ (bytes|KB)  0:0[0-9](  .*)?)");
    EXPECT_TRUE(std::regex_match(draws[0], gathering)) << draws[0];
    for (const std::string& d : draws) EXPECT_LE(d.size(), 89u) << d;
    // The first report line comes right after the erase of the standing line.
    const std::string first = root + "\\.\\\n";
    size_t at = r.terminal.find(first);
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 4u);
    EXPECT_EQ(r.terminal.substr(at - 4, 4), "\r\033[K");
    expectEveryDrawErased(r.terminal);
    // What stays is what a run without a terminal prints.
    test::RunResult plain = test::runTolvan(args, t.path());
    EXPECT_EQ(test::withoutProgress(r.terminal), plain.out + plain.err);
}

TEST_F(ProgressRun, ErasedBeforeAWarningWrittenDuringGathering) {
    // The second request meets the entries of the first again: a warning
    // for each, while the line of the first stands on standard error.
    const std::vector<std::string> args{"/Dir:" + root + "\\", "/Dir:" + root + "\\d3\\", "/s", "/b"};
    test::TerminalRun r = test::runOnTerminal(tolvan, args, t.path(), {"tolvanProgress=1"}, OnTerminal::Err);
    ASSERT_EQ(r.status, 0) << r.terminal.substr(0, 400);
    const std::string warning = "TOLVAN163: /Lanu:L nonUniq:       1 (  1a) " + root + "\\d3\\g0.txt\n";
    size_t at = r.terminal.find(warning);
    ASSERT_NE(at, std::string::npos) << r.terminal.substr(0, 400);
    ASSERT_GE(at, 4u);
    EXPECT_EQ(r.terminal.substr(at - 4, 4), "\r\033[K") << r.terminal.substr(0, at + 10);
    expectEveryDrawErased(r.terminal);
    test::RunResult plain = test::runTolvan(args, t.path());
    EXPECT_EQ(test::withoutProgress(r.terminal), plain.err);
    EXPECT_EQ(r.out, plain.out);
}

TEST_F(ProgressRun, NoEscapeSequencesWhereTheTerminalHasNone) {
    const std::vector<std::string> args{root, "/s", "/b"};
    test::RunResult plain = test::runTolvan(args, t.path());
    for (const char* term : {"TERM=dumb", "-TERM", "TERM="}) {
        test::TerminalRun r =
            test::runOnTerminal(tolvan, args, t.path(), {"tolvanProgress=1", term}, OnTerminal::OutAndErr, 90);
        ASSERT_EQ(r.status, 0) << term;
        EXPECT_NE(r.terminal.find("\rsearched "), std::string::npos) << term << ": no line drawn";
        EXPECT_EQ(r.terminal.find('\033'), std::string::npos) << term;
        // Blanks cover every line drawn: the screen shows the report alone.
        EXPECT_EQ(test::screenLines(r.terminal), test::screenLines(plain.out + plain.err)) << term;
    }
}

TEST_F(ProgressRun, ErasedBeforeTheCtrlCMessage) {
    for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
        bool sent = false;
        // The report waits behind the terminal that is not read while the
        // signal goes out, so the run cannot end before it.
        test::TerminalRun r = test::runOnTerminal(tolvan, {root, "/s"}, t.path(), {"tolvanProgress=1", term},
                                                  OnTerminal::OutAndErr, 90, [&](pid_t pid, const std::string& seen) {
                                                      if (!sent && seen.find("searched ") != std::string::npos) {
                                                          ::kill(pid, SIGINT);
                                                          sent = true;
                                                      }
                                                  });
        ASSERT_TRUE(sent) << term;
        ASSERT_EQ(r.status, 116) << term << ": " << r.terminal.substr(0, 300);
        const std::string message = "TOLVAN116: ctrl-c detected causing tolvan to abort";
        size_t at = r.terminal.find(message);
        ASSERT_NE(at, std::string::npos) << term;
        // The message stands at the start of a line of its own on the screen.
        std::vector<std::string> screen = test::screenLines(r.terminal);
        bool alone = false;
        for (const std::string& line : screen) alone = alone || line == message;
        EXPECT_TRUE(alone) << term << ": " << r.terminal.substr(at > 200 ? at - 200 : 0, 300);
        if (std::string(term) == "TERM=xterm") {
            EXPECT_EQ(r.terminal.substr(at - 4, 4), "\r\033[K");
        }
    }
}

TEST_F(ProgressRun, NoLineWhereItDoesNotBelong) {
    const std::vector<std::string> args{root, "/s", "/b"};
    const std::string plainOut = test::runTolvan(args, t.path()).out;
    test::TempDir sockets;
    struct Case {
        const char* label;
        std::string binary;
        std::vector<std::string> env;
        OnTerminal where;
    } cases[] = {
        {"no terminal", tolvan, {"tolvanProgress=1"}, OnTerminal::None},
        {"turned off", tolvan, {"tolvanProgress=0"}, OnTerminal::OutAndErr},
        // Standard error only: the monitor's events go there; its socket
        // outside the listed tree.
        {"monitor prints",
         tolvan,
         {"tolvanProgress=1", "tolvanMon=1", "XDG_RUNTIME_DIR=" + sockets.path()},
         OnTerminal::Err},
        {"under tolvanm", test::buildProgram("tolvanm"), {"tolvanProgress=1", "PAGER=cat"}, OnTerminal::OutAndErr},
    };
    for (const Case& c : cases) {
        test::TerminalRun r = test::runOnTerminal(c.binary, args, t.path(), c.env, c.where);
        EXPECT_EQ(r.status, 0) << c.label;
        const std::string all = r.terminal + r.out + r.err;
        EXPECT_EQ(all.find("\033[K"), std::string::npos) << c.label;
        EXPECT_NE(all.find(plainOut), std::string::npos) << c.label;
    }
}

}  // namespace
}  // namespace tolvan
