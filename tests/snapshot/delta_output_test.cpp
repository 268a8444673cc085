/*
 * Checks the path of one compared entry to its printed delta line: percentage and filterDelta fill
 * a Delta and decide whether the entry is shown, then formatDeltaLine writes the fields that the
 * layout letters ask for. The percentage texts are eight characters wide, so the columns behind
 * them stay in place. Sizes and deltas are tried near and past the 64-bit limits, where arithmetic
 * in double would lose single bytes. The formatter keeps its running number and byte sums in
 * SnapTotals, so the order of calls on one such object shows in the output.
 */
#include "snapshot/delta_output.h"

#include <gtest/gtest.h>

#include "options/field_settings.h"
#include "options/options.h"
#include "snap_lines.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::SnapEntry;
using test::snapLine;

// The old size is the new size less the delta, so 500 with 1500 means growth from 1000, or 50%. A
// change too small for one decimal is still shown as 0.1%, and -99.99% is cut to -99.9% so that it
// does not read as a full loss.
TEST(SnapPercentage, TextsAndValues) {
    DeltaFilter f = makeDeltaFilter("ALL", "25,$", "*");
    const struct {
        long long delta;
        unsigned long long newSize;
        const char* text;
        // For a file grown from empty there is no ratio, so the value is the lower end of the
        // filter's range, here 25. Growth from 1 byte to 100000000 has the same BIGCHG text but
        // keeps its real value.
        double pct;
    } cases[] = {
        {500, 1500, "( 50.0%)", 50},   {1, 10001, "(  0.1%)", 0.01},   {-1, 9999, "( -0.1%)", -0.01},
        {-200, 0, "( -100%)", -100},   {100, 100, "(BIGCHG)", 25},     {0, 7, "(    0%)", 0},
        {2000, 3000, "(  200%)", 200}, {-9999, 1, "(-99.9%)", -99.99}, {99999999, 100000000, "(BIGCHG)", 9999999900.0},
    };
    for (const auto& c : cases) {
        Delta d;
        percentage(c.delta, c.newSize, f, d);
        EXPECT_EQ(d.pctText, c.text) << c.delta << " of " << c.newSize;
        // The value is checked apart from the text because the text is shortened: 0.01 is printed
        // as 0.1%.
        EXPECT_NEAR(d.pct, c.pct, 1e-6) << c.delta << " of " << c.newSize;
    }
}

TEST(SnapPercentage, SizesPast53Bits) {
    DeltaFilter f = makeDeltaFilter("ALL", "OFF", "*");
    // This is 2^63 - 1. A double cannot tell it from its neighbours, so the old size has to come
    // from integer arithmetic: a delta of max - 1 must leave exactly 1 byte, and a delta of max
    // exactly none.
    const long long max = 9223372036854775807LL;
    const struct {
        long long delta;
        unsigned long long newSize;
        const char* text;
    } cases[] = {
        {1, max, "(  0.1%)"},  // 2^63 - 2 grew by one byte
        {-1, max - 1, "( -0.1%)"},
        {max - 1, max, "(BIGCHG)"},  // from one byte
        {max, max, "(BIGCHG)"},      // from none
        {-223372036854775807LL, 9000000000000000000ULL, "( -2.4%)"},
        {max - 15000000000000LL, max, "(BIGCHG)"},
    };
    for (const auto& c : cases) {
        Delta d;
        percentage(c.delta, c.newSize, f, d);
        EXPECT_EQ(d.pctText, c.text) << c.delta << " of " << c.newSize;
    }
}

