// The monitor's answers and its pipe session: every query of the protocol,
// the progress line's columns, the preview request, and the events a
// verbose monitor reports while it serves one client.
#include "monitor/monitor.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <filesystem>
#include <gtest/gtest.h>

#include "base/run_state.h"
#include "base/text.h"
#include "crc/crc_pass.h"
#include "options/cmdline.h"
#include "records/gather_state.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

constexpr int kElapsed = 7;

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        run().finalLine = " /s C:\\data\\*.txt";
        run().sys.reqPriorityClass = 2;
        run().sys.reqPriorityLevel = 3;
        // A clock that stands still: the elapsed seconds are exact.
        clock_.setClock(CLOCK_REALTIME, {time_t(test::utcTime(2026, 12, 21, 12)), 0});
        run().startTime = os::now() - kElapsed;
        run().sys.facts.pid = int(::getpid());
        run().msgCount = 0;
        parseState().tolvanMon.clear();
    }
    void TearDown() override { parseState().tolvanMon.clear(); }

    // The progress line with the elapsed seconds in front of `rest`.
    static void expectProgress(const std::string& reply, const std::string& rest, const std::string& what) {
        EXPECT_EQ(reply, strf("0%4d%s", kElapsed, rest.c_str())) << what;
    }
    static std::string answer(std::string_view q) {
        std::string r;
        answerQuery(q, r);
        return r;
    }

    test::FaultSys clock_;
};

TEST_F(MonitorTest, FixedQueries) {
    const std::string title =
        "1life   dirs   entries    entry#  %   % S filespec\n0time traver  consider processed all cur\n";
    struct Case {
        const char* query;
        std::string reply;  // empty: the progress line
    } cases[] = {
        {"ARGS", "0 /s C:\\data\\*.txt\n"},
        {"args", "0 /s C:\\data\\*.txt\n"},
        {"aRgS", "0 /s C:\\data\\*.txt\n"},
        {"ARGS ", ""},
        {"getPCPL", "00x0203\n"},
        {"GETPCPL", "00x0203\n"},
        {"platformVersion", "03.25 OS/2 or eCS\n"},
        {"PLATFORMVERSION", "03.25 OS/2 or eCS\n"},
        {"query1title", title},
        {"Query1Title", title},
        {"query1", ""},
        {"/pf1", ""},
        {"/PF1", ""},
        {"", ""},
        {"progress please", ""},
    };
    for (const Case& c : cases) {
        std::string r = answer(c.query);
        if (c.reply.empty())
            expectProgress(r, "      0         0         0   0   0  \n", c.query);
        else
            EXPECT_EQ(r, c.reply) << c.query;
    }
    // None of these is a preview request.
    EXPECT_FALSE(global().pfRequestFlag);
}

TEST_F(MonitorTest, PreviewRequests) {
    struct Case {
        const char* query;
        char stored;
    } cases[] = {{"/Pf9", '9'}, {"/Pf3", '3'}, {"/Pfx", 'x'}, {"/Pf45", '4'}, {"/Pf", '\0'}};
    for (const Case& c : cases) {
        global().pfRequestFlag = false;
        global().pfRequestChar = '1';
        EXPECT_EQ(answer(c.query), "0okay\n") << c.query;
        EXPECT_TRUE(global().pfRequestFlag) << c.query;
        EXPECT_EQ(global().pfRequestChar, c.stored) << c.query;
    }
}

