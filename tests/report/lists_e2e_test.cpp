// Whole reports written by the real program over trees made in temporary
// directories: empty reports, record lines, comma and trip settings, misc
// flags, several reports, unique files between trees and possible
// duplicates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Lines = std::vector<std::string>;

// One fixed time for the test files, shown in entry lines as '7-04-24  3:07p'; the seconds are not
// printed.
const long long kWhen = test::utcTime(2024, 7, 4, 15, 7, 42);

// The free-space figures of grand totals and "NO entries" lines vary.
std::string maskFree(const std::string& l) {
    // The first group keeps the text up to the ';' and, if present, a message count such as
    // '(msgs: 1)'. The figures after it become FREE, so '10 ;  12.3 GB/ 45% Free' turns into '10
    // ;FREE'. A line that doesn't match comes back unchanged. The expression is static so that it
    // is built once.
    static const std::regex free("(.*;(\\(msgs:..\\))?) *[0-9,.]+ [MG]B/ *[0-9]+% Free");
    return std::regex_replace(l, free, "$1FREE");
}

// The output after the "searching for" lines and the empty line that
// precedes the first report.
Lines reportOf(const test::RunResult& res) {
    // Everything up to and including the first empty line is dropped. If the output has no empty
    // line, the result is empty, which is what tests comparing with Lines{} see.
    Lines out;
    bool on = false;
    for (const std::string& l : res.outLines()) {
        if (on)
            out.push_back(maskFree(l));
        else if (l.empty())
            on = true;
    }
    return out;
}

// Runs the program with two fixed options placed ahead of the caller's and returns the report part
// of its output. A failed status is reported together with the error text, but the lines are still
// returned for the caller's checks.
Lines run(std::vector<std::string> args, const std::string& cwd = "") {
    args.insert(args.begin(), {"/Ve:0", "/Vn:0"});
    test::RunResult res = runTolvan(args, cwd);
    EXPECT_EQ(res.status, 0) << res.err;
    return reportOf(res);
}

// Looks for a whole line, not for a part of one.
[[maybe_unused]] bool contains(const Lines& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// The bars make leading and trailing blanks visible in a failure message.
std::string dump(const Lines& lines) {
    std::string s;
    for (const std::string& l : lines) s += "|" + l + "|\n";
    return s;
}

// The tree behind the expected figures: 3 directories (t, sub, empty) and 4 files make 7 entries.
// The file sizes 5, 2000, 1 and 10 add up to 2,016; with 23 bytes of extended attributes the total
// is 2,039. Changing a file here changes those numbers in several tests.
class ListsE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.file("t/a.txt", "12345");
        tmp.file("t/hid.sys", std::string(2000, 'h'));
        tmp.file("t/ro.txt", "r");
        tmp.file("t/sub/c.dat", "0123456789");
        tmp.dir("t/sub/empty");
        // 0x26 is archive, system and hidden together and 0x01 is read-only, which is why the ab>,
        // hb>, sb> and rb> records count 1 and cb> counts the 2 remaining files.
        test::setDosAttr(tmp.join("t/hid.sys"), 0x26);
        test::setDosAttr(tmp.join("t/ro.txt"), 0x01);
        test::setEa(tmp.join("t/a.txt"), "user.note", "hello");
        // Times are set after the whole tree exists, because creating an entry updates the time of
        // its directory.
        for (const char* p : {"t/a.txt", "t/hid.sys", "t/ro.txt", "t/sub/c.dat", "t/sub/empty", "t/sub", "t"})
            test::setMtime(tmp.join(p), kWhen);
        // Ends in a backslash, so tests can append a name or wildcard directly.
        t = test::progPath(tmp.join("t")) + "\\";
    }
    test::TempDir tmp;
    std::string t;
};

