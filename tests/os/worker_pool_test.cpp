// The worker pool: the workers the system gives run and the owner does the
// rest, stop and destruction return only once every worker has; work split
// into shares is done once, on threads of its own where the system gives
// them and on the calling thread where it does not.
#include "os/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <sched.h>

#include "os/memory.h"
#include "os/times.h"
#include "support/fault_sys.h"

namespace tolvan::os {
namespace {

using test::Fault;
using test::Service;

// A queue of tasks as the pool's owners keep one: workers and the owner's
// own thread take tasks until none is left.
struct Tasks {
    std::mutex mu;
    size_t next = 0, total = 0;
    std::vector<std::atomic<int>> done;
    explicit Tasks(size_t n) : total(n), done(n) {}
    void drain() {
        for (;;) {
            size_t t;
            {
                std::lock_guard g(mu);
                if (next >= total) return;
                t = next++;
            }
            done[t] += 1;
        }
    }
};

TEST(WorkerPool, WorkIsDoneOnceWhateverThreadsTheSystemGives) {
    struct Case {
        size_t workers;
        long refuseAt;  // 0: no refusal
        bool fromNth;
        size_t started;  // workers that run
    } cases[] = {
        {0, 0, false, 0}, {4, 0, false, 4}, {4, 1, true, 0},
        {4, 3, true, 2},  {4, 2, false, 1},  // a single refusal ends the start as well
    };
    for (const Case& c : cases) {
        test::FaultSys fs;
        if (c.refuseAt > 0) fs.add(Fault{Service::ThreadCreate, "", false, c.refuseAt, c.fromNth, EAGAIN});
        Tasks tasks(1000);
        std::vector<std::atomic<int>> ran(c.workers);
        WorkerPool pool;
        EXPECT_EQ(pool.start(c.workers,
                             [&](size_t i) {
                                 ran[i] += 1;
                                 tasks.drain();
                             }),
                  c.started)
            << c.workers << " " << c.refuseAt;
        EXPECT_EQ(pool.size(), c.started);
        tasks.drain();  // the owner's share: everything when no worker runs
        pool.join();
        EXPECT_TRUE(pool.empty());
        for (size_t t = 0; t < tasks.total; ++t) ASSERT_EQ(tasks.done[t].load(), 1) << c.workers << " " << t;
        for (size_t i = 0; i < c.workers; ++i)
            EXPECT_EQ(ran[i].load(), i < c.started ? 1 : 0) << c.workers << " " << c.refuseAt << " " << i;
        EXPECT_EQ(fs.failed(), c.refuseAt > 0 && c.workers > 0 ? 1 : 0);
    }
}

TEST(WorkerPool, LaterStartsNumberOnAndAddTellsARefusal) {
    std::vector<std::atomic<int>> ran(3);
    WorkerPool pool;
    EXPECT_EQ(pool.start(2, [&](size_t i) { ran[i] += 1; }), 2u);
    EXPECT_EQ(pool.start(1, [&](size_t i) { ran[i] += 1; }), 1u);  // worker 2
    EXPECT_EQ(pool.size(), 3u);
    pool.join();
    for (auto& r : ran) EXPECT_EQ(r.load(), 1);
    test::FaultSys fs;
    fs.add(Fault{Service::ThreadCreate, "", false, 1, true, EAGAIN});
    EXPECT_FALSE(pool.add([] {}));
    EXPECT_TRUE(pool.empty());
}

// Workers busy until told to stop (two at work, one waiting for work):
// stop() and the destructor call the stop hook once and return after every
// worker has returned.
TEST(WorkerPool, StopAndDestructionJoinBusyWorkers) {
    for (bool byDestructor : {false, true}) {
        std::mutex mu;
        std::condition_variable cv;
        bool stopped = false;
        std::atomic<bool> stopFlag{false};
        std::atomic<int> hooks{0}, returned{0}, busy{0};
        std::atomic<long> steps{0};
        {
            WorkerPool pool([&] {
                hooks += 1;
                stopFlag = true;
                std::lock_guard g(mu);
                stopped = true;
                cv.notify_all();
            });
            const size_t n = pool.start(3, [&](size_t i) {
                busy += 1;
                if (i == 0) {
                    std::unique_lock lock(mu);
                    cv.wait(lock, [&] { return stopped; });
                } else {
                    while (!stopFlag.load()) steps += 1;
                }
                returned += 1;
            });
            ASSERT_EQ(n, 3u);
            while (busy.load() < 3) sched_yield();
            EXPECT_EQ(returned.load(), 0);
            if (!byDestructor) {
                pool.stop();
                EXPECT_EQ(returned.load(), 3);
                EXPECT_TRUE(pool.empty());
                pool.stop();  // nothing left to stop: the hook is not called again
            }
        }
        EXPECT_EQ(hooks.load(), 1) << byDestructor;
        EXPECT_EQ(returned.load(), 3) << byDestructor;
    }
}

TEST(WorkerPool, DestructionJoinsWorkersThatEndByThemselves) {
    std::atomic<int> finished{0};
    {
        WorkerPool pool;
        ASSERT_EQ(pool.start(4,
                             [&](size_t) {
                                 sleepMs(20);
                                 finished += 1;
                             }),
                  4u);
    }
    EXPECT_EQ(finished.load(), 4);
}

// The worker count follows the processors the run may use: the test
// narrows its own affinity mask (usableProcessors reads the calling
// thread's) and puts it back.
TEST(WorkerPool, CountFollowsTheUsableProcessors) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    auto pin = [](const std::vector<int>& to) {
        cpu_set_t s;
        CPU_ZERO(&s);
        for (int c : to) CPU_SET(c, &s);
        return sched_setaffinity(0, sizeof s, &s) == 0;
    };
    ASSERT_TRUE(pin({cpus[0]}));
    EXPECT_EQ(WorkerPool::forProcessors(1, 8), 0u);  // none on one processor
    EXPECT_EQ(WorkerPool::forProcessors(-1, 4), 0u);
    if (cpus.size() >= 2 && pin({cpus[0], cpus[1]}) && usableProcessors() == 2) {
        EXPECT_EQ(WorkerPool::forProcessors(1, 8), 3u);
        EXPECT_EQ(WorkerPool::forProcessors(-1, 4), 1u);
        EXPECT_EQ(WorkerPool::forProcessors(1, 2), 2u);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    const unsigned usable = usableProcessors();
    EXPECT_EQ(WorkerPool::forProcessors(0, 64), usable <= 1 ? 0 : usable);
}

TEST(RunShares, EveryShareOnceWhateverThreadsTheSystemGives) {
    struct Case {
        size_t shares;
        long refuseFrom;  // 0: no refusal
    } cases[] = {{0, 0}, {1, 0}, {8, 0}, {8, 1}, {8, 3}, {3, 2}};
    for (const Case& c : cases) {
        test::FaultSys fs;
        if (c.refuseFrom > 0) fs.add(Fault{Service::ThreadCreate, "", false, c.refuseFrom, true, EAGAIN});
        std::vector<std::atomic<int>> done(c.shares);
        runShares(c.shares, [&](size_t w) { done[w] += 1; });
        for (size_t w = 0; w < c.shares; ++w)
            EXPECT_EQ(done[w].load(), 1) << c.shares << " " << c.refuseFrom << " " << w;
        const long refused = c.refuseFrom > 0 && c.shares > 1 ? long(c.shares) - c.refuseFrom : 0;
        EXPECT_EQ(fs.failed(), refused) << c.shares << " " << c.refuseFrom;
    }
}

}  // namespace
}  // namespace tolvan::os
