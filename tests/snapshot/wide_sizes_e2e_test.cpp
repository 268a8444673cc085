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

// Every file made in the fixture is stamped with this one time, so two snapshots of an untouched
// file hold the same date whenever the test runs.
const long long kWhen = test::utcTime(2024, 7, 4, 15, 7, 42);

// Used for every snapshot in the fixture, so an old and a new snapshot share one line layout and a
// difference between them comes from the folders themselves.
const char* kSnapshotList =
    "/List:/Lxlo:DTAZBSCRHF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfn3/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
    "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";

// Each test gets its own temporary folder with two scanned subfolders, t (hugea, hugeb, s) and u
// (keep). The snapshot files and exports are written beside t and u, not inside them, so they
// don't turn up as entries of a later snapshot.
class WideSnapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/dev/shm/tolvan-wide-XXXXXX";
        if (!mkdtemp(tmpl)) GTEST_SKIP() << "no /dev/shm to hold sparse files of 2^63 - 1 bytes";
        // Set before the next step that can skip, because TearDown also runs after a skip in SetUp
        // and finds the folder to remove through this member.
        dir_ = tmpl;
        ::mkdir((dir_ + "/t").c_str(), 0755);
        ::mkdir((dir_ + "/u").c_str(), 0755);
        // 2^63 - 1 is the largest value a signed 64-bit file offset holds. A filesystem with a
        // lower limit makes truncate fail, which skips the test instead of failing it.
        for (const char* n : {"hugea", "hugeb"})
            if (!sized(n, 9223372036854775807LL)) GTEST_SKIP() << "/dev/shm refuses sparse files of 2^63 - 1 bytes";
        // Creating s moves the time of t on, and only the time of s is set back here. The next
        // sized() call in t sets the folder to kWhen, so a snapshot taken before that call records
        // another folder time than one taken after it.
        test::put(dir_ + "/t", "s", "abc");
        test::setMtime(dir_ + "/t/s", kWhen);
        test::put(dir_ + "/u", "keep", "k");
        test::setMtime(dir_ + "/u/keep", kWhen);
        // Comes after keep is created, since adding an entry changes the folder's own time.
        test::setMtime(dir_ + "/u", kWhen);
    }
    // An empty dir_ means that mkdtemp failed and there is nothing to remove.
    void TearDown() override {
        if (!dir_.empty()) test::removeTree(dir_);
    }
    // A sparse file of `size` bytes in the folder `sub`; the times of both kept.
    bool sized(const std::string& name, long long size, const std::string& sub = "t") {
        std::string path = dir_ + "/" + sub + "/" + name;
        // Starts from an empty file, so the truncate below only ever extends it and the whole size
        // is a hole that takes up no data blocks.
        test::put(dir_ + "/" + sub, name, "");
        if (::truncate(path.c_str(), size) != 0) return false;
        // Both times are set last, because writing and truncating change the file's time and
        // creating it changes the folder's.
        test::setMtime(path, kWhen);
        test::setMtime(dir_ + "/" + sub, kWhen);
        return true;
    }
    // A snapshot of t (and of u after it, when given).
    std::string snapshot(const std::string& name, bool withU = false) {
        std::string out = test::progPath(dir_ + "/" + name);
        std::string dirs = test::progPath(dir_ + "/t");
        if (withU) dirs += "\\;" + test::progPath(dir_ + "/u") + "\\";
        test::RunResult r = test::runTolvan({"/Dir:" + dirs, "/s", kSnapshotList, "/Of:" + out}, dir_);
        // The function returns a value, so a fatal ASSERT can't be used here. A failed run is
        // recorded and the test goes on with the returned path.
        EXPECT_EQ(r.status, 0) << r.err;
        return out;
    }
    std::string dir_;
};

