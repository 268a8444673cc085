/*
 * Checks the marks that tell how entries of several request trees differ, and the report on
 * possible duplicates. The first group builds small trees, lets getUniqFilesInL2 match entries by
 * relative name, and compares the nine-character mark stored for each. The second group reuses
 * that setup, sorts the list so that files of equal size and CRC become neighbours, and compares
 * the report text written to a memory stream. Both depend on global request settings that must be
 * in place before the call. A final test runs the program on a real directory tree.
 */
#include "order/unique.h"

#include "report/possible_dups.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/messages.h"
#include "base/pools.h"
#include "options/field_settings.h"
#include "options/options.h"
#include "order/found_fixture.h"
#include "order/sort.h"
#include "report/entry_line.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::FoundBuilder;
using Lines = std::vector<std::string>;

// Entries of request r in tree C:\t<r>\ (relative-path offset 6).
EntrySpec inTree(int r, const std::string& rel, double size = 10) {
    // The relative offset of 6 is the length of "C:\t1\", so r must be a single digit. A name such
    // as "d\sized" is cut at its last backslash into directory "C:\t1\d\" and name "sized";
    // without a backslash the entry lies directly in the tree. Size, date and CRC default to equal
    // values, so a test changes just the fields it wants to differ.
    std::string dir = strf("C:\\t%d\\", r);
    std::string name = rel;
    size_t cut = rel.rfind('\\');
    if (cut != std::string::npos) {
        dir += rel.substr(0, cut + 1);
        name = rel.substr(cut + 1);
    }
    return EntrySpec{
        .dir = dir, .name = name, .size = size, .relOffset = 6, .reqCode = std::to_string(r), .fileCrc = "0000ABCD"};
}

// Marks lie ten bytes apart and nine are read. The index is the position in the found list, not in
// the sorted order, so results line up with the order of the add calls.
std::string markOf(long index) { return std::string(found().Uq + index * 10, 9); }

class UniqueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        // Two requests are the normal case here. Tests with one or three trees change nReq before
        // they ask for marks.
        global().nReq = 2;
        global().firstShCode = "  1a";
        global().reqCodeWidth = 2;
        global().activityText.clear();
    }
    void TearDown() override {
        global().nReq = 0;
        global().firstShCode.clear();
        releasePools();
    }
    // The arrays come first because they hold the marks that are read back here. Setting up again
    // on each call lets one test try several settings on the same list.
    Lines marks(std::string_view setting = "KDSCZBA", std::string_view attrs = "") {
        b_.arrays();
        getUniqFilesInL2(setting, attrs, "N");
        Lines v;
        for (long i = 0; i < found().count; ++i) v.push_back(markOf(i));
        return v;
    }
    FoundBuilder b_;
};

// With a single request there is no other tree to compare with, so every entry gets the same mark,
// including the two files named "a" in different directories.
TEST_F(UniqueTest, OneRequestMarksEveryEntry) {
    global().nReq = 1;
    b_.add(inTree(1, "a"));
    b_.add(inTree(1, "s\\a"));
    b_.add(inTree(1, "b"));
    EXPECT_EQ(marks(), (Lines{" ($File) ", " ($File) ", " ($File) "}));
}

TEST_F(UniqueTest, TwoTreesListOnlyWhatDiffers) {
    b_.add(inTree(1, "same"));
    b_.add(inTree(1, "d\\sized"));
    b_.add(inTree(1, "only1"));
    b_.add(inTree(1, "Case"));
    b_.add(inTree(2, "same"));
    EntrySpec sized = inTree(2, "d\\sized", 20);
    sized.fileCrc = "00001234";
    b_.add(sized);
    b_.add(inTree(2, "only2"));
    b_.add(inTree(2, "case"));
    // Each difference has its own column in the mark: K for the case of the name, then D date, S
    // size, C file CRC, Z EA size, B EA CRC and A attributes. "sized" differs in size and CRC,
    // hence S and C. An entry found in one tree only shows +File for request 1 and -File for
    // request 2, and an entry without differences stays blank.
    EXPECT_EQ(marks(), (Lines{"         ", "   SC    ", " (+File) ", " K       ",  // tree 1
                              "         ", "   SC    ", " (-File) ", " K       "}));
    EXPECT_EQ(marks("-K"), (Lines{"         ", "   SC    ", " (+File) ", "         ", "         ", "   SC    ",
                                  " (-File) ", "         "}));
}