TEST(SnapSizeField, DigitsOnlyAndWideOnesWhole) {
    const struct {
        // The head of 65 letters and a space fills columns 0 to 65. The field then has 14 columns,
        // up to 79, and the next field starts with the blank at column 80.
        const char* field;  // from column 66 on, as written
        // Only the digits are read: commas are skipped, -2 gives 2, and <DIR> has no digits and
        // gives 0.
        uint64_t size;
        // True when the number needs more than the 14 columns. 15000000000000 has exactly 14
        // digits and still fits, while the 19 and 20 digit sizes do not.
        bool wide;
        // A wide number is returned whole here, although the line's text is brought back to the
        // normal column positions.
        const char* written;
    } cases[] = {
        {"     1,234,567 ", 1234567, false, "     1,234,567"},
        {"            -2 ", 2, false, "            -2"},
        {"         <DIR> ", 0, false, "         <DIR>"},
        {"15000000000000 ", 15000000000000, false, "15000000000000"},
        {"9223372036854775807 ", 9223372036854775807ULL, true, "9223372036854775807"},
        {"18446744073709551615 ", 18446744073709551615ULL, true, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        const std::string head = std::string(65, 'h') + " ";
        const SnapLine l = snapLineOf(head + c.field + "CRC <  1a> name");
        EXPECT_EQ(l.size, c.size) << c.field;
        EXPECT_EQ(l.wideSize, c.wide) << c.field;
        EXPECT_EQ(l.sizeField(), c.written) << c.field;
        // Every later column stands where it does behind a field that fits.
        EXPECT_EQ(l.text.substr(80), " CRC <  1a> name") << c.field;
    }
    // 2^64 is no size: the line is kept as it is.
    const std::string over = std::string(65, 'h') + " 18446744073709551616 x";
    EXPECT_EQ(snapLineOf(over).text, over);
}

TEST(SnapDeltaText, ExactSignedAndGrouped) {
    // Three times this value is above 2^64, so the cases with 3 * max show that a SizeDelta holds
    // more than 64 bits with its sign.
    const SizeDelta max = SizeDelta(9223372036854775807LL);
    const struct {
        SizeDelta v;
        // The plain form has a sign only when negative. The grouped form also marks growth with a
        // plus, but leaves zero unsigned.
        const char *digits, *grouped;
    } cases[] = {
        {0, "0", "              0"},
        {500, "500", "           +500"},
        {-5000, "-5000", "         -5,000"},
        {999999999999, "999999999999", "+999,999,999,999"},
        {-SizeDelta(9007199254740993LL), "-9007199254740993", "-9,007,199,254,740,993"},
        {max, "9223372036854775807", "+9,223,372,036,854,775,807"},
        {3 * max, "27670116110564327421", "+27,670,116,110,564,327,421"},
        {-3 * max, "-27670116110564327421", "-27,670,116,110,564,327,421"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deltaText(c.v), c.digits) << c.digits;
        // The 15 is a least width, not a limit: +999,999,999,999 needs 16 characters and is
        // written in full.
        EXPECT_EQ(signedGrouped(c.v, 15), c.grouped) << c.digits;
    }
}

TEST(SnapFilterDelta, RangesDirectionAndType) {
    optSlot(Opt::Ve) = "0";
    const struct {
        const char *srds, *srdp, *srdd, *lxut;
        DeltaKind kind;
        const char* type;
        // The size range looks at the absolute delta, so 600 to 0 passes 100,$ with 600. For 1000
        // to 1500 the delta is 500 and the percentage 50: the entry fails 1000,$ but is kept by
        // 10,$, while 60,$ in its place makes it fail both and hides it. A growth from 0 to 5
        // passes 90,$ because its percentage takes the lower end of the range.
        uint64_t newSize, prevSize;
        // An unchanged size, 100 to 100, passes the + direction, since only a negative delta is
        // hidden there.
        bool shown;
    } cases[] = {
        // Direction: + hides shrinking and deleted entries, - hides growth.
        {"ALL", "OFF", "+", "ACD", DeltaKind::Deleted, "(-file)", 0, 200, false},
        {"ALL", "OFF", "+", "ACD", DeltaKind::Added, "(+file)", 200, 0, true},
        {"ALL", "OFF", "+", "ACD", DeltaKind::Changed, "S      ", 100, 100, true},
        {"ALL", "OFF", "-", "ACD", DeltaKind::Changed, "S      ", 150, 100, false},
        {"ALL", "OFF", "-", "ACD", DeltaKind::Changed, "S      ", 50, 100, true},
        // Size range on the absolute delta.
        {"100,$", "OFF", "*", "ACD", DeltaKind::Changed, "S      ", 150, 100, false},
        {"100,$", "OFF", "*", "ACD", DeltaKind::Changed, "S      ", 600, 100, true},
        {"100,$", "OFF", "*", "ACD", DeltaKind::Changed, "S      ", 0, 600, true},
        {"10,20", "OFF", "*", "ACD", DeltaKind::Changed, "S      ", 150, 100, false},
        // Percentage range; a grown-from-empty file passes any lower end.
        {"ALL", "10,$", "*", "ACD", DeltaKind::Changed, "S      ", 1001, 1000, false},
        {"ALL", "10,$", "*", "ACD", DeltaKind::Changed, "S      ", 1500, 1000, true},
        {"ALL", "90,$", "*", "ACD", DeltaKind::Changed, "S      ", 5, 0, true},
        {"ALL", "10,40", "*", "ACD", DeltaKind::Changed, "S      ", 1500, 1000, false},
        {"ALL", "1000,10,$", "*", "ACD", DeltaKind::Changed, "S      ", 1500, 1000, false},
        // Both ranges: hidden only when it fails both.
        {"1000,$", "10,$", "*", "ACD", DeltaKind::Changed, "S      ", 1500, 1000, true},
        {"1000,$", "60,$", "*", "ACD", DeltaKind::Changed, "S      ", 1500, 1000, false},
        // /Lxut:
        {"ALL", "OFF", "*", "C", DeltaKind::Added, "(+file)", 200, 0, false},
        {"ALL", "OFF", "*", "C", DeltaKind::Deleted, "(-filE)", 0, 200, false},
        {"ALL", "OFF", "*", "AD", DeltaKind::Changed, "  A    ", 1, 1, false},
        {"ALL", "OFF", "*", "D", DeltaKind::Deleted, "(-filE)", 0, 200, true},
        // A previous-change record is never hidden.
        {"ALL", "OFF", "+", "A", DeltaKind::PrevRecord, "S      ", 0, 0, true},
    };
    for (const auto& c : cases) {
        DeltaFilter f = makeDeltaFilter(c.srds, c.srdp, c.srdd);
        // Counted afresh for each case, so the check below sees one call's effect.
        long count = 0;
        Delta d;
        bool shown = filterDelta(f, c.lxut, {c.kind, c.type, c.newSize, c.prevSize, "k", &count}, d);
        EXPECT_EQ(shown, c.shown) << c.srds << " " << c.srdp << " " << c.srdd << " " << c.lxut << " " << c.type << " "
                                  << c.newSize << "/" << c.prevSize;
        // The counter moves only for entries that are shown, and a previous-change record leaves
        // it alone even though it is shown.
        EXPECT_EQ(count, shown && c.kind != DeltaKind::PrevRecord ? 1 : 0) << c.type;
    }
}

TEST(SnapFilterDelta, DeltaAndPercentageOfEachKind) {
    DeltaFilter f = makeDeltaFilter("ALL", "OFF", "*");
    Delta d;
    // An added entry has no old size to divide by, so a fixed word stands in for the percentage;
    // its delta is the whole new size.
    ASSERT_TRUE(filterDelta(f, "ACD", {DeltaKind::Added, "(+file)", 1200, 0, "k"}, d));
    EXPECT_TRUE(d.delta == 1200);
    EXPECT_EQ(d.pctText, "(   new)");
    ASSERT_TRUE(filterDelta(f, "ACD", {DeltaKind::Deleted, "(-file)", 0, 300, "k"}, d));
    EXPECT_TRUE(d.delta == -300);
    EXPECT_EQ(d.pctText, "(   del)");
    // A file that shrank to nothing still exists, so it gets -100% and not the word for a deleted
    // one.
    ASSERT_TRUE(filterDelta(f, "ACD", {DeltaKind::Changed, "S      ", 0, 200, "k"}, d));
    EXPECT_EQ(d.pctText, "( -100%)");
    ASSERT_TRUE(filterDelta(f, "ACD", {DeltaKind::PrevRecord, "S      ", 0, 0, "k"}, d));
    EXPECT_EQ(d.pctText, "(   ***)");
}

TEST(SnapUniqueType, LettersAndTexts) {
    // Three of the calls below both match and pass this counter. The two that do not match leave
    // it alone, and the match with a null counter is accepted without counting.
    long n = 0;
    EXPECT_TRUE(uniqueTypeFilter("A", "(+filE)", &n));
    EXPECT_FALSE(uniqueTypeFilter("A", "(-file)", &n));
    EXPECT_TRUE(uniqueTypeFilter("D", "(-filE)", &n));
    // A type text that is not in the bracketed form of an added or deleted entry falls under C,
    // whichever change letters it holds.
    EXPECT_TRUE(uniqueTypeFilter("C", "S  Z   ", &n));
    EXPECT_FALSE(uniqueTypeFilter("C", "(+file)", &n));
    EXPECT_TRUE(uniqueTypeFilter("C", "S  Z   ", nullptr));
    EXPECT_EQ(n, 3);
}

class DeltaLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        file_.tagColumn = 100;
        file_.codes = {"1a=C:\\BASE\\*"};
    }
    // Takes the data as a written line and parses it first, as the formatter works on a SnapLine.
    // The totals are the fixture's own, so a second call within a test goes on from the first.
    std::string line(const DeltaLineSettings& s, char side, const char* type, const std::string& data, const Delta& d) {
        auto out = os::OutStream::memory();
        const SnapLine parsed = snapLineOf(data);
        formatDeltaLine(*out, totals_, s, {side, type, parsed, file_, 0, d});
        return out->text();
    }
    SnapFile file_;
    SnapTotals totals_;
};

