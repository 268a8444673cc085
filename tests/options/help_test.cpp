// Help listings, text wrapping and the option dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/messages.h"
#include "options/help.h"
#include "options/options.h"
#include "support/help_notes.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Captures what the help and dump routines print and compares it by line or by position. Help
// routines finish by throwing RunExit with status 0, which helpLines catches before it splits the
// captured text; dump routines return normally and are read straight from the capture. Both work
// on the option table loaded at the time, so a test for snapshot output of the dump loads that
// table first, and the normal one is put back afterwards. The closing test checks the same output
// from the real program.
class HelpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The error stream is pointed at the captured output stream, so the tests find the text in
        // cap_.out().
        io().stdErr = &cap_.outStream();
        loadDefaults(normalTable());
    }
    void TearDown() override { loadDefaults(normalTable()); }
    // Runs a help routine; returns its output lines and checks the status.
    std::vector<std::string> helpLines(void (*show)(bool), bool extended) {
        try {
            show(extended);
            ADD_FAILURE() << "help returned";
        } catch (const RunExit& e) {
            EXPECT_EQ(e.status, 0);
        }
        return test::splitLines(cap_.out());
    }
    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    test::CapturedChannels cap_;
};

// length limits the text of one piece and does not count the indent, so a wrapped line can be
// indent + length wide.
struct WrapCase {
    int indent, length;
    const char* in;
    const char* out;
};

TEST(WrapText, Cases) {
    // Text that fits is returned untouched, without indent or newline. Longer text is cut at the
    // last blank or comma within length, and that character is dropped: with 8, "ab cd,efghij"
    // offers "ab cd,ef", so the cut is at the comma. With no such place the cut falls at length
    // itself, so abcdefghij with 4 gives abcd, efgh and ij.
    const WrapCase cases[] = {
        {20, 58, "short text", "short text"},
        {4, 10, "exactly 10", "exactly 10"},
        {2, 10, "aaaa bbbb cccc", "  aaaa bbbb \n  cccc\n"},  // piece ends in a blank
        {0, 10, "aaaa bbb cccc dd", "aaaa bbb\ncccc dd\n"},   // cut at the last blank
        {0, 8, "ab cd,efghij", "ab cd\nefghij\n"},            // comma after the blank wins
        {0, 8, "ab,cd efghij", "ab,cd\nefghij\n"},            // blank after the comma wins
        {1, 4, "abcdefghij", " abcd\n efgh\n ij\n"},          // nothing to cut at
        {3, 6, "one two three", "   one\n   two\n   three\n"},
    };
    for (const auto& c : cases) {
        std::string t = c.in;
        wrapText(c.indent, c.length, t);
        EXPECT_EQ(t, c.out) << c.in;
    }
}

TEST_F(HelpTest, ShortHelpRowsAndNotes) {
    const auto lines = helpLines(showHelp, false);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "$Help for tolvan 3.25");
    EXPECT_EQ(lines[1], "usage follows: tolvan [options]");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], " option   default    decription");
    EXPECT_EQ(lines[4], " /hx                display eXtended help");
    EXPECT_EQ(lines[11], "");
    // Rows have fixed columns: the option starts at 1, the default at 9 and the text at 20,
    // counted from 0.
    EXPECT_EQ(lines[12], " **** /Dir: and DORA* (/Dir: OverRideAble options) ****");
    EXPECT_EQ(lines[13], " /Dir:   [.]        directories");
    EXPECT_TRUE(has(lines, " /s      [CUR]      subdir NO,CUR,ALL /s[nn][X(h|s|hs|sh)] (nn=maxDepth 2-99)"));
    EXPECT_TRUE(has(lines, " /Lrtbeg:[]         listTitle        ; for multiple lines; !=cr/lf"));
    EXPECT_TRUE(has(lines, " /Lxlo:  [QIXDTHAZBSCUPNLRFMY] Lf layout  /Lxlo:[ABCDFHILMNPQRSTUXYZ]"));
    EXPECT_TRUE(has(lines, " /Ve:    [2]        verbose level 0=off 1=basic 2=SYM translation 3=DefArgs .."));
    // The divider line belongs to extended help, where the next test expects it.
    EXPECT_FALSE(has(lines, " -----------------------------------------------------------------------------"));
    std::vector<std::string> tail = {" /o      [GN]       Order:/o[:][GNEDSZRFJP-]", ""};
    tail.insert(tail.end(), test::kNormalHelpNotes.begin(), test::kNormalHelpNotes.end());
    // Must stop the test when there are too few lines, because stepping back tail.size() from the
    // end would otherwise leave the vector.
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
}

