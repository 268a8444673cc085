// Reserved address ranges.
#include "os/memory.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <string>
#include <vector>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

// Commits parts of a reserved range and writes to their last bytes, then checks that commits
// beyond the end or after release fail.
TEST(OsMemory, ReservedRangeCommitsOnlyInside) {
    constexpr size_t kMeg = 1 << 20;
    ReservedRange r;
    ASSERT_EQ(r.reserve(3 * kMeg), kOk);
    EXPECT_EQ(r.commit(0, kMeg), kOk);
    r.base()[kMeg - 1] = 'x';
    EXPECT_EQ(r.commit(2 * kMeg, kMeg), kOk);
    r.base()[3 * kMeg - 1] = 'y';
    EXPECT_NE(r.commit(3 * kMeg, 1), kOk);
    EXPECT_NE(r.commit(2 * kMeg, 2 * kMeg), kOk);
    // Offset plus length wraps round to 1 here, so a plain sum would look in range.
    EXPECT_NE(r.commit(size_t(-1), 2), kOk);
    r.release();
    EXPECT_NE(r.commit(0, 1), kOk);
}

// The cgroup path from /proc/self/cgroup: the v2 line, not the v1 ones.
TEST(OsMemory, CgroupPathOfTheUnifiedHierarchy) {
    EXPECT_EQ(cgroupPathOf("0::/user.slice/session-3.scope\n"), "/user.slice/session-3.scope");
    EXPECT_EQ(cgroupPathOf("12:memory:/docker/abc\n0::/\n"), "/");
    EXPECT_EQ(cgroupPathOf("12:memory:/docker/abc\n"), "");
    EXPECT_EQ(cgroupPathOf(""), "");
}

// Processors from the affinity count and the cpu.max texts along the
// cgroup path: the least, a quota rounded up.
TEST(OsMemory, ProcessorsFromAffinityAndQuota) {
    const struct {
        unsigned affinity;
        std::vector<std::string> cpuMax;
        unsigned want;
    } cases[] = {
        {15, {}, 15},                                  // no cgroup
        {2, {"max 100000\n"}, 2},                      // taskset -c 0,1, no quota
        {15, {"150000 100000\n"}, 2},                  // 1.5 processors round up
        {15, {"200000 100000\n", "max 100000\n"}, 2},  // a quota on the way up
        {15, {"max 100000\n", "50000 100000\n"}, 1},   // a parent's smaller quota
        {2, {"800000 100000\n"}, 2},                   // affinity the lesser
        {0, {}, 1},                                    // unknown: one
        {4, {"", "garbage"}, 4},                       // unreadable files
    };
    for (const auto& c : cases) EXPECT_EQ(processorsFrom(c.affinity, c.cpuMax), c.want) << c.affinity;
}

// The run's own count follows its affinity mask, not the machine.
TEST(OsMemory, UsableProcessorsFollowTheAffinity) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    unsigned n = usableProcessors();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, unsigned(CPU_COUNT(&set)));
}

}  // namespace
}  // namespace tolvan::os