TEST_F(DeltaLineTest, EveryLayoutLetter) {
    DeltaLineSettings s;
    // The pieces come out in the order of these letters. M writes no column of its own: it only
    // asks for a mark behind directory names, so this file's line ends with the plain name.
    s.layout = "XDTSPCZBAURNHFM";
    s.lfp = '3';
    s.lff = '1';
    SnapEntry e;
    e.rel = "sub\\a.txt";
    e.size = 1500;
    Delta d;
    d.delta = 500;
    d.newSize = 1500;
    d.pctText = "( 50.0%)";
    // The U piece joins the side, a > and the change text with dots for its blanks, so n with an S
    // change reads n>S......
    std::string want = std::string("     1 2026-01-01 10:00:00           1500            +500( 50.0%) 1234ABCD ") +
                       "         0        0 00000020:-a-------------- n>S...... " + "       1; " +
                       "a.txt                          <  1a> sub\\a.txt\n";
    EXPECT_EQ(line(s, 'n', "S      ", snapLine(e), d), want);
    EXPECT_EQ(totals_.seq, 1);
    EXPECT_TRUE(totals_.deltaBytes == 500);
    // The sum of added and changed bytes takes the new size, 1500, and not the growth of 500.
    EXPECT_TRUE(totals_.addChgBytes == 1500);

    // The previous-change record: no delta, and nothing added to the totals.
    Delta p;
    p.kind = DeltaKind::PrevRecord;
    p.pctText = "(   ***)";
    s.layout = "XPU";
    // The record still uses up an entry number, which is why X prints 2 after the first line's 1.
    EXPECT_EQ(line(s, 'p', "S      ", snapLine(e), p), "     2             ***(   ***) p>S......\n");
    EXPECT_TRUE(totals_.deltaBytes == 500);
    EXPECT_TRUE(totals_.addChgBytes == 1500);
}

