// Report totals, record lines of every /Lr option, drive lines and the
// grand-total texts.
#include <gtest/gtest.h>

#include <cstring>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "core_fixture.h"
#include "options/field_settings.h"
#include "options/options.h"
#include "order/found_fixture.h"
#include "records/gather_state.h"
#include "report/records.h"
#include "search/content_search.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::FoundBuilder;
using test::normalFields;

// Writes a byte just past the name's terminating NUL: for "." strlen is 1, so the marker lands at
// index 2. The name's storage must therefore reach at least one byte beyond its NUL. pName is a
// pointer to const, hence the cast. countTotals tells the two '.' entries of tree() apart by this
// byte: 2 counts as a listed directory, 0 as an empty one.
void setTopMarker(FileEntry& e, int marker) { const_cast<char*>(e.pName)[std::strlen(e.pName) + 1] = char(marker); }
void setTraverse(FileEntry& e, char t) { e.traverse = static_cast<unsigned char>(t); }

// The record functions work on process-wide state (records(), global(), run(), found()), so a test
// first fills that state, through the builder or by hand, and then reads back what was written to
// the in-memory stream.
class RecordsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetReportState();
        out = os::OutStream::memory();
    }
    // Some tests leave a message count of 2 or 3 and filled drive records behind. That state
    // outlives the fixture object, so it is cleared here; otherwise it could show up in the output
    // of the next test.
    void TearDown() override {
        run().msgCount = 0;
        resetDriveData();
        releasePools();
    }
    // Formats whatever totals and drive data are current and returns only this call's lines,
    // because the stream is emptied first. It does no counting, so a test that checks entry totals
    // has to call countTotals beforehand. An empty result means nothing was written, not even the
    // leading empty line.
    std::vector<std::string> lines(const std::string& fields, char commas = '0', int trip = 14, int mode = 3,
                                   const std::string& misc = "") {
        out->clearText();
        writeRecords(*out, misc, mode, fields, commas, trip);
        return test::splitLines(out->text());
    }
    // A tree: top '.', an empty subdirectory's '.', a hidden directory, a
    // read-only system file below a hidden one, an archive file with EAs,
    // a plain file with attribute 0 and a link (other bit).
    void tree() {
        FileEntry& top = b.add(EntrySpec{.dir = "C:\\t\\", .name = ".", .attr = 0x10});
        setTopMarker(top, 2);
        FileEntry& empty = b.add(EntrySpec{.dir = "C:\\t\\e\\", .name = ".", .attr = 0x10});
        setTopMarker(empty, 0);
        b.add(EntrySpec{.dir = "C:\\t\\", .name = "h", .attr = 0x12});
        // 0x05 is read-only plus system without the hidden bit, so this file raises hsFiles but
        // not hidden; the hidden count comes from directory h (0x12) alone. The traverse mark 'h'
        // is what puts it in trFiles.
        FileEntry& sys = b.add(EntrySpec{.dir = "C:\\t\\h\\", .name = "s.sys", .size = 100, .attr = 0x05});
        setTraverse(sys, 'h');
        // The only entry with an EA size. It makes the two sums differ: file sizes are 100 + 1000
        // + 7 = 1107, and the total with the 30 EA bytes is 1137.
        b.add(EntrySpec{.dir = "C:\\t\\", .name = "a.txt", .size = 1000, .attr = 0x20, .eaSize = 30});
        b.add(EntrySpec{.dir = "C:\\t\\", .name = "z", .size = 7, .attr = 0});
        // 0x0400 lies outside the read-only, hidden, system, directory and archive bits, so the
        // link counts under otherBits and as a file, but not as allClear.
        b.add(EntrySpec{.dir = "C:\\t\\", .name = "ln", .attr = 0x0400});
        // The arrays are built once all entries have been added, and before any countTotals call.
        b.arrays();
    }
    // Fills the drive records by hand, with the data flagged as already read, so the expected
    // lines hold fixed figures instead of those of the machine's own disks. The sums are stored
    // apart from the drives: 250 + 50 = 300 million free, 750 + 50 = 800 million used, 1100
    // million in total. A test that changes the drive list has to change the sums too.
    void twoDrives() {
        records().drivesRead = true;
        records().drives.clear();
        DriveRecord c;
        c.letter = 'C';
        c.info = DriveInfo{.freeBytes = 250000000,
                           .usedBytes = 750000000,
                           .totalBytes = 1000000000,
                           .usedPct = 75,
                           .freePct = 25,
                           .unitSize = 4096,
                           .label = "",
                           .serial = "1234:ABCD"};
        c.typeText = "EXT4";
        c.labelText = "(no label)";
        DriveRecord d = c;
        d.letter = 'D';
        d.info = DriveInfo{.freeBytes = 50000000,
                           .usedBytes = 50000000,
                           .totalBytes = 100000000,
                           .usedPct = 50,
                           .freePct = 50,
                           .unitSize = 512,
                           .label = "DATA",
                           .serial = "0001:0002"};
        d.typeText = "XFS";
        d.labelText = "'DATA'";
        records().drives = {c, d};
        records().sumFree = 300000000;
        records().sumUsed = 800000000;
        records().sumTotal = 1100000000;
        records().driveList = "C: D: ";
    }
    FoundBuilder b;
    std::unique_ptr<os::OutStream> out;
};

