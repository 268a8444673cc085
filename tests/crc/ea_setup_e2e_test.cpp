// /Ecrc:y on a fresh build: the EA utility beside the program and the
// private per-user directory are found without any setting; tolvanTmp and
// tolvanEautil take Linux paths; the variables are found in any case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/test_support.h"

namespace tolvan {
namespace {

class EaSetUp : public ::testing::Test {
  protected:
    void SetUp() override {
        t.file("tree/a.txt", "hi\n");
        test::setEa(t.path() + "/tree/a.txt", "comment", "hello");
        t.file("tree/plain.txt", "no EAs");
        priv = t.dir("private");
        ::chmod(priv.c_str(), 0700);
        scratch = t.dir("scratch");
    }
    // The EA CRC column and the name of each entry.
    test::RunResult run(const std::vector<std::string>& env) {
        std::vector<std::string> all{"-tolvanTmp", "-tolvanEautil", "-tolvanCfg", "XDG_RUNTIME_DIR=" + priv};
        all.insert(all.end(), env.begin(), env.end());
        return test::runTolvan(
            {test::progPath(t.path() + "/tree"), "/Ecrc:y", "/Lxlo:BF", "/Lfb1", "/Lff1", "/Lrrs0", "/Lrgt0", "/Ve:0"},
            t.path(), all);
    }
    bool empty(const std::string& dir) { return std::filesystem::is_empty(dir); }
    test::TempDir t;
    std::string priv, scratch;
};

TEST_F(EaSetUp, WorksWithoutAnySetting) {
    test::RunResult r = run({});
    ASSERT_EQ(r.status, 0) << r.err;
    auto lines = r.outLines();
    ASSERT_GE(lines.size(), 3u) << r.out;
    // The CRC of the EA image, and none for the file without EAs.
    EXPECT_EQ(lines[lines.size() - 2], "249BD46B a.txt") << r.out;
    EXPECT_EQ(lines.back(), "       0 plain.txt") << r.out;
    EXPECT_TRUE(empty(priv)) << "temporary files left behind";

    // The same with the settings written as Linux paths, and with a
    // variable spelled as the message spells it.
    const std::string build = TOLVAN_BUILD_DIR;
    for (const std::vector<std::string>& env :
         {std::vector<std::string>{"tolvanTmp=" + scratch, "tolvanEautil=" + build},
          {"tolvanTmp=" + scratch + "/", "tolvanEAUTIL=" + build}}) {
        test::RunResult s = run(env);
        ASSERT_EQ(s.status, 0) << s.err;
        EXPECT_EQ(s.out, r.out) << env[1];
        EXPECT_TRUE(empty(scratch));
    }
    test::RunResult missing = run({"tolvanEAUTIL=" + t.path() + "/nowhere"});
    EXPECT_EQ(missing.status, 107);
    EXPECT_EQ(missing.err.rfind("TOLVAN107:can NOT find:'eautil.exe'", 0), 0u) << missing.err;
}

}  // namespace
}  // namespace tolvan
