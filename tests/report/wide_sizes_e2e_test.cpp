// Sizes past the 13 digits of the entry record's size column, on sparse
// files: the listing, the totals, the size order and the possible
// duplicates carry them whole.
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

// Given to the files and to their directory, so that the listed times do not depend on when the
// test runs. The seconds do not show in the listing.
const long long kWhen = test::utcTime(2024, 7, 4, 15, 7, 42);

// The lines of a report from its first entry line to its end, the free
// space of the last total line cut off.
Lines entryLines(const test::RunResult& r) {
    Lines all = r.outLines(), out;
    // The first four lines of the output are taken as the report's head. With fewer lines the
    // result is empty and the comparison fails.
    for (size_t i = 4; i < all.size(); ++i) {
        std::string line = all[i];
        // Free space differs from machine to machine. Only total lines are cut, so an entry whose
        // name contains the same characters stays whole, and the cut takes the blank before the
        // semicolon along.
        size_t free = line.find(" ; ");
        if (free != std::string::npos && (line.starts_with("GT>") || line.starts_with("gt>"))) line.resize(free);
        out.push_back(line);
    }
    return out;
}

// A sparse file of `size` bytes; false when the file system refuses it.
bool sparse(const std::string& path, long long size) {
    // Creates the file empty, from the directory and the name on either side of the last slash;
    // truncate then only raises the length and writes no data.
    test::put(path.substr(0, path.rfind('/')), path.substr(path.rfind('/') + 1), "");
    if (::truncate(path.c_str(), size) != 0) return false;
    // Set after truncate, which would move the modification time again.
    test::setMtime(path, kWhen);
    return true;
}

TEST(WideSizes, FifteenTerabytesInTheDefaultListing) {
    test::TempDir t;
    // The size has 14 digits, one more than the column holds, so it must appear in millions.
    if (!sparse(t.join("big"), 15000000000000LL)) GTEST_SKIP() << "the file system refuses a 15 TB sparse file";
    t.file("small", "xy");
    test::setMtime(t.join("small"), kWhen);
    test::setMtime(t.path(), kWhen);
    // /o:S sorts by rising size, which puts the 15 TB file last. The total is 15,000,000,000,002
    // bytes; the 2 bytes of the small file vanish in the cut to millions.
    test::RunResult r = test::runTolvan({test::progPath(t.path()), "/Lrrs0", "/o:S"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entryLines(r), (Lines{
                                 "   7-04-24  3:07p --          <DIR> .\\",
                                 "   7-04-24  3:07p --              2 small",
                                 "   7-04-24  3:07p --   15,000,000_M big",
                                 "gt>   1/     2/    0/  15,000,000_M",
                             }));
}

// Three files of 2^63 - 1 bytes on a tmpfs, which takes them.
class HugeFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the final name into this buffer, so it has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/dev/shm/tolvan-wide-XXXXXX";
        if (!mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm to hold sparse files of 2^63 - 1 bytes";
        // Stored before the files are made: TearDown also runs after a skip in SetUp and then
        // removes a half-filled directory. When mkdtemp fails, dir_ stays empty and nothing is
        // removed.
        dir_ = tmpl;
        for (const char* n : {"hugea", "hugeb", "hugec"})
            if (!sparse(dir_ + "/" + n, 9223372036854775807LL))
                GTEST_SKIP() << "/dev/shm refuses a sparse file of 2^63 - 1 bytes";
        test::put(dir_, "s", "abc");
        test::setMtime(dir_ + "/s", kWhen);
        // Last again, since each file made above moved the directory's time.
        test::setMtime(dir_, kWhen);
    }
    void TearDown() override {
        if (!dir_.empty()) test::removeTree(dir_);
    }
    test::RunResult run(std::vector<std::string> args) {
        // The directory goes in front of the switches; args is a copy, so the caller's list is not
        // changed.
        args.insert(args.begin(), test::progPath(dir_));
        return test::runTolvan(args, dir_);
    }
    std::string dir_;
};

TEST_F(HugeFiles, ListedWholeInOrderWithExactTotals) {
    // The three bytes of s make the sum a round figure: 3 * (2^63 - 1) + 3 = 3 * 2^63 =
    // 27670116110564327424, which is beyond 64 bits. /Lfs2 shows it digit by digit, filling the
    // column up to the slash. Files of equal size stay in name order although the size order is
    // falling.
    test::RunResult r = run({"/Lrrs0", "/Lfs2", "/o:-S", "/Lrsf1", "/Lrts1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entryLines(r), (Lines{
                                 "   7-04-24  3:07p -- 9223372036854775807 hugea",
                                 "   7-04-24  3:07p -- 9223372036854775807 hugeb",
                                 "   7-04-24  3:07p -- 9223372036854775807 hugec",
                                 "   7-04-24  3:07p --              3 s",
                                 "   7-04-24  3:07p --              0 .\\",
                                 "gt>   1/     4/    0/27670116110564327424",
                                 "",
                                 "sf>       SumFileSizes:27,670,116,110,564_M bytes",
                                 "ts>         TotalSizes:27,670,116,110,564_M bytes",
                             }));
    // Without /Lfs2 the same sizes are cut to millions: 9223372036854775807 becomes
    // 9,223,372,036,854_M. The total is cut from the full sum, not added up from the cut lines,
    // which would end in 562 instead of 564.
    r = run({"/Lrrs0", "/o:S"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entryLines(r), (Lines{
                                 "   7-04-24  3:07p --          <DIR> .\\",
                                 "   7-04-24  3:07p --              3 s",
                                 "   7-04-24  3:07p -- 9,223,372,036,854_M hugea",
                                 "   7-04-24  3:07p -- 9,223,372,036,854_M hugeb",
                                 "   7-04-24  3:07p -- 9,223,372,036,854_M hugec",
                                 "gt>   1/     4/    0/27,670,116,110,564_M",
                             }));
}

TEST_F(HugeFiles, PossibleDuplicatesBySize) {
    // The three equal files form one group; s has a size of its own and stays out. Keeping one
    // file saves the other two: 2 * (2^63 - 1) = 18446744073709551614 bytes, shown as
    // 18,446,744,073,709_M.
    test::RunResult r = run({"/List:/Lxpo:*dups-des/Lfs2"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(entryLines(r), (Lines{
                                 "*start Possible dups with non-zero fileSize*",
                                 "PosDups?:    7-04-24  3:07p -- 9223372036854775807 hugea",
                                 "             7-04-24  3:07p -- 9223372036854775807 hugeb",
                                 "             7-04-24  3:07p -- 9223372036854775807 hugec",
                                 "",
                                 "*end Possible dups ",
                                 "*total  duplicate   groups:            1",
                                 "*Potential Savings   bytes:18,446,744,073,709_M approx bytes",
                                 "*Potential Savings Entries:            2",
                             }));
}

}  // namespace
}  // namespace tolvan
