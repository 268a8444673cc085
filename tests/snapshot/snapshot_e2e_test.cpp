// Snapshot compare end to end: two snapshots written by the real program in
// normal mode over a temporary tree, changed in between, then compared by
// the real program in snapshot mode.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "snap_lines.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Lines = std::vector<std::string>;

// Files get this one date unless a test wants a date change, so the time of writing never shows up
// as a difference.
const long long kWhen = test::utcTime(2024, 7, 4, 15, 7, 42);
const long long kLater = test::utcTime(2025, 1, 2, 3, 4, 6);

// The entry line of a normal report with the columns the snapshot reader
// reads: date, time, attributes in hexadecimal and letters, EA size, EA
// CRC, size, file CRC, reference number and the request tag, then the
// relative path; the file-name column moves the tag to 132.
std::string snapshotList(bool nameColumn) {
    // The begin and end texts given here become the marker lines of the snapshot. The compare
    // looks for the begin marker and exits with 1 when it is absent, so this text has to match the
    // reader's.
    return std::string("/List:/Lxlo:DTAZBSCR") + (nameColumn ? "N" : "") +
           "HF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfn3/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
           "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";
}

// Holds a small tree and the paths of two snapshots of it. A test must set oldFile_ and newFile_,
// directly or through twoSnapshots(), before it calls compare(), which passes both on the command
// line.
class SnapshotE2E : public ::testing::Test {
  protected:
    // The names are chosen for the changes to come: grow.txt starts empty so that its growth has
    // no base for a percentage, and Case.txt has a capital to lose.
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
    // Creating, renaming or removing an entry updates the date of its directory, so this has to
    // run after the last such step, both in SetUp() and in change().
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
        // An EXPECT, since the fatal ASSERT form cannot be used in a function that returns a
        // value. The path is returned even when the run failed.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        return out;
    }
    // The usual changes between the two snapshots: a.txt grows, same.txt
    // only gets a new date, b.txt the archive attribute, Case.txt becomes
    // case.txt, gone.txt is deleted, new.txt and sub/zz.txt are added and
    // sub/grow.txt grows from empty.
    void change() {
        t_.file("t/a.txt", "hello world!");
        // Writing the file gave it the current time. Setting the old date back leaves size and
        // content as the differences, so the report shows "SC" without a "D".
        test::setMtime(t_.join("t/a.txt"), kWhen);
        test::setMtime(t_.join("t/same.txt"), kLater);
        test::setDosAttr(t_.join("t/sub/b.txt"), 0x20);
        // Pairing goes by upper-case keys, so the renamed file meets its old entry and is reported
        // as a change of case, not as one deletion and one addition.
        std::filesystem::rename(t_.join("t/Case.txt"), t_.join("t/case.txt"));
        std::filesystem::remove(t_.join("t/gone.txt"));
        t_.file("t/new.txt", "n");
        t_.file("t/sub/zz.txt", "zz");
        t_.file("t/sub/grow.txt", "grown");
        for (const char* f : {"t/new.txt", "t/sub/zz.txt", "t/sub/grow.txt"}) test::setMtime(t_.join(f), kWhen);
        fixDirs();
    }
    // The exit status is left to the caller, since some tests expect a failure. Extra arguments
    // come last, which lets a test follow "/Ve:0" with its own "/Ve:6".
    test::RunResult compare(const std::string& list, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"/Sscm", "/Ssnf:" + newFile_, "/Sspf:" + oldFile_, "/Vn:0", "/Ve:0", list};
        args.insert(args.end(), extra.begin(), extra.end());
        return runTolvan(args, t_.path());
    }
    // The order matters: the old snapshot has to be written before change() touches the tree, and
    // the new one after it.
    void twoSnapshots(bool nameColumn = false) {
        oldFile_ = snapshot("old", nameColumn);
        change();
        newFile_ = snapshot("new", nameColumn);
    }

    test::TempDir t_;
    std::string oldFile_, newFile_;
};

// The deltas +7, -13, +1, +5 and +2 add up to +2. The second total adds the new sizes of added and
// changed files, 12+4+1+4+10+5+2 = 38, and leaves out the 13 bytes of gone.txt. Growth from 0
// bytes prints BIGCHG in place of a percentage. In these lists "(+filE)" with a capital E stands
// where the other side has no entries left, as for the last file here, and "(+file)" where it
// still has some.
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
    // A normal compare writes no warnings, so the error channel must stay empty.
    EXPECT_EQ(r.err, "");
}

