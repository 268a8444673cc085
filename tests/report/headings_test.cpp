/*
 * Checks the column headings printed above the entry lines, in the normal and the snapshot form.
 * headingLine walks the layout and joins one word per field, chosen by the option value; the hint
 * word comes from the caller, and hintHeadingWord supplies it for a hint type. A word must be
 * exactly as wide as the text under it, so one test builds headings and entry lines from the same
 * settings and compares their lengths. A changed field width in entryLine or hintText therefore
 * needs the same change in the heading.
 */
#include <gtest/gtest.h>

#include "base/run_state.h"
#include "core_fixture.h"
#include "records/gather_state.h"
#include "report/entry_line.h"

namespace tolvan {
namespace {

using test::normalFields;
using test::OwnedEntry;
using test::RecordSpec;
using test::snapshotFields;

using HeadingsTest = test::ReportLineTest;

// One option value, the layout to print and the exact heading. The normal and the snapshot tests
// share this type but pass the settings to different functions.
struct HeadCase {
    const char* option;
    char value;
    const char* layout;
    const char* expected;
};

TEST_F(HeadingsTest, EveryLetterAndForm) {
    const HeadCase cases[] = {
        {"Lfa", '1', "A", "Tattrz "},
        {"Lfa", '2', "A", "T_attrz "},
        {"Lfa", '3', "A", "attr "},
        {"Lfa", '4', "A", "Tx!z "},
        {"Lfa", '5', "A", "*z "},
        {"Lfa", '6', "A", "T_attrtcoevlpn#z "},
        {"Lfa", '7', "A", "attrHexc "},
        {"Lfa", '8', "A", "attrHexc:T_attrtcoevlpn#z "},
        {"Lfb", '1', "B", "   EaCrc "},
        {"Lfc", '1', "C", " FileCrc "},
        {"Lfd", '1', "D", "  Date   "},
        {"Lfd", '2', "D", "   Date    "},
        {"Lfd", '3', "D", "  Date  "},
        {"Lfd", '4', "D", "  Date   "},
        {"Lfd", '5', "D", "  Date   "},
        {"Lff", '3', "F", "file_specification "},
        {"Lfi", '2', "ID", "          Date   "},
        {"Lfl", '1', "L", "bDl "},
        {"Lfl", '2', "L", "rDl "},
        {"Lfl", '3', "L", "bDl rDl "},
        {"Lfn", '1', "N", "FileName.FileExt               "},
        {"Lfn", '2', "N", "FileName            .FileExt   "},
        {"Lfn", '3', "N", "FileName.FileExt                "},
        {"Lfn", '4', "N", "FileName            .FileExt    "},
        {"Lfn", '5', "N", "FileName.FileExt               "},
        {"Lfn", '6', "N", "FileName.FileExt                "},
        {"Lfp", '1', "P", "SchCt "},
        {"Lfq", '4', "QD", "      Date   "},
        {"Lfr", '1', "R", "  RefNum "},
        {"Lfr", '2', "R", "  RefNum; "},
        {"Lfr", '3', "R", "    RefNum "},
        {"Lfr", '4', "R", "    RefNum; "},
        {"Lfr", '5', "R", "RefNum "},
        {"Lfr", '6', "R", "RefNum; "},
        {"Lfr", '7', "R", "RefNum; "},
        {"Lfs", '3', "S", "      FileSize "},
        {"Lft", '1', "T", " Time  "},
        {"Lft", '2', "T", "  Time   "},
        {"Lfu", '1', "U", "  Unique  "},
        {"Lfx", '1', "X", "   Entry "},
        {"Lfx", '2', "X", "  Entry "},
        {"Lfx", '3', "X", " Entry "},
        {"Lfx", '4', "X", "Entry "},
        {"Lfx", '5', "X", "Ent# "},
        {"Lfx", '6', "X", "Ent "},
        {"Lfx", '7', "XD", "  Date   "},
        {"Lfx", '9', "XD", "  Date   "},
        {"Lfz", '1', "Z", "    EaSize "},
        {"Lfz", '2', "Z", "    EaSize "},
        {"Lfz", '3', "Z", " EaSize "},
        {"Lfz", '4', "Z", " EaSize "},
        {"Lfm", '1', "MY", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headingLine(normalFields({{c.option, c.value}}), "", c.layout), c.expected)
            << "/" << c.option << c.value << " layout " << c.layout;
}

// The hint word gets a separator like the other words, so "hint " is followed by a second blank
// before "*z".
TEST_F(HeadingsTest, DefaultHeadingAndHintWord) {
    std::string fs = normalFields();
    EXPECT_EQ(headingLine(fs, "", "QDTASFM"), "    Date    Time  *z       FileSize file_specification ");
    EXPECT_EQ(headingLine(fs, "hint ", "QDTHASFM"), "    Date    Time  hint  *z       FileSize file_specification ");
    EXPECT_EQ(headingLine(fs, "", ""), "");
}

// The blanks around each word bring it to the width of the hint text: "[  1-1a]" has 8 characters,
// so type 3 needs "  hint  ". Types 2 and 7 are not listed, as effectiveHint turns them into other
// types first.
TEST_F(HeadingsTest, HintHeadingWords) {
    const std::pair<char, const char*> d2[] = {
        {'0', ""},     {'1', "hint "}, {'3', "  hint  "}, {'4', "   hint    "}, {'5', "     hint      "},
        {'6', "hint"}, {'8', " hint "}};
    for (auto [type, word] : d2) EXPECT_EQ(hintHeadingWord(type), word) << type;
    // A wider request code widens the hints that contain it, so their heading words grow by one
    // blank too.
    global().reqCodeWidth = 3;
    EXPECT_EQ(hintHeadingWord('6'), "hint ");
    EXPECT_EQ(hintHeadingWord('3'), "  hint   ");
}

// Every heading word stands over its field: the heading of a one-letter
// layout is as wide as the field plus its separator.
TEST_F(HeadingsTest, WordsAreAsWideAsTheirFields) {
    RecordSpec r;
    r.size = 1234567;
    r.eaSize = 1500;
    r.eaCrc = "1A2B3C4D";
    r.fileCrc = "DEADBEEF";
    r.refNum = 42;
    r.relOffset = 3;
    r.level = 1;
    r.relLevel = 1;
    OwnedEntry e{r, "C:\\", "notes.txt"};
    // The second string lists the option values to try, one character each. F is not among them:
    // its heading has a fixed length, while a path can have any.
    const std::pair<const char*, const char*> forms[] = {
        {"Lfa", "12345678"}, {"Lfb", "1"},      {"Lfc", "1"},       {"Lfd", "12345"}, {"Lfl", "123"},
        {"Lfn", "123456"},   {"Lfp", "1"},      {"Lfr", "1234567"}, {"Lfs", "1234"},  {"Lft", "12"},
        {"Lfu", "1"},        {"Lfx", "123456"}, {"Lfz", "1234"},
    };
    ListContext ctx;
    for (auto [option, values] : forms) {
        for (const char* v = values; *v; ++v) {
            // A file CRC after the measured field keeps its separator in
            // the entry line: field, blank, 8 CRC characters.
            std::string fs = normalFields({{option, *v}, {"Lfc", '1'}});
            // The layout letter is the capital of the option's last letter, so "Lfd" gives "D".
            std::string layout(1, char(option[2] - 'a' + 'A'));
            std::string withCrc = layout + "C";
            EntryLineInput in;
            // The number must stay within three digits, because /Lfx6 has a 3-column heading and a
            // longer number would be printed past it.
            in.entryNumber = 7;
            in.fields = &fs;
            in.entry = &e.entry;
            in.uniqueMark = " ($File) ";
            in.layout = withCrc;
            std::string entry = entryLine(in);
            std::string head = headingLine(fs, "", layout);
            EXPECT_EQ(head.size() + 8, entry.size())
                << "/" << option << *v << ": '" << head << "' over '" << entry << "'";
        }
    }
    // Type 0 has no hint text, and 2 and 7 are resolved before a text is built, so these six are
    // the types that need matching widths.
    for (char type : {'1', '3', '4', '5', '6', '8'}) {
        ctx.primaryOrder = "N";
        EXPECT_EQ(hintHeadingWord(type).size(), hintText(ctx, e.entry, type).size()) << type;
    }
}

// Snapshot headings give some option values another form than the normal mode does: /Lfa1 prints
// the long form 8, /Lfd1 the wide date and /Lfr1 the number with a semicolon. P stands for the
// size change here and can hold a difference, a percentage or both without a blank between. I, L,
// Q and M add nothing.
TEST_F(HeadingsTest, SnapshotHeading) {
    const HeadCase cases[] = {
        {"Lfa", '1', "A", "attrHexc:T_attrtcoevlpn#z "},
        {"Lfa", '8', "A", "attrHexc:T_attrtcoevlpn#z "},
        {"Lfa", '3', "A", "attr "},
        {"Lfa", '7', "A", "attrHexc "},
        {"Lfa", '0', "A", ""},
        {"Lfd", '1', "D", "   Date    "},
        {"Lfh", '1', "H", " hint  "},
        {"Lfn", '6', "N", "FileName.FileExt               "},
        {"Lfp", '1', "P", "  fileSizeDelta "},
        {"Lfp", '2', "P", "(%_chg%) "},
        {"Lfp", '3', "P", "  fileSizeDelta(%_chg%) "},
        {"Lfr", '1', "R", "  RefNum; "},
        {"Lft", '1', "T", "  Time   "},
        {"Lfz", '2', "Z", "    EaSize "},
        {"Lfx", '3', "X", " Entry "},
        {"Lfs", '1', "S", "      FileSize "},
        {"Lff", '3', "F", "file_specification "},
        {"Lfu", '1', "U", "  Unique  "},
        {"Lfb", '1', "BC", "   EaCrc  FileCrc "},
        {"Lfb", '1', "ILQM", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headingLineSnapshot(snapshotFields({{c.option, c.value}}), c.layout), c.expected)
            << "/" << c.option << c.value << " layout " << c.layout;
    // /Lfb, /Lfc, /Lfn and /Lfr are '0' in these defaults and still get their words, so for them
    // the layout alone decides. A differs: the table above expects no word for /Lfa0.
    EXPECT_EQ(headingLineSnapshot(snapshotFields(), "XDTSPCZBAURNHFM"),
              " Entry    Date      Time         FileSize   fileSizeDelta  FileCrc     EaSize    EaCrc "
              "attrHexc:T_attrtcoevlpn#z   Unique    RefNum; FileName.FileExt                hint  "
              "file_specification ");
}

}  // namespace
}  // namespace tolvan
