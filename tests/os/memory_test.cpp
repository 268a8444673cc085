// Reserved address ranges.
#include "os/memory.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tolvan::os