TEST_F(DeltaLineTest, FormsByOption) {
    SnapEntry dir;
    dir.dir = true;
    dir.rel = "docs";
    SnapEntry dotDir = dir;
    dotDir.rel = "x.";
    SnapEntry flagged = dir;
    // The trailing backslash is already in the data here. It must not be doubled in F, and N has
    // to find the name docs in front of it.
    flagged.rel = "d\\docs\\";
    SnapEntry hidden;
    hidden.attrs = "00000022:-a--h-----------";
    SnapEntry longName;
    // One of two name forms that N must fit to its column: this name of 31 letters is too long, so
    // it is cut and ends in a star, while short names are padded with blanks.
    longName.rel = "d\\" + std::string(31, 'n');
    Delta d;
    d.kind = DeltaKind::Added;
    // The sign, the kind and the text do not belong together on purpose: the formatter prints the
    // delta and the percentage text as given and does not work them out again.
    d.delta = -5000;
    d.pctText = "(   del)";
    const struct {
        const char* layout;
        // Each option picks the form of one letter: lfp 1 gives the delta and 2 the percentage,
        // lfa 3 gives four attribute letters and 7 the hex value alone. The directory mark goes to
        // F when the layout has both N and F, and to N only when F is absent.
        char lff, lfm, lfa, lfp, lfx;
        std::string data;
        const char* want;
    } cases[] = {
        {"FM", '1', '1', '8', '1', '3', snapLine(dir), "docs\\"},
        {"FM", '1', '2', '8', '1', '3', snapLine(dir), "docs\\.\\"},
        {"FM", '1', '2', '8', '1', '3', snapLine(dotDir), "x.\\"},
        {"F", '1', '2', '8', '1', '3', snapLine(dir), "docs"},
        {"FM", '3', '1', '8', '1', '3', snapLine(dir), "C:\\BASE\\docs\\"},
        {"NM", '1', '1', '8', '1', '3', snapLine(dir), "docs\\                         "},
        {"NFM", '1', '1', '8', '1', '3', snapLine(flagged), "docs                           d\\docs\\"},
        {"N", '1', '1', '8', '1', '3', snapLine(longName), "nnnnnnnnnnnnnnnnnnnnnnnnnnnnn*"},
        {"A", '1', '1', '3', '1', '3', snapLine(hidden), "a-h-"},
        {"A", '1', '1', '7', '1', '3', snapLine(dir), "00000010"},
        {"P", '1', '1', '8', '1', '3', snapLine(dir), "-5,000"},
        {"P", '1', '1', '8', '2', '3', snapLine(dir), "(   del)"},
        {"X", '1', '1', '8', '1', '6', snapLine(dir), "  1"},
        {"", '1', '1', '8', '1', '3', snapLine(dir), ""},
    };
    for (const auto& c : cases) {
        // The entry number goes on from line to line, so without this the X case would not print
        // 1.
        totals_ = SnapTotals{};
        DeltaLineSettings s;
        s.layout = c.layout;
        s.lff = c.lff;
        s.lfm = c.lfm;
        s.lfa = c.lfa;
        s.lfp = c.lfp;
        s.lfx = c.lfx;
        std::string got = line(s, 'n', "(+file)", c.data, d);
        // An empty layout must write nothing at all, not even the line end that the other cases
        // get.
        std::string want = *c.want ? std::string(c.want) + "\n" : "";
        // The P piece is right-aligned in 15 columns; compare it trimmed.
        if (std::string(c.layout) == "P" && c.lfp == '1') got.erase(0, got.find_first_not_of(' '));
        EXPECT_EQ(got, want) << c.layout << " lff" << c.lff << " lfm" << c.lfm << " lfa" << c.lfa;
    }
}

