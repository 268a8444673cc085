// Work split into shares: every share is done once, on threads of its own
// where the system gives them and on the calling thread where it does not.
#include "os/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "support/fault_sys.h"

namespace tolvan::os {
namespace {

using test::Fault;
using test::Service;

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
