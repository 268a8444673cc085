// Facts for the exports: exact times in ISO 8601 and the side-table pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "os/os.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Checks the two sources of export facts: the text form of an exact time, and a batch query that
// returns one result per request. Nanoseconds count forward from the whole second even before
// 1970, so second -1 with 500 ns is 23:59:59.000000500.
TEST(EntryFacts, IsoTimesWithNanosecondsAndOffset) {
    // The tests run with TZ=UTC.
    const struct {
        int64_t sec;
        uint32_t nsec;
        const char* want;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00.000000000+00:00"},
        {951782400, 1, "2000-02-29T00:00:00.000000001+00:00"},
        {1798862040, 999999999, "2027-01-02T03:54:00.999999999+00:00"},
        {-1, 500, "1969-12-31T23:59:59.000000500+00:00"},
        {4102444799, 0, "2099-12-31T23:59:59.000000000+00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(os::isoLocalTime({c.sec, c.nsec, true}), c.want) << c.sec;
}

TEST(EntryFacts, PathRequestsGiveTheLstatFacts) {
    test::TempDir tmp;
    const std::string f = tmp.file("a.txt", "hello");
    test::setMtime(f, 1000000000);
    // Results keep the order of the requests. The missing path still gets its own slot, marked not
    // ok, and does not disturb the one before it.
    std::vector<os::FactsRequest> rq(2);
    rq[0].path = test::progPath(f);
    rq[1].path = test::progPath(tmp.join("missing"));
    std::vector<os::EntryFacts> got = os::entryFacts(rq);
    ASSERT_EQ(got.size(), 2u);
    struct stat st;
    ASSERT_EQ(::lstat(f.c_str(), &st), 0);
    EXPECT_TRUE(got[0].ok);
    EXPECT_EQ(got[0].size, 5u);
    EXPECT_EQ(got[0].write.sec, 1000000000);
    EXPECT_EQ(got[0].ino, st.st_ino);
    EXPECT_EQ(got[0].mode, st.st_mode);
    // Linux counts st_blocks in units of 512 bytes, whatever the block size of the file system.
    EXPECT_EQ(got[0].allocated, uint64_t(st.st_blocks) * 512);
    EXPECT_FALSE(got[1].ok);
}

}  // namespace
}  // namespace tolvan