TEST_F(UniqueTest, CompareSetLimitsTheFields) {
    EntrySpec a = inTree(1, "x", 10);
    EntrySpec b = inTree(2, "X", 99);
    b.date = "1999-01-01";
    b.eaSize = 40;
    b.fileCrc = "00000001";
    b_.add(a);
    b_.add(b);
    EXPECT_EQ(marks(), (Lines{" KDSCZ   ", " KDSCZ   "}));
    // The setting adjusts a full set rather than naming a new one: ":d-s" removes S alone, and the
    // fields it does not mention are still compared. Even with K removed, "x" and "X" are matched
    // as the same name, so neither is marked unique.
    EXPECT_EQ(marks(":d-s"), (Lines{" KD CZ   ", " KD CZ   "}));
    EXPECT_EQ(marks("-D-S-C-Z-B-A"), (Lines{" K       ", " K       "}));
    EXPECT_EQ(marks("-K-D-S-C-Z-B-A"), (Lines{"         ", "         "}));
}

// Both entries carry the same codes, yet -1, -4 and -5 are marked as differences. The codes 0 and
// -2 do match themselves and leave the mark blank.
TEST_F(UniqueTest, UnknownCrcsNeverMatchButUnrequestedOnesDo) {
    struct Case {
        const char* eaCrc;
        const char* fileCrc;
        const char* mark;
    };
    const Case cases[] = {
        {"-1", "0000ABCD", "      B  "}, {"-2", "0000ABCD", "         "}, {"0", "0", "         "},
        {"-2", "-4", "    C    "},       {"-1", "-5", "    C B  "},       {"-2", "-2", "         "},
    };
    for (const Case& c : cases) {
        // A builder made inside the loop empties found() when it is created and again when it
        // goes, so each case starts with a list of its own.
        FoundBuilder b;
        EntrySpec x = inTree(1, "f"), y = inTree(2, "f");
        x.eaCrc = y.eaCrc = c.eaCrc;
        x.fileCrc = y.fileCrc = c.fileCrc;
        b.add(x);
        b.add(y);
        b.arrays();
        getUniqFilesInL2("", "", "N");
        EXPECT_EQ(markOf(0), c.mark) << c.eaCrc << " " << c.fileCrc;
        EXPECT_EQ(markOf(1), c.mark) << c.eaCrc << " " << c.fileCrc;
    }
}

TEST_F(UniqueTest, AttributeMaskChoosesTheLettersCompared) {
    struct Case {
        uint32_t a, b;
        const char* attrs;
        const char* mark;
    };
    // The signs '-', '$' and '*' each take the following letter out of the comparison, in either
    // case. 0x21 and 0x20 differ in the read-only bit: "*A" still reports that, while "*R" hides
    // it.
    const Case cases[] = {
        {0x20, 0x00, "", "       A "},   {0x20, 0x00, "-A", "         "},
        {0x20, 0x00, "$a", "         "}, {0x21, 0x20, "*A", "       A "},
        {0x21, 0x20, "*R", "         "}, {0x420, 0x820, "", "         "},  // other bits both show '#'
        {0x420, 0x20, "", "       A "},  {0x420, 0x20, "-#", "         "},
    };
    for (const Case& c : cases) {
        FoundBuilder b;
        EntrySpec x = inTree(1, "f"), y = inTree(2, "f");
        x.attr = c.a;
        y.attr = c.b;
        b.add(x);
        b.add(y);
        b.arrays();
        getUniqFilesInL2("KDSCZBA", c.attrs, "N");
        EXPECT_EQ(markOf(0), c.mark) << std::hex << c.a << " " << c.b << " " << c.attrs;
    }
}

