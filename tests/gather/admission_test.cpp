// Entry admission: the store of directories and names, the attribute-mask
// rule, time stamps, exclusions, the filters and the preview records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/text.h"
#include "gather/admission.h"
#include "gather/walk.h"
#include "gather_fixture.h"
#include "options/options.h"
#include "options/value_lists.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Fixture that hands single entries to admitEntry without a directory walk. SetUp gives a request
// with no filter switched on, and each test then changes only the fields of rs that it is about.
class Admission : public ::testing::Test {
  protected:
    void SetUp() override {
        test::resetGatherState();
        outFiles().previewFlush = true;
        rs = RequestState{};
        rs.reqCode = "1";
        rs.wcLetter = 'a';
        rs.shCode = "  1a";
        base = test::progPath(tmp.path()) + "\\";
    }
    void TearDown() override { releasePools(); }
    // A record as the walk builds it.
    static std::string record(const char* date, double size, int ea, unsigned attr, int ref, char trav = '-') {
        char buf[200];
        // The record is fixed-column text, so the widths here must agree with the columns its
        // readers use. The traverse character sits in the upper half of the last word: '-' is 0x2D
        // and prints as 002D0000.
        std::snprintf(buf, sizeof buf, "%s 10:20:30 %10d        0 %13.0f        0 %08x %8d %3d %3s %c %3d %3d %08X",
                      date, ea, size, attr, ref, 3, "1", 'a', 2, 1, unsigned(trav) << 16);
        return buf;
    }
    // Admits `path` with the entry fields set as the walk sets them.
    long admit(const std::string& path, const char* date = "2020-05-06", double size = 10, int ea = 0,
               unsigned attr = 0x20, bool probe = false) {
        // The reference number is the place the entry would take in the found list, one past the
        // current count.
        rec = record(date, size, ea, attr, int(found().count + 1));
        // A ten-character date fills the count exactly, so strncpy adds no terminator here.
        std::strncpy(rs.entryDate, date, 10);
        rs.entrySize = size;
        rs.entryEaSize = ea;
        rs.entryAttr = attr;
        // The difference is returned, not the running total, so a test reads 1 for admitted and 0
        // for refused however many calls came before.
        long before = walkCount;
        // The walk's fields, read from the record's text.
        FileEntry fields;
        // Parsing the fields back from the text keeps the two views of one entry in agreement,
        // which a second set of hand-filled values would not.
        setFieldsFromRecord(fields, rec);
        admitEntry({path, fields, {}, 0, '-', probe}, rs, walkCount);
        return walkCount - before;
    }
    test::CapturedChannels cap;  // out(): the preview records and current output
    test::TempDir tmp;
    std::string base;  // program path of tmp with its '\'
    RequestState rs;
    std::string rec;
    long walkCount = 0;
};