// Takes one snapshot, shrinks hugeb and adds t15, takes a second one and compares them. The widest
// sizes have 19 digits and t15 has 14, so the columns after the size start at different places in
// the lines being read.
TEST_F(WideSnapshot, CompareReadsTheLinesRight) {
    const std::string oldFile = snapshot("old");
    // The folder is changed only after the old snapshot is written. hugeb goes from
    // 9223372036854775807 to 9000000000000000000, a delta of -223372036854775807 or about -2.4%.
    ASSERT_TRUE(sized("hugeb", 9000000000000000000LL));
    ASSERT_TRUE(sized("t15", 15000000000000LL));
    const std::string newFile = snapshot("new");
    test::RunResult r = test::runTolvan(
        {"/Sscm", "/Ssnf:" + newFile, "/Sspf:" + oldFile, "/Vn:0", "/Ve:0", "/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0"},
        dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    Lines lines = r.outLines();
    // Keeps the five rows, the blank line and the first three total lines. If the output is
    // shorter, resize pads it with empty strings, so the comparison fails with a readable
    // difference.
    lines.resize(std::min<size_t>(lines.size(), 9));
    // The delta total is -223372036854775807 + 15000000000000 = -223357036854775807. The second
    // total adds up the new sizes of all the listed files, the unchanged hugea and s included:
    // 9223372036854775807 + 9000000000000000000 + 3 + 15000000000000 = 18223387036854775810, which
    // is past the signed 64-bit range.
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

// Sizes of 2^63 - 1 bytes that change by one byte, and three of them added
// or deleted: every delta and total exact (the sums pass 2^64), the
// percentages sane, and the exported changes whole.
TEST_F(WideSnapshot, DeltasAndTotalsExact) {
    const long long max = 9223372036854775807LL;
    // Together with hugea from SetUp, the first snapshot starts at max, max - 1 and 15000000000000
    // bytes.
    ASSERT_TRUE(sized("hugeb", max - 1));
    ASSERT_TRUE(sized("t15", 15000000000000LL));
    const std::string before = snapshot("before", true);
    // The three changes are -1, +1 and +1, so they add just 1 to the delta total. A total that
    // loses its last digit to rounding would show.
    ASSERT_TRUE(sized("hugea", max - 1));
    ASSERT_TRUE(sized("hugeb", max));
    ASSERT_TRUE(sized("t15", 15000000000001LL));
    for (const char* n : {"add1", "add2", "add3"}) ASSERT_TRUE(sized(n, max, "u"));
    const std::string after = snapshot("after", true);

    // Both requests of each file, and a second /List: that shows the deltas
    // of two bytes or more only.
    auto compare = [&](const std::string& newFile, const std::string& prevFile, const std::string& json) {
        // The caller chooses which snapshot counts as the new one, so the same pair is compared in
        // both directions. Each direction gets its own export path.
        return test::runTolvan({"/Sscm", "/Ssnf:" + newFile, "/Sspf:" + prevFile, "/Vn:0", "/Ve:0", "/Crlp:1a;2a",
                                "/Oxj:" + test::progPath(json),
                                "/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0/Lxcf:-D-C;"
                                "/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0/Lxcf:-D-C/Lxsrds:2,$"},
                               dir_);
    };
    // The total line is the sum of the other three: 3 added, 0 deleted and 3 changed make 6.
    const std::vector<std::string> counts = {
        "to>            added____Files=         3", "to>            deleted__Files=         0",
        "to>            changed__Files=         3", "to>            total____Files=         6"};
    // Builds the expected output of one request from its rows: a blank line, the two byte totals,
    // the four counts, another blank line and three counters that stay 0 here. The rows are taken
    // by value, so the caller's list is left alone.
    auto request = [](Lines lines, const std::string& delta, const std::string& addChg, const Lines& counts) {
        lines.push_back("");
        lines.push_back("to>      totalDeltaBytes=" + delta);
        lines.push_back("to> totalAddChgFileBytes=" + addChg);
        lines.insert(lines.end(), counts.begin(), counts.end());
        lines.push_back("");
        for (const char* only : {"attrOnly", "dateOnly", "kaseOnly"})
            lines.push_back(std::string("to>            ") + only + "CFiles=         0");
        return lines;
    };
    auto concat = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };

    test::RunResult r = compare(after, before, dir_ + "/grew.jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // With max = 2^63 - 1, the delta total is 3 * max + 1 = 27670116110564327422, and the added
    // and changed bytes are 3 * max + (max - 1) + max + 15000000000001 = 46116875184273879035. The
    // one-byte rows drop out of the second request, which leaves 3 * max for both totals. A
    // one-byte change is expected to print as 0.1% and not as zero.
    EXPECT_EQ(r.outLines(),
              concat(request(
                         {
                             "     1 9223372036854775806              -1( -0.1%) n>S...... hugea",
                             "     2 9223372036854775807              +1(  0.1%) n>S...... hugeb",
                             "     3 15000000000001              +1(  0.1%) n>S...... t15",
                             "     4 9223372036854775807 +9,223,372,036,854,775,807(   new) n>(+file) add1",
                             "     5 9223372036854775807 +9,223,372,036,854,775,807(   new) n>(+file) add2",
                             "     6 9223372036854775807 +9,223,372,036,854,775,807(   new) n>(+file) add3",
                         },
                         "+27,670,116,110,564,327,422", "+46,116,875,184,273,879,035", counts),
                     request(
                         {
                             "     1 9223372036854775807 +9,223,372,036,854,775,807(   new) n>(+file) add1",
                             "     2 9223372036854775807 +9,223,372,036,854,775,807(   new) n>(+file) add2",
                             "     3 9223372036854775807 +9,223,372,036,854,775,807(   new) n>(+file) add3",
                         },
                         "+27,670,116,110,564,327,421", "+27,670,116,110,564,327,421",
                         {"to>            added____Files=         3", "to>            deleted__Files=         0",
                          "to>            changed__Files=         0", "to>            total____Files=         3"})));
    // The changes as exported, behind the header line.
    auto exported = [](const std::string& host) {
        Lines lines = test::splitLines(test::readHostFile(host));
        // The check matters because erasing begin() of an empty vector is undefined; an empty
        // export then simply fails the comparison.
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    };
    // The sizes are expected as quoted strings, which keeps all 19 digits even for a JSON reader
    // that holds numbers as doubles.
    auto sizeChange = [](const char* name, const char* from, const char* to) {
        return std::string("{\"type\":\"change\",\"change\":\"changed\",\"path\":\"") + name +
               "\",\"fields\":{\"size\":{\"old\":\"" + from + "\",\"new\":\"" + to + "\"}}}";
    };
    auto whole = [](const char* change, const char* name) {
        return std::string("{\"type\":\"change\",\"change\":\"") + change + "\",\"path\":\"" + name +
               "\",\"fields\":{}}";
    };
    // Both requests list the added files, so these lines are expected twice and the totals line
    // says 6 added. The one-byte changes come from the first request alone and count 3.
    const Lines wholeAdded = {whole("added", "add1"), whole("added", "add2"), whole("added", "add3")};
    EXPECT_EQ(exported(dir_ + "/grew.jsonl"),
              concat(concat({sizeChange("hugea", "9223372036854775807", "9223372036854775806"),
                             sizeChange("hugeb", "9223372036854775806", "9223372036854775807"),
                             sizeChange("t15", "15000000000000", "15000000000001")},
                            concat(wholeAdded, wholeAdded)),
                     {"{\"type\":\"totals\",\"added\":6,\"deleted\":0,\"changed\":3}"}));

    // The other way round the three are deleted.
    r = compare(before, after, dir_ + "/shrank.jsonl");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Lines deletedCounts = {"to>            added____Files=         0", "to>            deleted__Files=         3",
                                 "to>            changed__Files=         3",
                                 "to>            total____Files=         6"};
    // The signs turn round: -3 * max - 1 = -27670116110564327422. Deleted files add nothing to the
    // second total, so it is max + (max - 1) + 15000000000000 = 18446759073709551613, and 0 in the
    // second request, where only deletions remain.
    EXPECT_EQ(r.outLines(),
              concat(request(
                         {
                             "     1 9223372036854775807              +1(  0.1%) n>S...... hugea",
                             "     2 9223372036854775806              -1( -0.1%) n>S...... hugeb",
                             "     3 15000000000000              -1( -0.1%) n>S...... t15",
                             "     4 9223372036854775807 -9,223,372,036,854,775,807(   del) p>(-file) add1",
                             "     5 9223372036854775807 -9,223,372,036,854,775,807(   del) p>(-file) add2",
                             "     6 9223372036854775807 -9,223,372,036,854,775,807(   del) p>(-file) add3",
                         },
                         "-27,670,116,110,564,327,422", "+18,446,759,073,709,551,613", deletedCounts),
                     request(
                         {
                             "     1 9223372036854775807 -9,223,372,036,854,775,807(   del) p>(-file) add1",
                             "     2 9223372036854775807 -9,223,372,036,854,775,807(   del) p>(-file) add2",
                             "     3 9223372036854775807 -9,223,372,036,854,775,807(   del) p>(-file) add3",
                         },
                         "-27,670,116,110,564,327,421", "              0",
                         {"to>            added____Files=         0", "to>            deleted__Files=         3",
                          "to>            changed__Files=         0", "to>            total____Files=         3"})));
    const Lines wholeDeleted = {whole("deleted", "add1"), whole("deleted", "add2"), whole("deleted", "add3")};
    EXPECT_EQ(exported(dir_ + "/shrank.jsonl"),
              concat(concat({sizeChange("hugea", "9223372036854775806", "9223372036854775807"),
                             sizeChange("hugeb", "9223372036854775807", "9223372036854775806"),
                             sizeChange("t15", "15000000000001", "15000000000000")},
                            concat(wholeDeleted, wholeDeleted)),
                     {"{\"type\":\"totals\",\"added\":0,\"deleted\":6,\"changed\":3}"}));
}

}  // namespace
}  // namespace tolvan
