// Summary headings, group, request and grand totals of a report, written
// through writeList over found lists built in memory.
#include <gtest/gtest.h>

#include <cstring>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "core_fixture.h"
#include "options/options.h"
#include "order/found_fixture.h"
#include "records/gather_state.h"
#include "report/entry_line.h"
#include "report/list_processing.h"
#include "report/records.h"
#include "report/summaries.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::FoundBuilder;
using test::normalFields;

// Handed to effectiveLayout together with the fields and the hint type, so the layout a report
// uses can differ from this string.
constexpr const char* kLayout = "QIXDTHAZBSCUPNLRFMY";
// Tail of the grand total when the report has no drive figures to show. Expected grand total lines
// are built as counts and sums plus this text, so its blanks are part of the comparison.
constexpr const char* kNoDrive = ";   **** MB/ **% Free";

// The stamp lies in the same buffer as the directory name, directly behind its terminating zero
// byte, so the entry must already have its pDirName and that buffer must have room for the stamp.
// Date and time are packed: (44 << 9) | (7 << 5) | 4 is year 1980 + 44, month 7, day 4, shown as
// 7-04-24; (15 << 11) | (7 << 5) is 15:07, shown as 3:07p.
void setStamp(FileEntry& e, uint16_t date, uint16_t time, uint32_t attr, int32_t ea = 0) {
    DirStamp s;
    s.date = date;
    s.time = time;
    s.attributes = attr;
    s.eaSize = ea;
    writeDirStamp(const_cast<char*>(e.pDirName) + std::strlen(e.pDirName) + 1, s);
}

class SummariesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetReportState();
        // Follows the reset, so the value set here is the one the reports see.
        global().reqCodeWidth = 2;
        out = os::OutStream::memory();
    }
    void TearDown() override {
        // The memory stream dies with the fixture, so curOut goes back to the standard output
        // first and cannot be left pointing at a destroyed stream.
        io().curOut = io().stdOut;
        releasePools();
    }

    // Writes one report with the given settings and returns its lines.
    std::vector<std::string> report(const std::string& fields, const std::string& misc = "", char rst = '0',
                                    const std::string& po = "N", char commas = '1', char kt = '0') {
        // Turns the entries added to b so far into the found arrays, so every b.add has to come
        // before the call of report(). A test may call report() several times over the same
        // entries.
        b.arrays();
        ListContext& ctx = listState().ctx;
        // The context is shared state reached through listState(); a fresh one keeps settings of
        // an earlier report in the same test out of this one.
        ctx = ListContext{};
        ctx.fields = fields;
        ctx.miscFlags = misc;
        ctx.summaryType = rst;
        ctx.primaryOrder = po;
        ctx.topLevel = '1';
        ctx.commas = commas;
        // With the default kt the limit is 11: a sum of 123456789012, which has 12 digits, is
        // expected as 123,456_M, while 1,234 stays whole.
        ctx.sizeTrip = kt == '1' ? 9 : 11;
        ctx.recordTrip = kt == '1' ? 9 : 14;
        // The hint type comes from the fields and feeds both the heading word and the layout, so
        // these three lines depend on their order and on ctx.fields being set above.
        ctx.hintType = effectiveHint(fields);
        ctx.hintHeading = hintHeadingWord(ctx.hintType);
        ctx.layout = effectiveLayout(kLayout, fields, ctx.hintType);
        ctx.out = out.get();
        ctx.orderText = "+N";
        // Prepares the context for the summaries from what has been filled in, so it stays behind
        // the assignments and ahead of writeList.
        setupRsStuff(ctx, global().multiRequest);
        // One stream serves all reports of a test; without this the lines of the previous report
        // would come first in the result.
        out->clearText();
        writeList(currentRun(), 3, ctx);
        return test::splitLines(out->text());
    }

    // Two directories of one request: C:\r\ with a file of 1234 bytes and
    // C:\r\sub\ with a file of 5 bytes and 2000 EA bytes.
    void twoDirs(std::string code2 = "1") {
        FileEntry& a = b.add(EntrySpec{.dir = "C:\\r\\", .name = "a.txt", .size = 1234, .relOffset = 5});
        setStamp(a, (44 << 9) | (7 << 5) | 4, (15 << 11) | (7 << 5), 0x10);
        // The request code is the only thing a caller varies: "1" puts both entries in one
        // request, "2" makes the second entry a request of its own.
        FileEntry& c = b.add(
            EntrySpec{.dir = "C:\\r\\sub\\", .name = "c", .size = 5, .eaSize = 2000, .relOffset = 5, .reqCode = code2});
        // Attributes 0x12 are the directory bit 0x10 plus the hidden bit 0x02, which gives h- in
        // the heading where the first directory has --. The time 9 << 11 is 9:00a.
        setStamp(c, (44 << 9) | (7 << 5) | 5, (9 << 11), 0x12);
    }

    FoundBuilder b;
    std::unique_ptr<os::OutStream> out;
};