TEST_F(Admission, StoreKeepsEachDirectoryAndNameOnceAsSpelled) {
    StoredName s1, s2, s3, s4, s;
    // A result of 0 means stored. The third value, 1, comes back through topMarkerOf; the later
    // names leave it out and read 0.
    EXPECT_EQ(0, storeEntryName({"C:\\Data\\one.txt", "  1a", 1}, s1));
    EXPECT_TRUE(s1.newDir);
    EXPECT_STREQ("C:\\Data\\", s1.dirText);
    EXPECT_STREQ("one.txt", s1.name);
    EXPECT_EQ(1, topMarkerOf(s1.name));
    // The counter belongs to the directory and is reached by pointer, so s1 sees it rise to 2 when
    // the second name is stored through s2.
    EXPECT_EQ(1, *s1.numEntries);
    EXPECT_EQ(0, storeEntryName({"C:\\Data\\two.txt", "  1a"}, s2));
    EXPECT_FALSE(s2.newDir);
    EXPECT_EQ(s1.dirText, s2.dirText);  // one shared directory text
    EXPECT_EQ(s1.numEntries, s2.numEntries);
    EXPECT_EQ(2, *s1.numEntries);
    EXPECT_EQ(0, topMarkerOf(s2.name));
    EXPECT_EQ(0, storeEntryName({"C:\\Data\\sub\\one.txt", "  2b"}, s3));
    EXPECT_TRUE(s3.newDir);
    EXPECT_NE(s1.dirText, s3.dirText);
    // A directory that differs only in case is a directory of its own.
    EXPECT_EQ(0, storeEntryName({"C:\\DATA\\two.txt", "  3c"}, s4));
    EXPECT_TRUE(s4.newDir);
    EXPECT_NE(s1.dirText, s4.dirText);
    EXPECT_EQ(1, *s4.numEntries);
    // Looked up: a new name is 2, a stored one 3 with the first short-hand
    // code; a name that differs only in case is new.
    EXPECT_EQ(2, findEntryName({"C:\\Data\\three.txt", "  9z"}, s));
    EXPECT_EQ(3, findEntryName({"C:\\Data\\one.txt", "  9z"}, s));
    EXPECT_STREQ("  1a", s.dupShCode);
    EXPECT_EQ(2, findEntryName({"C:\\Data\\ONE.TXT", "  9z"}, s));
    EXPECT_EQ(3, storeEntryName({"C:\\Data\\sub\\one.txt", "x"}, s));
    EXPECT_STREQ("  2b", s.dupShCode);
    EXPECT_EQ(2, *s1.numEntries);  // refusals do not count
    // The probe's private chains are separate from the tables.
    EXPECT_EQ(0, storeEntryName({"C:\\Data\\one.txt", "000", 0, true}, s));
    EXPECT_EQ(3, findEntryName({"C:\\Data\\one.txt", "000", 0, true}, s));
    clearProbeChains();
    EXPECT_EQ(2, findEntryName({"C:\\Data\\one.txt", "000", 0, true}, s));
    EXPECT_EQ(3, findEntryName({"C:\\Data\\one.txt", "000"}, s));
    // The longest directory counts its closing separator, which makes 12 characters here. The
    // longest path is the 19-character one below it; names that were only looked up leave no trace
    // in either value.
    EXPECT_EQ(int(std::strlen("C:\\Data\\sub\\")), global().maxDirLen);
    EXPECT_EQ("C:\\Data\\sub\\one.txt", global().maxPathText);
}

TEST_F(Admission, StoreFindsEveryNameAmongManyThatShareBuckets) {
    // Names that differ only by the order of their characters share sums.
    std::vector<std::string> specs;
    for (int d = 0; d < 40; ++d)
        for (int n = 0; n < 250; ++n)
            specs.push_back(strf("C:\\d%02d\\%c%c%03d.x", d % 10 * 10 + d / 10, 'a' + n % 7, 'a' + n / 7 % 7, n));
    StoredName s;
    for (const auto& spec : specs) ASSERT_EQ(0, storeEntryName({spec, "  1a"}, s)) << spec;
    for (const auto& spec : specs) {
        ASSERT_EQ(3, findEntryName({spec, ""}, s)) << spec;
        // The same letters in upper case share the bucket but are another name.
        const std::string upper = toUpper(spec);
        // Each path contains a lower-case d and x, so its upper-case form is sure to differ and
        // must be reported as new.
        ASSERT_EQ(2, findEntryName({upper, ""}, s)) << spec;
    }
    // The first miss has a stored directory with an unknown name, the second a stored name under
    // an unknown directory. Both parts must match for a hit.
    EXPECT_EQ(2, findEntryName({"C:\\d00\\aa000.y", ""}, s));
    EXPECT_EQ(2, findEntryName({"C:\\d00x\\aa000.x", ""}, s));
}

