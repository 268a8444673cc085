/*
 * Checks the limits and hand-out rules of the main pool and the search pool, and a bounded string
 * copy. Pool sizes come from environment variables and from the machine's memory figures in
 * run().sys, so the fixture clears both before each of its tests and releases the pools
 * afterwards. A test sets its figures first, then calls setUp, and only then asks for memory.
 * Requests that end the run are caught as RunExit and compared by status.
 */
#include "base/pools.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/messages.h"
#include "base/run_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

class PoolsTest : public ::testing::Test {
  protected:
    // Clears what the surrounding shell or an earlier test may have set; a memory figure of 0
    // means that no limit is known.
    void SetUp() override {
        unsetenv("tolvanMem");
        unsetenv("tolvanSchMem");
        run().sys.facts.totalPhysicalMemory = 0;
        run().sys.cgroupMemoryMax = 0;
        run().sys.addressSpaceLimit = 0;
    }
    // The pools and the environment belong to the process, so whatever stays here would reach the
    // next test.
    void TearDown() override {
        unsetenv("tolvanMem");
        unsetenv("tolvanSchMem");
        releasePools();
    }
    // Returns 0 or the status that ended the setup. The flag shows in the message for a bad
    // tolvanMem: Error1 when high is true, Error2 when it is false.
    int setUp(bool high = true) {
        try {
            setUpPools(high);
        } catch (const RunExit& e) {
            return e.status;
        }
        return 0;
    }
    test::CapturedChannels cap;
};

// One environment setting and its expected result; message is the start of the expected error
// text, or null where the setup succeeds.
struct EnvCase {
    const char* name;
    const char* value;
    bool high;
    int status;
    const char* message;
};

class PoolLimits : public PoolsTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(PoolLimits, Edges) {
    const EnvCase& c = GetParam();
    // With 200 MB the upper limit of tolvanMem is 122 at the default search pool of 5 MB. The row
    // with tolvanSchMem=99 still passes, because about 28 MB remain for the main pool, above its
    // minimum of 20.
    run().sys.facts.totalPhysicalMemory = 200ull * 1048576;
    setenv(c.name, c.value, 1);
    EXPECT_EQ(setUp(c.high), c.status);
    if (c.message) {
        EXPECT_EQ(cap.err().substr(0, std::string(c.message).size()), c.message);
    }
}

// The rows sit on both sides of each limit. The last value, 4294967297, is 2^32 + 1: cut to 32
// bits it would become 1 and wrongly count as in range.
INSTANTIATE_TEST_SUITE_P(
    Env, PoolLimits,
    ::testing::Values(
        EnvCase{"tolvanSchMem", "0", true, 122, "TOLVAN122:Error OutOfRange: tolvanSchMem=0 (range is 1 to 99)\n"},
        EnvCase{"tolvanSchMem", "100", true, 122, "TOLVAN122:Error OutOfRange: tolvanSchMem=100 (range is 1 to 99)\n"},
        EnvCase{"tolvanSchMem", "99", true, 0, nullptr},
        // 200 MB of memory: (200 MB - 25 MB - 50,000,000 - 5 MB) / 1 MB = 122.
        EnvCase{"tolvanMem", "122", true, 0, nullptr},
        EnvCase{"tolvanMem", "123", true, 122,
                "TOLVAN122:Error1 OutOfRange: tolvanMem=123 (currentRange is 20 to 122)\n"},
        EnvCase{"tolvanMem", "2200", true, 122,
                "TOLVAN122:Error1 OutOfRange: tolvanMem=2200 (currentRange is 20 to 122)\n"},
        EnvCase{"tolvanMem", "19", true, 122, "TOLVAN122:Error1 OutOfRange: tolvanMem=19"},
        EnvCase{"tolvanMem", "123", false, 122,
                "TOLVAN122:Error2 OutOfRange: tolvanMem=123 (currentRange is 20 to 122)\n"},
        EnvCase{"tolvanMem", "122", false, 0, nullptr},
        // Numbers beyond any range are reported as typed.
        EnvCase{"tolvanMem", "99999999999999999999", true, 122,
                "TOLVAN122:Error1 OutOfRange: tolvanMem=99999999999999999999 (currentRange is 20 to 122)\n"},
        EnvCase{"tolvanMem", "-99999999999999999999", false, 122,
                "TOLVAN122:Error2 OutOfRange: tolvanMem=-99999999999999999999 (currentRange is 20 to 122)\n"},
        EnvCase{"tolvanSchMem", "4294967297", true, 122,
                "TOLVAN122:Error OutOfRange: tolvanSchMem=4294967297 (range is 1 to 99)\n"}));

// The main pool's bound from the machine's three figures (0: no limit).
TEST(MainPoolBound, LeastFigureLessHeadroom) {
    constexpr unsigned long long MB = 1048576, GB = 1024 * MB;
    // The bound is the least known figure less an eighth of it, 50,000,000 bytes and the search
    // pool, rounded down to whole megabytes. For a cgroup limit of 2 GB that is 2048 - 256 - 47.7
    // - 5, so 1739. For 60 MB it is 52.5 - 47.7 - 5, which is below zero and must give 0, not a
    // negative or wrapped number.
    const struct {
        unsigned long long physical, cgroupMax, addressSpace;
        unsigned schMegs;
        long megs;
    } cases[] = {
        {0, 0, 0, 5, 1024},                      // nothing known
        {200 * MB, 0, 0, 5, 122},                // physical alone
        {24 * GB, 0, 0, 5, 21451},               // 21 GB less 50,000,000 and 5 MB
        {24 * GB, 2 * GB, 0, 5, 1739},           // the cgroup is less
        {24 * GB, 8 * GB, 4 * GB, 5, 3531},      // the address space is least
        {24 * GB, 0, 4 * GB, 99, 3437},          // a larger search pool
        {64 * GB, 48 * GB, 0, 5, 42955},         // a cgroup limit far past 32 bits
        {60 * MB, 0, 0, 5, 0},                   // headroom takes it all
        {200 * MB, 300 * MB, 500 * MB, 5, 122},  // physical the least of three
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainPoolBoundMegs(c.physical, c.cgroupMax, c.addressSpace, c.schMegs), c.megs)
            << c.physical << " " << c.cgroupMax << " " << c.addressSpace;
}