TEST_F(MonitorTest, ProgressLineColumns) {
    struct Case {
        long dirs, entries, done;
        double fraction;
        char sizeClass;
        const char* activity;
        const char* rest;
    } cases[] = {
        // Nothing admitted yet: no share, however many are done.
        {0, 0, 0, 0.0, ' ', "", "      0         0         0   0   0  \n"},
        {3, 0, 5, 0.0, ' ', "finding C:\\a", "      3         0         5   0   0  finding C:\\a\n"},
        {12, 200, 50, 0.376, 'M', "Tot/CRC:C:\\a\\b", "     12       200        50  25  38M Tot/CRC:C:\\a\\b\n"},
        {1, 3, 2, 1.0, 'G', "x", "      1         3         2  67 100G x\n"},
        {1234567, 1234567890, 1234567890, 0.004, 'k', "<processing> '/List:'",
         " 1234567 1234567890 1234567890 100   0k <processing> '/List:'\n"},
    };
    for (const Case& c : cases) {
        global().recFindFile = c.dirs;
        global().entriesFound = c.entries;
        crcState().crcEntriesDone = c.done;
        crcState().crcFraction = c.fraction;
        crcState().crcSizeClass = c.sizeClass;
        global().activityText = c.activity;
        expectProgress(answer("?"), c.rest, c.activity);
    }
}