TEST(AttributeMask, RuleTable) {
    // Mask text in the order ADHRSTCOEVLPN#.
    struct Case {
        // Each of the 14 characters rules one attribute: '+' requires it, '-' forbids it and '*'
        // ignores it. Positions marked '$' form a group of which one set attribute is enough, so
        // hidden-or-system passes 0x04 and 0x06 but not 0x20. A '-' still refuses beside a group
        // that matches, as 0x22 shows with archive forbidden.
        const char* mask;
        unsigned attr;
        bool passes;
    } cases[] = {
        {"**************", 0x00, true},  {"+*************", 0x00, false}, {"+*************", 0x20, true},
        {"*-************", 0x10, false}, {"*+************", 0x30, true},  {"**+***********", 0x02, true},
        {"***-**********", 0x01, false}, {"****+*********", 0x04, true},  {"****-*********", 0x20, true},
        {"*************+", 0x20, false}, {"*************+", 0x400, true}, {"*************-", 0x420, false},
        {"*****++++++++*", 0x00, true},   // T..N are ignored
        {"**$*$*********", 0x20, false},  // group: hidden or system
        {"**$*$*********", 0x04, true},  {"**$*$*********", 0x06, true},  {"-*$*$*********", 0x22, false},
        {"$*************", 0x20, true},
    };
    for (const Case& c : cases) {
        // attrMaskOf takes the flag by reference, so it starts false for each mask and no group
        // setting carries over from the case before.
        bool group = false;
        AttrMask m = attrMaskOf(c.mask, group);
        EXPECT_EQ(c.passes, attrMaskPasses(m, group, c.attr)) << c.mask << " " << std::hex << c.attr;
    }
}

TEST(TimeStamp, ValidAndBadDays) {
    // The leap-year cases cover the century rule: 2000 divides by 400 and has a 29 February, 2100
    // divides by 100 only and has none. Month 13, month 00 and day 00 are bad as well.
    struct Case {
        const char* date;
        bool bad;
    } cases[] = {{"2000-02-29", false}, {"2100-02-29", true}, {"1999-02-29", true},  {"2024-02-29", false},
                 {"2023-02-28", false}, {"2023-04-31", true}, {"2023-12-31", false}, {"2023-13-01", true},
                 {"2023-00-10", true},  {"2023-01-00", true}, {"2107-12-31", false}};
    for (const Case& c : cases) EXPECT_EQ(c.bad, badTimeStamp(c.date)) << c.date;
}