TEST_F(UniqueTest, ThreeTreesUseThePlainUniqueMark) {
    global().nReq = 3;
    global().firstShCode.clear();
    b_.add(inTree(1, "all"));
    b_.add(inTree(2, "all"));
    b_.add(inTree(3, "all"));
    b_.add(inTree(3, "only3"));
    b_.add(inTree(1, "two", 5));
    b_.add(inTree(2, "two", 6));
    b_.add(inTree(1, "zz"));
    // With three trees the mark for a file found once no longer tells which tree holds it. "two"
    // exists in trees 1 and 2 and is marked for its size only; its absence from tree 3 leaves no
    // trace in the mark.
    EXPECT_EQ(marks(),
              (Lines{"         ", "         ", "         ", " ( File) ", "   S     ", "   S     ", " ( File) "}));
}

TEST_F(UniqueTest, ThreeTreesListEveryCopyWhenOneDiffers) {
    // Tree 3 holds a copy of tree 1's file: the equal pair must not hide
    // the copy that differs.
    global().nReq = 3;
    global().firstShCode.clear();
    b_.add(inTree(1, "size.txt", 2));
    b_.add(inTree(2, "size.txt", 3));
    b_.add(inTree(3, "size.txt", 2));
    b_.add(inTree(1, "same"));
    b_.add(inTree(2, "same"));
    b_.add(inTree(3, "same"));
    EXPECT_EQ(marks(), (Lines{"   S     ", "   S     ", "   S     ", "         ", "         ", "         "}));
    // Differences in several fields anywhere in the group mark every entry.
    FoundBuilder b;
    EntrySpec dated = inTree(3, "f");
    dated.date = "1999-01-01";
    EntrySpec crc = inTree(2, "f");
    crc.fileCrc = "00000001";
    b.add(inTree(1, "f"));
    b.add(crc);
    b.add(dated);
    b.arrays();
    getUniqFilesInL2("KDSCZBA", "", "N");
    // The marks are collected over the group: the CRC differs in tree 2 and the date in tree 3,
    // yet all three entries show both D and C.
    EXPECT_EQ((Lines{markOf(0), markOf(1), markOf(2)}), (Lines{"  D C    ", "  D C    ", "  D C    "}));
}

TEST_F(UniqueTest, NamesThatDifferOnlyInCaseWithinATree) {
    // Relative specifications are matched without regard to case, so twins
    // of one tree meet the other tree's entries of that name: every one of
    // them is listed with K; ties keep the found-list order.
    b_.add(inTree(1, "A.txt"));
    b_.add(inTree(1, "a.txt"));
    b_.add(inTree(1, "other"));
    b_.add(inTree(2, "A.txt"));
    b_.add(inTree(2, "a.txt"));
    b_.add(inTree(2, "other"));
    EXPECT_EQ(marks(), (Lines{" K       ", " K       ", "         ", " K       ", " K       ", "         "}));
    // Without K the two spellings no longer count as a difference, so the group of four is equal
    // and stays blank.
    EXPECT_EQ(marks("-K"), (Lines{"         ", "         ", "         ", "         ", "         ", "         "}));
}

// An entry with nothing to be compared with still has to receive a mark; belonging to request 2,
// it gets the minus form.
TEST_F(UniqueTest, SingleEntryGetsItsUniqueMark) {
    b_.add(inTree(2, "lonely"));
    EXPECT_EQ(marks(), (Lines{" (-File) "}));
}

TEST_F(UniqueTest, EmptyListDoesNothing) { EXPECT_EQ(getUniqFilesInL2("", "", "N"), 0); }