TEST_F(HelpTest, ExtendedHelpWrapsLongTexts) {
    const auto lines = helpLines(showHelp, true);
    // Found by its first 20 characters, which are the option and default columns; the wrapped text
    // follows directly.
    auto dir = std::find_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with(" /Dir:   [.]        "); });
    ASSERT_NE(dir, lines.end());
    EXPECT_NE((*dir)[20], ' ');  // first line starts right after the columns
    EXPECT_LE(dir->size(), 20u + 58u);
    ASSERT_NE(dir + 1, lines.end());
    // Wrapped lines are indented by the width of those columns, so the text stays aligned under
    // its first line.
    EXPECT_EQ((dir + 1)->substr(0, 20), std::string(20, ' '));
    EXPECT_NE((*(dir + 1))[20], ' ');
    EXPECT_TRUE(has(lines, " -----------------------------------------------------------------------------"));
    EXPECT_TRUE(has(lines, " **** NORA - non OverRideAble options (1 setting per TOLVAN invocation) ****"));
    // The bound is looser than 20 + 58 because a long default, such as the one of /Lxlo:, pushes
    // its text beyond column 20.
    for (const auto& l : lines) EXPECT_LE(l.size(), 100u) << l;
}

TEST_F(HelpTest, SnapshotHelp) {
    const auto lines = helpLines(showHelpSSc, false);
    EXPECT_EQ(lines[1], "usage follows: tolvan /Sscm [options]");
    EXPECT_TRUE(has(lines, " /Ssnf:  [ssnf]     new      snapshot file (input); compare against /Sspf:"));
    EXPECT_TRUE(has(lines, " /Lxsrdd:[*]        snapshot delta list size direction *=all -=neg+0 +=pos+0"));
    EXPECT_FALSE(has(lines, " /Sscm              SnapShotCompareMode"));
    std::vector<std::string> tail = {" /Lxxzo: []         exclude /Lfz negative value records [1]"};
    tail.insert(tail.end(), test::kSnapshotHelpNotes.begin(), test::kSnapshotHelpNotes.end());
    ASSERT_GE(lines.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
}

TEST_F(HelpTest, EveryOptionHasItsOwnLongHelp) {
    for (auto table : {normalTable(), snapshotTable()}) {
        for (const auto& r : table) {
            // Headings share the table with the options but are not options, so they are left out.
            if (r.isHeading()) continue;
            EXPECT_STRNE(longHelp(r), r.shortHelp) << r.optname;
        }
    }
    // Same name, different meaning per mode.
    EXPECT_STRNE(longHelp(*rowNamed(normalTable(), "/Lfa")), longHelp(*rowNamed(snapshotTable(), "/Lfa")));
}

TEST_F(HelpTest, BriefDumpListsOnlySetValuesAlphabetically) {
    optSlot(Opt::Lfa) = "3";
    optSlot(Opt::Lfb) = "0";
    dumpSettings(true, false);
    const std::string& t = cap_.out();
    const std::string head = "\nSET      options follow in (alpha order):\n";
    ASSERT_EQ(t.rfind(head, 0), 0u) << t;
    // With the heading cut off, position 0 is the first option listed, which the checks below rely
    // on.
    const std::string list = t.substr(head.size());
    EXPECT_NE(list.find("/Lfa3 "), std::string::npos);
    EXPECT_NE(list.find("/a"), 0u);  // empty value: not listed
    EXPECT_EQ(list.find("/Lfb0"), std::string::npos);
    EXPECT_EQ(list.find("/hx"), std::string::npos);
    EXPECT_LT(list.find("/Dir:. "), list.find("/Lfa3 "));
    EXPECT_LT(list.find("/Lxpo:N "), list.find("/o"));
    EXPECT_EQ(list.substr(list.size() - 2), "\n\n");
    // The first newline is also the first of the two that end the text, so the options before it
    // share one line.
    EXPECT_EQ(list.find('\n'), list.size() - 2);  // one line
}

TEST_F(HelpTest, FullDumpHasAllThreeListings) {
    dumpSettings(false, false);
    const std::string& t = cap_.out();
    const size_t setList = t.find("\nSET      options follow in (alpha order):\n");
    const size_t all = t.find("\nSettable options follow in (alpha order):\n");
    const size_t longForm = t.find("\nSettable options follow in (help  order [long form]):\n");
    ASSERT_NE(setList, std::string::npos);
    ASSERT_NE(all, std::string::npos);
    ASSERT_NE(longForm, std::string::npos);
    EXPECT_LT(setList, all);
    EXPECT_LT(all, longForm);
    // Cuts out the middle listing, so that a hit for /Lfb0 cannot come from the long form after
    // it.
    const std::string brief = t.substr(all, longForm - all);
    EXPECT_NE(brief.find(" /Lfb0 "), std::string::npos);  // "0" shown in the full brief list
    EXPECT_EQ(brief.find("/BD"), std::string::npos);
    const auto lines = test::splitLines(t.substr(longForm));
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[2], "        /Dir:.");
    EXPECT_TRUE(has(lines, "     /Lrtbeg:"));
    EXPECT_TRUE(has(lines, "         /Lfa5"));
    EXPECT_FALSE(has(lines, "        /00"));
}