TEST(Exclusions, ItemKinds) {
    // Matching ignores case. The first item is a suffix, so x.tmp goes and x.tmpl stays. The
    // /PREFIX/ item is plain leading text and also takes c:\cache2. The /DIRPREFIX/ item ends in a
    // separator, so it takes the directory C:\Skip itself but neither a file of that name nor
    // C:\Skipper. The last item accounts for the entry named just '?', but not for b?.
    std::vector<std::string> items = {".TMP", "/PREFIX/C:\\Cache", "/DIRPREFIX/C:\\Skip\\", "/Yme/"};
    struct Case {
        const char* path;
        bool isDir;
        bool excluded;
    } cases[] = {
        {"C:\\a\\x.tmp", false, true},  {"C:\\a\\x.tmpl", false, false},  {"c:\\cache2\\f", false, true},
        {"C:\\a\\cache", false, false}, {"C:\\SKIP\\f.txt", false, true}, {"C:\\Skip", true, true},
        {"C:\\Skip", false, false},     {"C:\\Skipper", true, false},     {"C:\\a\\?", false, true},
        {"C:\\a\\b?", false, false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.excluded, excludedByList(items, c.path, c.isDir)) << c.path;
}

TEST_F(Admission, StampCheckAndMf2) {
    // The characters of the value act separately: 2 silences the warning, 3 admits only entries
    // with a bad stamp, and 23 does both. With an empty value a bad stamp is reported and the
    // entry still admitted.
    struct Case {
        const char* mf2;
        const char* date;
        long admitted;
        bool warned;
    } cases[] = {{"", "2021-02-29", 1, true},   {"2", "2021-02-29", 1, false},  {"3", "2021-02-29", 1, true},
                 {"3", "2021-02-28", 0, false}, {"23", "2021-02-29", 1, false}, {"", "2000-02-29", 1, false}};
    int n = 0;
    for (const Case& c : cases) {
        optSlot(Opt::Mf2) = c.mf2;
        cap.clearErr();
        // The number gives each case a new name; a repeated one would be refused as a duplicate
        // and hide the result of the stamp check.
        EXPECT_EQ(c.admitted, admit(base + strf("f%d", n++), c.date)) << c.mf2 << " " << c.date;
        EXPECT_EQ(c.warned, cap.err().find("TOLVAN169: /Mf2: bad tstamp " + std::string(c.date) + " on file:" + base +
                                           "f") != std::string::npos)
            << cap.err();
    }
}

TEST_F(Admission, RangeFilters) {
    rs.filtersActive = true;
    rs.sizeActive = true;
    rs.sizeLow = 10;
    rs.sizeHighPresent = true;
    rs.sizeHigh = 20;
    rs.eaActive = true;
    rs.eaLow = 0;
    rs.eaHighPresent = false;
    // The marker byte is a literal of its own because a hex escape takes in as many hex digits as
    // follow, and the year's digits would become part of it. The filter has to step over this byte
    // to read the first range.
    std::vector<std::string> ranges = {
        "\xFF"
        "2020-01-01:2020-01-31",
        "2021-06-01:2021-06-30"};
    rs.datesAll = false;
    rs.dateRanges = &ranges;
    // Both ends of a range belong to it: sizes 10 and 20 pass while 9 and 21 fail, and 2020-01-31
    // passes while 2020-02-01 falls between the two ranges. The extended-attribute size has only a
    // lower bound here, so 5 passes and -1 does not.
    struct Case {
        const char* date;
        double size;
        int ea;
        long admitted;
    } cases[] = {{"2020-01-15", 10, 0, 1}, {"2020-01-15", 20, 5, 1}, {"2020-01-15", 9, 0, 0},
                 {"2020-01-15", 21, 0, 0}, {"2020-01-31", 15, 0, 1}, {"2020-02-01", 15, 0, 0},
                 {"2021-06-01", 15, 0, 1}, {"2019-12-31", 15, 0, 0}, {"2020-01-15", 15, -1, 0}};
    int n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(c.admitted, admit(base + strf("f%d", n++), c.date, c.size, c.ea)) << c.date << " " << c.size;
    // With all dates allowed the ranges are no longer consulted, though they are still attached.
    // The size of 12 stays inside the size filter, which remains active.
    rs.datesAll = true;
    EXPECT_EQ(1, admit(base + "late", "2030-01-01", 12));
}

TEST_F(Admission, DuplicatesAreRefusedAndReported) {
    EXPECT_EQ(1, admit(base + "a.txt"));
    // The request now has another short-hand code, so the (  1a) in the messages below must come
    // from the entry stored first and not from the refused one.
    rs.shCode = "  2a";
    // The number in the message starts from this value: 4 known before plus the first refusal
    // prints 5, and the next prints 6.
    global().knownNonUniq = 4;
    secondSlot(Opt::Lanu) = "L";
    optSlot(Opt::Lanu) = "L";
    // A name that differs only in case is an entry of its own.
    EXPECT_EQ(1, admit(base + "A.txt"));
    EXPECT_EQ(0, rs.nonUniqueCount);
    EXPECT_EQ(0, admit(base + "a.txt"));
    EXPECT_EQ(1, rs.nonUniqueCount);
    EXPECT_TRUE(global().nonUniqueSeen);
    EXPECT_NE(std::string::npos, cap.err().find("TOLVAN163: /Lanu:L nonUniq:       5 (  1a) " + base + "a.txt\n"));
    secondSlot(Opt::Lanu) = "A";
    optSlot(Opt::Lanu) = "A";
    // Under A the duplicate ends the run with status 142, where L reported it and went on.
    try {
        admit(base + "a.txt");
        FAIL() << "no end";
    } catch (const RunExit& e) {
        EXPECT_EQ(142, e.status);
    }
    EXPECT_NE(std::string::npos, cap.err().find("TOLVAN142: /Lanu:A nonUniq:       6 (  1a) " + base + "a.txt"));
    // Only a.txt and A.txt were stored; the two refusals added nothing.
    EXPECT_EQ(2, found().count);
}

TEST_F(Admission, StoredEntryAndWildcardWarning) {
    test::TempDir t;
    std::string dir = test::progPath(t.dir("w")) + "\\";
    // The name is never created on the host: without filters, admission works from the record
    // alone. A '*' in a name draws a warning but does not keep the entry out.
    EXPECT_EQ(1, admit(dir + "a*b", "2020-05-06", 7));
    ASSERT_EQ(1, found().count);
    EXPECT_EQ(dir, found().at(0).pDirName);
    EXPECT_STREQ("a*b", found().at(0).pName);
    EXPECT_EQ(rec, recordText(found().at(0)));
    DirStamp s = dirStampOf(found().at(0).pDirName);
    EXPECT_EQ(uint32_t(os::kAttrDirectory), s.attributes & os::kAttrDirectory);
    EXPECT_EQ('-', s.traverse);
    EXPECT_NE(0, s.date);
    EXPECT_NE(std::string::npos, cap.err().find("TOLVAN165: WARNING filename/dir entry contains wildcard"));
    // With 6 in the value the wildcard warning is silent, and the entry is admitted as before.
    optSlot(Opt::Mf2) = "6";
    cap.clearErr();
    EXPECT_EQ(1, admit(dir + "c?"));
    EXPECT_EQ("", cap.err());
    EXPECT_EQ(2, found().count);
    EXPECT_STREQ("c?", found().at(1).pName);
}

TEST_F(Admission, ProbeEntriesGoToTheHitList) {
    probeHits().clear();
    // A probe entry raises the walk's count like any other, but only its path is kept, in the hit
    // list. The found list and the total of entries stay at zero.
    EXPECT_EQ(1, admit(base + ".", "2020-05-06", 0, 0, 0x10, true));
    EXPECT_EQ(std::vector<std::string>{base + "."}, probeHits());
    EXPECT_EQ(0, found().count);
    EXPECT_EQ(0, global().entriesFound);
    // The main tables did not see it.
    EXPECT_EQ(1, admit(base + ".", "2020-05-06", 0, 0, 0x10));
}

TEST_F(Admission, ReadAccessModes) {
    test::TempDir t;
    std::string readable = test::progPath(t.file("r.txt", "12345"));
    std::string shorter = test::progPath(t.file("s.txt", "12345"));  // listed as 6 bytes
    std::string missing = test::progPath(t.join("gone.txt"));
    std::string dir = test::progPath(t.dir("sub"));
    rs.filtersActive = true;
    // Modes 1 to 3 admit readable files and directories; of these only mode 1 also lets unreadable
    // files in, and mode 3 drops them without a message. Modes 4 and 5 turn the choice round and
    // admit unreadable files only, mode 5 silently.
    struct Case {
        int mode;
        long readableIn, unreadableIn, dirIn;
        const char* message;  // printed for each unreadable file, numbered
    } cases[] = {
        {1, 1, 1, 1, "TOLVAN152: noReadAccess(%d):%s\n"},
        {2, 1, 0, 1, "TOLVAN152: noReadAccess(%d):excluding):%s\n"},
        {3, 1, 0, 1, nullptr},
        {4, 0, 1, 0, "TOLVAN152: noReadAccess(%d):%s\n"},
        {5, 0, 1, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The same four paths are used in each mode, so the name tables must be emptied or the
        // second mode would meet duplicates.
        resetFileSpecTables();
        global().noReadCount = 0;
        rs.noReadMode = c.mode;
        cap.clearErr();
        EXPECT_EQ(c.readableIn, admit(readable, "2020-01-01", 5)) << c.mode;
        // The file holds 5 bytes but is listed with 6, which makes it count as unreadable. Neither
        // this case nor the missing file relies on permission bits.
        EXPECT_EQ(c.unreadableIn, admit(shorter, "2020-01-01", 6)) << c.mode;
        EXPECT_EQ(c.unreadableIn, admit(missing, "2020-01-01", 0)) << c.mode;
        EXPECT_EQ(c.dirIn, admit(dir, "2020-01-01", 0, 0, 0x10)) << c.mode;
        EXPECT_EQ(2, global().noReadCount);
        std::string expect = c.message ? strf(c.message, 1, shorter.c_str()) + strf(c.message, 2, missing.c_str()) : "";
        EXPECT_EQ(expect, cap.err()) << c.mode;
    }
}

TEST_F(Admission, PreviewRecordsOfEveryLevel) {
    test::TempDir t;
    std::string d = test::progPath(t.dir("pv")) + "\\";
    struct Case {
        char digit;
        std::string path;
        unsigned attr;
        std::string expect;
    } cases[] = {
        {'4', d + "f.txt", 0x20, " /Pf4 " + d + "f.txt"},
        {'8', d + ".", 0x10, "*/Pf8 " + d + ".\\"},
        {'3', d + "g", 0x20, " /Pf3        1 " + d + "g"},
        {'7', d + "?", 0x20, " /Pf7        1 " + d + "?."},
        {'2', d + "h", 0x21, " /Pf2 2020-05-06 10:20:30          1234 " + d + "h"},
        {'6', d + "sub", 0x10, " /Pf6 2020-05-06 10:20:30          1234 " + d + "sub\\"},
        {'1', d + "i", 0x421,
         " /Pf1 2020-05-06 10:20:30          1234    1500 00000421:-a---r--------#1        1 " + d + "i"},
        {'5', d + "j", 0x06,
         " /Pf5 2020-05-06 10:20:30          1234    1500 00000006:---sh----------1        1 " + d + "j"},
    };
    for (const Case& c : cases) {
        resetFileSpecTables();
        // A fresh found list brings the running number in the expected lines back to 1 for each
        // case.
        found() = FoundState{};
        outFiles().previewDigit = c.digit;
        cap.clearOut();
        EXPECT_EQ(1, admit(c.path, "2020-05-06", 1234, 1500, c.attr));
        EXPECT_EQ(c.expect + "\n", cap.out()) << c.digit;
    }
    outFiles().previewDigit = '0';
    cap.clearOut();
    resetFileSpecTables();
    EXPECT_EQ(1, admit(d + "k"));
    EXPECT_EQ("", cap.out());
}

TEST_F(Admission, PreviewLevelAskedForByAnotherProcess) {
    outFiles().previewDigit = '0';
    // The request is picked up by the next admission: the change is announced, the entry is
    // already printed at the new level, and the flag is cleared so that it happens once.
    global().pfRequestFlag = true;
    global().pfRequestChar = '4';
    EXPECT_EQ(1, admit(base + "a"));
    EXPECT_EQ("*** /Pf4 ;now set due to external process\n /Pf4 " + base + "a\n", cap.out());
    EXPECT_FALSE(global().pfRequestFlag);
    EXPECT_EQ("4", ov(Opt::Pf));
    global().pfRequestFlag = true;
    // A character that is no valid level does not cancel the request; the level becomes 1.
    global().pfRequestChar = 'x';
    cap.clearOut();
    EXPECT_EQ(1, admit(base + "b"));
    EXPECT_EQ('1', outFiles().previewDigit);
    EXPECT_EQ(0, cap.out().find("*** /Pf1 ;now set due to external process\n /Pf1 "));
    EXPECT_EQ(2, global().entriesFound);
}

TEST_F(Admission, ContentSearchRefusesDirectoriesAndWritesTheCount) {
    rs.filtersActive = true;
    rs.searchText = "/Ixyz";
    // The list of search items is global, so the test fills it here and empties it at the end. The
    // width is the length of its one item, 5.
    optLists().schItems = {"/Ixyz"};
    optLists().schItemWidth = 5;
    tmp.file("f", "xyz\nabc\nXyZ xyz\n");
    tmp.file("g", "abc\n");
    EXPECT_EQ(0, admit(base + "d", "2020-01-01", 0, 0, 0x10));
    EXPECT_EQ(0, admit(base + "g", "2020-01-01", 4));
    EXPECT_EQ(1, admit(base + "f", "2020-01-01", 16));
    // Two of the three lines in f hold the text, and the count is 2. It is kept as a number and
    // also written over four digits of the record's text.
    EXPECT_EQ("0002", recordText(found().at(0)).substr(col::schCount, 4));
    EXPECT_EQ(2, found().at(0).schCount);
    optLists().schItems.clear();
}

}  // namespace
}  // namespace tolvan