TEST_F(SnapshotE2E, FiltersAndPreviousChangeRecords) {
    twoSnapshots();
    // The lists run against one pair of snapshots, which the compare just reads. The first drops
    // the change of case and numbers on without a gap; the second leaves the files that grew or
    // were added. The third keeps changed files with a new size, so its totals are 7+5 = 12 and
    // 12+5 = 17. The fourth adds a "p>" line below each change: those lines take entry numbers and
    // appear in the "prev=" counts (5+5 = 10), but add nothing to the byte totals, 12+4+4+10+5 =
    // 35.
    const struct {
        const char* list;
        Lines want;
    } cases[] = {
        {"/List:/Lxlo:XUF/Lff1/Lrll0/Lxuff:-K",
         {"     1 n>SC..... a.txt", "     2 p>(-file) gone.txt", "     3 n>(+file) new.txt",
          "     4 n>.....D. same.txt", "     5 n>..A.... sub\\b.txt", "     6 n>SC..... sub\\grow.txt",
          "     7 n>(+filE) sub\\zz.txt"}},
        {"/List:/Lxlo:XUF/Lff1/Lrll0/Lxsrdd:+/Lxcf:-D-A-K",
         {"     1 n>SC..... a.txt", "     2 n>(+file) new.txt", "     3 n>SC..... sub\\grow.txt",
          "     4 n>(+filE) sub\\zz.txt"}},
        {"/List:/Lxlo:XUF/Lff1/Lrll0/Lxut:C/Lxuff:S/Lrto1",
         {"     1 n>SC..... a.txt", "     2 n>SC..... sub\\grow.txt", "", "to>      totalDeltaBytes=            +12",
          "to> totalAddChgFileBytes=            +17", "to>            added____Files=         0",
          "to>            deleted__Files=         0", "to>            changed__Files=         2",
          "to>            total____Files=         2", "", "to>            attrOnlyCFiles=         0",
          "to>            dateOnlyCFiles=         0", "to>            kaseOnlyCFiles=         0"}},
        {"/List:/Lxlo:XSPUF/Lfp3/Lff1/Lrll0/Lxspc:1/Lxut:C/Lrto1",
         {"     1             12              +7(  140%) n>SC..... a.txt",
          "     2              5             ***(   ***) p>SC..... a.txt",
          "     3              4               0(    0%) n>......K case.txt",
          "     4              4             ***(   ***) p>......K Case.txt",
          "     5              4               0(    0%) n>.....D. same.txt",
          "     6              4             ***(   ***) p>.....D. same.txt",
          "     7             10               0(    0%) n>..A.... sub\\b.txt",
          "     8             10             ***(   ***) p>..A.... sub\\b.txt",
          "     9              5              +5(BIGCHG) n>SC..... sub\\grow.txt",
          "    10              0             ***(   ***) p>SC..... sub\\grow.txt",
          "",
          "to>      totalDeltaBytes=            +12",
          "to> totalAddChgFileBytes=            +35",
          "to>            added____Files=         0",
          "to>            deleted__Files=         0",
          "to>            changed__Files=         5 [+    5 prev=        10]",
          "to>            total____Files=         5 [+    5 prev=        10]",
          "",
          "to>            attrOnlyCFiles=         1 [+    1 prev=         2]",
          "to>            dateOnlyCFiles=         1 [+    1 prev=         2]",
          "to>            kaseOnlyCFiles=         1 [+    1 prev=         2]"}},
    };
    for (const auto& c : cases) {
        test::RunResult r = compare(c.list);
        // Non-fatal checks with the list as message, so one failing case does not hide the others.
        EXPECT_EQ(r.status, 0) << c.list << r.err;
        EXPECT_EQ(r.outLines(), c.want) << c.list;
    }
}

