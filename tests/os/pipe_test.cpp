// The system layer's named pipe and threads: the private socket directory,
// the socket's mode, message boundaries, one client at a time, removal of
// the socket, stack size and priority of a started thread.
#include "os/os.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tolvan::os {
namespace {

using test::TempDir;

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode;
}

// Sockets go to a temporary directory of the test.
class PipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old) saved_ = old;
        hadXdg_ = old != nullptr;
        ::setenv("XDG_RUNTIME_DIR", t.path().c_str(), 1);
    }
    void TearDown() override {
        if (hadXdg_)
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    std::string pipeName() const { return "\\PIPE\\tolvan" + std::to_string(::getpid()); }
    std::string socketPath() const { return t.path() + "/tolvan" + std::to_string(::getpid()); }
    // A client socket connected to the pipe by hand, for raw sends.
    int rawClient() const {
        int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, socketPath().c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    TempDir t;
    std::string saved_;
    bool hadXdg_ = false;
};

TEST(PipeDirectoryTest, PrivateDirectoryIsCreatedOrRefused) {
    TempDir t;
    // Created with mode 0700.
    std::string fresh = t.join("fresh");
    EXPECT_EQ(ensurePrivateDir(fresh), kOk);
    EXPECT_TRUE(S_ISDIR(modeOf(fresh)));
    EXPECT_EQ(modeOf(fresh) & 07777, 0700u);
    // An existing one of ours is narrowed to 0700.
    std::string wide = t.dir("wide");
    ::chmod(wide.c_str(), 0755);
    EXPECT_EQ(ensurePrivateDir(wide), kOk);
    EXPECT_EQ(modeOf(wide) & 07777, 0700u);
    // A link to a directory, a plain file: refused and left as they are.
    std::string link = t.join("link");
    ASSERT_EQ(::symlink(fresh.c_str(), link.c_str()), 0);
    EXPECT_EQ(ensurePrivateDir(link), kAccessDenied);
    EXPECT_TRUE(S_ISLNK(modeOf(link)));
    std::string file = t.file("plain", "x");
    EXPECT_EQ(ensurePrivateDir(file), kAccessDenied);
    EXPECT_TRUE(S_ISREG(modeOf(file)));
    // A directory of another user.
    if (::geteuid() == 0) {
        std::string foreign = t.dir("foreign");
        ::chmod(foreign.c_str(), 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ensurePrivateDir(foreign), kAccessDenied);
        EXPECT_EQ(modeOf(foreign) & 07777, 0700u);
    }
}

TEST(PipeDirectoryTest, RuntimeDirectoryOrPrivateTmpDirectory) {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    std::string saved = old ? old : "";
    std::string dir;
    ::setenv("XDG_RUNTIME_DIR", "/run/user/x/", 1);
    EXPECT_EQ(pipeDirectory(dir), kOk);
    EXPECT_EQ(dir, "/run/user/x");
    // Empty or relative: not a runtime directory.
    for (const char* v : {"", "relative/dir"}) {
        ::setenv("XDG_RUNTIME_DIR", v, 1);
        EXPECT_EQ(pipeDirectory(dir), kOk) << v;
        EXPECT_EQ(dir, "/tmp/tolvan-" + std::to_string(::getuid())) << v;
        EXPECT_EQ(modeOf(dir) & 07777, 0700u);
    }
    if (old)
        ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(PipeTest, NamesMapToSocketPaths) {
    std::string path;
    EXPECT_EQ(pipeSocketPath("\\PIPE\\tolvan42", path), kOk);
    EXPECT_EQ(path, t.path() + "/tolvan42");
    EXPECT_EQ(pipeSocketPath("\\pipe\\x", path), kOk);
    EXPECT_EQ(path, t.path() + "/x");
    for (const char* bad : {"tolvan42", "\\PIPE\\", "\\PIPE\\a\\b", "\\PIPE\\a/b", "\\PIPE\\..", "\\QUEUE\\x"})
        EXPECT_EQ(pipeSocketPath(bad, path), kInvalidName) << bad;
    EXPECT_EQ(pipeSocketPath("\\PIPE\\" + std::string(120, 'n'), path), kNameTooLong);
}

TEST_F(PipeTest, SocketModeMessagesAndRemoval) {
    NamedPipe pipe;
    ASSERT_EQ(pipe.create(pipeName()), kOk);
    EXPECT_EQ(pipe.socketPath(), socketPath());
    EXPECT_TRUE(S_ISSOCK(modeOf(socketPath())));
    EXPECT_EQ(modeOf(socketPath()) & 07777, 0600u);
    // One instance per name.
    NamedPipe second;
    EXPECT_EQ(second.create(pipeName()), kPipeBusy);

    int fd = rawClient();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pipe.connect(), kOk);
    // Two messages sent at once are read as two; the tail of an over-long
    // one is dropped, not read as the next message; an empty one is a
    // message, not the end.
    std::string big(5000, 'b');
    for (const std::string& m : {std::string("one"), std::string("two"), big, std::string(), std::string("end")})
        ASSERT_EQ(::send(fd, m.data(), m.size(), 0), ssize_t(m.size()));
    std::string msg;
    for (const std::string& expect :
         {std::string("one"), std::string("two"), std::string(4096, 'b'), std::string(), std::string("end")}) {
        EXPECT_EQ(pipe.read(msg, 4096), kOk);
        EXPECT_EQ(msg, expect);
    }
    size_t written = 99;
    EXPECT_EQ(pipe.write("reply", written), kOk);
    EXPECT_EQ(written, 5u);
    char buf[16];
    EXPECT_EQ(::recv(fd, buf, sizeof buf, 0), 5);
    // The client goes: reading and writing say so (no SIGPIPE).
    ::close(fd);
    EXPECT_EQ(pipe.read(msg, 4096), kBrokenPipe);
    EXPECT_EQ(pipe.write("late", written), kBrokenPipe);
    EXPECT_EQ(written, 0u);
    pipe.close();
    EXPECT_FALSE(exists(socketPath()));
}

TEST_F(PipeTest, OneClientThenTheNext) {
    PipeClient none;
    EXPECT_EQ(none.open(pipeName()), kFileNotFound);

    std::atomic<int> served{0};
    std::atomic<bool> listening{false};
    std::thread server([&] {
        // One pipe for both clients: it keeps listening while one is served.
        NamedPipe pipe;
        if (pipe.create(pipeName()) != kOk) return;
        listening = true;
        for (int round = 0; round < 2; ++round) {
            if (pipe.connect() != kOk) return;
            std::string msg;
            size_t n;
            while (pipe.read(msg, 4096) == kOk) pipe.write(std::to_string(round) + ":" + msg, n);
            pipe.disconnect();
            served += 1;
        }
    });
    auto openRetrying = [&](PipeClient& c) {
        int rc = -1;
        for (int i = 0; i < 500 && rc != kOk; ++i) {
            rc = c.open(pipeName());
            if (rc != kOk) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return rc;
    };
    PipeClient first, second;
    ASSERT_EQ(openRetrying(first), kOk);
    std::string reply;
    ASSERT_EQ(first.transact("hello", reply, 5000), kOk);
    EXPECT_EQ(reply, "0:hello");
    // While the first is served, another client connects and waits in the
    // backlog: its query is not answered yet.
    EXPECT_EQ(second.open(pipeName()), kOk);
    EXPECT_EQ(second.transact("early", reply, 50), 640);
    ASSERT_EQ(first.transact(std::string(6000, 'L'), reply, 5000), kOk);
    EXPECT_EQ(reply, "0:" + std::string(4096, 'L'));
    first.close();
    // After the first has gone the next one is served, its waiting query first.
    std::string late;
    ASSERT_EQ(second.transact("again", late, 5000), kOk);
    EXPECT_EQ(late, "1:early");
    std::string more;
    ASSERT_EQ(second.transact("more", more, 5000), kOk);
    EXPECT_EQ(more, "1:again");
    second.close();
    server.join();
    EXPECT_EQ(served.load(), 2);
    EXPECT_FALSE(exists(socketPath()));
    PipeClient after;
    EXPECT_EQ(after.open(pipeName()), kFileNotFound);
}

TEST_F(PipeTest, StaleSocketIsReplacedOtherFilesAreNot) {
    // A socket left behind by an ended process of the same id.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, socketPath().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
    ASSERT_TRUE(S_ISSOCK(modeOf(socketPath())));
    {
        NamedPipe pipe;
        EXPECT_EQ(pipe.create(pipeName()), kOk);
        EXPECT_GE(rawClient(), 0) << "the new socket listens";
    }
    EXPECT_FALSE(exists(socketPath()));
    // A plain file of that name is somebody's data.
    t.file("tolvan" + std::to_string(::getpid()), "data");
    NamedPipe pipe;
    EXPECT_EQ(pipe.create(pipeName()), kAccessDenied);
    EXPECT_TRUE(S_ISREG(modeOf(socketPath())));
}

// The socket goes with the process however it ends.
TEST_F(PipeTest, SocketRemovedWhenTheProcessEnds) {
    struct Case {
        const char* how;
        int status;  // exit status, or the signal for "term"
    } cases[] = {{"exit", 0}, {"exitNow", 7}, {"ctrl-c", 116}, {"term", SIGTERM}};
    for (const Case& c : cases) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Never destroyed, so that only the layer's own clean-up can
            // remove the socket.
            static NamedPipe* pipe = new NamedPipe;
            if (pipe->create("\\PIPE\\tolvan" + std::to_string(::getpid())) != kOk) ::_exit(90);
            if (std::string(c.how) == "exit") std::exit(0);
            if (std::string(c.how) == "exitNow") exitNow(7);
            if (std::string(c.how) == "term") {
                ::raise(SIGTERM);
                ::_exit(92);
            }
            // No terminal and no stderr for the Ctrl-C text.
            ::setsid();
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            installCtrlCHandler();
            ::raise(SIGINT);
            ::_exit(91);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (std::string(c.how) == "term") {
            // Ended by the signal itself, as without a pipe.
            ASSERT_TRUE(WIFSIGNALED(status)) << c.how;
            EXPECT_EQ(WTERMSIG(status), c.status) << c.how;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.how;
            EXPECT_EQ(WEXITSTATUS(status), c.status) << c.how;
        }
        EXPECT_FALSE(exists(t.path() + "/tolvan" + std::to_string(pid))) << c.how;
    }
}

TEST(ThreadTest, StackSizeAndJoin) {
    size_t stack = 0;
    Thread th;
    ASSERT_EQ(th.start(
                  [&] {
                      pthread_attr_t attr;
                      if (::pthread_getattr_np(::pthread_self(), &attr) == 0) {
                          ::pthread_attr_getstacksize(&attr, &stack);
                          ::pthread_attr_destroy(&attr);
                      }
                  },
                  65536),
              kOk);
    th.join();
    EXPECT_GE(stack, 65536u);
    EXPECT_LE(stack, 4u * 65536u);  // not the default of several megabytes
}

TEST(ThreadTest, PriorityOfAnotherThread) {
    std::atomic<bool> release{false};
    std::atomic<int> policy{-1};
    Thread th;
    ASSERT_EQ(th.start(
                  [&] {
                      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      policy = ::sched_getscheduler(0);
                  },
                  65536),
              kOk);
    errno = 0;
    const int base = ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)));
    // Class with a delta of -31, then the level itself.
    EXPECT_EQ(th.setPriority(2, -31), kOk);
    EXPECT_EQ(th.priorityLevel(), 0);
    EXPECT_EQ(th.setPriority(2, 5), kOk);
    EXPECT_EQ(th.priorityClass(), 2);
    EXPECT_EQ(th.priorityLevel(), 5);
    // Ranked above the caller: one nice step below it where allowed.
    const int nice = th.niceValue();
    EXPECT_TRUE(nice == base - 1 || (::geteuid() != 0 && nice == base)) << nice << " base " << base;
    EXPECT_EQ(th.setPriority(2, 40), kOk);
    EXPECT_EQ(th.priorityLevel(), 31);
    EXPECT_EQ(th.setPriority(5, 0), kInvalidParameter);
    // The idle class is a policy of that thread only.
    EXPECT_EQ(th.setPriority(1, -31), kOk);
    EXPECT_EQ(th.priorityClass(), 1);
    release = true;
    th.join();
    EXPECT_EQ(policy.load(), SCHED_IDLE);
    EXPECT_NE(::sched_getscheduler(0), SCHED_IDLE);
}

}  // namespace
}  // namespace tolvan::os