// Possible duplicates.
class DupsTest : public UniqueTest {
  protected:
    // The base setup has to run first because it creates the pools. The options are changed after
    // buildFieldSettings, whose result replaces the whole string. With these settings a report
    // line holds nothing but the file name, which keeps the expected texts short.
    void SetUp() override {
        UniqueTest::SetUp();
        loadDefaults(normalTable());
        fields_ = buildFieldSettings(false);
        setOption(fields_, "Lff", '4');
        setOption(fields_, "Lrlh", '0');
        setOption(fields_, "Lrll", '0');
        setOption(fields_, "Lrsl", '0');
        ctx_.hintType = '0';
        ctx_.layout = "F";
        ctx_.commas = '0';
        out_ = os::OutStream::memory();
    }
    void addFile(const char* name, double size, const char* crc) {
        b_.add(EntrySpec{.dir = "C:\\d\\", .name = name, .size = size, .fileCrc = crc});
    }
    // The report follows the order index, so the list is sorted before it is written. The stream
    // is shared by all calls in a test and is cleared first, or the previous report would be
    // returned as well.
    Lines report(const char* keys) {
        b_.arrays();
        sortEntries(keys);
        out_->clearText();
        writePossibleDups(*out_, fields_, "LABEL", ctx_);
        return test::splitLines(out_->text());
    }
    std::string fields_;
    ListContext ctx_;
    std::unique_ptr<os::OutStream> out_;
};

TEST_F(DupsTest, GroupsAndSavingsInBothOrders) {
    addFile("a2", 100, "000000AA");
    addFile("z1", 0, "0");
    addFile("b1", 50, "000000BB");
    addFile("a1", 100, "000000AA");
    addFile("c", 50, "000000CC");
    addFile("z2", 0, "0");
    addFile("b2", 50, "000000BB");
    addFile("d", 100, "000000DD");
    addFile("a3", 100, "000000AA");
    // The files a1 to a3 share size 100 and a CRC, b1 and b2 share size 50 and another, and one
    // copy per group is not counted: 2 * 100 + 50 = 250 bytes in 2 + 1 = 3 entries. "c" and "d"
    // match a group in size but not in CRC. The empty files z1 and z2 are left out although they
    // are equal.
    const Lines tail{"", "*end Possible dups ", "*total  duplicate   groups:            2",
                     "*Potential Savings   bytes:          250 approx bytes",
                     "*Potential Savings Entries:            3"};
    Lines asc{"*start Possible dups with non-zero fileSize*",
              "PosDups?: b1",
              "          b2",
              "PosDups?: a1",
              "          a2",
              "          a3"};
    asc.insert(asc.end(), tail.begin(), tail.end());
    EXPECT_EQ(report("+Y+N+E"), asc);
    Lines des{"*start Possible dups with non-zero fileSize*",
              "PosDups?: a1",
              "          a2",
              "          a3",
              "PosDups?: b1",
              "          b2"};
    des.insert(des.end(), tail.begin(), tail.end());
    // The minus sign on Y reverses the groups, while +N keeps the names within a group ascending.
    EXPECT_EQ(report("-Y+N+E"), des);
}

// Ascending by size, the pair of 1500 bytes comes last, so the group has to be counted even though
// no further entry follows to close it. With commas set to '1' the total is written as 1,500
// within the same column width.
TEST_F(DupsTest, GroupAtTheEndAndGroupedTotals) {
    addFile("x", 7, "00000001");
    addFile("big1", 1500, "0000FFFF");
    addFile("big2", 1500, "0000FFFF");
    ctx_.commas = '1';
    EXPECT_EQ(
        report("+Y+N+E"),
        (Lines{"*start Possible dups with non-zero fileSize*", "PosDups?: big1", "          big2", "",
               "*end Possible dups ", "*total  duplicate   groups:            1",
               "*Potential Savings   bytes:        1,500 approx bytes", "*Potential Savings Entries:            1"}));
}

TEST_F(DupsTest, OnlyEmptyFilesFormNoGroup) {
    addFile("e1", 0, "0");
    addFile("e2", 0, "0");
    addFile("e3", 0, "0");
    Lines lines = report("-Y+N+E");
    // Six lines are the bare frame: start line, blank line, end line and three totals.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3], "*total  duplicate   groups:            0");
    EXPECT_EQ(lines[4], "*Potential Savings   bytes:            0 approx bytes");
}

