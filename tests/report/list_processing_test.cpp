// Writing every report: separation lines, one file per report, labels,
// the top-level '.', empty reports, the duplicate report and the
// settings the list writer derives.
#include <gtest/gtest.h>

#include <cstring>

#include "base/messages.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "core_fixture.h"
#include "options/options.h"
#include "order/found_fixture.h"
#include "records/gather_state.h"
#include "records/list_request.h"
#include "report/list_processing.h"
#include "report/records.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::FoundBuilder;
using test::normalFields;
using Lines = std::vector<std::string>;

// Builds a request whose settings are held as text, so that a test changes just the members it is
// about. The text argument is what the lp> and Of> lines quote after '/List:'. It isn't parsed
// here: a test that passes "/Lrrs0" must still set the matching field itself.
ListRequest defaultRequest(const std::string& text = "/*") {
    ListRequest r;
    r.text = text;
    r.commas = "1";
    r.kTrip = "0";
    r.layout = "QIXDTHAZBSCUPNLRFMY";
    r.primaryOrder = "N";
    r.order = "GN";
    r.reqSummaryType = "0";
    r.uniqFiles = "*OFF";
    r.topLevel = "1";
    r.fields = normalFields();
    return r;
}

// Report writing works on process-wide state: the run state, the output slots and the pools. The
// fixture resets it before a test and clears it afterwards, while the entry builder and the
// captured channels are members and live for one test.
class ListProcessingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetReportState();
        global().reqCodeWidth = 2;
        outFiles().multipleFileMode = false;
    }
    // The stream slots hold plain pointers, and OneFilePerReport stores pointers to its own local
    // streams there, which are gone when this runs. Setting the slots to null keeps later tests
    // from reaching them.
    void TearDown() override {
        outFiles().multipleFileMode = false;
        for (auto*& s : outFiles().reportStream) s = nullptr;
        releasePools();
    }
    // Adds the start directory and one file of 5 bytes, which give the totals '1/ 1/ 0/ 5' in the
    // tests below. relOffset 5 is the length of "C:\r\", the part of the path that entry lines
    // leave out. arrays() comes last because both entries must have been added by then.
    void oneDir() {
        FileEntry& dot = b.add(EntrySpec{.dir = "C:\\r\\", .name = ".", .attr = 0x10, .relOffset = 5});
        // Index 0 is the dot and index 1 its terminating null, so the mark lies behind the string
        // and the name still reads as ".".
        const_cast<char*>(dot.pName)[2] = 1;  // top marker of the start directory
        b.add(EntrySpec{.dir = "C:\\r\\", .name = "a.txt", .size = 5, .relOffset = 5});
        b.arrays();
    }
    Lines mainLines() const { return test::splitLines(cap.out()); }

    FoundBuilder b;
    test::CapturedChannels cap;
};

// The label lists the request settings first, then the field settings, inside one pair of quotes.
// Titles appear once they are set, after the last field setting and before the closing quote.
TEST_F(ListProcessingTest, LabelOfDefaultSettings) {
    ListRequest r = defaultRequest();
    EXPECT_EQ(reportLabel(r.fields, r),
              "'/List:/Lxcs:1/Lxkt:0/Lxlo:QIXDTHAZBSCUPNLRFMY/Lxmf:/Lxpo:N/o:GN/Lxrst:0/Lxuf:*OFF/Lxufao:/Lfa5/Lfd/"
              "Lfm/Lff5/Lfh2/Lfq2/Lfs3/Lft/Lrgt2/Lrrs3'");
    r.begTitle = "top";
    r.endTitle = "end";
    std::string label = reportLabel(r.fields, r);
    EXPECT_TRUE(label.ends_with("/Lrrs3/Lrtbeg:\"top\"/Lrtend:\"end\"'")) << label;
}