TEST_F(RecordsTest, TotalsOverTheFoundList) {
    tree();
    // Seven entries were added but six are counted: 2 directories and 4 files (s.sys, a.txt, z and
    // ln). The '.' of the empty subdirectory goes to zzDirs and stays out of the result.
    EXPECT_EQ(countTotals(3, true), 6);
    const ReportTotals& t = records().totals;
    EXPECT_EQ(t.dirs, 2);  // the top '.' and h; the empty dir's '.' only as a zzDir
    EXPECT_EQ(t.files, 4);
    EXPECT_EQ(t.zzDirs, 1);
    EXPECT_EQ(t.hidden, 1);
    EXPECT_EQ(t.system, 1);
    EXPECT_EQ(t.readOnly, 1);
    EXPECT_EQ(t.archive, 1);
    // This is z with attribute 0. The link also lacks the usual bits, but its other bit keeps it
    // out.
    EXPECT_EQ(t.allClear, 1);
    EXPECT_EQ(t.otherBits, 1);
    EXPECT_EQ(t.hsDirs, 1);
    EXPECT_EQ(t.hsFiles, 1);
    EXPECT_EQ(t.trFiles, 1);
    EXPECT_EQ(t.trDirs, 0);
    EXPECT_EQ(t.nonZeroEa, 1);
    EXPECT_DOUBLE_EQ(t.fileSizes, 1107);
    EXPECT_DOUBLE_EQ(t.totalSizes, 1137);
    // The flags are indexed by letter from 'A', so drive C is at index 2.
    EXPECT_TRUE(t.drivesSeen['C' - 'A']);
    // Without the top-level '.' listed, it is not counted.
    EXPECT_EQ(countTotals(3, false), 5);
    EXPECT_EQ(records().totals.dirs, 1);
    // Unique mode: only marked entries.
    setUpUniqueMarks();
    // Each entry has a ten-byte mark, so offset 4 * 10 belongs to index 4, the fifth entry added:
    // a.txt. The text is exactly 9 characters, and no NUL is copied. Because a.txt is the archive
    // file, the archive count of 1 below confirms that the right entry was picked.
    std::memcpy(found().Uq + 4 * 10, "   (File)", 9);
    EXPECT_EQ(countTotals(4, true), 1);
    EXPECT_EQ(records().totals.archive, 1);
}

TEST_F(RecordsTest, NoRecordOptionWritesNothing) {
    tree();
    countTotals(3, true);
    EXPECT_EQ(out->text(), "");
    EXPECT_TRUE(lines(normalFields()).empty());
}