TEST_F(HelpTest, SortedLongDumpOfSnapshotTable) {
    loadDefaults(snapshotTable());
    dumpSettingsSSc(false, true);
    const std::string& t = cap_.out();
    const size_t longForm = t.find("\nSettable options follow in (alpha order [long form]):\n");
    ASSERT_NE(longForm, std::string::npos);
    const auto lines = test::splitLines(t.substr(longForm));
    // A missing line gives lines.size(), which is larger than any real index. The rising chain
    // below therefore also proves that all five lines exist, because its last member is checked
    // against the size.
    auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    const auto ce = at("          /Ce0"), crlp = at("       /Crlp:"), lfa = at("         /Lfa8"),
               ssnf = at("       /Ssnf:ssnf"), vn = at("         /Vn:1");
    EXPECT_LT(ce, crlp);
    EXPECT_LT(crlp, lfa);
    EXPECT_LT(lfa, ssnf);
    EXPECT_LT(ssnf, vn);
    EXPECT_LT(vn, static_cast<long>(lines.size()));
    EXPECT_EQ(t.find("/Sch:"), std::string::npos);  // normal-mode option
}

TEST(HelpProgram, HelpAndBriefDumpFromTheCommandLine) {
    test::TempDir dir;
    const test::RunResult help = test::runTolvan({"/hx"}, dir.path());
    EXPECT_EQ(help.status, 0);
    const auto lines = help.outLines();
    ASSERT_GT(lines.size(), 4u);
    EXPECT_EQ(lines[0], "$Help for tolvan 3.25");
    EXPECT_EQ(lines[3], " option   default    decription");

    // Order matters here: /00 clears the /Lfa3 before it, while /Lrgt1 comes after it and stays in
    // the dump.
    const test::RunResult dump = test::runTolvan({"/Dumpo:2", "/Lfa3", "/00", "/Lrgt1"}, dir.path());
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("\nSET      options follow in (alpha order):\n/Dir:. "), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find(" /Lrgt1 "), std::string::npos);
    EXPECT_EQ(dump.out.find("/Lfa"), std::string::npos);  // zeroed by /00
    EXPECT_EQ(dump.out.find("/Ve:"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