TEST_F(SnapshotE2E, HeadTailLinesTitlesAndBasePathsWithNameColumn) {
    // With the name column the tag stands at 132, so this run also shows that the compare finds it
    // there in files the program wrote itself.
    twoSnapshots(true);
    const std::string base = test::progPath(t_.join("t")) + "\\";
    test::RunResult r = compare("/List:/Lxlo:XUFM/Lrlh3/Lrll3/Lrlp3/Lrsl1/Lxuff:S/Lrtbeg:Begin!/Lrtend:End");
    ASSERT_EQ(r.status, 0) << r.err;
    // The "lh>" lines do not repeat the list as given: options left out appear too, and the marker
    // texts are quoted. The "lp>" lines carry the list word for word.
    const std::string label =
        "'/List:/Lxspc:0/Lxxao:/Lxxbo:/Lxxco:/Lxxso:/Lxxzo:/Lxlo:XUFM/Lxuff:S/Lfa8/Lfd/Lfm/"
        "Lfz/Lfx3/Lff3/Lfh/Lfs/Lft/Lfu/Lfp/Lrlh3/Lrll3/Lrlp3/Lrsl/Lrtbeg:\"Begin!\"/Lrtend:\"End\"'";
    // Both snapshots cover the same directory, so one code line is expected for the two files,
    // differing just in the option name in front.
    const std::string code = "sl> ++[  1a] <\"" + base + "\">";
    EXPECT_EQ(r.outLines(), (Lines{
                                "lp> [BEG /List:/Lxlo:XUFM/Lrlh3/Lrll3/Lrlp3/Lrsl1/Lxuff:S/Lrtbeg:Begin!/Lrtend:End]",
                                "Begin",
                                "",
                                "lh> [BEG " + label + " ]",
                                "",
                                "/Ssnf:" + code,
                                "/Sspf:" + code,
                                "",
                                " Entry   Unique  file_specification ",
                                "     1 n>SC..... " + base + "a.txt",
                                "     2 p>(-file) " + base + "gone.txt",
                                "     3 n>(+file) " + base + "new.txt",
                                "     4 n>SC..... " + base + "sub\\grow.txt",
                                "     5 n>(+filE) " + base + "sub\\zz.txt",
                                " Entry   Unique  file_specification ",
                                "lh> [END " + label + " ]",
                                "",
                                "",
                                "End",
                                "lp> [END /List:/Lxlo:XUFM/Lrlh3/Lrll3/Lrlp3/Lrsl1/Lxuff:S/Lrtbeg:Begin!/Lrtend:End]",
                            }));
}

