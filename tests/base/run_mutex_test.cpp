// The run mutex's hold: held again by the thread that holds it, given back
// only by that thread. A hold given back by another thread (the one way
// the release can fail) ends the run with TOLVAN100 and its reason.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <new>
#include <string>
#include <thread>

#include "base/messages.h"
#include "base/run_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

TEST(RunMutex, HeldAgainByItsThreadAndGivenBackByItOnly) {
    {
        MutexHold outer;
        MutexHold inner;  // the same thread may hold it twice
    }
    // Free again: another thread takes it at once.
    std::thread([] { MutexHold h; }).join();

    // Given back by a thread that does not hold it: the run ends. In a child,
    // since the mutex stays held by a thread that is gone.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        test::CapturedChannels cap;
        alignas(MutexHold) unsigned char slot[sizeof(MutexHold)];
        std::thread([&] { new (slot) MutexHold; }).join();
        int status = -1;
        try {
            std::launder(reinterpret_cast<MutexHold*>(slot))->~MutexHold();
        } catch (const RunExit& e) {
            status = e.status;
        }
        const bool ok = status == 100 && cap.err() ==
                                             "TOLVAN100:please report fatal err relMutSem rc=288\n\n\n"
                                             " To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
                                             "   view one page at a time: use 'tolvanm /h'\n"
                                             "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";
        ::_exit(ok ? 0 : 1);
    }
    int wstatus = 0;
    ASSERT_EQ(pid, ::waitpid(pid, &wstatus, 0));
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
}

}  // namespace
}  // namespace tolvan
