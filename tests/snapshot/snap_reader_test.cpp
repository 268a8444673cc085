/*
 * Checks the functions that read snapshot files: fetching lines, finding the begin marker, loading
 * the code table, matching request keys, building sort keys and resolving base paths. The fixture
 * writes literal text to a temporary file and opens it as a SnapFile, whose read position, code
 * table and first line carry over from call to call. Fatal paths are run through exitOf, which
 * yields the exit code, and the captured error text is checked afterwards. The key and branch
 * tests need no file and work on strings from dataLine.
 */
#include "snapshot/snap_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "base/run_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::CapturedChannels;
using test::TempDir;

// A data line with its tag at column 100 (or 132 with the file-name column).
std::string dataLine(const std::string& code, const std::string& rel, bool nameColumn = false) {
    std::string head(nameColumn ? 132 : 100, ' ');
    head[0] = '2';
    if (nameColumn) head[130] = '/';
    char tag[16];
    // The code is right-aligned in four places, so "1a" gives "<  1a> ". That is seven characters,
    // which puts the path at column 107, or 139 with the name column.
    std::snprintf(tag, sizeof tag, "<%4s> ", code.c_str());
    return head + tag + rel;
}

class SnapReaderTest : public ::testing::Test {
  protected:
    // Opens `content` as a snapshot file.
    SnapFile& openText(const std::string& content) {
        // The counter gives every call a new file name, but the same file_ is reset and returned.
        // After a second call an earlier reference names the new file too.
        std::string host = dir_.file("snap" + std::to_string(++files_), content);
        file_.reset(test::progPath(host));
        EXPECT_EQ(file_.in.open(file_.path), 0);
        return file_;
    }
    bool errStarts(const std::string& text) const { return cap_.err().rfind(text, 0) == 0; }

    CapturedChannels cap_;
    // Declared before file_ and so destroyed after it: the reader is gone before its directory is.
    TempDir dir_;
    SnapFile file_;
    int files_ = 0;
};