TEST_F(SnapshotE2E, RequestKeysAndBranches) {
    // The steps of twoSnapshots() written out, without the name column.
    oldFile_ = snapshot("old");
    change();
    newFile_ = snapshot("new");
    // Only the branch below sub, compared from behind the branch.
    test::RunResult r = compare("/List:/Lxlo:XUF/Lff1/Lrll0", {"/Crlp:1a,SUB"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines(),
              (Lines{"     1 n>..A.... sub\\b.txt", "     2 n>SC..... sub\\grow.txt", "     3 n>(+filE) sub\\zz.txt"}));
    // A key that selects nothing warns and lists the other side as deleted.
    r = compare("/List:/Lxlo:XUF/Lff1/Lrll0/Lxuff:S", {"/Crlp:2a", "/Crls:1a,sub\\g"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines(), (Lines{"     1 p>(-filE) sub\\grow.txt"}));
    EXPECT_EQ(r.err, "TOLVAN172: '/Crlp:2a' NOT found in file:" + newFile_ + "\n");
    // Several comparisons: headings once, numbering and totals go on.
    r = compare("/List:/Lxlo:XUF/Lff1/Lrto1", {"/Crlp:1a,sub\\g;1a,n"});
    EXPECT_EQ(r.status, 0) << r.err;
    Lines lines = r.outLines();
    // Fatal on purpose: the slice of six lines below would run past the end of a shorter output.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(
        Lines(lines.begin(), lines.begin() + 6),
        (Lines{" Entry   Unique  file_specification ", "     1 n>SC..... sub\\grow.txt", "     2 n>(+filE) new.txt", "",
               "to>      totalDeltaBytes=             +6", "to> totalAddChgFileBytes=             +6"}));
    // Neither side selects anything, and with "/Lxmf:4" the run is expected to be silent: no
    // entries and, unlike the request for "2a" above, no warning.
    r = compare("/List:/Lxlo:XUF/Lff1/Lrll0/Lxmf:4", {"/Crlp:2a", "/Crls:2a"});
    EXPECT_EQ(r.outLines(), Lines{});
    EXPECT_EQ(r.err, "");
}

TEST_F(SnapshotE2E, SeveralReportsToTheirOwnFiles) {
    twoSnapshots();
    const std::string out = test::progPath(t_.join("cmp"));
    // Two reports in one option, split at the semicolon. The first goes to the file named by
    // "/Of:", the second to that name with "1" added. It lists additions alone, and without the
    // "X" column its lines have no numbers.
    const std::string list = "/List:/Lxlo:XUF/Lff1/Lrll0/Lxuff:S;/Lxlo:UF/Lff1/Lrll0/Lxut:A";
    test::RunResult r = compare(list, {"/Of:" + out + "/M", "/Ve:6"});
    // The command line is echoed argument by argument, so this text depends on the order in which
    // compare() puts its arguments together; a change there has to be made here too.
    const std::string echo =
        "tolvan /Sscm /Ssnf:" + newFile_ + " /Sspf:" + oldFile_ + " /Vn:0 /Ve:0 " + list + " /Of:" + out + "/M /Ve:6";
    ASSERT_EQ(r.status, 0) << r.err;
    // Once /Of: is open, the current output is the file.
    EXPECT_EQ(r.outLines(), (Lines{"Ve> setting up /Of:" + out + "/M", "Ve> setting up /Of:" + out + "1/MN"}));
    auto read = [](const std::string& host) {
        std::ifstream f(host);
        std::stringstream ss;
        ss << f.rdbuf();
        return test::splitLines(ss.str());
    };
    const Lines main = read(t_.join("cmp"));
    ASSERT_GE(main.size(), 1u);
    EXPECT_EQ(
        main,
        (Lines{"Ve> setting up file:" + out + "1/MN", echo, "     1 n>SC..... a.txt", "     2 p>(-file) gone.txt",
               "     3 n>(+file) new.txt", "     4 n>SC..... sub\\grow.txt", "     5 n>(+filE) sub\\zz.txt", "",
               "Of> generating additional data to file:" + out + "1/MN  for '/List:/Lxlo:UF/Lff1/Lrll0/Lxut:A'"}));
    EXPECT_EQ(read(t_.join("cmp1")), (Lines{"n>(+file) new.txt", "n>(+filE) sub\\zz.txt"}));
}

TEST_F(SnapshotE2E, RefusedFilesAndTheOptionDump) {
    oldFile_ = snapshot("old");
    // No file of that name is created, so opening it fails: exit code 110 and nothing on standard
    // output.
    newFile_ = test::progPath(t_.join("missing"));
    test::RunResult r = compare("/List:/Lrll0");
    EXPECT_EQ(r.status, 110);
    EXPECT_EQ(r.out, "");
    // at() throws on an empty list, so missing error output fails the test instead of reading
    // outside the vector.
    EXPECT_EQ(r.errLines().at(0), "TOLVAN110:(/Ssnf:) fatal error opening '" + newFile_ + "'");

    // This file opens normally but has no begin marker, so the run gets further and ends in the
    // search for it, with code 1.
    newFile_ = test::progPath(t_.file("plain", "no marker here\n"));
    r = compare("/List:/Lrll0");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errLines().at(0),
              "TOLVAN001:exiting: couldn't find keyline with:'++*@@@BegForDiffing@@@*' in file:'" + newFile_ + "'");

    // A snapshot compared with itself has no differences, so what is printed comes from the option
    // dump. The search for the tag makes sure that no data line slips into it.
    newFile_ = oldFile_;
    r = compare("/List:/Lrll0", {"/Dumpo:Y"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("<  1a>"), std::string::npos);
    EXPECT_NE(r.out.find("/Dumpo:"), std::string::npos) << r.out;
    r = compare("/List:/Lxlo:UF/Lrll0/Lxcf:-D", {"/Dumpo:Y/C", "/Pt1"});
    EXPECT_EQ(r.status, 0);
    Lines lines = r.outLines();
    ASSERT_GE(lines.size(), 2u);
    // The literal 0 holds as long as this small compare is too quick for the program to count a
    // second.
    EXPECT_EQ(lines.back(), "Pt> total processing elapsed time:   0 seconds ");
    EXPECT_EQ(lines[lines.size() - 2], "");
}

// Snapshot files written here, for what a tree cannot easily show.
class SnapshotFilesE2E : public ::testing::Test {
  protected:
    std::string write(const std::string& name, const std::vector<test::SnapEntry>& entries,
                      const std::string& extra = "") {
        // The order is what the reader relies on: a heading to be skipped, the begin marker, the
        // code table, then the data. "extra" lands between table and data. Entries are written in
        // the order given, not sorted, and the tests below list them by ascending name.
        std::string text = "report head\n++*@@@BegForDiffing@@@*\nsl> ++[  1a] <\"C:\\X\\*\">\n" + extra;
        for (const auto& e : entries) text += test::snapLine(e) + "\n";
        // A "gt>" line is handed on by the reader even when a key is set, which marks where the
        // data stops.
        text += "gt> grand totals\n";
        return test::progPath(t_.file(name, text));
    }
    test::RunResult compare(const std::string& list) {
        return runTolvan({"/Sscm", "/Ssnf:" + newFile_, "/Sspf:" + oldFile_, "/Vn:0", "/Ve:0", list}, t_.path());
    }
    // Date, attributes and CRC keep their defaults, so two entries of one name differ in size
    // alone and the report shows "S" without "C".
    static test::SnapEntry sized(const char* rel, long long size) {
        test::SnapEntry e;
        e.rel = rel;
        e.size = size;
        return e;
    }
    test::TempDir t_;
    std::string oldFile_, newFile_;
};

// From 1000 to 1500 is 50.0%. From 10000 to 10001 is 0.01%, but a change that small is shown as
// 0.1% so that it does not read as none. From 200 to 0 is -100%, and from 0 to 9 has no base,
// hence BIGCHG. Entry "e" is equal on both sides and is not listed.
TEST_F(SnapshotFilesE2E, PercentagesAndLongLines) {
    oldFile_ = write("old", {sized("a", 1000), sized("b", 10000), sized("c", 200), sized("d", 0), sized("e", 7)});
    test::SnapEntry longLine = sized("f", 1);
    longLine.rel = std::string(600, 'f');
    newFile_ =
        write("new", {sized("a", 1500), sized("b", 10001), sized("c", 0), sized("d", 9), sized("e", 7), longLine});
    test::RunResult r = compare("/List:/Lxlo:PF/Lfp3/Lff1/Lrll0/Lxcf:-C");
    EXPECT_EQ(r.status, 0) << r.err;
    // A long line (a deep path) takes part like any other.
    EXPECT_EQ(r.outLines(),
              (Lines{"           +500( 50.0%) a", "             +1(  0.1%) b", "           -200( -100%) c",
                     "             +9(BIGCHG) d", "             +1(   new) " + std::string(600, 'f')}));
}

// Sizes of up to 14 digits, deltas and totals of up to 15 and percentages
// of every form come out as they always did (the lines are those of the
// build before the 128-bit deltas).
TEST_F(SnapshotFilesE2E, FittingValuesAsBefore) {
    // The values fill the 14-digit size column. A loss of all but one byte shows as -99.9%, not as
    // -100%. The deltas of "a" and "b" nearly cancel out (+1), "f" and "g" leave
    // 11,111,111,111,111, and the small changes bring the sum to 11,111,111,113,113. The second
    // total leaves out the deleted "g" and needs 15 digits.
    oldFile_ = write("old", {sized("a", 99999999999999), sized("b", 0), sized("c", 12345678901234), sized("d", 1000),
                             sized("e", 10), sized("g", 88888888888888), sized("h", 9007199254740)});
    newFile_ = write("new", {sized("a", 1), sized("b", 99999999999999), sized("c", 12345678901235), sized("d", 3000),
                             sized("e", 9), sized("f", 99999999999999), sized("h", 9007199254741)});
    test::RunResult r = compare("/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto2/Lxspc:1/Lrll0/Lxcf:-D");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines(), (Lines{
                                "     1              1 -99,999,999,999,998(-99.9%) n>S...... a",
                                "     2 99999999999999             ***(   ***) p>S...... a",
                                "     3 99999999999999 +99,999,999,999,999(BIGCHG) n>S...... b",
                                "     4              0             ***(   ***) p>S...... b",
                                "     5 12345678901235              +1(  0.1%) n>S...... c",
                                "     6 12345678901234             ***(   ***) p>S...... c",
                                "     7           3000          +2,000(  200%) n>S...... d",
                                "     8           1000             ***(   ***) p>S...... d",
                                "     9              9              -1(-10.0%) n>S...... e",
                                "    10             10             ***(   ***) p>S...... e",
                                "    11 99999999999999 +99,999,999,999,999(   new) n>(+file) f",
                                "    12 88888888888888 -88,888,888,888,888(   del) p>(-file) g",
                                "    13  9007199254741              +1(  0.1%) n>S...... h",
                                "    14  9007199254740             ***(   ***) p>S...... h",
                                "",
                                "to>      totalDeltaBytes=+11,111,111,113,113",
                                "to> totalAddChgFileBytes=+221,352,878,158,984",
                                "to>            added____Files=         1",
                                "to>            deleted__Files=         1",
                                "to>            changed__Files=         6 [+    6 prev=        12]",
                                "to>            total____Files=         8 [+    6 prev=        14]",
                                "",
                                "to>            attrOnlyCFiles=         0 [+    0 prev=         0]",
                                "to>            dateOnlyCFiles=         0 [+    0 prev=         0]",
                                "to>            kaseOnlyCFiles=         0 [+    0 prev=         0]",
                            }));
}

