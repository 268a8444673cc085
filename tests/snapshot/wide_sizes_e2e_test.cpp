// Snapshots holding sizes past 14 digits (sparse files of up to 2^63 - 1
// bytes on a tmpfs): the compare reads every later column of such lines
// where it belongs and shows the sizes whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

using Lines = std::vector<std::string>;

const long long kWhen = test::utcTime(2024, 7, 4, 15, 7, 42);

const char* kSnapshotList =
    "/List:/Lxlo:DTAZBSCRHF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfn3/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
    "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";

class WideSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/dev/shm/tolvan-wide-XXXXXX";
        if (!mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm to hold sparse files of 2^63 - 1 bytes";
        dir_ = tmpl;
        ::mkdir((dir_ + "/t").c_str(), 0755);
        for (const char* n : {"hugea", "hugeb"})
            if (!sized(n, 9223372036854775807LL)) GTEST_SKIP() << "/dev/shm refuses sparse files of 2^63 - 1 bytes";
        test::put(dir_ + "/t", "s", "abc");
        test::setMtime(dir_ + "/t/s", kWhen);
    }
    void TearDown() override {
        if (!dir_.empty()) test::removeTree(dir_);
    }
    bool sized(const std::string& name, long long size) {
        std::string path = dir_ + "/t/" + name;
        test::put(dir_ + "/t", name, "");
        if (::truncate(path.c_str(), size) != 0) return false;
        test::setMtime(path, kWhen);
        test::setMtime(dir_ + "/t", kWhen);
        return true;
    }
    std::string snapshot(const std::string& name) {
        std::string out = test::progPath(dir_ + "/" + name);
        test::RunResult r =
            test::runTolvan({"/Dir:" + test::progPath(dir_ + "/t"), "/s", kSnapshotList, "/Of:" + out}, dir_);
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
    std::string dir_;
};

TEST_F(WideSnapshot, CompareReadsTheLinesRight) {
    const std::string oldFile = snapshot("old");
    ASSERT_TRUE(sized("hugeb", 9000000000000000000LL));
    ASSERT_TRUE(sized("t15", 15000000000000LL));
    const std::string newFile = snapshot("new");
    test::RunResult r = test::runTolvan(
        {"/Sscm", "/Ssnf:" + newFile, "/Sspf:" + oldFile, "/Vn:0", "/Ve:0", "/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0"},
        dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    Lines lines = r.outLines();
    lines.resize(std::min<size_t>(lines.size(), 9));
    EXPECT_EQ(lines, (Lines{
                         "     1              0               0(    0%) n>.c...D. .",
                         "     2 9223372036854775807               0(    0%) n>.c..... hugea",
                         "     3 9000000000000000000 -223,372,036,854,775,807( -2.4%) n>Sc..... hugeb",
                         "     4              3               0(    0%) n>.c..... s",
                         "     5 15000000000000 +15,000,000,000,000(   new) n>(+filE) t15",
                         "",
                         "to>      totalDeltaBytes=-223,357,036,854,775,807",
                         "to> totalAddChgFileBytes=+18,223,387,036,854,775,810",
                         "to>            added____Files=         1",
                     }));
}

}  // namespace
}  // namespace tolvan
