/*
 * Checks the functions that turn single values into report text: dates, times, attributes,
 * comma-grouped numbers, fitted names, indents and titles. Most tests walk a table of inputs and
 * exact results. The date, time and attribute functions take an option value and the layout, and
 * give an empty string if the option is '0' or the layout lacks their letter. Their fmtStamp
 * counterparts read packed directory stamps and print asterisks for unknown values. FmtDate sets
 * the current year in run() before each table case, because one date form depends on it.
 */
#include "report/formatters.h"

#include <gtest/gtest.h>

#include "base/run_state.h"

namespace tolvan {
namespace {

struct DateCase {
    const char* date;
    char lfd;
    int currentYear;
    const char* expected;
};

// /Lfd5 blanks the year when it is the current one: in 2024, 2024-07-04 becomes four blanks and
// 0704, while 2023-07-04 keeps all 8 digits. Month 00 has no name and prints as xxx, so the column
// keeps its width.
TEST(FmtDate, EveryForm) {
    const DateCase cases[] = {
        {"2024-07-04", '1', 2024, " 7-04-24"},   {"2024-12-31", '1', 2024, "12-31-24"},
        {"2024-07-04", '2', 2024, "2024-07-04"}, {"2024-07-04", '3', 2024, " 4Jul24"},
        {"1999-11-25", '3', 2024, "25Nov99"},    {"2024-00-04", '3', 2024, " 4xxx24"},
        {"2024-07-04", '4', 2024, "20240704"},   {"2024-07-04", '5', 2024, "    0704"},
        {"2023-07-04", '5', 2024, "20230704"},   {"2024-07-04", '6', 2024, " 4Jul24"},
        {"2024-07-04", '0', 2024, ""},
    };
    for (const auto& c : cases) {
        run().currentYear = c.currentYear;
        EXPECT_EQ(fmtDate(c.date, c.lfd, "QDT"), c.expected) << c.date << " /Lfd" << c.lfd;
    }
    EXPECT_EQ(fmtDate("2024-07-04", '2', "QT"), "") << "no D in the layout";
}

// Hours 0 and 12 both print as 12, and the a or p tells them apart. 15 becomes 15 - 12 = 3, padded
// to two columns. Seconds are dropped and not rounded, so 11:59:58 stays 11:59a.
TEST(FmtTime, TwelveHourClockAndStored) {
    const struct {
        const char* time;
        char lft;
        const char* expected;
    } cases[] = {
        {"00:00:00", '1', "12:00a"}, {"00:59:58", '1', "12:59a"},   {"09:05:00", '1', " 9:05a"},
        {"11:59:58", '1', "11:59a"}, {"12:00:00", '1', "12:00p"},   {"15:07:42", '1', " 3:07p"},
        {"23:59:58", '1', "11:59p"}, {"15:07:42", '2', "15:07:42"}, {"15:07:42", '0', ""},
    };
    for (const auto& c : cases) EXPECT_EQ(fmtTime(c.time, c.lft, "T"), c.expected) << c.time << " /Lft" << c.lft;
    EXPECT_EQ(fmtTime("15:07:42", '2', "DA"), "");
}

// 0x27 combines archive 0x20, system 0x04, hidden 0x02 and read-only 0x01; 0x410 is directory 0x10
// plus reparse point 0x400. Form 8 is form 7, a colon and form 6. Except in forms 3 and 7, the
// last character classes the EA size: '-' for 0, '+' for 1000, a digit for 1500 to 65535 and '#'
// for 65536.
TEST(FmtAttrib, EightForms) {
    const struct {
        uint32_t attr;
        char traverse;
        long ea;
        char lfa;
        const char* expected;
    } cases[] = {
        // archive, system, hidden, read-only below a hidden directory
        {0x27, 'h', 0, '1', "hashr-"},
        {0x27, 'h', 0, '2', "ha-shr-"},
        {0x27, 'h', 0, '3', "ashr"},
        {0x27, 'h', 0, '4', "hb--"},
        {0x27, 'h', 0, '5', "B-"},
        {0x27, 'h', 0, '6', "ha-shr----------"},
        {0x27, 'h', 0, '7', "00000027"},
        {0x27, 'h', 0, '8', "00000027:ha-shr----------"},
        // a linked directory (other bit) with 1500 bytes of EAs
        {0x410, '-', 1500, '1', "-----1"},
        {0x410, '-', 1500, '2', "--d---1"},
        {0x410, '-', 1500, '4', "--!1"},
        {0x410, '-', 1500, '6', "--d-----------#1"},
        {0x410, '-', 1500, '8', "00000410:--d-----------#1"},
        // EA-size classes
        {0x20, '-', 1000, '5', "-+"},
        {0x20, '-', 50000, '5', "-5"},
        {0x20, '-', 65535, '5', "-6"},
        {0x20, '-', 65536, '5', "-#"},
        {0x20, '-', 0, '0', ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fmtAttrib(c.attr, c.traverse, c.ea, c.lfa, "A"), c.expected)
            << std::hex << c.attr << " /Lfa" << c.lfa;
    EXPECT_EQ(fmtAttrib(0x27, '-', 0, '5', "DT"), "");
}

// The letter shows the entry's own bits: b for hidden and system, s or h for one of them. It turns
// into a capital when traverse is not '-'. With neither bit set, traverse h or s gives x and b
// gives X, so 0x21 below 'h' is x.
TEST(FmtAttrib, MarkCharacterOfForm5) {
    const struct {
        uint32_t attr;
        char traverse;
        char mark;
    } cases[] = {
        {0x06, '-', 'b'}, {0x06, 'h', 'B'}, {0x06, 's', 'B'}, {0x06, 'b', 'B'}, {0x04, '-', 's'},
        {0x04, 'h', 'S'}, {0x04, 'b', 'S'}, {0x02, '-', 'h'}, {0x02, 's', 'H'}, {0x02, 'b', 'H'},
        {0x00, '-', '-'}, {0x21, 'h', 'x'}, {0x00, 's', 'x'}, {0x00, 'b', 'X'},
    };
    // The parentheses around the expected string are needed: the preprocessor would otherwise
    // split the macro argument at the comma inside the braces.
    for (const auto& c : cases)
        EXPECT_EQ(fmtAttrib(c.attr, c.traverse, 0, '5', "A"), (std::string{c.mark, '-'}))
            << std::hex << c.attr << " traverse " << c.traverse;
}

TEST(DirStampFields, RenderedAndMasked) {
    DirStamp s;
    // The date packs the year minus 1980 above bit 8, the month in bits 5 to 8 and the day below,
    // so 44 means 2024. The time counts seconds in steps of two: 21 stands for 42.
    s.date = uint16_t((44 << 9) | (7 << 5) | 4);
    s.time = uint16_t((15 << 11) | (7 << 5) | 21);
    s.attributes = 0x12;
    s.traverse = 's';
    EXPECT_EQ(stampDateText(s), "2024-07-04");
    EXPECT_EQ(stampTimeText(s), "15:07:42");
    EXPECT_EQ(fmtStampDate(s, '2', "D"), "2024-07-04");
    EXPECT_EQ(fmtStampTime(s, '1', "T"), " 3:07p");
    EXPECT_EQ(fmtStampAttrib(s, '5', "A"), "H-");

    // Values with all bits set mean unknown. The asterisks fill the width of the chosen form, so
    // later columns stay in place; form 8 needs 8 + 1 + 16 = 25.
    DirStamp unknown;
    unknown.date = 0xFFFF;
    unknown.time = 0xFFFF;
    unknown.attributes = 0xFFFFFFFF;
    EXPECT_EQ(fmtStampDate(unknown, '1', "D"), "********");
    EXPECT_EQ(fmtStampDate(unknown, '2', "D"), "**********");
    EXPECT_EQ(fmtStampTime(unknown, '1', "T"), "******");
    EXPECT_EQ(fmtStampTime(unknown, '2', "T"), "********");
    const std::pair<char, size_t> widths[] = {{'1', 6}, {'2', 7},  {'3', 4}, {'4', 4},
                                              {'5', 2}, {'6', 16}, {'7', 8}, {'8', 25}};
    for (auto [lfa, width] : widths)
        EXPECT_EQ(fmtStampAttrib(unknown, lfa, "A"), std::string(width, '*')) << "/Lfa" << lfa;
    EXPECT_EQ(fmtStampAttrib(unknown, '0', "A"), "");
}

// trip is the highest number of digits printed in full, and width is a minimum that longer text
// may exceed. 999999 at trip 6 stays whole, while 1234567 loses three digits and becomes 1,234_K.
// "12" at trip 1 has nothing left before _K. Blank input stays blank and does not turn into 0.
TEST(CommaNum, TripPointsAndWidths) {
    const struct {
        const char* text;
        int trip, width;
        const char* expected;
    } cases[] = {
        {"      1234567", 11, 14, "     1,234,567"},
        {"12345678901", 11, 14, "12,345,678,901"},
        {"123456789012", 11, 14, "     123,456_M"},
        {"1234567890", 9, 14, "   1,234,567_K"},
        {"123456789", 9, 14, "   123,456,789"},
        {"1234", 1, 8, "     1_K"},
        {"12", 1, 5, "   _K"},
        {"999", 11, 6, "   999"},
        {"1000", 11, 6, " 1,000"},
        {"0", 11, 3, "  0"},
        {"     ", 11, 8, "        "},
        {"123456789012", 14, 10, "123,456,789,012"},
        {"123456789012345", 14, 10, "123,456,789_M"},
        {"1234567", 6, 7, "1,234_K"},
        {"999999", 6, 7, "999,999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commaNum(c.text, c.trip, c.width), c.expected) << '"' << c.text << "\" k=" << c.trip;
    EXPECT_EQ(commaInt(1234567890LL, 9, 14), "   1,234,567_K");
    EXPECT_EQ(commaInt(0, 14, 4), "   0");
}

// The sign stands right before the first digit, after the padding. Positive numbers get a plus,
// and zero gets no sign.
TEST(CommaSigned, SignAndGrouping) {
    const struct {
        const char* text;
        int trip, width;
        const char* expected;
    } cases[] = {
        {"0", 14, 5, "    0"},
        {"5000", 14, 8, "  +5,000"},
        {"-5000", 14, 8, "  -5,000"},
        {"   -1234567", 9, 12, "  -1,234,567"},
        {"1234567890", 9, 4, "+1,234,567_K"},
    };
    for (const auto& c : cases) EXPECT_EQ(commaSigned(c.text, c.trip, c.width), c.expected) << c.text;
}

// The name is split at its last dot, with 20 columns before it and 10 for the extension including
// the dot. A part that is too long keeps one character less than its width and ends in '*': 25
// letters become 19 and '*'. A lone "." goes to the first part, but ".profile" is all extension.
TEST(FitName, TwentyPlusTenColumns) {
    const struct {
        const char* name;
        const char* expected;
        bool cut;
    } cases[] = {
        {"readme.txt", "readme              .txt      ", false},
        {"abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrs*          ", true},
        {"abcdefghijklmnopqrst.c", "abcdefghijklmnopqrst.c        ", false},
        {"a.verylongextension", "a                   .verylong*", true},
        {"archive.tar.gz", "archive.tar         .gz       ", false},
        {".", ".                             ", false},
        {"dir\\", "dir\\                          ", false},
        {".profile", "                    .profile  ", false},
    };
    for (const auto& c : cases) {
        // Starting from the opposite of the expected value shows that fitName sets the flag in
        // both cases.
        bool cut = !c.cut;
        EXPECT_EQ(fitName(c.name, cut), c.expected) << c.name;
        EXPECT_EQ(cut, c.cut) << c.name;
    }
}

// One indent unit is four blanks, so '9' gives 36. An EA size of 0 prints nothing, 42 is padded to
// 5 columns, and 123456 runs past them uncut.
TEST(SmallFormatters, IndentAndDirEaSize) {
    EXPECT_EQ(indentStr('0'), "");
    EXPECT_EQ(indentStr('1'), "    ");
    EXPECT_EQ(indentStr('9'), std::string(36, ' '));
    DirStamp s;
    s.eaSize = 0;
    EXPECT_EQ(dirEaSize(s), "");
    s.eaSize = 42;
    EXPECT_EQ(dirEaSize(s), "   42");
    s.eaSize = 123456;
    EXPECT_EQ(dirEaSize(s), "123456");
}

// '!' separates pieces and each piece ends its own line, so "a!!b" gives three lines with an empty
// one in the middle, and "a!" ends with an empty line. An empty title writes no line at all.
TEST(WriteTitle, PiecesBecomeLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""}, {"Report", "Report\n"}, {"a!!b", "a\n\nb\n"}, {"!", "\n\n"}, {"a!", "a\n\n"}, {"!x", "\nx\n"},
    };
    for (auto [title, expected] : cases) {
        auto out = os::OutStream::memory();
        writeTitle(*out, title);
        EXPECT_EQ(out->text(), expected) << '"' << title << '"';
    }
}

}  // namespace
}  // namespace tolvan