TEST_F(SnapshotFilesE2E, NegativeSizeInBothEndsTheRun) {
    test::SnapEntry neg = sized("a", 0);
    // sizeText replaces the number in the size column, so the line carries "-2" whatever size
    // says. The expected output is built from the same entry and follows its layout.
    neg.sizeText = "-2";
    oldFile_ = write("old", {neg});
    newFile_ = write("new", {neg});
    test::RunResult r = compare("/List:/Lrll0");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.outLines(), Lines{"got negative size " + test::snapLine(neg)});
}

// The compare run as `compare` makes it, its peak resident memory in KiB
// and its standard error.
long comparePeak(const std::vector<std::string>& args, const std::string& cwd, std::string& err) {
    const std::string errPath = cwd + "/compare.err";
    // Standard output is thrown away and errors go to a file, so this process has no pipe to drain
    // while it waits.
    int pid = test::startTolvan(args, cwd, {}, "/dev/null", errPath);
    int status = 0;
    struct rusage use {};
    // wait4 reports the usage of this one child, where getrusage would cover earlier children as
    // well. A failed wait, a signal or a nonzero exit code gives -1 and leaves err as it was.
    if (::wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    err = test::readHostFile(errPath);
    return use.ru_maxrss;
}

// A line far longer than any report line (here 24 MiB of text, and 3 MiB
// of zero bytes) is skipped with a counted warning that names the file and
// the line; the rest compares as without it, and the memory stays that of
// the plain compare.
TEST_F(SnapshotE2E, OverlongLinesAreSkippedWithAWarning) {
    twoSnapshots();
    const std::string list = "/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0";
    // Output and peak memory of the untouched files come first, because the old snapshot is
    // rewritten further down and these are the values to compare with.
    const test::RunResult plain = compare(list);
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::string plainErr;
    const std::vector<std::string> args = {"/Sscm", "/Ssnf:" + newFile_, "/Sspf:" + oldFile_, "/Vn:0", "/Ve:0", list};
    const long plainPeak = comparePeak(args, t_.path(), plainErr);
    ASSERT_GT(plainPeak, 0);

    // Both after the first data line of the previous snapshot, written
    // without holding them here (a started run begins as a copy of this
    // process).
    const std::string host = t_.join("old");
    const std::vector<std::string> lines = test::splitLines(test::readHostFile(host));
    size_t at = 0;
    while (at < lines.size() && lines[at].find("++*@@@BegForDiffing@@@*") == std::string::npos) ++at;
    ASSERT_LT(at + 1, lines.size());
    at += 2;
    {
        // The inner block closes the stream, so the whole text is in the file before the next
        // compare opens it.
        std::ofstream f(host, std::ios::binary | std::ios::trunc);
        const std::string piece(1u << 20, 'x');
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i == at) {
                for (int m = 0; m < 24; ++m) f << piece;
                f << "\n" << std::string(3u << 20, '\0') << "\n";
            }
            f << lines[i] << "\n";
        }
    }
    const test::RunResult r = compare(list);
    // The error text is cut to 400 characters in case a long line ends up in it.
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 400);
    EXPECT_EQ(r.outLines(), plain.outLines());
    const std::string warning =
        "TOLVAN184: line %d of snapshot file '" + oldFile_ + "' is longer than 1048576 bytes and is skipped";
    // The "%d" is replaced by hand; the text does not go through a printf call.
    auto lineText = [&](size_t n) {
        std::string w = warning;
        return w.replace(w.find("%d"), 2, std::to_string(n));
    };
    // The whole list is compared, so there must be one warning per long line, in file order, and
    // nothing else.
    EXPECT_EQ(r.errLines(), (Lines{lineText(at + 1), lineText(at + 2)}));

    std::string longErr;
    const long longPeak = comparePeak(args, t_.path(), longErr);
    // A failed run would leave longErr empty and be caught here, before its peak of -1 could pass
    // the check below.
    EXPECT_EQ(longErr, r.err);
    // The allowance is 12 MiB, half of the longer line, so a reader that held that line in memory
    // would exceed it.
    EXPECT_LT(longPeak, plainPeak + 12 * 1024) << "peak KiB " << longPeak << " against " << plainPeak;
}

}  // namespace
}  // namespace tolvan
