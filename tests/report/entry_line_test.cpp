/*
 * Checks how one report line is put together: which hint type and layout letters take effect, what
 * the field letters print for a file and for a directory, and how hint texts are built.
 * DefaultReportLines chains the steps: effectiveHint turns /Lfh and the run flags into a type,
 * effectiveLayout drops the letters that are off, and entryLine prints the rest. The other line
 * tests hand a layout straight to entryLine. Lines are compared whole, so a change of one blank in
 * padding or separators fails a test. Run flags and the request code width live in global() and
 * must be set before the call that reads them.
 */
#include "report/entry_line.h"

#include <gtest/gtest.h>

#include "base/run_state.h"
#include "core_fixture.h"
#include "records/gather_state.h"

namespace tolvan {
namespace {

using test::normalFields;
using test::OwnedEntry;
using test::RecordSpec;

// These are the 19 letters that name a field. E, G, J, K, O, V and W are absent because they name
// none, and effectiveLayout drops them.
constexpr const char* kDefaultLayout = "QIXDTHAZBSCUPNLRFMY";

// The values are chosen so that columns cannot be mixed up: the two levels differ, and size and EA
// size are long enough to need commas. Attribute 0x21 is archive plus read-only. traverse and
// schCount share the last record column: 'h' is 0x68, so with a count of 7 makeRecord writes
// 00680007.
RecordSpec fileSpec() {
    RecordSpec r;
    r.size = 1234567;
    r.eaSize = 1500;
    r.eaCrc = "1A2B3C4D";
    r.fileCrc = "DEADBEEF";
    r.attr = 0x21;
    r.traverse = 'h';
    r.refNum = 42;
    r.relOffset = 8;  // "C:\data\"
    r.level = 2;
    r.relLevel = 1;
    r.schCount = 7;
    return r;
}

// 0x10 is the directory bit. The offset 8 equals the length of the directory text "C:\data\", so
// the relative path of the entry is its bare name, "sub".
RecordSpec dirSpec() {
    RecordSpec r;
    r.attr = 0x10;
    r.relOffset = 8;
    return r;
}

// Holds one file entry and one directory entry for the tests to read. GoogleTest builds a new
// fixture object for each test, so both entries start unchanged. OwnedEntry must outlive each use
// of its FileEntry, which points into the directory and name texts kept there.
class EntryLineTest : public test::ReportLineTest {
  protected:
    // Packs the arguments into an EntryLineInput and formats it. The input keeps pointers to the
    // settings string and the entry; a string made in the call itself is still valid, since a
    // temporary lives until the end of the full expression.
    static std::string line(const FileEntry& e, const std::string& fields, std::string_view layout,
                            bool dirSummaries = false, long number = 12345, std::string_view mark = {},
                            std::string_view hint = {}, int sizeTrip = 11) {
        EntryLineInput in;
        in.entryNumber = number;
        in.fields = &fields;
        in.entry = &e;
        in.uniqueMark = mark;
        // The hint counts as on exactly when a text is given, so a test turns it off by leaving
        // the text empty.
        in.hintOn = !hint.empty();
        in.hintText = hint;
        in.dirSummaries = dirSummaries;
        in.sizeTrip = sizeTrip;
        in.layout = layout;
        return entryLine(in);
    }