// Empty and all-blank lines are passed over, the carriage return is dropped, and a last line
// without a line feed still counts before the reader reports the end.
TEST_F(SnapReaderTest, ReadLineSkipsBlankLinesAndReadsLongOnesWhole) {
    std::string wide(600, 'x');
    std::string huge(9000, 'h');  // arrives in two pieces; one line
    std::string edge(8191, 'e');  // fills the buffer exactly with its line feed
    SnapFile& f = openText("\n   \nfirst\r\n" + wide + "\n" + huge + "\n" + edge + "\nlast");
    std::string line;
    ASSERT_TRUE(snapReadLine(false, {}, f, line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(snapReadLine(false, {}, f, line));
    EXPECT_EQ(line, wide);
    ASSERT_TRUE(snapReadLine(false, {}, f, line));
    EXPECT_EQ(line, huge);
    ASSERT_TRUE(snapReadLine(false, {}, f, line));
    EXPECT_EQ(line, edge);
    ASSERT_TRUE(snapReadLine(false, {}, f, line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(snapReadLine(false, {}, f, line));
}

// With key "1a" the "2a" line is dropped, yet "gt>" and the end marker come through without a tag;
// otherwise a filtered read would run past the end of the data.
TEST_F(SnapReaderTest, ReadLineFilterKeepsEndOfDataLines) {
    SnapFile& f = openText(dataLine("2a", "x") + "\n" + dataLine("1a", "y") + "\ngt> total\n" + kEndMarker + "\n");
    std::string line;
    ASSERT_TRUE(snapReadLine(true, "1a", f, line));
    EXPECT_EQ(line, dataLine("1a", "y"));
    ASSERT_TRUE(snapReadLine(true, "1a", f, line));
    EXPECT_EQ(line, "gt> total");
    ASSERT_TRUE(snapReadLine(true, "1a", f, line));
    EXPECT_EQ(line, kEndMarker);
}

// Blanks around the marker are accepted and reading goes on with the line after it. One extra "x"
// makes it another line, and reaching the end of the file exits with 1.
TEST_F(SnapReaderTest, FindKeylineTrimsBlanksAndFailsWithoutMarker) {
    SnapFile& f = openText("before\n  ++*@@@BegForDiffing@@@*  \nafter\n");
    snapFindKeyline(f, kBegMarker);
    std::string line;
    ASSERT_TRUE(snapReadLine(false, {}, f, line));
    EXPECT_EQ(line, "after");

    SnapFile& g = openText("++*@@@BegForDiffing@@@*x\n");
    EXPECT_EQ(test::exitOf([&] { snapFindKeyline(g, kBegMarker); }), 1);
    EXPECT_TRUE(
        errStarts("TOLVAN001:exiting: couldn't find keyline with:'++*@@@BegForDiffing@@@*' in file:'" + g.path + "'"))
        << cap_.err();
}

// The table keeps "code=path" with the code's blanks trimmed, and "sl>" is accepted in either
// case. The "12b" data line is passed over because the key asks for "1a".
TEST_F(SnapReaderTest, ReadCodesBuildsTableAndFindsFirstLineOfKey) {
    std::string codes = "sl> ++[ 12b] <\"C:\\X\\*\">\nSL> ++[  1a] <\"D:\\DATA\\\">\n";
    SnapFile& f = openText(codes + dataLine("12b", "skipped") + "\n" + dataLine("1a", "first") + "\n");
    auto out = os::OutStream::memory();
    ASSERT_TRUE(snapReadCodes("1a", f, "/Ssnf:", true, *out));
    ASSERT_EQ(f.codes.size(), 2u);
    EXPECT_EQ(f.codes[0], "12b=C:\\X\\*");
    EXPECT_EQ(f.codes[1], "1a=D:\\DATA\\");
    EXPECT_EQ(f.firstLine.text, dataLine("1a", "first"));
    EXPECT_EQ(f.tagColumn, 100);
    EXPECT_EQ(out->text(), "/Ssnf:sl> ++[ 12b] <\"C:\\X\\*\">\n/Ssnf:SL> ++[  1a] <\"D:\\DATA\\\">\n");

    SnapFile& g = openText(dataLine("1a", "first", true) + "\n");
    ASSERT_TRUE(snapReadCodes("", g, "/Sspf:", false, *out));
    EXPECT_EQ(g.tagColumn, 132);

    // The table does list "1a" here, but no data line carries it, so the result is false.
    SnapFile& h = openText(codes + dataLine("12b", "other") + "\n");
    EXPECT_FALSE(snapReadCodes("1a", h, "/Ssnf:", false, *out));
}

TEST_F(SnapReaderTest, ReadCodesFormatErrors) {
    SnapFile& f = openText("sl> ++[  1a <\"C:\\\">\n");
    auto out = os::OutStream::memory();
    EXPECT_EQ(test::exitOf([&] { snapReadCodes("", f, "/Ssnf:", false, *out); }), 1);
    EXPECT_TRUE(errStarts("TOLVAN001:malformed 'sl> ++['")) << cap_.err();

    cap_.clearErr();
    std::string many;
    // The bound is inclusive, so 20001 lines are written: 20000 are stored and the next one ends
    // the run.
    for (int i = 0; i <= 20000; ++i) many += "sl> ++[  1a] <\"C:\\X\\\">\n";
    SnapFile& g = openText(many);
    EXPECT_EQ(test::exitOf([&] { snapReadCodes("", g, "/Ssnf:", false, *out); }), 113);
    EXPECT_EQ(g.codes.size(), 20000u);
    EXPECT_TRUE(errStarts("TOLVAN113:too many ShortHandCodes limit is: 20000\n")) << cap_.err();
}

// The code must match whole and in case, while the branch is a prefix of the path in either case.
// The tag counts at column 100 or 132, not at 50.
TEST(SnapKeyMatch, CodeExactBranchWithoutCase) {
    const struct {
        const char* key;
        std::string line;
        bool match;
    } cases[] = {
        {"", "anything at all", true},
        {"1a", dataLine("1a", "x.txt"), true},
        {"1a", dataLine("1A", "x.txt"), false},
        {"1a", dataLine("11a", "x.txt"), false},
        {"1a,os2", dataLine("1a", "OS2\\x.txt"), true},
        {"1a,os2", dataLine("1a", "os2"), true},
        {"1a,os2", dataLine("1a", "OS\\x.txt"), false},
        {"1a,os2", dataLine("1A", "OS2\\x.txt"), false},
        {",1a", dataLine(",1a", "x"), true},  // a leading comma is part of the code
        {"1a", dataLine("1a", "x", true), true},
        {"1a", std::string(50, ' ') + "<  1a> x", false},
        {"1a", "short", false},
    };
    for (const auto& c : cases) EXPECT_EQ(snapKeyMatch(c.key, c.line), c.match) << c.key << " | " << c.line;
}

TEST(SnapKey, UpperCasesAndSortsSeparatorsFirst) {
    std::string line = dataLine("1a", "Sub\\b-1.txt");
    // The literal is split because "\x01B" would be read as one hexadecimal escape.
    EXPECT_EQ(snapKey(line, 100),
              "SUB\x01"
              "B-1.TXT");
    // A plain backslash (0x5C) would sort after "!" (0x21); as 0x01 it keeps a directory's
    // contents ahead of such names.
    EXPECT_LT(snapKey(dataLine("1a", "sub\\z"), 100), snapKey(dataLine("1a", "sub!"), 100));
    EXPECT_EQ(snapKey("short", 100), "");
}

// The skip counts key characters: 4 drops "SUB" and the separator, 11 is the whole key, and 40
// lies beyond it and gives an empty key. The buffer's old text must vanish each time.
TEST(SnapKey, FromABranchOnAndComparedInPlace) {
    const std::string line = dataLine("1a", "Sub\\b-1.txt");
    struct Case {
        size_t skip;
        std::string key;
    } cases[] = {{0,
                  "SUB\x01"
                  "B-1.TXT"},
                 {4, "B-1.TXT"},
                 {11, ""},
                 {40, ""}};
    std::string key = "left over";
    for (const Case& c : cases) {
        snapKeyInto(line, 100, c.skip, key);
        EXPECT_EQ(key, c.key) << c.skip;
        EXPECT_TRUE(snapKeyIs(line, 100, c.skip, c.key)) << c.skip;
        EXPECT_FALSE(snapKeyIs(line, 100, c.skip, c.key + "X")) << c.skip;
    }
    EXPECT_FALSE(snapKeyIs(line, 100, 4, "b-1.txt"));  // keys are upper case
    EXPECT_FALSE(snapKeyIs(line, 100, 0, "SUB\\B-1.TXT"));
    EXPECT_TRUE(snapKeyIs("short", 100, 0, ""));
}

TEST_F(SnapReaderTest, BasePathOfLine) {
    SnapFile& f = openText("");
    // "1aa" stands first to show that "1a" is not matched as a prefix. The "*" after the last
    // backslash is cut off, and a path with no backslash, or just a leading one, is fatal.
    f.codes = {"1aa=C:\\LONG\\", "12b=C:\\X\\*", "1a=D:\\DATA\\", "9z=NOSLASH", "8z=\\ROOT"};
    EXPECT_EQ(snapBasePath(f, dataLine("12b", "x")), "C:\\X\\");
    EXPECT_EQ(snapBasePath(f, dataLine("1a", "x")), "D:\\DATA\\");
    EXPECT_EQ(test::exitOf([&] { snapBasePath(f, dataLine("9z", "x")); }), 125);
    EXPECT_TRUE(errStarts("TOLVAN125:fatal err10a line:14087\n")) << cap_.err();
    cap_.clearErr();
    EXPECT_EQ(test::exitOf([&] { snapBasePath(f, dataLine("8z", "x")); }), 125);
    cap_.clearErr();
    EXPECT_EQ(test::exitOf([&] { snapBasePath(f, dataLine("7y", "x")); }), 125);
    EXPECT_TRUE(errStarts("TOLVAN125:fatal error1; probably illegal format of /Ssnf: or /Sspf: files\n")) << cap_.err();
    cap_.clearErr();
    std::string noTag = std::string(110, 'n');
    EXPECT_EQ(test::exitOf([&] { snapBasePath(f, noTag); }), 125);
    EXPECT_TRUE(errStarts("TOLVAN125:fatal err10b line:14061 '" + noTag + "'\n")) << cap_.err();
}

// Blanks after the comma are not counted, so "  os2\x" gives 5. A comma in first place belongs to
// the code and starts no branch.
TEST(SnapBranchLength, TextAfterFirstComma) {
    EXPECT_EQ(snapBranchLength("1a,os2"), 3u);
    EXPECT_EQ(snapBranchLength("1a,  os2\\x"), 5u);
    EXPECT_EQ(snapBranchLength("1a"), 0u);
    EXPECT_EQ(snapBranchLength(",os2"), 0u);
    EXPECT_EQ(snapBranchLength(""), 0u);
}

}  // namespace
}  // namespace tolvan