// Sockets of the session tests go to a temporary directory.
class PipeSessionTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadXdg_ = old != nullptr;
        if (old) saved_ = old;
        ::setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadXdg_)
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        MonitorTest::TearDown();
    }
    static int openRetrying(os::PipeClient& c) {
        int rc = -1;
        for (int i = 0; i < 500 && rc != 0; ++i) {
            rc = c.open(monitorPipeName());
            if (rc != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return rc;
    }
    test::TempDir t;
    std::string saved_;
    bool hadXdg_ = false;
};

TEST_F(PipeSessionTest, VerboseSessionWithOneClient) {
    parseState().tolvanMon = "1";
    const std::string name = "\\PIPE\\tolvan" + std::to_string(::getpid());
    EXPECT_EQ(monitorPipeName(), name);
    test::CapturedChannels cap;
    os::Thread server;
    ASSERT_EQ(server.start([] { servePipeClient(); }, 65536), 0);
    os::PipeClient c;
    ASSERT_EQ(openRetrying(c), 0);
    std::string reply;
    // A query ends at its first zero byte, as a text does.
    ASSERT_EQ(c.transact(std::string("ARGS\0junk", 9), reply, 10000), 0);
    EXPECT_EQ(reply, "0 /s C:\\data\\*.txt\n");
    ASSERT_EQ(c.transact("getPCPL", reply, 10000), 0);
    EXPECT_EQ(reply, "00x0203\n");
    c.close();
    server.join();
    EXPECT_EQ(cap.err(),
              "waiting connection on:" + name + "\nconnected:" + name + "\nDosRead pipe error: return code = 109\n");
    EXPECT_EQ(cap.out(), "query:'ARGS'\r\nquery:'getPCPL'\r\n");
    // Waiting and the read error are counted, the connection is not.
    EXPECT_EQ(run().msgCount, 2);
    struct stat st;
    EXPECT_NE(::lstat((t.path() + "/tolvan" + std::to_string(::getpid())).c_str(), &st), 0)
        << "the socket is removed after the client";
}

TEST_F(PipeSessionTest, ClientGoneBeforeTheAnswer) {
    parseState().tolvanMon = "1";
    const std::string name = monitorPipeName();
    test::CapturedChannels cap;
    os::Thread server;
    {
        // The server reports under the run mutex, so it cannot go past its
        // first event while the test holds it: the client connects, sends
        // its query and leaves before anything is answered.
        MutexHold hold;
        ASSERT_EQ(server.start([] { servePipeClient(); }, 65536), 0);
        os::PipeClient c;
        ASSERT_EQ(openRetrying(c), 0);
        std::string reply;
        EXPECT_NE(c.transact("ARGS", reply, 1), 0);
        c.close();
    }
    server.join();
    EXPECT_EQ(cap.err(),
              "waiting connection on:" + name + "\nconnected:" + name + "\nDosWrite pipe error: return code = 109 0\n");
    EXPECT_EQ(cap.out(), "query:'ARGS'\r\n");
}

TEST_F(PipeSessionTest, PipeThatCannotBeCreated) {
    ::setenv("XDG_RUNTIME_DIR", (t.path() + "/missing").c_str(), 1);
    for (bool verbose : {true, false}) {
        parseState().tolvanMon = verbose ? "yes" : "";
        run().msgCount = 0;
        test::CapturedChannels cap;
        servePipeClient();
        EXPECT_EQ(cap.err(), verbose ? "DosCreateNPipe error: return code = 2\n" : "") << verbose;
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(run().msgCount, verbose ? 1 : 0);
    }
}

TEST_F(PipeSessionTest, SilentSession) {
    test::CapturedChannels cap;
    os::Thread server;
    ASSERT_EQ(server.start([] { servePipeClient(); }, 65536), 0);
    os::PipeClient c;
    ASSERT_EQ(openRetrying(c), 0);
    std::string reply;
    ASSERT_EQ(c.transact("platformVersion", reply, 10000), 0);
    EXPECT_EQ(reply, "03.25 OS/2 or eCS\n");
    c.close();
    server.join();
    EXPECT_EQ(cap.err(), "");
    EXPECT_EQ(cap.out(), "");
    EXPECT_EQ(run().msgCount, 0);
}

TEST_F(PipeSessionTest, ClientsInQuickSuccessionAreAllServed) {
    // One listening socket for the whole session: a client that comes while
    // another is served waits in the backlog and is answered when its turn
    // comes, without a retry.
    parseState().tolvanMon = "1";
    const std::string name = monitorPipeName();
    test::CapturedChannels cap;
    constexpr int kClients = 20;
    os::Thread server;
    ASSERT_EQ(server.start([] { servePipe(kClients); }, 65536), 0);
    os::PipeClient first;
    ASSERT_EQ(openRetrying(first), 0);
    std::string reply;
    ASSERT_EQ(first.transact("platformVersion", reply, 10000), 0);
    os::PipeClient waiting;
    ASSERT_EQ(waiting.open(name), 0) << "the second client is refused while the first is served";
    first.close();
    ASSERT_EQ(waiting.transact("getPCPL", reply, 10000), 0);
    EXPECT_EQ(reply, "00x0203\n");
    waiting.close();
    for (int i = 2; i < kClients; ++i) {
        os::PipeClient c;
        ASSERT_EQ(c.open(name), 0) << "client " << i;
        ASSERT_EQ(c.transact("ARGS", reply, 10000), 0) << "client " << i;
        EXPECT_EQ(reply, "0 /s C:\\data\\*.txt\n");
    }
    server.join();
    // "waiting connection" once per wait for a client.
    std::string expected;
    for (int i = 0; i < kClients; ++i)
        expected +=
            "waiting connection on:" + name + "\nconnected:" + name + "\nDosRead pipe error: return code = 109\n";
    EXPECT_EQ(cap.err(), expected);
}

TEST_F(PipeSessionTest, OnlyTheFirstStartCounts) {
    // In a child, whose monitor thread dies with it.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        run().sys.facts.pid = int(::getpid());
        parseState().tolvanMon = "1";
        test::CapturedChannels cap;
        // The first start adds the monitor thread (and a sanitizer runtime
        // may add its own with it); the second adds none.
        auto threadCount = [] {
            int n = 0;
            for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) n += e.exists() ? 1 : 0;
            return n;
        };
        const int before = threadCount();
        monitorStart();
        const int afterFirst = threadCount();
        monitorStart();
        const bool oneStart = afterFirst > before && threadCount() == afterFirst;
        // The thread answers a client; by then it has reported its wait and
        // the connection, and a second thread would have reported its own.
        os::PipeClient c;
        std::string reply;
        bool answered = openRetrying(c) == 0 && c.transact("platformVersion", reply, 10000) == 0;
        std::string err;
        {
            MutexHold hold;
            err = cap.err();
        }
        const std::string name = monitorPipeName();
        bool ok = oneStart && answered && err == "waiting connection on:" + name + "\nconnected:" + name + "\n";
        os::exitNow(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace tolvan