// Lines after the seven entry lines of the tree listed with /s and no
// summaries or grand total.
TEST_F(ListsE2eTest, RecordLinesOfEveryOption) {
    struct Case {
        const char* opts;
        Lines tail;
    };
    const Lines zeroBits = {"zb>        tBitEntries:                 0", "zb>        cBitEntries:                 0",
                            "zb>        oBitEntries:                 0", "zb>        eBitEntries:                 0",
                            "zb>        vBitEntries:                 0", "zb>        lBitEntries:                 0",
                            "zb>        pBitEntries:                 0", "zb>        nBitEntries:                 0",
                            "zb>        #BitEntries:                 0", "zb> totFilesWspecAttrs:                 0"};
    // The record block starts with an empty line, which zeroBits itself leaves out because the
    // list is only the lines.
    Lines allZb = {""};
    allZb.insert(allZb.end(), zeroBits.begin(), zeroBits.end());
    // Where a count is 0 the setting decides whether it is shown: /Lrms1 and /Lrzb1 write nothing,
    // while /Lrms2 and /Lrzb2 write a line with 0. Higher settings add detail, such as /Lrzz2,
    // which names the empty directory before counting it.
    const Case cases[] = {
        {"", {}},
        {"/Lrms1", {}},
        {"/Lrms2", {"", "ms>  warning/err  msgs:                 0"}},
        {"/Lrzz1", {"", "zz>             zzDirs:                 1"}},
        {"/Lrzz2", {"", "zz>#    1 " + t + "sub\\empty\\.", "zz>             zzDirs:                 1", ""}},
        {"/Lrhe1", {"", "he>    hid/Sys    Dirs:                 0"}},
        {"/Lrhe2",
         {"", "he>    hid/Sys    Dirs:                 0", "he>    hid/Sys   Files:                 1",
          "he>    hid/Sys Entries:                 1"}},
        {"/Lrtr2",
         {"", "tr>  hid/SysTr    Dirs:                 0", "tr>  hid/SysTr   Files:                 0",
          "tr>  hid/SysTr Entries:                 0"}},
        {"/Lrns1", {}},
        {"/Lrns3", {}},
        {"/Lrns2", {"", "ns>   entries Searched:                 0"}},
        {"/Lrns4",
         {"", "ns>   entries Searched:                 0", "ns> bytes Sift4Sch Str:                 0 bytes"}},
        {"/Lrzb1", {}},
        {"/Lrzb2", {"", "zb> totFilesWspecAttrs:                 0"}},
        {"/Lrzb3", allZb},
        {"/Lref1/Lrab1/Lrhb1/Lrrb1/Lrsb1/Lrcb1/Lrnd1/Lrnf1/Lrne1/Lrse1/Lrsf1/Lrts1",
         {"", "ef>  non 0 EasizeFiles:                 1", "ab>  archiveBitEntries:                 1",
          "hb>      hidBitEntries:                 1", "rb>       roBitEntries:                 1",
          "sb>      sysBitEntries:                 1", "cb>   allClrBitEntries:                 2",
          "nd>     NumDirectories:                 3", "nf>           NumFiles:                 4",
          "ne>         NumEntries:                 7", "se>         SumEasizes:                23 bytes",
          "sf>       SumFileSizes:             2,016 bytes", "ts>         TotalSizes:             2,039 bytes"}},
        // Record order does not follow the order of the request.
        {"/Lrnf1/Lrms2/Lrab1",
         {"", "ms>  warning/err  msgs:                 0", "ab>  archiveBitEntries:                 1",
          "nf>           NumFiles:                 4"}},
        {"/Lxcs:0/Lrsf1/Lrne1",
         {"", "ne>         NumEntries:                 7", "sf>       SumFileSizes:              2016 bytes"}},
    };
    for (const Case& c : cases) {
        // Summaries and grand total are switched off, so the records follow the seven entry lines
        // directly.
        std::vector<std::string> args = {"/s", "/Lrrs0", "/Lrgt0"};
        // The first case has no options and runs without /List: at all.
        if (*c.opts) args.push_back(std::string("/List:") + c.opts);
        Lines got = run(args, tmp.join("t"));
        // The slice below starts at index 7, so the output must have at least that many lines.
        ASSERT_GE(got.size(), 7u) << c.opts << dump(got);
        EXPECT_EQ(Lines(got.begin() + 7, got.end()), c.tail) << c.opts << "\n" << dump(got);
    }
}