// The set member only refers to its pairs. Their backing arrays live as long as the table that is
// brace-initialised in place, so a RecCase should not be copied somewhere that outlives that
// table.
struct RecCase {
    std::initializer_list<std::pair<const char*, char>> set;
    std::vector<std::string> expected;
};

TEST_F(RecordsTest, EveryRecordOptionInItsOrder) {
    tree();
    countTotals(3, true);
    // Any non-empty block starts with one empty line, which is why the expected lists begin with
    // "". Where a count is zero the level matters: Lrns at 1 writes nothing, not even that empty
    // line, while at 2 it writes the zero. Lrzz at 2 also lists the empty directories by number
    // and closes with another empty line.
    const RecCase cases[] = {
        {{{"Lrzz", '1'}}, {"", "zz>             zzDirs:                 1"}},
        {{{"Lrzz", '2'}}, {"", "zz>#    1 C:\\t\\e\\.", "zz>             zzDirs:                 1", ""}},
        {{{"Lrhe", '1'}}, {"", "he>    hid/Sys    Dirs:                 1"}},
        {{{"Lrhe", '2'}},
         {"", "he>    hid/Sys    Dirs:                 1", "he>    hid/Sys   Files:                 1",
          "he>    hid/Sys Entries:                 2"}},
        {{{"Lrtr", '2'}},
         {"", "tr>  hid/SysTr    Dirs:                 0", "tr>  hid/SysTr   Files:                 1",
          "tr>  hid/SysTr Entries:                 1"}},
        {{{"Lrns", '1'}}, {}},
        {{{"Lrns", '2'}}, {"", "ns>   entries Searched:                 0"}},
        {{{"Lrns", '4'}},
         {"", "ns>   entries Searched:                 0", "ns> bytes Sift4Sch Str:                 0 bytes"}},
        {{{"Lref", '1'}}, {"", "ef>  non 0 EasizeFiles:                 1"}},
        {{{"Lrab", '1'}, {"Lrhb", '1'}, {"Lrrb", '1'}, {"Lrsb", '1'}, {"Lrcb", '1'}},
         {"", "ab>  archiveBitEntries:                 1", "hb>      hidBitEntries:                 1",
          "rb>       roBitEntries:                 1", "sb>      sysBitEntries:                 1",
          "cb>   allClrBitEntries:                 1"}},
        {{{"Lrzb", '1'}},
         {"", "zb>        #BitEntries:                 1", "zb> totFilesWspecAttrs:                 1"}},
        {{{"Lrzb", '2'}}, {"", "zb> totFilesWspecAttrs:                 1"}},
        {{{"Lrnd", '1'}, {"Lrnf", '1'}, {"Lrne", '1'}},
         {"", "nd>     NumDirectories:                 2", "nf>           NumFiles:                 4",
          "ne>         NumEntries:                 6"}},
        {{{"Lrse", '1'}, {"Lrsf", '1'}, {"Lrts", '1'}},
         {"", "se>         SumEasizes:                30 bytes", "sf>       SumFileSizes:              1107 bytes",
          "ts>         TotalSizes:              1137 bytes"}},
        // The order is fixed whatever the order of the options.
        {{{"Lrts", '1'}, {"Lrab", '1'}, {"Lrms", '2'}},
         {"", "ms>  warning/err  msgs:                 0", "ab>  archiveBitEntries:                 1",
          "ts>         TotalSizes:              1137 bytes"}},
    };
    for (const RecCase& c : cases) {
        // Every case starts from fresh normal fields, so options do not carry over from the case
        // before. The totals were counted once above and are only formatted here.
        std::string fs = normalFields();
        for (auto [n, v] : c.set) setOption(fs, n, v);
        EXPECT_EQ(lines(fs), c.expected) << nonZeroSummary(fs);
    }
}