// Checks how the optional lines nest: lp> outermost, then the titles, then sl> at the head, and
// lh> closest to the entries. The tail repeats titles and markers in reverse order.
TEST_F(ListProcessingTest, ReportHeadAndTailLines) {
    oneDir();
    ListRequest r = defaultRequest();
    r.fields = normalFields({{"Lrlp", '3'}, {"Lrlh", '3'}, {"Lrll", '3'}, {"Lrsl", '1'}, {"Lrrs", '4'}});
    r.begTitle = "Title!";
    r.endTitle = "bye";
    global().shorthandList = {"sl> ++[  1a] <\"C:\\r\\*\">"};
    listRequests() = {r};
    processLists(currentRun());
    // The expected label comes from reportLabel itself, so this test covers where the label
    // stands. Its contents are covered by LabelOfDefaultSettings.
    std::string label = reportLabel(r.fields, r);
    Lines expected = {"",
                      "lp> [BEG /List:/*]",
                      "Title!",
                      "",
                      "sl> ++[  1a] <\"C:\\r\\*\">",
                      "lh> [BEG " + label + " ]",
                      "",
                      "    Date    Time  *z       FileSize file_specification ",
                      "t>>   1/     1/    0/             5 [  1] C:\\r\\",
                      "",
                      "GT>   1/     1/    0/             5 ;   **** MB/ **% Free",
                      "    Date    Time  *z       FileSize file_specification ",
                      "",
                      "lh> [END " + label + " ]",
                      "",
                      "bye",
                      "lp> [END /List:/*]"};
    // The begin title was given as "Title!", but the '!' is not printed as a character, so the
    // expected line at index 2 is replaced before comparing.
    expected[2] = "Title";
    EXPECT_EQ(mainLines(), expected);
    EXPECT_TRUE(global().activityText.ends_with("<processing> '/List:/*'")) << global().activityText;
}

// Three requests go to three output slots: the first to the main output, the others to memory
// streams. The main output must then name the other files.
TEST_F(ListProcessingTest, OneFilePerReport) {
    oneDir();
    auto f1 = os::OutStream::memory(), f2 = os::OutStream::memory();
    outFiles().multipleFileMode = true;
    outFiles().reportStream[0] = &cap.outStream();
    outFiles().reportStream[1] = f1.get();
    outFiles().reportStream[2] = f2.get();
    outFiles().reportName[1] = "out.txt1";
    outFiles().reportName[2] = "out.txt2";
    outFiles().reportSubopts[1] = outFiles().reportSubopts[2] = "/N";
    ListRequest a = defaultRequest("/Lrrs0"), c = defaultRequest("/Lfa1");
    // Without summaries and grand total a report shrinks to its two entry lines, which makes the
    // line counts below easy to follow.
    a.fields = normalFields({{"Lrrs", '0'}, {"Lrgt", '0'}});
    c.fields = normalFields({{"Lrrs", '0'}, {"Lrgt", '0'}});
    listRequests() = {a, a, c};
    processLists(currentRun());
    Lines lines = mainLines();
    // Six lines: an empty one, two entries, another empty one and two Of> lines.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "Of> generating additional data to file:out.txt1/N  for '/List:/Lrrs0'");
    EXPECT_EQ(lines[5], "Of> generating additional data to file:out.txt2/N  for '/List:/Lfa1'");
    // Two lines are the entries alone: the additional files get no leading empty line.
    EXPECT_EQ(test::splitLines(f1->text()).size(), 2u);
    EXPECT_EQ(test::splitLines(f2->text()).size(), 2u);
}

TEST_F(ListProcessingTest, FirstEmptyLineLeftOutWithN) {
    oneDir();
    ListRequest r = defaultRequest();
    r.miscFlags = "N";
    r.fields = normalFields({{"Lrrs", '0'}, {"Lrgt", '0'}});
    listRequests() = {r};
    processLists(currentRun());
    EXPECT_EQ(mainLines(),
              (Lines{"   1-02-20  3:04a --          <DIR> .\\", "   1-02-20  3:04a --              5 a.txt"}));
}