TEST_F(ListsE2eTest, AllTotalsWriteEveryRecordAndTheDriveLines) {
    Lines got = run({"/s", "/Lrrs0", "/List:/AT"}, tmp.join("t"));
    ASSERT_GE(got.size(), 9u) << dump(got);
    // 3 directories, 4 files, 23 bytes of extended attributes and 2,016 bytes of data, as set up
    // by the fixture.
    EXPECT_EQ(got[7], "gt>     3/      4/      23/         2,016 ;FREE");
    EXPECT_EQ(got[8], "");
    EXPECT_EQ(got[9], "ms>  warning/err  msgs:                 0");
    EXPECT_TRUE(contains(got, "zz>             zzDirs:                 1"));
    EXPECT_TRUE(contains(got, "zb> totFilesWspecAttrs:                 0"));
    EXPECT_TRUE(contains(got, "ts>         TotalSizes:             2,039 bytes"));
    // /Lrdi6: FS, US, SZ and AS lines, each followed by an empty line, then the total line.
    const std::regex kinds[] = {std::regex("di>         FS drive C: *[0-9,]+ bytes/ *[0-9.]+% Free; *[A-Z0-9]+ .*"),
                                std::regex("di>         US drive C: *[0-9,]+ bytes/ *[0-9.]+% Used; *[A-Z0-9]+ .*"),
                                std::regex("di>         SZ drive C: *[0-9,]+ bytes;  .*;.*"),
                                std::regex("di>         AS drive C: *[0-9,]+ bytes;  .*;.*"),
                                std::regex("DI> *[A-Z0-9]+ C: FS= *[0-9,]+  US= *[0-9,]+  SZ= *[0-9,]+")};
    // The drive block ends the report and takes nine lines: four kinds with an empty line after
    // each, then the DI> line. Counting from the end makes the check independent of the number of
    // records before it. The figures depend on the disk, so the expressions test the form of the
    // lines.
    size_t at = got.size() - 9;
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_TRUE(std::regex_match(got[at + 2 * k], kinds[k])) << got[at + 2 * k];
        // The DI> line is the last one, with no empty line after it to check.
        if (k < 4) {
            EXPECT_EQ(got[at + 2 * k + 1], "");
        }
    }
}

TEST_F(ListsE2eTest, EmptyReportWritesTheNoEntriesLineRecordsAndTitles) {
    // The wildcard matches no file. Titles, the nf> record and the lp> lines are still written,
    // with the titles inside the lp> pair.
    Lines got = run({"/Dir:" + t + "*.none", "/List:/Lrtbeg:BEGIN/Lrtend:END/Lrlp3/Lrnf1"});
    EXPECT_EQ(got, (Lines{"lp> [BEG /List:/Lrtbeg:BEGIN/Lrtend:END/Lrlp3/Lrnf1]", "BEGIN", "",
                          "gt>        NO entries  ;(msgs: 1)FREE", "", "nf>           NumFiles:                 0",
                          "END", "lp> [END /List:/Lrtbeg:BEGIN/Lrtend:END/Lrlp3/Lrnf1]"}));
    // With /Lrgt1 and no titles or records nothing of a report remains.
    EXPECT_EQ(run({"/Dir:" + t + "*.none", "/Lrgt1"}), Lines{});
}