TEST_F(RecordsTest, MessageCountRecord) {
    // The count comes from run().msgCount, so no found list is needed. At zero, level 1 stays
    // silent and level 2 writes the record without the starred warning.
    EXPECT_TRUE(lines(normalFields({{"Lrms", '1'}})).empty());
    EXPECT_EQ(lines(normalFields({{"Lrms", '2'}})),
              (std::vector<std::string>{"", "ms>  warning/err  msgs:                 0"}));
    run().msgCount = 3;
    EXPECT_EQ(lines(normalFields({{"Lrms", '1'}})),
              (std::vector<std::string>{"", "ms>  warning/err  msgs:                 3 *** WARNINGS/ERRS ***"}));
}

TEST_F(RecordsTest, SpecialBitsRecordsWithoutSpecialBits) {
    b.add(EntrySpec{.dir = "C:\\t\\", .name = "f"});
    b.arrays();
    countTotals(3, true);
    // Plain file f has no special bits, so level 1 writes nothing, whereas level 3 writes every
    // record even at zero: the leading empty line at index 0, then ten records ending with the
    // file total at index 10.
    EXPECT_TRUE(lines(normalFields({{"Lrzb", '1'}})).empty());
    std::vector<std::string> all = lines(normalFields({{"Lrzb", '3'}}));
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[1], "zb>        tBitEntries:                 0");
    EXPECT_EQ(all[8], "zb>        nBitEntries:                 0");
    EXPECT_EQ(all[10], "zb> totFilesWspecAttrs:                 0");
}

TEST_F(RecordsTest, CommasAndTripPoints) {
    b.add(EntrySpec{.dir = "C:\\t\\", .name = "big", .size = 123456789012.0});
    // These files add nothing to the size sum. They bring the file count to 1,235 with big, enough
    // to show a comma in the count as well.
    for (int i = 0; i < 1234; ++i) b.add(EntrySpec{.dir = "C:\\t\\", .name = strf("f%d", i)});
    b.arrays();
    countTotals(3, true);
    std::string fs = normalFields({{"Lrsf", '1'}, {"Lrnf", '1'}});
    EXPECT_EQ(lines(fs, '1', 14), (std::vector<std::string>{"", "nf>           NumFiles:             1,235",
                                                            "sf>       SumFileSizes:   123,456,789,012 bytes"}));
    // With trip point 9 the sum is shortened, and it is cut rather than rounded: 123,456,789,012
    // becomes 123,456_M, not 123,457_M.
    EXPECT_EQ(lines(fs, '1', 9)[2], "sf>       SumFileSizes:         123,456_M bytes");
    // An 11-digit sum: in full with /Lxkt:0, in _K units with /Lxkt:1.
    out->clearText();
    // Calls recordLine directly, without lines(), so the stream had to be cleared by hand. The
    // number is right-aligned in 18 columns, unit suffix included. 12,345,678,901 cut to thousands
    // has 8 digits and stays in _K, where the 12-digit sum above went on to _M.
    recordLine(*out, "se>         SumEasizes:", " bytes", 2, {true, 14, 18}, 12345678901.0);
    recordLine(*out, "se>         SumEasizes:", " bytes", 2, {true, 9, 18}, 12345678901.0);
    EXPECT_EQ(test::splitLines(out->text()),
              (std::vector<std::string>{"se>         SumEasizes:    12,345,678,901 bytes",
                                        "se>         SumEasizes:      12,345,678_K bytes"}));
    // Without commas the trip point has no effect: the sum is written in full even at 9.
    EXPECT_EQ(lines(fs, '0', 9)[2], "sf>       SumFileSizes:      123456789012 bytes");
}

