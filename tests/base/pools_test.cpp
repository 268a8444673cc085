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
    void SetUp() override {
        unsetenv("tolvanMem");
        unsetenv("tolvanSchMem");
    }
    void TearDown() override {
        unsetenv("tolvanMem");
        unsetenv("tolvanSchMem");
        releasePools();
    }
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
    run.sys.maxPrivateMemory = 200ull * 1048576;
    setenv(c.name, c.value, 1);
    EXPECT_EQ(setUp(c.high), c.status);
    if (c.message) {
        EXPECT_EQ(cap.err().substr(0, std::string(c.message).size()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Env, PoolLimits,
    ::testing::Values(
        EnvCase{"tolvanSchMem", "0", true, 122, "TOLVAN122:Error OutOfRange: tolvanSchMem=0 (range is 1 to 99)\n"},
        EnvCase{"tolvanSchMem", "100", true, 122, "TOLVAN122:Error OutOfRange: tolvanSchMem=100 (range is 1 to 99)\n"},
        EnvCase{"tolvanSchMem", "99", true, 0, nullptr}, EnvCase{"tolvanMem", "2200", true, 0, nullptr},
        EnvCase{"tolvanMem", "2201", true, 122,
                "TOLVAN122:Error1 OutOfRange: tolvanMem=2201 (currentRange is 20 to 2200)\n"},
        EnvCase{"tolvanMem", "19", true, 122, "TOLVAN122:Error1 OutOfRange: tolvanMem=19"},
        // 200 MB private memory: (200*1048576 - 50000000 - 5 MB) / 1 MB = 147.
        EnvCase{"tolvanMem", "148", false, 122,
                "TOLVAN122:Error2 OutOfRange: tolvanMem=148 (currentRange is 20 to 147)\n"},
        EnvCase{"tolvanMem", "147", false, 0, nullptr},
        // Numbers beyond any range are reported as typed.
        EnvCase{"tolvanMem", "99999999999999999999", true, 122,
                "TOLVAN122:Error1 OutOfRange: tolvanMem=99999999999999999999 (currentRange is 20 to 2200)\n"},
        EnvCase{"tolvanMem", "-99999999999999999999", false, 122,
                "TOLVAN122:Error2 OutOfRange: tolvanMem=-99999999999999999999 (currentRange is 20 to 147)\n"},
        EnvCase{"tolvanSchMem", "4294967297", true, 122,
                "TOLVAN122:Error OutOfRange: tolvanSchMem=4294967297 (range is 1 to 99)\n"}));

TEST_F(PoolsTest, DefaultsAndTooLittleMemory) {
    ASSERT_EQ(setUp(true), 0);
    EXPECT_EQ(poolStats().mainMegs, 1024u);
    EXPECT_EQ(poolStats().schMegs, 5u);
    releasePools();
    run.sys.maxPrivateMemory = 60ull * 1048576;
    EXPECT_EQ(setUp(false), 122);
    EXPECT_NE(cap.err().find("TOLVAN122:not enough memory to run tolvan\ntry adjusting environment var tolvanSchMem"),
              std::string::npos);
}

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
        for (int i = 0; i < 40; ++i) malloc1(kMeg / 2 + 1);
    } catch (const RunExit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 117);
    EXPECT_NE(cap.err().find("TOLVAN117:"), std::string::npos);
}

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