TEST(ListsE2eSizes, CommasAndTripPoints) {
    test::TempDir tmp;
    std::string big = tmp.file("big");
    // Lengthens the file without writing data, so a size of over 123 billion bytes can be tested
    // quickly. The remaining checks depend on that size, hence the ASSERT.
    ASSERT_EQ(truncate(big.c_str(), 123456789012LL), 0);
    test::setMtime(big, kWhen);
    test::setMtime(tmp.path(), kWhen);
    struct Case {
        std::vector<std::string> opts;
        const char* entry;
        const char* total;
        const char* record;
    };
    // 123,456_M is the size in millions, cut off and not rounded: 123,456,789,012 would round to
    // 123,457. /Lxkt:1 shortens the sf> record as well. /Lxcs:0 removes the commas from full
    // figures but not from the short form, and /Lfs1 makes the entry and the total print the full
    // size.
    const Case cases[] = {
        {{},
         "   7-04-24  3:07p --      123,456_M big",
         "GT>   1/     1/    0/     123,456_M ;FREE",
         "sf>       SumFileSizes:   123,456,789,012 bytes"},
        {{"/Lxkt:1"},
         "   7-04-24  3:07p --      123,456_M big",
         "GT>   1/     1/    0/     123,456_M ;FREE",
         "sf>       SumFileSizes:         123,456_M bytes"},
        {{"/Lxcs:0"},
         "   7-04-24  3:07p --      123,456_M big",
         "GT>   1/     1/    0/     123,456_M ;FREE",
         "sf>       SumFileSizes:      123456789012 bytes"},
        {{"/Lxcs:0", "/Lfs1"},
         "   7-04-24  3:07p --   123456789012 big",
         "GT>   1/     1/    0/  123456789012 ;FREE",
         "sf>       SumFileSizes:      123456789012 bytes"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.opts;
        args.push_back("/Lrsf1");
        Lines got = run(args, tmp.path());
        // Eight lines put the entry at index 2, the grand total at 5 and the record at 7.
        ASSERT_EQ(got.size(), 8u) << dump(got);
        EXPECT_EQ(got[2], c.entry);
        EXPECT_EQ(got[5], c.total);
        EXPECT_EQ(got[7], c.record);
    }
}

// Checks one flag or pair of flags per row against three lines of the same small listing of sub,
// which has 2 directories and 1 file of 10 bytes.
TEST_F(ListsE2eTest, MiscFlagsTrimHeadingsAndTotals) {
    const std::string dir = t + "sub\\";
    struct Case {
        const char* flags;
        std::string heading, total, grand;
    };
    // The total columns are directories, files, extended attributes and size. Flag 1 puts the
    // number of entries in front (3 = 2 + 1); 2, 3 and 4 remove the directory, file and attribute
    // columns. 7, 8 and 9 take date and time, the '--' or the ':>' out of the heading. 6 removes
    // the '[  1]' from the t>> line, H from the heading too. F prints the directory in full
    // instead of '.', and FP goes back to '.'.
    const Case cases[] = {
        {"", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>   2/     1/    0/            10 [  1] .",
         "GT>   2/     1/    0/            10 ;FREE"},
        {"1", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>*      3/   2/     1/    0/            10 [  1] .",
         "GT>*      3/   2/     1/    0/            10 ;FREE"},
        {"2", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>     1/    0/                 10 [  1] .",
         "GT>     1/    0/                 10 ;FREE"},
        {"3", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>   2/    0/                   10 [  1] .",
         "GT>   2/    0/                   10 ;FREE"},
        {"23", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>    0/                        10 [  1] .",
         "GT>    0/                        10 ;FREE"},
        {"4", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>   2/     1/                  10 [  1] .",
         "GT>   2/     1/                  10 ;FREE"},
        {"6", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>   2/     1/    0/            10 .",
         "GT>   2/     1/    0/            10 ;FREE"},
        {"7", "  -- [  1] :> " + dir, "t>>   2/     1/    0/            10 [  1] .",
         "GT>   2/     1/    0/            10 ;FREE"},
        {"8", "   7-04-24  3:07p [  1] :> " + dir, "t>>   2/     1/    0/            10 [  1] .",
         "GT>   2/     1/    0/            10 ;FREE"},
        {"9", "   7-04-24  3:07p -- [  1] " + dir, "t>>   2/     1/    0/            10 [  1] .",
         "GT>   2/     1/    0/            10 ;FREE"},
        {"F", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>   2/     1/    0/            10 [  1] " + dir,
         "GT>   2/     1/    0/            10 ;FREE"},
        {"FP", "   7-04-24  3:07p -- [  1] :> " + dir, "t>>   2/     1/    0/            10 [  1] .",
         "GT>   2/     1/    0/            10 ;FREE"},
        {"H", "   7-04-24  3:07p -- :> " + dir, "t>>   2/     1/    0/            10 .",
         "GT>   2/     1/    0/            10 ;FREE"},
    };
    for (const Case& c : cases) {
        Lines got = run({"/Lxmf:" + std::string(c.flags), "sub\\"}, tmp.join("t"));
        // The flags change the contents of lines, not their number, so the heading, total and
        // grand total stay at indexes 0, 4 and 6.
        ASSERT_EQ(got.size(), 7u) << c.flags << dump(got);
        EXPECT_EQ(got[0], c.heading) << c.flags;
        EXPECT_EQ(got[4], c.total) << c.flags;
        EXPECT_EQ(got[6], c.grand) << c.flags;
    }
}

// With /Lrrs1 the flags T and D each add a line just before the grand total: T a T>> total that
// ends in the request code, D a >D> line.
TEST_F(ListsE2eTest, PendingTotalsWithoutTotalLines) {
    Lines t1 = run({"/Lrrs1", "/Lxmf:T", "sub\\"}, tmp.join("t"));
    ASSERT_EQ(t1.size(), 7u) << dump(t1);
    EXPECT_EQ(t1[5], "T>>   2/     1/    0/            10 [  1] (1a)");
    EXPECT_EQ(t1[6], "gt>   2/     1/    0/            10 ;FREE");
    Lines d = run({"/s", "/Lrrs1", "/Lxmf:D"}, tmp.join("t"));
    // Makes the access to the last two lines valid; the number of lines before them is not tested.
    ASSERT_GE(d.size(), 2u) << dump(d);
    EXPECT_EQ(d[d.size() - 2], ">D>                                       1a");
    EXPECT_EQ(d.back(), "gt>     3/      4/      23/         2,016 ;FREE");
}

TEST_F(ListsE2eTest, SeveralReportsAndTheirOutputs) {
    // *OFF keeps the order of admission, in which a directory's '.' follows its entries.
    Lines got =
        run({"/Lfa0", "/Lfd0", "/Lft0", "/List:/Lrrs0/Lrgt0/Lxpo:*OFF;/Lrrs0/Lrgt0/Lrlh1", "sub\\"}, tmp.join("t"));
    // Three entry lines of the first report, then the lh> line, an empty line and three entry
    // lines of the second.
    ASSERT_EQ(got.size(), 8u) << dump(got);
    Lines off(got.begin(), got.begin() + 3), sorted(got.begin() + 5, got.end());
    EXPECT_EQ(off[2], "           <DIR> .\\");
    // The two reports list the same entries in different orders, so both are sorted to compare
    // contents alone. The position of '.' in the *OFF report was checked before this, while the
    // order was still intact.
    std::sort(off.begin(), off.end());
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(off, sorted);
    EXPECT_EQ(Lines(got.begin() + 3, got.end()),
              (Lines{"lh> [BEG '/List:/Lxcs:1/Lxkt:0/Lxlo:QIXDTHAZBSCUPNLRFMY/Lxmf:/Lxpo:N/o:GN/Lxrst:0/Lxuf:*OFF/"
                     "Lxufao:/Lfm/Lff5/Lfh2/Lfq2/Lfs3/Lrlh' ]",
                     "", "           <DIR> .\\", "           <DIR> empty\\", "              10 c.dat"}))
        << dump(got);

    // One file per report: the main output names the others.
    test::TempDir out;
    std::string base = test::progPath(out.join("rep"));
    // The three requests go to rep, rep1 and rep2. Nothing of a report is left on standard output,
    // so run() returns no lines.
    Lines main = run({"/Of:" + base + "/M", "/Lrrs0", "/List:/Lrgt0;/Lfa0/Lrgt0;/Lfd0/Lrgt0", "sub\\"}, tmp.join("t"));
    EXPECT_EQ(main, Lines{});
    // Reads a report file as a whole. A file that can't be opened gives no lines, so the
    // comparisons below fail in the normal way.
    auto fileLines = [&](const std::string& name) {
        std::ifstream f(out.join(name));
        std::stringstream ss;
        ss << f.rdbuf();
        return test::splitLines(ss.str());
    };
    Lines first = fileLines("rep");
    ASSERT_GE(first.size(), 4u);
    // The lines naming the other files stand at the end of the first file, after its own entries,
    // in the order of the requests.
    EXPECT_EQ(Lines(first.end() - 4, first.end()),
              (Lines{"   7-04-24  3:07p --             10 c.dat", "",
                     "Of> generating additional data to file:" + base + "1/MN  for '/List:/Lfa0/Lrgt0'",
                     "Of> generating additional data to file:" + base + "2/MN  for '/List:/Lfd0/Lrgt0'"}));
    // /Lfa0 belongs to the second request, so the '--' column is missing in this file alone;
    // likewise /Lfd0 removes the date in rep2.
    EXPECT_EQ(fileLines("rep1"),
              (Lines{"   7-04-24  3:07p          <DIR> .\\", "   7-04-24  3:07p          <DIR> empty\\",
                     "   7-04-24  3:07p             10 c.dat"}));
    EXPECT_EQ(fileLines("rep2"), (Lines{"   3:07p --          <DIR> .\\", "   3:07p --          <DIR> empty\\",
                                        "   3:07p --             10 c.dat"}));
}

// Two or three trees compared: identical entries are hidden, differing
// ones carry the letters of their differing fields, unique ones their mark.
TEST(ListsE2eUnique, TreesCompared) {
    test::TempDir tmp;
    for (const char* t : {"t1", "t2", "t3"}) tmp.dir(t);
    // a.txt and sub/c are the same in both trees, b.txt has the same size but other contents, and
    // only1 and only2 exist on one side. t3 stays empty.
    const std::pair<const char*, const char*> files[] = {
        {"t1/a.txt", "12345"}, {"t2/a.txt", "12345"}, {"t1/b.txt", "abc"}, {"t2/b.txt", "abd"},
        {"t1/only1", "x"},     {"t2/only2", "y"},     {"t1/sub/c", "zz"},  {"t2/sub/c", "zz"}};
    for (const auto& [rel, text] : files) tmp.file(rel, text);
    // Equal times leave the contents as the one difference between the two b.txt files.
    for (const char* p : {"t1/a.txt", "t2/a.txt", "t1/b.txt", "t2/b.txt", "t1/only1", "t2/only2", "t1/sub/c",
                          "t2/sub/c", "t1/sub", "t2/sub", "t1", "t2", "t3"})
        test::setMtime(tmp.join(p), kWhen);
    auto dir = [&](const char* t) { return "/Dir:" + test::progPath(tmp.join(t)) + "\\"; };
    // Leaves out date, time, summaries and totals, so the expected lines hold little more than
    // attributes, size, mark and name.
    const std::vector<std::string> common = {"/s", "/Lfu1", "/Lfd0", "/Lft0", "/Lfh0", "/Lrrs0", "/Lrgt0"};
    struct Case {
        std::vector<std::string> opts;
        Lines lines;
    };
    // Without /Fcrc:y the two b.txt files count as equal and are hidden. With it both are listed
    // with the letter C, and '/Lxuf:-C' hides them again. For two trees the mark shows the side,
    // (+File) or (-File); with three it is ( File). A single tree has nothing to compare with, so
    // its entries are listed as ($File).
    const Case cases[] = {
        {{dir("t1"), dir("t2"), "/Lxuf:"}, {"--              1  (+File)  only1", "--              1  (-File)  only2"}},
        {{dir("t1"), dir("t2"), "/Lxuf:", "/Fcrc:y", "/Lfc1"},
         {"--              3 352441C2     C     b.txt", "--              1 8CDC1683  (+File)  only1",
          "--              3 AB40D461     C     b.txt", "--              1 FBDB2615  (-File)  only2"}},
        // An entry found by the first request's second wildcard is still
        // the first request's.
        {{dir("t1"), dir("t2"), "/Wc:*.txt;only*", "/Lxuf:"},
         {"--              1  (+File)  only1", "--              1  (-File)  only2"}},
        {{dir("t1"), dir("t2"), "/Lxuf:-C", "/Fcrc:y"},
         {"--              1  (+File)  only1", "--              1  (-File)  only2"}},
        {{dir("t1"), dir("t2"), dir("t3"), "/Lxuf:", "/Fcrc:y"},
         {"--              3     C     b.txt", "--              1  ( File)  only1", "--              3     C     b.txt",
          "--              1  ( File)  only2"}},
        {{dir("t1"), "/Lxuf:"},
         {"--          <DIR>  ($File)  .\\", "--          <DIR>  ($File)  sub\\", "--              5  ($File)  a.txt",
          "--              3  ($File)  b.txt", "--              1  ($File)  only1",
          "--              2  ($File)  sub\\c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = common;
        args.insert(args.end(), c.opts.begin(), c.opts.end());
        Lines got = run(args);
        // Each line must hold something other than blanks, because substr throws when
        // find_first_not_of finds nothing.
        for (std::string& l : got) l = l.substr(l.find_first_not_of(' '));
        // Entry lines begin with the shim and the request hint; drop both.
        for (std::string& l : got)
            if (l.rfind("[", 0) == 0) l = l.substr(l.find("] ") + 2);
        EXPECT_EQ(got, c.lines) << dump(got);
    }
}

TEST(ListsE2eDups, DescendingGroupsWithTheUniqueWarning) {
    test::TempDir tmp;
    // Three groups of equal files: 2 of 3 bytes, 3 of 6 bytes and 2 empty ones. The same time is
    // set on all of them.
    for (const auto& [rel, text] : std::vector<std::pair<std::string, std::string>>{
             {"a", "abc"}, {"b", "abc"}, {"c", "longer"}, {"d", "longer"}, {"e", "longer"}, {"z1", ""}, {"z2", ""}})
        test::setMtime(tmp.file(rel, text), kWhen);
    Lines got = run({"/Fcrc:y", "/Lxuf:", "/Lxpo:*DUPS-DES", "/Lfh0"}, tmp.path());
    Lines entries;
    // Picks the entry lines, which start with 'PosDups?:' or with ten blanks, and keeps the last
    // word, the name. Headings and totals start differently and are passed over.
    for (const std::string& l : got)
        if (l.find("PosDups?:") == 0 || l.find("          ") == 0) entries.push_back(l.substr(l.rfind(' ') + 1));
    ASSERT_GE(got.size(), 2u) << dump(got);
    EXPECT_EQ(got[0], "/Lxuf: or /Lxuf: not supported currently with /o*DUPS-DES -ignoring /Lxuf: and continuing");
    EXPECT_EQ(got[1], "*start Possible dups with non-zero fileSize*");
    // Descending order puts the 6-byte group before the 3-byte one. The empty files z1 and z2 are
    // not listed.
    EXPECT_EQ(entries, (Lines{"c", "d", "e", "a", "b"})) << dump(got);
    // One file of a group is taken as the one to keep: two spare copies of 6 bytes and one of 3
    // give 15 bytes and 3 entries, from 2 groups.
    EXPECT_EQ(Lines(got.end() - 4, got.end()), (Lines{"*end Possible dups ", "*total  duplicate   groups:            2",
                                                      "*Potential Savings   bytes:           15 approx bytes",
                                                      "*Potential Savings Entries:            3"}))
        << dump(got);
}

}  // namespace
}  // namespace tolvan
