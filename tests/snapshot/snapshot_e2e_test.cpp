// Snapshot compare end to end: two snapshots written by the real program in
// normal mode over a temporary tree, changed in between, then compared by
// the real program in snapshot mode.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "snap_lines.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Lines = std::vector<std::string>;

const long long kWhen = test::utcTime(2024, 7, 4, 15, 7, 42);
const long long kLater = test::utcTime(2025, 1, 2, 3, 4, 6);

// The entry line of a normal report with the columns the snapshot reader
// reads: date, time, attributes in hexadecimal and letters, EA size, EA
// CRC, size, file CRC, reference number and the request tag, then the
// relative specification; the file-name column moves the tag to 132.
std::string snapshotList(bool nameColumn) {
    return std::string("/List:/Lxlo:DTAZBSCR") + (nameColumn ? "N" : "") +
           "HF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfn3/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
           "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";
}

class SnapshotE2E : public ::testing::Test {
protected:
    void SetUp() override {
        t_.file("t/a.txt", "hello");
        t_.file("t/Case.txt", "case");
        t_.file("t/gone.txt", "to be deleted");
        t_.file("t/same.txt", "same");
        t_.file("t/sub/b.txt", "0123456789");
        t_.file("t/sub/grow.txt", "");
        for (const char* f : {"t/a.txt", "t/Case.txt", "t/gone.txt", "t/same.txt", "t/sub/b.txt", "t/sub/grow.txt"})
            test::setMtime(t_.join(f), kWhen);
        fixDirs();
    }
    void fixDirs() {
        for (const char* d : {"t/sub", "t"}) test::setMtime(t_.join(d), kWhen);
    }
    // Writes a snapshot of the tree to `name`.
    std::string snapshot(const std::string& name, bool nameColumn = false, std::vector<std::string> extra = {}) {
        std::string out = test::progPath(t_.join(name));
        std::vector<std::string> args = {"/Dir:" + test::progPath(t_.join("t")), "/s", snapshotList(nameColumn),
                                         "/Fcrc:y", "/Of:" + out};
        args.insert(args.end(), extra.begin(), extra.end());
        test::RunResult r = runTolvan(args, t_.path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return out;
    }
    // The usual changes between the two snapshots: a.txt grows, same.txt
    // only gets a new date, b.txt the archive attribute, Case.txt becomes
    // case.txt, gone.txt is deleted, new.txt and sub/zz.txt are added and
    // sub/grow.txt grows from empty.
    void change() {
        t_.file("t/a.txt", "hello world!");
        test::setMtime(t_.join("t/a.txt"), kWhen);
        test::setMtime(t_.join("t/same.txt"), kLater);
        test::setDosAttr(t_.join("t/sub/b.txt"), 0x20);
        std::filesystem::rename(t_.join("t/Case.txt"), t_.join("t/case.txt"));
        std::filesystem::remove(t_.join("t/gone.txt"));
        t_.file("t/new.txt", "n");
        t_.file("t/sub/zz.txt", "zz");
        t_.file("t/sub/grow.txt", "grown");
        for (const char* f : {"t/new.txt", "t/sub/zz.txt", "t/sub/grow.txt"}) test::setMtime(t_.join(f), kWhen);
        fixDirs();
    }
    test::RunResult compare(const std::string& list, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"/Sscm", "/Ssnf:" + newFile_, "/Sspf:" + oldFile_, "/Vn:0", "/Ve:0", list};
        args.insert(args.end(), extra.begin(), extra.end());
        return runTolvan(args, t_.path());
    }
    void twoSnapshots(bool nameColumn = false) {
        oldFile_ = snapshot("old", nameColumn);
        change();
        newFile_ = snapshot("new", nameColumn);
    }

    test::TempDir t_;
    std::string oldFile_, newFile_;
};

TEST_F(SnapshotE2E, ChangesOfEveryKindWithShortTotals) {
    twoSnapshots();
    test::RunResult r = compare("/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines(), (Lines{
                                "     1             12              +7(  140%) n>SC..... a.txt",
                                "     2              4               0(    0%) n>......K case.txt",
                                "     3             13             -13(   del) p>(-file) gone.txt",
                                "     4              1              +1(   new) n>(+file) new.txt",
                                "     5              4               0(    0%) n>.....D. same.txt",
                                "     6             10               0(    0%) n>..A.... sub\\b.txt",
                                "     7              5              +5(BIGCHG) n>SC..... sub\\grow.txt",
                                "     8              2              +2(   new) n>(+filE) sub\\zz.txt",
                                "",
                                "to>      totalDeltaBytes=             +2",
                                "to> totalAddChgFileBytes=            +38",
                                "to>            added____Files=         2",
                                "to>            deleted__Files=         1",
                                "to>            changed__Files=         5",
                                "to>            total____Files=         8",
                                "",
                                "to>            attrOnlyCFiles=         1",
                                "to>            dateOnlyCFiles=         1",
                                "to>            kaseOnlyCFiles=         1",
                            }));
    EXPECT_EQ(r.err, "");
}
}  // namespace
}  // namespace tolvan
