// Output streams: writes and flushes.
#include "os/streams.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

TEST_F(OsTest, StreamsWriteAndFlush) {
    auto f = OutStream::openFile("T:\\out.txt", false);
    ASSERT_NE(f, nullptr);
    f->setBufferSize(1 << 16);
    EXPECT_TRUE(f->printf("%s-%d|%s", "a", 7, std::string(2000, 'z').c_str()));
    flushAll();
    struct stat st;
    stat(t.join("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_size, 2004);
    f->close();
    auto g = OutStream::openFile("T:\\out.txt", true);
    g->write("+");
    g.reset();
    stat(t.join("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_size, 2005);
    EXPECT_EQ(OutStream::openFile("T:\\no\\such\\dir", false), nullptr);
    auto m = OutStream::memory();
    m->printf("%05d", 42);
    EXPECT_EQ(m->text(), "00042");
}

// What the failure handler was told, on which thread.
struct Told {
    int calls = 0;
    bool brokenPipe = false;
};
Told told;
void recordFailure(bool brokenPipe) {
    ++told.calls;
    told.brokenPipe = brokenPipe;
}

class StreamFailures : public OsTest {
  protected:
    void SetUp() override {
        OsTest::SetUp();
        told = Told{};
        setOutputFailureHandler(recordFailure);
    }
    void TearDown() override {
        setOutputFailureHandler(nullptr);
        OsTest::TearDown();
    }
};

// A full device fails at the flush (the writes are buffered), once; the
// stream stays failed and the handler hears of it once only.
TEST_F(StreamFailures, FullDeviceFailsOnceAndStaysFailed) {
    auto f = OutStream::openFile("C:\\dev\\full", false);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->write("text"));
    EXPECT_EQ(told.calls, 0);
    EXPECT_FALSE(f->flush());
    EXPECT_EQ(f->error(), ENOSPC);
    EXPECT_FALSE(f->brokenPipe());
    EXPECT_EQ(told.calls, 1);
    EXPECT_FALSE(told.brokenPipe);
    EXPECT_FALSE(f->write("more"));
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(outputFailureReported());
    EXPECT_EQ(told.calls, 1);
}

// flushAll finds a failure in a stream nobody flushed; a close reports what
// its own flush finds.
TEST_F(StreamFailures, FlushAllAndCloseReport) {
    auto f = OutStream::openFile("C:\\dev\\full", false);
    f->write("x");
    EXPECT_FALSE(flushAll());
    EXPECT_EQ(told.calls, 1);
    setOutputFailureHandler(recordFailure);
    auto g = OutStream::openFile("C:\\dev\\full", false);
    g->write("y");
    EXPECT_FALSE(g->close());
    EXPECT_EQ(told.calls, 2);
}

// A reader that went away is a broken pipe; on another thread a failure is
// only returned.
TEST_F(StreamFailures, BrokenPipeAndOtherThreads) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ::close(fds[0]);
    struct sigaction ign {
    }, old{};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ign, &old);
    std::FILE* w = ::fdopen(fds[1], "w");
    OutStream s(OutStream::Kind::File, w);
    std::thread other([&] {
        s.write("x");
        EXPECT_FALSE(s.flush());
    });
    other.join();
    EXPECT_TRUE(s.brokenPipe());
    EXPECT_EQ(told.calls, 0);
    OutStream s2(OutStream::Kind::File, ::fdopen(::dup(fds[1]), "w"));
    s2.write("y");
    EXPECT_FALSE(s2.flush());
    EXPECT_EQ(told.calls, 1);
    EXPECT_TRUE(told.brokenPipe);
    s.close();
    s2.close();
    ::sigaction(SIGPIPE, &old, nullptr);
}

// A replacing stream leaves the old file as it was until it is closed;
// discarded, nothing of it stays.
TEST_F(OsTest, ReplacingStreamsKeepTheOldFileUntilClosed) {
    const std::string rep = t.file("rep.txt", "old\n");
    auto s = OutStream::openReplacing("T:\\rep.txt");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->replaces());
    s->write("new\n");
    s->flush();
    EXPECT_EQ(test::readHostFile(rep), "old\n");
    EXPECT_EQ(test::namesIn(t.path()).size(), 2u);
    EXPECT_TRUE(s->close());
    EXPECT_EQ(test::readHostFile(rep), "new\n");
    EXPECT_EQ(test::namesIn(t.path()), std::vector<std::string>{"rep.txt"});

    auto d = OutStream::openReplacing("T:\\rep.txt");
    d->write("lost\n");
    d->discard();
    EXPECT_EQ(test::readHostFile(rep), "new\n");
    EXPECT_EQ(test::namesIn(t.path()), std::vector<std::string>{"rep.txt"});
    {
        auto gone = OutStream::openReplacing("T:\\rep.txt");
        gone->write("also lost\n");
    }
    EXPECT_EQ(test::readHostFile(rep), "new\n");
    EXPECT_EQ(test::namesIn(t.path()), std::vector<std::string>{"rep.txt"});

    // A file that is not there yet, or not a regular file, is written in place.
    auto fresh = OutStream::openReplacing("T:\\fresh.txt");
    EXPECT_FALSE(fresh->replaces());
    auto dev = OutStream::openReplacing("C:\\dev\\null");
    ASSERT_NE(dev, nullptr);
    EXPECT_FALSE(dev->replaces());
}

// Leftovers of ended processes of this user go; those of a running process
// and of other users (when root can give a file to one) stay.
TEST_F(OsTest, StaleReplacementsAreRemoved) {
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string mine =
        ".r.txt.tolvan-" + std::to_string(getpid()) + "-" + std::to_string(processStartTicks(getpid())) + ".tmp";
    const std::string dead = ".r.txt.tolvan-" + std::to_string(gone) + "-1.tmp";
    const std::string reused = ".q.txt.tolvan-" + std::to_string(getpid()) + "-1.tmp";  // our id, another start
    const std::string others = ".o.txt.tolvan-" + std::to_string(gone) + "-2.tmp";
    const std::string unlike = ".r.txt.tolvan-x-1.tmp";
    std::vector<std::string> names = {mine, dead, reused, unlike};
    std::vector<std::string> left = {mine, unlike};
    if (test::isRoot()) {
        names.push_back(others);
        left.push_back(others);
    }
    for (const std::string& n : names) t.file(n, "x");
    if (test::isRoot()) {
        ASSERT_EQ(chown(t.join(others).c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(removeStaleReplacements(t.path()), 2);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(test::namesIn(t.path()), left);
}

}  // namespace
}  // namespace tolvan::os