// Without tolvanMem the main pool gets the whole bound, here set by the 2 GB cgroup limit and not
// by the 24 GB of physical memory. With a 60 MB cgroup limit the bound is 0, under the minimum of
// 20, so the setup ends with 122.
TEST_F(PoolsTest, DefaultsAndTooLittleMemory) {
    run().sys.facts.totalPhysicalMemory = 24ull << 30;
    run().sys.cgroupMemoryMax = 2ull << 30;
    ASSERT_EQ(setUp(true), 0);
    EXPECT_EQ(poolStats().mainMegs, 1739u);  // the default is the bound
    EXPECT_EQ(poolStats().schMegs, 5u);
    // The first pools are given back so that the second setup starts afresh with the new limit.
    releasePools();
    run().sys.cgroupMemoryMax = 60ull * 1048576;
    EXPECT_EQ(setUp(false), 122);
    EXPECT_NE(cap.err().find("TOLVAN122:not enough memory to run tolvan\ntry adjusting environment var tolvanSchMem"),
              std::string::npos);
}

// A request for 0 bytes gives null without ending the run. Two requests of 10 bytes lie exactly 10
// apart, so no padding for alignment is added and callers cannot count on any. One byte more than
// kMeg fits in no chunk and ends the run with 117, however much of the pool is free.
TEST_F(PoolsTest, Malloc1ChunkRules) {
    setenv("tolvanMem", "20", 1);
    ASSERT_EQ(setUp(true), 0);
    EXPECT_EQ(malloc1(0), nullptr);
    char* a = static_cast<char*>(malloc1(10));
    char* b = static_cast<char*>(malloc1(10));
    EXPECT_EQ(a - b, 10);               // handed out from the top of the chunk downward
    EXPECT_NE(malloc1(kMeg), nullptr);  // a whole fresh chunk
    try {
        malloc1(kMeg + 1);
        FAIL() << "expected the end of the run";
    } catch (const RunExit& e) {
        EXPECT_EQ(e.status, 117);
    }
    EXPECT_NE(cap.err().find("TOLVAN117:please report; mem request too big!!! err3 malloc1\n"), std::string::npos);
}

TEST_F(PoolsTest, MainPoolExhaustion) {
    setenv("tolvanMem", "20", 1);
    ASSERT_EQ(setUp(true), 0);
    int status = 0;
    try {
        // Each request takes just over half a chunk, so no two can share one, and the 20 MB limit
        // is reached well before the 40th.
        for (int i = 0; i < 40; ++i) malloc1(kMeg / 2 + 1);
    } catch (const RunExit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 117);
    EXPECT_NE(cap.err().find("TOLVAN117:"), std::string::npos);
    EXPECT_NE(cap.err().find("\ntolvanMem limit of 20 MB reached\n"), std::string::npos) << cap.err();
}

// Unlike the main pool, a spent search pool returns null and leaves the run going, so the caller
// has to check. It keeps returning null until resetSchPool makes the same memory available again;
// the unchanged maxTemSchMem shows that nothing more was committed. A single request above kMeg
// still ends the run with 117.
TEST_F(PoolsTest, SearchPoolSpentUntilReset) {
    setenv("tolvanSchMem", "2", 1);
    ASSERT_EQ(setUp(true), 0);
    EXPECT_NE(mallocSchStr(kMeg), nullptr);
    EXPECT_NE(mallocSchStr(kMeg), nullptr);
    EXPECT_EQ(mallocSchStr(1), nullptr);
    EXPECT_EQ(mallocSchStr(1), nullptr);
    unsigned committed = poolStats().maxTemSchMem;
    resetSchPool();
    EXPECT_NE(mallocSchStr(kMeg), nullptr);
    EXPECT_NE(mallocSchStr(kMeg), nullptr);
    EXPECT_EQ(poolStats().maxTemSchMem, committed);
    try {
        mallocSchStr(kMeg + 1);
        FAIL();
    } catch (const RunExit& e) {
        EXPECT_EQ(e.status, 117);
    }
}

// The copy takes at most the given length and ends the text with a zero, so 3 characters of
// "abcdef" need 4 bytes of buf. A negative length ends the run with 125, after the first argument,
// the length and the source have been printed to standard output to help find the call.
TEST_F(PoolsTest, BoundedCopy) {
    char buf[8];
    EXPECT_STREQ(m0cpy(1, buf, "abc", 0), "");
    EXPECT_STREQ(m0cpy(1, buf, "abcdef", 3), "abc");
    try {
        m0cpy(42, buf, "src", -1);
        FAIL();
    } catch (const RunExit& e) {
        EXPECT_EQ(e.status, 125);
    }
    EXPECT_NE(cap.out().find(" line=42 len=-1\nsrc='src'\n"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