TEST_F(SummariesTest, OneDirectoryGivesHeadingTLineAndGrandTotal) {
    // anySubdirs is not set here, so the group number follows the attributes in the heading, is
    // missing from the entry line, and the count columns are narrower than in the tests that set
    // it. The only directory is closed by a t>> line instead of s>> and T>>.
    FileEntry& a = b.add(EntrySpec{.dir = "C:\\r\\", .name = "a.txt", .size = 1234, .relOffset = 5});
    setStamp(a, (44 << 9) | (7 << 5) | 4, (15 << 11) | (7 << 5), 0x10);
    std::vector<std::string> expected = {
        "   7-04-24  3:07p -- [  1] :> C:\\r\\",
        "   1-02-20  3:04a --          1,234 a.txt",
        "t>>   0/     1/    0/         1,234 [  1] .",
        "",
        std::string("GT>   0/     1/    0/         1,234 ") + kNoDrive,
    };
    EXPECT_EQ(report(normalFields()), expected);
}

TEST_F(SummariesTest, TwoDirectoriesGiveSLinesAndRequestTotal) {
    // Moves the group number ahead of the attributes and widens the count columns. Each directory
    // then closes with its own s>> line, and T>> adds them up: 1234 + 5 = 1,239 bytes and 0 +
    // 2,000 EA bytes in 2 files.
    global().anySubdirs = true;
    twoDirs();
    std::vector<std::string> expected = {
        "   7-04-24  3:07p [  1] -- :> C:\\r\\",
        "   1-02-20  3:04a [  1] --          1,234 a.txt",
        "s>>     0/      1/       0/         1,234 [  1] .",
        "",
        "   7-05-24  9:00a [  2] h- :> C:\\r\\sub\\",
        "   1-02-20  3:04a [  2] -1              5 c",
        "s>>     0/      1/   2,000/             5 [  2] sub\\",
        "",
        "T>>     0/      2/   2,000/         1,239 [  2] (1a)",
        "",
        std::string("GT>     0/      2/   2,000/         1,239 ") + kNoDrive,
    };
    EXPECT_EQ(report(normalFields()), expected);
}