TEST_F(RecordsTest, DriveLinesOfOneDrive) {
    twoDrives();
    // Dropping drive D leaves the stored sums unchanged, so they are set again to the figures of C
    // alone.
    records().drives.pop_back();
    records().sumFree = 250000000;
    records().sumUsed = 750000000;
    records().sumTotal = 1000000000;
    EXPECT_EQ(
        lines(normalFields({{"Lrdi", '1'}})),
        (std::vector<std::string>{"", "di>         FS drive C:         250000000 bytes/ 25.0% Free; EXT4 (no label)"}));
    EXPECT_EQ(lines(normalFields({{"Lrdi", '6'}}), '1'),
              (std::vector<std::string>{
                  "", "di>         FS drive C:       250,000,000 bytes/ 25.0% Free; EXT4 (no label)", "",
                  "di>         US drive C:       750,000,000 bytes/ 75.0% Used; EXT4 (no label)", "",
                  "di>         SZ drive C:     1,000,000,000 bytes;  1234:ABCD; EXT4 (no label)", "",
                  "di>         AS drive C:             4,096 bytes;  1234:ABCD; EXT4 (no label)", "",
                  "DI> EXT4 C: FS=       250,000,000  US=       750,000,000  SZ=     1,000,000,000"}));
    // The compact form shortens the figures to millions and shows the label beside the drive
    // letter.
    EXPECT_EQ(lines(normalFields({{"Lrdi", '7'}})),
              (std::vector<std::string>{
                  "", "DI> EXT4 C: (no label)    FS=       250M( 25.0%) US=       750M SZ=      1000M"}));
}

TEST_F(RecordsTest, DriveLinesOfTwoDrives) {
    twoDrives();
    // The percentage on the totals line is the free share of the summed sizes, 300 / 1100 = 27.3%,
    // although the line shows used bytes. It is not the mean of the two drives' 25% and 50%.
    EXPECT_EQ(
        lines(normalFields({{"Lrdi", '2'}})),
        (std::vector<std::string>{"", "di>         US drive C:         750000000 bytes/ 75.0% Used; EXT4 (no label)",
                                  "di>         US drive D:          50000000 bytes/ 50.0% Used;  XFS 'DATA'",
                                  "DI>         US totals :         800000000 bytes/ 27.3% Free;"}));
    std::vector<std::string> five = {"", "DI>  Drvs= (C: D: )",
                                     "DI>   Drvs: FS=         300000000  US=         800000000  SZ=        1100000000"};
    EXPECT_EQ(lines(normalFields({{"Lrdi", '5'}})), five);
    // Removes the line with the drive list, the one line that "L" in the misc text suppresses.
    five.erase(five.begin() + 1);
    EXPECT_EQ(lines(normalFields({{"Lrdi", '5'}}), '0', 14, 3, "L"), five);
    EXPECT_EQ(
        lines(normalFields({{"Lrdi", '3'}})),
        (std::vector<std::string>{"", "di> EXT4 C: FS=         250000000  US=         750000000  SZ=        1000000000",
                                  "di>  XFS D: FS=          50000000  US=          50000000  SZ=         100000000",
                                  "DI>   Drvs: FS=         300000000  US=         800000000  SZ=        1100000000"}));
    // Figures keep two decimals at 50 million (50.00M) but none at 100 million (100M).
    EXPECT_EQ(lines(normalFields({{"Lrdi", '7'}}))[2],
              "di>  XFS D: 'DATA'        FS=     50.00M( 50.0%) US=     50.00M SZ=       100M");
    // An earlier record line takes the empty line.
    std::vector<std::string> withCount = lines(normalFields({{"Lrnd", '1'}, {"Lrdi", '5'}}));
    // Four lines: the empty one, the directory count, the drive list and the sums. No countTotals
    // ran here, so the value of the count is left unchecked.
    ASSERT_EQ(withCount.size(), 4u);
    EXPECT_EQ(withCount[2], "DI>  Drvs= (C: D: )");
}

TEST_F(RecordsTest, NoDriveWritesNoDriveLines) {
    // With no drive on record the drive lines vanish completely, while the grand-total text keeps
    // its shape with stars in place of the figures.
    EXPECT_TRUE(lines(normalFields({{"Lrdi", '6'}})).empty());
    EXPECT_EQ(msgsDriveText(false), ";   **** MB/ **% Free");
}