TEST_F(DupsTest, HintsHeadingsAndShorthandList) {
    global().shorthandList = {"sl> ++[  1a] <\"C:\\d\\*\">"};
    setOption(fields_, "Lrsl", '1');
    setOption(fields_, "Lrlh", '3');
    setOption(fields_, "Lrll", '1');
    ctx_.layout = "HF";
    struct Case {
        char hintType;
        int width;
        const char* first;
        const char* hintWord;
    };
    // Hint type 6 pads the code to reqCodeWidth, so width 2 gives <1a> and width 3 gives < 1a>.
    // Type 8 uses four characters even when the width is 2. The heading word is filled up to the
    // length of the hint with its brackets: 4, 5 and 6.
    const Case cases[] = {
        {'6', 2, "PosDups?: <1a> f1", "hint"},
        {'6', 3, "PosDups?: < 1a> f1", "hint "},
        {'8', 2, "PosDups?: <  1a> f1", "hint  "},
    };
    for (const Case& c : cases) {
        FoundBuilder b;
        b.add(EntrySpec{.dir = "C:\\d\\", .name = "f1", .size = 9, .fileCrc = "00000009"});
        b.add(EntrySpec{.dir = "C:\\d\\", .name = "f2", .size = 9, .fileCrc = "00000009"});
        b.arrays();
        sortEntries("+Y+N+E");
        ctx_.hintType = c.hintType;
        global().reqCodeWidth = c.width;
        out_->clearText();
        writePossibleDups(*out_, fields_, "LABEL", ctx_);
        Lines lines = test::splitLines(out_->text());
        ASSERT_GE(lines.size(), 9u);
        EXPECT_EQ(lines[0], "*start Possible dups with non-zero fileSize*");
        EXPECT_EQ(lines[1], global().shorthandList[0]);
        EXPECT_EQ(lines[2], "lh> [BEG LABEL ]");
        EXPECT_EQ(lines[3], "");
        // The ten blanks match the length of "PosDups?: ", so the heading stands above the columns
        // of the entries.
        EXPECT_EQ(lines[4], "          " + headingLine(fields_, c.hintWord, "HF")) << c.hintType << c.width;
        EXPECT_EQ(lines[5], c.first);
        EXPECT_EQ(lines[6].substr(0, 10), "          ");
        EXPECT_EQ(lines[7], "");
        EXPECT_EQ(lines[8], "lh> [END LABEL]");
    }
    // The base TearDown does not clear this list, so it is emptied here to keep it from later
    // tests.
    global().shorthandList.clear();
}

TEST(DupsEndToEnd, GroupsAcrossATree) {
    test::TempDir t;
    long long when = test::utcTime(2020, 3, 4, 17, 6, 8);
    for (const char* rel : {"a.txt", "b.txt", "sub/c.txt", "other", "empty1", "empty2"}) {
        // "other" has the same length as the "abc" files, so only the CRC keeps it out of their
        // group. The two empty files must not form a group either.
        std::string content = std::string(rel).find("empty") == 0 ? "" : std::string(rel) == "other" ? "xyz" : "abc";
        test::setMtime(t.file(rel, content), when);
    }
    test::RunResult r =
        test::runTolvan({"/Dir:" + test::progPath(t.path()), "/s", "/Fcrc:Y", "/Lxpo:*DUPS-ASC", "/Lfc1"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines lines = r.outLines();
    auto at = std::find(lines.begin(), lines.end(), "*start Possible dups with non-zero fileSize*");
    ASSERT_NE(at, lines.end()) << r.out;
    // Comparing up to the end of the output also checks that nothing follows the report. Three
    // equal files of 3 bytes leave two spare copies, hence 6 bytes and 2 entries.
    EXPECT_EQ(Lines(at, lines.end()), (Lines{"*start Possible dups with non-zero fileSize*",
                                             "PosDups?:    3-04-20  5:06p <1a> --              3 352441C2 a.txt",
                                             "             3-04-20  5:06p <1a> --              3 352441C2 b.txt",
                                             "             3-04-20  5:06p <1a> --              3 352441C2 sub\\c.txt",
                                             "", "*end Possible dups ", "*total  duplicate   groups:            1",
                                             "*Potential Savings   bytes:            6 approx bytes",
                                             "*Potential Savings Entries:            2"}));
}

}  // namespace
}  // namespace tolvan