TEST(SnapHeadings, ByLayoutAndOptions) {
    // The defaults have to be loaded before the settings text is built, so that each option not
    // set below has a known value.
    loadDefaults(snapshotTable());
    std::string fs = buildFieldSettings(true);
    setOption(fs, "Lfp", '3');
    EXPECT_EQ(snapHeadings(fs, "XDTSPCZBAURNHFM"),
              " Entry    Date      Time         FileSize   fileSizeDelta(%_chg%)  FileCrc     EaSize    EaCrc "
              "attrHexc:T_attrtcoevlpn#z   Unique    RefNum; FileName.FileExt                hint  "
              "file_specification ");
    // The changes add up in the same settings text, so each heading below reflects all the options
    // set up to that point.
    setOption(fs, "Lfp", '2');
    setOption(fs, "Lfa", '3');
    setOption(fs, "Lfx", '5');
    // The M in the layout adds no heading, just as it adds no column to a line.
    EXPECT_EQ(snapHeadings(fs, "XPAM"), "Ent# (%_chg%) attr ");
    setOption(fs, "Lfa", '7');
    setOption(fs, "Lfp", '1');
    setOption(fs, "Lfx", '1');
    EXPECT_EQ(snapHeadings(fs, "XPA"), "   Entry   fileSizeDelta attrHexc ");
}

}  // namespace
}  // namespace tolvan