// The start directory's '.' is listed when /Lxtl is 1 or /Deo is 1. When it is left out it isn't
// counted either: gt> and nd> drop from 1 to 0 directories, and a.txt takes number 1 instead of 2.
TEST_F(ListProcessingTest, TopLevelDot) {
    oneDir();
    ListRequest r = defaultRequest();
    r.fields = normalFields({{"Lrrs", '0'}, {"Lfx", '1'}, {"Lrnd", '1'}});
    struct Case {
        const char* tl;
        const char* deo;
        Lines expected;
    };
    const Case cases[] = {
        {"1",
         "0",
         {"", "         1  1-02-20  3:04a --          <DIR> .\\", "         2  1-02-20  3:04a --              5 a.txt",
          "gt>   1/     1/    0/                      5 ;   **** MB/ **% Free", "",
          "nd>     NumDirectories:                 1"}},
        {"0",
         "0",
         {"", "         1  1-02-20  3:04a --              5 a.txt",
          "gt>   0/     1/    0/                      5 ;   **** MB/ **% Free", "",
          "nd>     NumDirectories:                 0"}},
        {"0",
         "1",
         {"", "         1  1-02-20  3:04a --          <DIR> .\\", "         2  1-02-20  3:04a --              5 a.txt",
          "gt>   1/     1/    0/                      5 ;   **** MB/ **% Free", "",
          "nd>     NumDirectories:                 1"}},
    };
    for (const Case& c : cases) {
        cap.clearOut();
        r.topLevel = c.tl;
        optSlot(Opt::Deo) = c.deo;
        listRequests() = {r};
        processLists(currentRun());
        EXPECT_EQ(mainLines(), c.expected) << "/Lxtl:" << c.tl << " /Deo" << c.deo;
    }
}

// No entries are added, so the 'NO entries' line takes the place of the totals and the nf> record
// shows 0. With /Lrgt1 that line goes too, but both titles stay.
TEST_F(ListProcessingTest, EmptyReport) {
    ListRequest r = defaultRequest();
    r.fields = normalFields({{"Lrnf", '1'}});
    r.begTitle = "B";
    r.endTitle = "E";
    listRequests() = {r};
    processLists(currentRun());
    EXPECT_EQ(mainLines(), (Lines{"", "B", "", "gt>        NO entries  ;   **** MB/ **% Free", "",
                                  "nf>           NumFiles:                 0", "E"}));
    cap.clearOut();
    listRequests()[0].fields = normalFields({{"Lrgt", '1'}});
    processLists(currentRun());
    EXPECT_EQ(mainLines(), (Lines{"", "B", "E"}));
}

TEST_F(ListProcessingTest, DuplicateReportWithUniqueSetting) {
    oneDir();
    ListRequest r = defaultRequest();
    r.primaryOrder = "*DUPS-DES";
    r.uniqFiles = "KDSCZBA";
    listRequests() = {r};
    processLists(currentRun());
    Lines lines = mainLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "/Lxuf: or /Lxuf: not supported currently with /o*DUPS-DES -ignoring /Lxuf: and continuing");
    EXPECT_EQ(lines[2], "*start Possible dups with non-zero fileSize*");
}

TEST_F(ListProcessingTest, ProcessTimeLines) {
    oneDir();
    optSlot(Opt::Pt) = "2";
    // A clock that stands still: the run began 42 seconds ago, the steps take none.
    test::FaultSys clock;
    // The clock must be set before startTime is computed, because os::now() has to read the fixed
    // time for the difference to be exactly 42.
    clock.setClock(CLOCK_REALTIME, {time_t(test::utcTime(2026, 12, 21, 12)), 0});
    run().startTime = os::now() - 42;
    ListRequest r = defaultRequest();
    r.fields = normalFields({{"Lrrs", '0'}, {"Lrgt", '0'}, {"Lrlt", '1'}});
    listRequests() = {r};
    processLists(currentRun());
    Lines lines = mainLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Pt> Computing Totals  Time:   0 seconds; running total:  42 seconds");
    EXPECT_EQ(lines[4], "lt> current '/List:' proc time:   0(sort=0) secs; running total:  42 secs");
}