TEST_F(SummariesTest, TwoRequestsGiveOneTLineEach) {
    global().anySubdirs = true;
    // Request code 2 on the second entry ends the first request after one file, so each request
    // gets its own t>> line. With /Lrrs2 there are no headings, and the totals name the full
    // directory instead of the relative one.
    twoDirs("2");
    std::vector<std::string> lines = report(normalFields({{"Lrrs", '2'}}));
    std::vector<std::string> expected = {
        "   1-02-20  3:04a [  1] --          1,234 a.txt",
        "t>>     0/      1/       0/         1,234 [  1] C:\\r\\",
        "",
        "",
        "   1-02-20  3:04a [  2] -1              5 c",
        "t>>     0/      1/   2,000/             5 [  2] C:\\r\\sub\\",
        "",
        std::string("GT>     0/      2/   2,000/         1,239 ") + kNoDrive,
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(SummariesTest, RequestSummarySettings) {
    global().anySubdirs = true;
    twoDirs();
    // The part of the grand total common to the settings below. Only the prefix differs: gt> under
    // /Lrrs0 and /Lrrs1, GT> under /Lrrs4.
    const std::string gt = std::string("     0/      2/   2,000/         1,239 ") + kNoDrive;
    // /Lrrs0: no summary lines, the grand total follows /Lrgt.
    EXPECT_EQ(report(normalFields({{"Lrrs", '0'}})),
              (std::vector<std::string>{"   1-02-20  3:04a [  1] --          1,234 a.txt",
                                        "   1-02-20  3:04a [  2] -1              5 sub\\c", "gt>" + gt}));
    // /Lrgt0 takes the grand total away too, which leaves just the two entry lines.
    EXPECT_EQ(report(normalFields({{"Lrrs", '0'}, {"Lrgt", '0'}})).size(), 2u);
    // /Lrrs1: an empty line before every heading, no totals.
    std::vector<std::string> one = report(normalFields({{"Lrrs", '1'}}));
    // Twice an empty line, a heading and an entry make six lines, the grand total is the seventh.
    // The assertion also guards the fixed indexes below.
    ASSERT_EQ(one.size(), 7u);
    EXPECT_EQ(one[0], "");
    EXPECT_EQ(one[3], "");
    EXPECT_EQ(one[4], "   7-05-24  9:00a [  2] h- :> C:\\r\\sub\\");
    EXPECT_EQ(one[6], "gt>" + gt);
    // /Lrrs4: totals only, no entry lines, no headings, no empty line after s>>.
    EXPECT_EQ(report(normalFields({{"Lrrs", '4'}})),
              (std::vector<std::string>{"s>>     0/      1/       0/         1,234 [  1] C:\\r\\",
                                        "s>>     0/      1/   2,000/             5 [  2] C:\\r\\sub\\", "",
                                        "T>>     0/      2/   2,000/         1,239 [  2] (1a)", "", "GT>" + gt}));
}

// One flag string with the first heading and the first group's total it must produce; the empty
// string gives the plain form the others are compared with.
struct FlagCase {
    const char* misc;
    const char* head;   // heading of the first group
    const char* total;  // its total line
};

TEST_F(SummariesTest, MiscFlagsTrimHeadingsAndTotals) {
    global().anySubdirs = true;
    // A dropped or narrowed count column is made up with blanks, so the file sum 1,234 ends at the
    // same position in each total line but that of flag 1, which inserts an extra column. 2 and 3
    // drop one count each and 23 drops both. H removes the group number from heading and total, 6
    // from the total only. P and S leave these two lines as they are.
    const FlagCase cases[] = {
        {"", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
        {"2", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>      1/       0/                1,234 [  1] ."},
        {"3", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/       0/                 1,234 [  1] ."},
        {"23", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>       0/                        1,234 [  1] ."},
        {"1", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>*      1/     0/      1/       0/         1,234 [  1] ."},
        {"9", "   7-04-24  3:07p [  1] -- C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
        {"7", "  [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
        {"8", "   7-04-24  3:07p [  1] :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
        {"H", "   7-04-24  3:07p -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 ."},
        {"6", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 ."},
        {"F", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] C:\\r\\"},
        {"P", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
        {"4", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/                  1,234 [  1] ."},
        {"S", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
        {"C", "   7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/    0/            1,234 [  1] ."},
        {"Q", " 7-04-24  3:07p [  1] -- :> C:\\r\\", "s>>     0/      1/       0/         1,234 [  1] ."},
    };
    for (const FlagCase& c : cases) {
        // twoDirs() adds to b, so without a new builder each round would list the entries of the
        // rounds before it as well.
        b = FoundBuilder();
        twoDirs();
        std::vector<std::string> lines = report(normalFields(), c.misc);
        ASSERT_GE(lines.size(), 3u) << c.misc;
        EXPECT_EQ(lines[0], c.head) << "misc " << c.misc;
        EXPECT_EQ(lines[2], c.total) << "misc " << c.misc;
    }
}

TEST_F(SummariesTest, PendingTotalsOfTAndDFlags) {
    global().anySubdirs = true;
    twoDirs();
    // /Lrrs1 alone prints no request total; flag T brings it back just ahead of the grand total,
    // which keeps its lower-case prefix.
    std::vector<std::string> t = report(normalFields({{"Lrrs", '1'}}), "T");
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "T>>     0/      2/   2,000/         1,239 [  2] (1a)");
    EXPECT_EQ(t.back(), std::string("gt>     0/      2/   2,000/         1,239 ") + kNoDrive);
    // Runs over the same two entries; flag D puts a >D> line in the place where T had the request
    // total.
    std::vector<std::string> d = report(normalFields({{"Lrrs", '1'}}), "D");
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d[d.size() - 2], ">D>" + std::string(38, ' ') + " 1a");
}

TEST_F(SummariesTest, UnknownStampShowsAsterisks) {
    FileEntry& a = b.add(EntrySpec{.dir = "C:\\r\\", .name = "a.txt", .size = 1, .relOffset = 5});
    // Date, time and attributes with all bits set stand for an unknown stamp, and asterisks fill
    // their places in the heading.
    setStamp(a, 0xFFFF, 0xFFFF, 0xFFFFFFFF);
    EXPECT_EQ(report(normalFields())[0], "  ******** ****** ** [  1] :> C:\\r\\");
}

TEST_F(SummariesTest, CommasAndTripPointOfTotals) {
    global().anySubdirs = true;
    // Both sums tell cutting from rounding: 123456789012 / 10^6 is 123456.789 and is expected as
    // 123,456_M, and 1234567 / 1000 is 1234.567 and is expected as 1,234_K.
    b.add(EntrySpec{.dir = "C:\\r\\", .name = "big", .size = 123456789012.0, .eaSize = 1234567, .relOffset = 5});
    // /Lfs3 groups the file sum by the size trip point, /Lxcs:1 the EA sum.
    EXPECT_EQ(report(normalFields({{"Lrrs", '4'}}))[0], "t>>     0/      1/ 1,234_K/     123,456_M [  1] C:\\r\\");
    // /Lxcs:0 leaves the forced EA sum unformatted; /Lfs2 the file sum.
    EXPECT_EQ(report(normalFields({{"Lrrs", '4'}, {"Lfs", '2'}}), "", '0', "N", '0')[0],
              "t>>     0/      1/ 1234567/  123456789012 [  1] C:\\r\\");
}

TEST_F(SummariesTest, RequestTypeSummary) {
    global().anySubdirs = true;
    // The heading and the total take their text from this entry, starting at its < and without the
    // closing quote and bracket.
    global().shorthandList = {"sl> ++[  1a] <\"C:\\r\\*\">"};
    twoDirs();
    std::vector<std::string> lines = report(normalFields(), "", '1');
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "   7-04-24  3:07p [  1] -- :> (*ReqType*)  <\"C:\\r\\*");
    EXPECT_EQ(lines[3], "t>>     0/      2/   2,000/         1,239 [  1] (*ReqType*)  <\"C:\\r\\*");
}

TEST_F(SummariesTest, DumpCounterCodeIsBase62) {
    // One file in each of 62 directories, so that every found entry starts a new directory and
    // moves the counter on by one.
    for (int i = 0; i < 62; ++i) b.add(EntrySpec{.dir = strf("C:\\d%d\\", i), .name = "f"});
    b.arrays();
    ListContext ctx;
    ctx.fields = normalFields({{"Lrrs", '0'}});
    ctx.layout = "QDTASFM";
    setupRsStuff(ctx, global().multiRequest);
    std::vector<std::string> dccs;
    for (long i = 0; i < found().count; ++i) {
        // The second argument is true for the first entry only. The code is read from the context
        // right after each call, since the next call replaces it.
        dirSummary(false, i == 0, 0, &found().at(i), ctx);
        dccs.push_back(ctx.dcc);
    }
    // Entry i carries the number i + 1 in the digits 0-9, A-Z, a-z: 10 is A, 61 is z, and 62 = 1 *
    // 62 + 0 needs a second digit and becomes 10.
    EXPECT_EQ(dccs[0], "  1");
    EXPECT_EQ(dccs[9], "  A");
    EXPECT_EQ(dccs[60], "  z");
    EXPECT_EQ(dccs[61], " 10");
}

TEST(CompactEaSize, Forms) {
    // Values are cut, not rounded, so 1299 gives 1.2k and 999999 stays 999k. One decimal is shown
    // only below 10 units, which keeps the texts here within four characters.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},         {999, "999"},      {1000, "1.0k"},    {1299, "1.2k"},    {9999, "9.9k"},     {10000, "10k"},
        {999999, "999k"}, {1000000, "1.0M"}, {9999999, "9.9M"}, {10000000, "10M"}, {123456789, "123M"}};
    for (auto [v, text] : cases) EXPECT_EQ(compactEaSize(v), text) << v;
}

// A UNC path keeps server and share as its drive part; when no share follows the server, the whole
// text comes back.
TEST(DrivePrefix, DriveAndUnc) {
    EXPECT_EQ(drivePrefix("C:\\x\\"), "C:");
    EXPECT_EQ(drivePrefix("\\\\srv\\share\\dir\\"), "\\\\srv\\share");
    EXPECT_EQ(drivePrefix("\\\\srv"), "\\\\srv");
}

}  // namespace
}  // namespace tolvan