TEST_F(RecordsTest, FreeSpaceTextOfOneDrive) {
    struct Case {
        double free;
        const char* plain;
        const char* commas;
    };
    // Units are decimal. 12,345,678 is rounded to 12.35 MB, but 81,138,765,824 is cut to 81138 MB;
    // at 123 billion the text has moved on to GB. The comma takes one column of the padding, so
    // both forms have the same width.
    const Case cases[] = {
        {12345678, ";  12.35 MB/ 40% Free", ";  12.35 MB/ 40% Free"},
        {81138765824, ";  81138 MB/ 40% Free", "; 81,138 MB/ 40% Free"},
        {123456789012, ";    123 GB/ 40% Free", ";    123 GB/ 40% Free"},
        {1234567890123, ";   1234 GB/ 40% Free", ";  1,234 GB/ 40% Free"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(";" + freeSpaceText(c.free, 40, false), c.plain) << c.free;
        EXPECT_EQ(";" + freeSpaceText(c.free, 40, true), c.commas) << c.free;
    }
    // The run's text comes from the used drive, read once.
    global().driveUsed[static_cast<unsigned char>('C')] = true;
    std::string t = msgsDriveText(true);
    EXPECT_EQ(t.substr(t.size() - 6), "% Free");
    EXPECT_EQ(records().drives.size(), 1u);
    // The message count goes between the semicolon and the drive figures; the compared prefix is
    // 11 characters long.
    run().msgCount = 2;
    EXPECT_EQ(msgsDriveText(true).substr(0, 11), ";(msgs: 2) ");
}

TEST_F(RecordsTest, VerboseMaxima) {
    // These lines depend on the Ve level, not on a record option, and start without an empty line:
    // level 8 gives 12 lines, level 6 only 4. The length 9 matches the text of the path, counting
    // its backslashes.
    optSlot(Opt::Ve) = "8";
    global().maxLevelSeen = 3;
    global().maxLevelPath = "C:\\a\\b\\c\\";
    global().maxDirLen = 9;
    global().maxDirText = "C:\\a\\b\\c\\";
    std::vector<std::string> v = lines(normalFields());
    ASSERT_EQ(v.size(), 12u);
    EXPECT_EQ(v[0], "Ve>   max dir Level   :                 3 ");
    EXPECT_EQ(v[1], "Ve>   max dir name len:                 9 ");
    EXPECT_EQ(v[4], "Ve>  max dir LevelPath:(  3) C:\\a\\b\\c\\");
    EXPECT_EQ(v[5], "");
    optSlot(Opt::Ve) = "6";
    EXPECT_EQ(lines(normalFields()).size(), 4u);
}

TEST_F(RecordsTest, RequestPathAndLabel) {
    global().shorthandList = {"sl> ++[  1a] <\"C:\\x\\*\">", "sl> ++[  2a] <\"D:\\y\\*.txt\">"};
    // The label is passed padded as it stands between the brackets. The result starts right after
    // the closing bracket, keeping the space, and stops before the final quote and angle bracket.
    // An unknown label gives an empty string.
    EXPECT_EQ(reqPathText("  2a"), " <\"D:\\y\\*.txt");
    EXPECT_EQ(reqPathText("  3a"), "");
    ListContext ctx;
    ctx.openBracket = '[';
    ctx.closeBracket = ']';
    ctx.mergeSign = '-';
    EXPECT_EQ(reqLabel(ctx, "", 1), "[  1]");
    // Group numbers are written in base 62 and padded to three places, so 62 appears as " 10". The
    // merge sign joins the request label to it, and is left out when that label is empty.
    EXPECT_EQ(reqLabel(ctx, "2a", 62), "[ 10-2a]");
    // With H among the misc flags the whole label is dropped, brackets included.
    ctx.miscFlags = "H";
    EXPECT_EQ(reqLabel(ctx, "2a", 62), "");
}

}  // namespace
}  // namespace tolvan