// One row for setupRsStuff. The members up to order are inputs, the rest expected results. rst and
// summaryType are kept apart because the call may change the value: the AX row goes in with '0'
// and comes out with '1'.
struct RsCase {
    const char* po;
    char lrrs;
    char rst;
    bool multi;
    const char* order;
    char open, sign, sortOption, sortType, summaryType;
    bool dirSummaries;
};

TEST(SetupRsStuff, DerivedFields) {
    // dirSummaries is true just for primary order N with Lrrs 3 and summary type 0; the last three
    // rows change one of these and lose it. The DR and AR rows differ in order text too: "+1"
    // gives sort option 'D' and type 'R', "+N" leaves both blank.
    const RsCase cases[] = {
        {"N", '3', '0', false, "+N", '[', '-', 'W', ' ', '0', true},
        {"N", '3', '0', true, "+1", '[', '-', 'W', ' ', '0', true},
        {"DR", '3', '0', true, "+1", '[', '+', 'D', 'R', '0', false},
        {"AR", '3', '0', true, "+N", '[', '+', ' ', ' ', '0', false},
        {"AX", '2', '0', false, "+N", '<', '+', 'W', ' ', '1', false},
        {"*OFF", '3', '0', true, "*OFF", '<', '+', ' ', ' ', '1', false},
        {"N", '0', '0', false, "+N", '[', '-', ' ', ' ', '0', false},
        {"N", '4', '0', false, "+N", '[', '-', 'W', ' ', '0', false},
        {"N", '3', '1', false, "+N", '[', '-', 'W', ' ', '1', false},
    };
    for (const RsCase& c : cases) {
        global().multiRequest = c.multi;
        ListContext ctx;
        ctx.fields = normalFields({{"Lrrs", c.lrrs}});
        ctx.primaryOrder = c.po;
        ctx.summaryType = c.rst;
        ctx.orderText = c.order;
        ctx.layout = "QDTASFM";
        EXPECT_EQ(setupRsStuff(ctx, global().multiRequest), c.lrrs != '0');
        EXPECT_EQ(ctx.openBracket, c.open) << c.po;
        EXPECT_EQ(ctx.mergeSign, c.sign) << c.po;
        EXPECT_EQ(ctx.sortOption, c.sortOption) << c.po << c.lrrs << c.multi;
        EXPECT_EQ(ctx.sortType, c.sortType) << c.po;
        EXPECT_EQ(ctx.summaryType, c.summaryType) << c.po;
        EXPECT_EQ(ctx.dirSummaries, c.dirSummaries) << c.po << c.lrrs << c.rst;
    }
    // The flag is global and this test has no fixture to restore it, so it is put back here.
    global().multiRequest = false;
    ListContext ctx;
    ctx.fields = normalFields();
    ctx.layout = "QIXDTHAZ";
    setupRsStuff(ctx, global().multiRequest);
    // The heading letters split at the first of the sorted columns: "QIXDTHAZ" gives the prefix
    // "QIX" and the letters "DTHA", without Z. With "DQTA" the D comes first, so the prefix is
    // empty and Q shows up in neither result. The second call reuses ctx, so old results must be
    // replaced.
    EXPECT_EQ(ctx.sumHeadPrefix, "QIX");
    EXPECT_EQ(ctx.sumHeadLetters, "DTHA");
    ctx.layout = "DQTA";
    ctx.miscFlags = "QH";
    setupRsStuff(ctx, global().multiRequest);
    EXPECT_EQ(ctx.sumHeadPrefix, "");
    EXPECT_EQ(ctx.sumHeadLetters, "DTA");
}

}  // namespace
}  // namespace tolvan