    // The offset 8 skips "C:\data\" of the 12-character directory text, which leaves
    // sub\report.txt as the relative path.
    OwnedEntry file{fileSpec(), "C:\\data\\sub\\", "report.txt"};
    OwnedEntry dir{dirSpec(), "C:\\data\\", "sub"};
};

// Settings 2 and 7 give type 0 unless a run flag switches them on, and 1 and 2 become 3 when there
// are several requests. The other settings pass through. No row ends in type 2 or 7, so these two
// exist as settings but not as effective types.
TEST_F(EntryLineTest, EffectiveHintByRunFlags) {
    // lfh, neither flag, only anySubdirs, multiRequest, both
    const char* table[] = {"00000", "11133", "20133", "33333", "44444", "55555", "66666", "70066", "88888"};
    for (const char* row : table) {
        std::string fs = normalFields({{"Lfh", row[0]}});
        // Each pair is multiRequest, then anySubdirs, and its order must match the columns of the
        // table. For row "20133" and only anySubdirs set, i is 1 and row[2] gives type '1'.
        const std::pair<bool, bool> flags[] = {{false, false}, {false, true}, {true, false}, {true, true}};
        for (int i = 0; i < 4; ++i) {
            global().multiRequest = flags[i].first;
            global().anySubdirs = flags[i].second;
            EXPECT_EQ(effectiveHint(fs), row[i + 1]) << "/Lfh" << row[0] << " case " << i;
        }
    }
}

// A letter stays if its option is not '0', but H follows the hint type in the last argument: /Lfh
// is '2' in the defaults, yet type '0' removes H. The order of the layout is kept, and small
// letters come out as capitals.
TEST_F(EntryLineTest, EffectiveLayout) {
    std::string defaults = normalFields();
    EXPECT_EQ(effectiveLayout(kDefaultLayout, defaults, '0'), "QDTASFM");
    EXPECT_EQ(effectiveLayout(kDefaultLayout, defaults, '1'), "QDTHASFM");
    EXPECT_EQ(effectiveLayout("fsdq", defaults, '0'), "FSDQ");
    EXPECT_EQ(effectiveLayout("DEGJKOVWT", defaults, '0'), "DT") << "letters without a field";
    std::string all = normalFields({{"Lfa", '1'},
                                    {"Lfb", '1'},
                                    {"Lfc", '1'},
                                    {"Lfi", '1'},
                                    {"Lfl", '1'},
                                    {"Lfn", '1'},
                                    {"Lfp", '1'},
                                    {"Lfr", '1'},
                                    {"Lfu", '1'},
                                    {"Lfx", '1'},
                                    {"Lfy", '1'},
                                    {"Lfz", '1'}});
    EXPECT_EQ(effectiveLayout(kDefaultLayout, all, '3'), kDefaultLayout);
    EXPECT_EQ(effectiveLayout(kDefaultLayout, normalFields({{"Lfq", '0'}, {"Lfs", '0'}}), '0'), "DTAFM");
}

// The line starts with the two blanks of /Lfq2. Date, time, attribute mark and size follow in 8,
// 6, 2 and 14 columns, each with one blank after it, and the path comes last. "1,234" has 5
// characters and so gets 9 blanks of padding.
TEST_F(EntryLineTest, DefaultReportLines) {
    // The temporary spec may end right after construction, because OwnedEntry formats it into a
    // record text of its own.
    OwnedEntry small{[] {
                         RecordSpec r;
                         r.size = 1234;
                         r.relOffset = 8;
                         return r;
                     }(),
                     "C:\\data\\", "a.txt"};
    std::string fs = normalFields();
    std::string layout = effectiveLayout(kDefaultLayout, fs, effectiveHint(fs));
    EXPECT_EQ(line(small.entry, fs, layout, true), "   7-04-24  3:07p --          1,234 a.txt");
    EXPECT_EQ(line(dir.entry, fs, layout, true), "   7-04-24  3:07p --          <DIR> sub\\");
    // Directory summaries make no difference for this file: its relative path begins at the name
    // and has no directory part to leave out.
    EXPECT_EQ(line(small.entry, fs, layout, false), "   7-04-24  3:07p --          1,234 a.txt");

    // With subdirectories /Lfh2 becomes type 1, so the layout has to be worked out again to gain
    // its H between T and A. The hint text is passed in ready-made.
    global().anySubdirs = true;
    layout = effectiveLayout(kDefaultLayout, fs, effectiveHint(fs));
    EXPECT_EQ(line(small.entry, fs, layout, true, 1, {}, "[  1]"), "   7-04-24  3:07p [  1] --          1,234 a.txt");
}

// One option value, the layout that shows it and the exact line. useDir picks the directory entry.
// dirSummaries matters for /Lff5 and /Lff6, which then print the name without its directory part.
struct FieldCase {
    const char* option;
    char value;
    const char* layout;
    bool useDir;
    bool dirSummaries;
    const char* expected;
};

TEST_F(EntryLineTest, EveryFieldForm) {
    // Reference forms 5 and 6 print 42 as a single digit in base 62: with 0-9, A-Z and a-z as
    // digits, 'a' is 36 and 'g' is 42. The /Lfx column shrinks as the value grows, but 12345 is
    // printed whole even where it no longer fits.
    const FieldCase cases[] = {
        {"Lfa", '1', "A", false, false, "ha--r1"},
        {"Lfa", '2', "A", false, false, "ha---r1"},
        {"Lfa", '3', "A", false, false, "a--r"},
        {"Lfa", '4', "A", false, false, "h--1"},
        {"Lfa", '5', "A", false, false, "x1"},
        {"Lfa", '6', "A", false, false, "ha---r---------1"},
        {"Lfa", '7', "A", false, false, "00000021"},
        {"Lfa", '8', "A", false, false, "00000021:ha---r---------1"},
        {"Lfa", '5', "A", true, false, "--"},
        {"Lfb", '1', "B", false, false, "1A2B3C4D"},
        {"Lfc", '1', "C", false, false, "DEADBEEF"},
        {"Lfd", '1', "D", false, false, " 7-04-24"},
        {"Lfd", '2', "D", false, false, "2024-07-04"},
        {"Lfd", '3', "D", false, false, " 4Jul24"},
        {"Lfd", '4', "D", false, false, "20240704"},
        {"Lfd", '5', "D", false, false, "    0704"},
        {"Lff", '1', "F", false, false, "sub\\report.txt"},
        {"Lff", '2', "F", false, false, "\\data\\sub\\"},
        {"Lff", '3', "F", false, false, "C:\\data\\sub\\report.txt"},
        {"Lff", '4', "F", false, false, "report.txt"},
        {"Lff", '5', "F", false, false, "sub\\report.txt"},
        {"Lff", '5', "F", false, true, "report.txt"},
        {"Lff", '6', "F", false, false, "sub\\report.txt"},
        {"Lff", '6', "F", false, true, "report.txt"},
        {"Lff", '1', "FM", true, false, "sub\\"},
        {"Lff", '2', "FM", true, false, "\\data\\"},
        {"Lff", '3', "FM", true, false, "C:\\data\\sub\\"},
        {"Lff", '4', "FM", true, false, "sub\\"},
        {"Lff", '4', "F", true, false, "sub"},
        {"Lfi", '1', "ID", false, false, "     7-04-24"},
        {"Lfi", '2', "ID", false, false, "         7-04-24"},
        {"Lfl", '1', "L", false, false, "  2"},
        {"Lfl", '2', "L", false, false, "  1"},
        {"Lfl", '3', "L", false, false, "  2   1"},
        {"Lfn", '1', "N", false, false, "report.txt                    "},
        {"Lfn", '2', "N", false, false, "report              .txt      "},
        {"Lfn", '3', "N", false, false, "report.txt                    /"},
        {"Lfn", '4', "N", false, false, "report              .txt      /"},
        {"Lfn", '5', "N", false, false, "report.txt                    "},
        {"Lfn", '6', "N", false, false, "report.txt                    /"},
        {"Lfn", '1', "NM", true, false, "sub\\                          "},
        {"Lfp", '1', "P", false, false, "    7"},
        {"Lfq", '3', "QD", false, false, "    7-04-24"},
        {"Lfr", '1', "R", false, false, "      42"},
        {"Lfr", '2', "R", false, false, "      42;"},
        {"Lfr", '3', "R", false, false, "        42"},
        {"Lfr", '4', "R", false, false, "        42;"},
        {"Lfr", '5', "R", false, false, "     g"},
        {"Lfr", '6', "R", false, false, "     g;"},
        {"Lfr", '7', "R", false, false, "    42;"},
        {"Lfs", '1', "S", false, false, "       1234567"},
        {"Lfs", '1', "S", true, false, "         <DIR>"},
        {"Lfs", '2', "S", true, false, "             0"},
        {"Lfs", '3', "S", false, false, "     1,234,567"},
        {"Lfs", '3', "S", true, false, "         <DIR>"},
        {"Lfs", '4', "S", true, false, "             0"},
        {"Lfs", '4', "S", false, false, "     1,234,567"},
        {"Lfs", '2', "S", false, false, "       1234567"},
        {"Lft", '1', "T", false, false, " 3:07p"},
        {"Lft", '2', "T", false, false, "15:07:42"},
        {"Lfx", '1', "XD", false, false, "   12345  7-04-24"},
        {"Lfx", '2', "XD", false, false, "  12345  7-04-24"},
        {"Lfx", '3', "XD", false, false, " 12345  7-04-24"},
        {"Lfx", '4', "XD", false, false, "12345  7-04-24"},
        {"Lfx", '6', "XD", false, false, "12345  7-04-24"},
        {"Lfx", '9', "XD", false, false, "12345  7-04-24"},
        {"Lfz", '1', "Z", false, false, "      1500"},
        {"Lfz", '2', "Z", false, false, "     1,500"},
        {"Lfz", '3', "Z", false, false, "   1500"},
        {"Lfz", '4', "Z", false, false, "  1,500"},
        {"Lfm", '1', "NM", false, false, "report.txt                    "},
    };
    for (const auto& c : cases) {
        // A later change overrides an earlier one for the same option, so the second pair must
        // repeat the tested value when the option is /Lfn itself. For the other options it turns N
        // on, which the /Lfm1 case with layout "NM" needs because /Lfn is '0' by default.
        std::string fs = normalFields({{c.option, c.value}, {"Lfn", c.option == std::string("Lfn") ? c.value : '1'}});
        const FileEntry& e = c.useDir ? dir.entry : file.entry;
        EXPECT_EQ(line(e, fs, c.layout, c.dirSummaries), c.expected)
            << "/" << c.option << c.value << " layout " << c.layout << (c.useDir ? " dir" : " file");
    }
}

// An empty unique mark still fills its 9 columns, which keeps the fields behind it in line. A hint
// that is off gives up its columns and its separator as well.
TEST_F(EntryLineTest, UniqueMarkHintAndEntryNumberZero) {
    std::string fs = normalFields({{"Lfu", '1'}, {"Lfx", '1'}});
    EXPECT_EQ(line(file.entry, fs, "UD", false, 1, " ($File) "), " ($File)   7-04-24");
    EXPECT_EQ(line(file.entry, fs, "UD", false, 1, ""), "           7-04-24");
    EXPECT_EQ(line(file.entry, fs, "XD", false, 0), "          7-04-24") << "eight blanks and the separator";
    EXPECT_EQ(line(file.entry, fs, "HD", false, 0, {}, "[  1-1a]"), "[  1-1a]  7-04-24");
    EXPECT_EQ(line(file.entry, fs, "HD", false, 0, {}, {}), " 7-04-24") << "hint off";
}

// /Lff6 depends on what N has already printed, so the order of the two letters matters. Once the
// full name has been shown, the path leaves it out. A cut name does not count as shown; otherwise
// the full name would appear nowhere on the line.
TEST_F(EntryLineTest, NameAndSpecificationEdgeCases) {
    std::string longName(40, 'n');
    OwnedEntry big{fileSpec(), "C:\\data\\sub\\", longName};
    OwnedEntry dot{dirSpec(), "C:\\data\\", "."};
    OwnedEntry question{[] {
                            RecordSpec r;
                            r.relOffset = 8;
                            return r;
                        }(),
                        "C:\\data\\", "?"};

    // The whole name with /Lfn1, 29 characters and '*' with /Lfn5.
    EXPECT_EQ(line(big.entry, normalFields({{"Lfn", '1'}}), "N"), longName);
    EXPECT_EQ(line(big.entry, normalFields({{"Lfn", '5'}}), "N"), std::string(29, 'n') + "*");
    // A cut name makes /Lff6 print the whole relative path.
    EXPECT_EQ(line(big.entry, normalFields({{"Lfn", '5'}, {"Lff", '6'}}), "NF"),
              std::string(29, 'n') + "* sub\\" + longName);
    // F before N: the name does not count as shown.
    EXPECT_EQ(line(file.entry, normalFields({{"Lfn", '1'}, {"Lff", '6'}}), "FN"),
              "sub\\report.txt report.txt                    ");
    // N before F: only the directory part, or nothing with directory summaries.
    EXPECT_EQ(line(file.entry, normalFields({{"Lfn", '1'}, {"Lff", '6'}}), "NF"),
              "report.txt                     sub\\");
    EXPECT_EQ(line(file.entry, normalFields({{"Lfn", '1'}, {"Lff", '6'}}), "NFD", true),
              "report.txt                       7-04-24");
    // Directory flag: '\' for '.', '\.\' for any other directory with /Lfm2.
    std::string m2 = normalFields({{"Lfm", '2'}, {"Lff", '4'}});
    // M has no column of its own. It adds its flag to the directory name that F or N prints.
    EXPECT_EQ(line(dot.entry, m2, "FM"), ".\\");
    EXPECT_EQ(line(dir.entry, m2, "FM"), "sub\\.\\");
    EXPECT_EQ(line(dir.entry, m2, "F"), "sub") << "no M in the layout";
    // The '?' flag in the name and in the path.
    std::string y = normalFields({{"Lfy", '1'}, {"Lfn", '1'}, {"Lff", '1'}});
    // Y stands last and still changes the fields before it, so its presence in the layout counts
    // and not its place. N keeps its 30 columns with the added dot included.
    EXPECT_EQ(line(question.entry, y, "NFY"), "?.                             ?.");
    EXPECT_EQ(line(question.entry, y, "NF"), "?                              ?");
    // An empty layout gives an empty line.
    EXPECT_EQ(line(file.entry, normalFields(), ""), "");
}

// sizeTrip is the highest number of digits printed in full. 123456789012 has 12 digits, above both
// 11 and 9, and loses six of them: 123,456_M. 1234567890 has 10, so it stays whole at 11 but loses
// three at 9: 1,234,567_K.
TEST_F(EntryLineTest, SizeTripPoints) {
    RecordSpec r = fileSpec();
    r.size = 123456789012.0;
    OwnedEntry huge{r, "C:\\data\\sub\\", "big.bin"};
    std::string s3 = normalFields({{"Lfs", '3'}});
    EXPECT_EQ(line(huge.entry, s3, "S", false, 1, {}, {}, 11), "     123,456_M");
    EXPECT_EQ(line(huge.entry, s3, "S", false, 1, {}, {}, 9), "     123,456_M");
    EXPECT_EQ(line(file.entry, s3, "S", false, 1, {}, {}, 9), "     1,234,567");
    // The entry above has its own record text, so r can be reused without changing it.
    r.size = 1234567890;
    OwnedEntry tenDigits{r, "C:\\data\\sub\\", "big.bin"};
    EXPECT_EQ(line(tenDigits.entry, s3, "S", false, 1, {}, {}, 9), "   1,234,567_K");
    EXPECT_EQ(line(tenDigits.entry, s3, "S", false, 1, {}, {}, 11), " 1,234,567,890");
    // The form without commas ignores the trip point: all 12 digits appear although the limit is
    // 11 here.
    EXPECT_EQ(line(huge.entry, normalFields({{"Lfs", '1'}}), "S"), "  123456789012");
}

TEST_F(EntryLineTest, HintTexts) {
    ListContext ctx;
    ctx.dcc = "  1";
    ctx.primaryOrder = "N";
    OwnedEntry unc{fileSpec(), "\\\\srv\\share\\", "x.txt"};
    // Type 3 joins dcc, the merge sign and the entry's code "1a", made from shCode and wcLetter.
    // Type 4 adds the first two characters of the directory text, which are a drive or the two
    // backslashes of a network path. Type 5 also puts primaryOrder in front, right-aligned in 3
    // columns, with a colon.
    const std::pair<char, const char*> cases[] = {
        {'0', ""},     {'1', "[  1]"},  {'3', "[  1-1a]"}, {'4', "[  1-1a,C:]"}, {'5', "[  N:  1-1a,C:]"},
        {'6', "[1a]"}, {'8', "[  1a]"},
    };
    for (auto [type, expected] : cases) EXPECT_EQ(hintText(ctx, file.entry, type), expected) << type;
    EXPECT_EQ(hintText(ctx, unc.entry, '4'), "[  1-1a,\\\\]");

    ctx.openBracket = '<';
    ctx.closeBracket = '>';
    ctx.mergeSign = '+';
    ctx.primaryOrder = "NX";
    EXPECT_EQ(hintText(ctx, file.entry, '3'), "<  1+1a>");
    EXPECT_EQ(hintText(ctx, file.entry, '5'), "< NX:  1+1a,C:>");
    // The code is right-aligned in reqCodeWidth columns, so "1a" gains one blank at width 3. SetUp
    // puts the width back to 2 before the next test of this fixture.
    global().reqCodeWidth = 3;
    EXPECT_EQ(hintText(ctx, file.entry, '6'), "< 1a>");
}

}  // namespace
}  // namespace tolvan
