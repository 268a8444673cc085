// Environment variables by exact name, else without regard to case; the
// variables that name files taking host paths; Linux paths typed by a user.
#include <gtest/gtest.h>

#include <cstdlib>

#include "os/os.h"
#include "support/test_support.h"

namespace tolvan::os {
namespace {

class EnvTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (const char* n : {"tolvanEnvProbe", "TOLVANENVPROBE", "tolvanenvprobe", "tolvanPathProbe"}) ::unsetenv(n);
    }
};

TEST_F(EnvTest, ExactNameFirstThenAnyCase) {
    EXPECT_FALSE(getEnv("tolvanEnvProbe"));
    ::setenv("TOLVANENVPROBE", "upper", 1);
    EXPECT_EQ(getEnv("tolvanEnvProbe"), "upper");
    EXPECT_EQ(getEnv("tolvanenvprobe"), "upper");
    ::setenv("tolvanEnvProbe", "exact", 1);
    EXPECT_EQ(getEnv("tolvanEnvProbe"), "exact");
    EXPECT_EQ(getEnv("TOLVANENVPROBE"), "upper");
    // A name that is only a prefix of another is not it.
    EXPECT_FALSE(getEnv("tolvanEnvProb"));
    ::setenv("tolvanEnvProbe", "", 1);
    EXPECT_EQ(getEnv("tolvanEnvProbe"), "");
}

TEST_F(EnvTest, FileVariablesTakeHostPaths) {
    loadDriveTable();
    struct Case {
        const char* value;
        const char* program;
    } cases[] = {
        {"/home/ann/t.cfg", "C:\\home\\ann\\t.cfg"},
        {"/tmp/", "C:\\tmp"},
        {"/", "C:\\"},
        {"C:\\etc\\tolvan.Cfg", "C:\\etc\\tolvan.Cfg"},  // a program path stays
        {"rel\\t.cfg", "rel\\t.cfg"},
    };
    for (const Case& c : cases) {
        ::setenv("tolvanPathProbe", c.value, 1);
        EXPECT_EQ(getEnvPath("tolvanPathProbe"), c.program) << c.value;
    }
    ::unsetenv("tolvanPathProbe");
    EXPECT_FALSE(getEnvPath("tolvanPathProbe"));
}

TEST(TypedHostPath, ExistingAbsoluteOrDotRelative) {
    loadDriveTable();
    test::TempDir t;
    t.dir("sub/deeper");
    const std::string prog = test::progPath(t.path());
    EXPECT_EQ(typedHostPath(t.path()), prog);
    EXPECT_EQ(typedHostPath(t.path() + "/sub/../sub//deeper/"), prog + "\\sub\\deeper");
    EXPECT_EQ(typedHostPath("/"), "C:\\");
    EXPECT_FALSE(typedHostPath(t.path() + "/missing"));
    EXPECT_FALSE(typedHostPath("sub"));  // neither / nor ./
    EXPECT_FALSE(typedHostPath("/s"));
    EXPECT_FALSE(typedHostPath("C:\\tmp"));
}

}  // namespace
}  // namespace tolvan::os
