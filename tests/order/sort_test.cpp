/*
 * Checks how sort keys are built from option texts and how sorting and pairwise comparison of the
 * found list follow them. Most tests add entries through a builder, set up the per-entry arrays,
 * sort, and read the names back through the order index. Builder, pools, request mode and activity
 * text all work on process-wide state, which the test class resets around each test. A slow
 * comparison written with whole strings serves as the yardstick for a pseudo-random list of many
 * directories. One last test runs the program itself and reads its listing.
 */
#include "order/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string_view>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "order/found_fixture.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::FoundBuilder;
using Names = std::vector<std::string>;

// The builder member is constructed before SetUp and destroyed after TearDown, so found() is
// emptied on both sides of a test. multiRequest is reset twice because several tests switch it on
// and buildSortKeys depends on it.
class SortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        global().multiRequest = false;
        global().activityText = "gathering";
        run().debugTrace = 0;
    }
    void TearDown() override {
        global().multiRequest = false;
        releasePools();
    }
    // Sets up the arrays before sorting, because the order index that orderedNames() walks is one
    // of them. A test may call this repeatedly on one list to try several key texts.
    Names sorted(const std::string& keys) {
        b_.arrays();
        sortEntries(keys);
        return FoundBuilder::orderedNames();
    }
    FoundBuilder b_;
    test::CapturedChannels cap_;
};

struct KeyCase {
    const char* order;
    const char* primary;
    bool multi;
    const char* keys;
};

// Without multiRequest the path keys are lower case and compare full paths; with it they are upper
// case or digits and W joins in. An order without G gets a plain path key in front: "S" becomes
// "+i+S", while "GN" becomes "+g+N". With "AR" the same two become "+2+S+W" and "+1+N+W", since 1
// also separates directories from files and 2 does not. "*OFF" replaces the whole text in either
// mode.
TEST_F(SortTest, KeyTextFromOrderAndPrimaryOrder) {
    const KeyCase cases[] = {
        {"GN", "N", false, "+g+N"},      {"GN", "N", true, "+W+G+N"},    {"GN", "AR", true, "+1+N+W"},
        {"GN", "DR", true, "+L+1+N+W"},  {"GN", "AX", true, "+3+N+W"},   {"S", "N", false, "+i+S"},
        {"-S", "N", false, "+i-S"},      {"-G", "N", false, "-g+N"},     {"gn", "n", false, "+g+N"},
        {"F", "N", false, "+i+f"},       {"NG", "N", false, "+N+g+N"},   {"S", "AR", true, "+2+S+W"},
        {"S", "AX", true, "+S+W"},       {"GN", "NU", true, "-L+W+G+N"}, {"GN", "NL", true, "+L+W+G+N"},
        {"GN", "DRU", true, "-L+1+N+W"}, {"G", "DX", true, "+L+3+N+W"},  {"", "N", false, "+i+N"},
        {"GN", "*off", true, "*OFF"},    {"GN", "*OFF", false, "*OFF"},
    };
    for (const KeyCase& c : cases) {
        global().multiRequest = c.multi;
        EXPECT_EQ(buildSortKeys(c.order, c.primary), c.keys) << c.order << " " << c.primary << " " << c.multi;
    }
}

// The trace shows each stage for "S": the sign is added (+S), the path key goes in front (+I+S),
// and the path key is lowered for a single request (+i+S).
TEST_F(SortTest, DebugTraceShowsKeyBuildingSteps) {
    run().debugTrace = 1;
    buildSortKeys("S", "N");
    run().debugTrace = 0;
    EXPECT_EQ(cap_.out(), "************* sort called with=S\n1sortparms=+S\nAnparms=+I+S\nnparms=+i+S\n");
}

// The arrays are deliberately not set up here, so the index pointer is still null. An empty list
// has to return 0 before the index or the activity text is touched.
TEST_F(SortTest, EmptyListLeavesIndexAlone) {
    EXPECT_EQ(sortEntries("+g+N"), 0);
    EXPECT_EQ(found().list, nullptr);
    EXPECT_EQ(global().activityText, "gathering");
}

// A backslash has to sort below every printable character. After "C:\T\A" the next characters are
// '\' for f1 and '-' for f2; as plain bytes 0x5C is above 0x2D and f2 would come first. The
// lower-case "a" directory of f0 counts as A and, as a prefix of f1's path, leads.
TEST_F(SortTest, PathOrderPutsContentsBeforeSiblingsWithLongerNames) {
    b_.add({.dir = "C:\\T\\A-B\\", .name = "f2"});
    b_.add({.dir = "C:\\T\\A\\X\\", .name = "f1"});
    b_.add({.dir = "C:\\T\\a\\", .name = "f0"});
    EXPECT_EQ(sorted("+g+N"), (Names{"f0", "f1", "f2"}));
    EXPECT_EQ(global().activityText, "outputPhase ...gathering");
    EXPECT_EQ(sorted("-g+N"), (Names{"f0", "f1", "f2"}));  // paths stay ascending
}

// The keys f, F and J compare directory and name as one text, so a minus sign turns the whole path
// order round. Offset 5 is the length of "C:\T\", where J starts comparing.
TEST_F(SortTest, DescendingSpecificationKeysReverseThePaths) {
    b_.add({.dir = "C:\\T\\A-B\\", .name = "f2", .relOffset = 5});
    b_.add({.dir = "C:\\T\\A\\X\\", .name = "f1", .relOffset = 5});
    b_.add({.dir = "C:\\T\\a\\", .name = "f0", .relOffset = 5});
    for (const char* keys : {"-f", "-F", "-J"}) EXPECT_EQ(sorted(keys), (Names{"f2", "f1", "f0"})) << keys;
    // Within one directory, /o-F lists the names from Z to A.
    EXPECT_EQ(sorted(buildSortKeys("-F", "N")), (Names{"f0", "f1", "f2"}));
    // Constructing this second builder empties found(), so the entries of b_ are no longer listed
    // from here on. Case is ignored: C follows b when descending, whereas plain bytes would give
    // b, a, C.
    FoundBuilder one;
    for (const char* name : {"b", "C", "a"}) one.add({.dir = "C:\\T\\", .name = name});
    one.arrays();
    sortEntries(buildSortKeys("-F", "N"));
    EXPECT_EQ(FoundBuilder::orderedNames(), (Names{"C", "b", "a"}));
}

TEST_F(SortTest, PathsDifferingInCaseAreEqual) {
    b_.add({.dir = "C:\\a\\b\\", .name = "x"});
    b_.add({.dir = "C:\\A\\B\\", .name = "X"});
    b_.add({.dir = "C:\\A\\C\\", .name = "x"});
    b_.arrays();
    EXPECT_EQ(compareEntries("+i", 0, 1), 0);
    EXPECT_EQ(compareEntries("+f", 0, 1), 0);
    EXPECT_EQ(compareEntries("+N", 0, 1), 0);
    // B against C is negative for both +i and -i, because the sign has no effect on a directory
    // key. In the last check the names tie, so +i decides with C against b.
    EXPECT_LT(compareEntries("+i", 0, 2), 0);
    EXPECT_LT(compareEntries("-i", 0, 2), 0);
    EXPECT_GT(compareEntries("-N+i", 2, 0), 0);
}

// Found directory by directory as a walk finds them, yet the entries of two
// directories whose paths differ only in case belong between each other.
TEST_F(SortTest, DirectoriesFoundOneAfterTheOtherInterleaveWhenTheirKeysTie) {
    // Entries of one directory share its text, as admission stores them.
    const std::string upper = "C:\\t\\Dir\\", lower = "C:\\t\\dir\\", other = "C:\\t\\x\\";
    // Replaces the builder's own copy of the directory text, so that entries of one directory hold
    // the same pointer. The strings passed in must therefore outlive every sort in the test.
    auto add = [&](const std::string& dir, const char* name, uint32_t attr = 0x20) {
        b_.add({.dir = dir, .name = name, .attr = attr}).pDirName = dir.c_str();
    };
    add(upper, "c");
    add(upper, "a");
    add(upper, "sub", 0x10);
    add(lower, "b");
    add(lower, "A");
    add(other, "y");
    // Both spellings of Dir tie, so their entries merge into one run: g puts the directory "sub"
    // first, then names decide. "a" and "A" tie as well and stay in the order they were added.
    EXPECT_EQ(sorted("+g+N"), (Names{"sub", "a", "A", "b", "c", "y"}));
    EXPECT_EQ(sorted("+i+N"), (Names{"a", "A", "b", "c", "sub", "y"}));
}

TEST_F(SortTest, DescendingSizeListsLargestFirst) {
    b_.add({.dir = "C:\\t\\", .name = "small", .size = 5});
    b_.add({.dir = "C:\\t\\", .name = "large", .size = 123456789});
    b_.add({.dir = "C:\\t\\", .name = "mid", .size = 1000});
    EXPECT_EQ(sorted(buildSortKeys("-S", "N")), (Names{"large", "mid", "small"}));
    EXPECT_EQ(sorted(buildSortKeys("S", "N")), (Names{"small", "mid", "large"}));
}

TEST_F(SortTest, DescendingGroupingPutsFilesFirstButKeepsTreeOrder) {
    b_.add({.dir = "C:\\t\\", .name = "sub", .attr = 0x10});
    b_.add({.dir = "C:\\t\\", .name = "b"});
    b_.add({.dir = "C:\\t\\sub\\", .name = "deeper", .attr = 0x10});
    b_.add({.dir = "C:\\t\\sub\\", .name = "c"});
    b_.add({.dir = "C:\\t\\", .name = "a"});
    EXPECT_EQ(sorted(buildSortKeys("-G", "N")), (Names{"a", "b", "sub", "c", "deeper"}));
    EXPECT_EQ(sorted(buildSortKeys("GN", "N")), (Names{"sub", "a", "b", "deeper", "c"}));
}

TEST_F(SortTest, OffKeepsAdmissionOrder) {
    b_.add({.dir = "C:\\z\\", .name = "z", .size = 3});
    b_.add({.dir = "C:\\a\\", .name = "a", .size = 1});
    b_.add({.dir = "C:\\m\\", .name = "m", .size = 2});
    b_.arrays();
    // This sort leaves the index as a, m, z, so the next check proves that *OFF brings back the
    // admission order and does not merely keep the current one. The activity text is set anew
    // because this sort has already put its prefix there.
    sortEntries("+g+N");
    global().activityText = "<processing>";
    EXPECT_EQ(sorted(buildSortKeys("S", "*OFF")), (Names{"z", "a", "m"}));
    EXPECT_EQ(global().activityText, "outputPhase ...<processing>");
}

struct SingleKey {
    const char* keys;
    Names order;
};

// The values are chosen so that ties and formats matter. "one.TXT" and "two.bat" share a date, so
// under +D only the time, 09:00 before 10:00, separates them. The search counts 9, 10 and 0x100
// give +P its order. All attributes are equal, so in "+A+N" the name decides.
TEST_F(SortTest, EachRecordKeyOrdersByItsColumn) {
    b_.add({.dir = "C:\\d\\",
            .name = "one.TXT",
            .size = 20,
            .date = "2021-05-01",
            .time = "10:00:00",
            .eaSize = 300,
            .reqCode = "2",
            .eaCrc = "0000000B",
            .fileCrc = "0000000A",
            .schCount = 10});
    b_.add({.dir = "C:\\d\\",
            .name = "two.bat",
            .size = 30,
            .date = "2021-05-01",
            .time = "09:00:00",
            .eaSize = 100,
            .reqCode = "3",
            .eaCrc = "0000000C",
            .fileCrc = "00000009",
            .schCount = 9});
    b_.add({.dir = "C:\\d\\",
            .name = "three",
            .size = 10,
            .date = "2020-12-31",
            .time = "23:59:58",
            .eaSize = 200,
            .reqCode = "1",
            .eaCrc = "0000000A",
            .fileCrc = "0000000B",
            .schCount = 0x100});
    const SingleKey cases[] = {
        {"+N", {"one.TXT", "three", "two.bat"}}, {"+E", {"three", "two.bat", "one.TXT"}},
        {"+D", {"three", "two.bat", "one.TXT"}}, {"+S", {"three", "one.TXT", "two.bat"}},
        {"+Z", {"two.bat", "three", "one.TXT"}}, {"-R", {"three", "two.bat", "one.TXT"}},
        {"+P", {"two.bat", "one.TXT", "three"}}, {"+B", {"three", "one.TXT", "two.bat"}},
        {"+C", {"two.bat", "one.TXT", "three"}}, {"+W", {"three", "one.TXT", "two.bat"}},
        {"-Y", {"two.bat", "one.TXT", "three"}}, {"+A+N", {"one.TXT", "three", "two.bat"}},
    };
    for (const SingleKey& c : cases) EXPECT_EQ(sorted(c.keys), c.order) << c.keys;
}

// Names are compared in path order past their first eight bytes too, a
// name before its own continuations, case ignored; names and extensions
// equal but for case keep their found-list order. CRC columns order their
// status codes (0, -1 ... -5) before the values, EA sizes as their texts
// ("%10d": -1 between 9 and 10).
TEST_F(SortTest, LongNamesStatusCodesAndSignedSizesOrderAsTheirTexts) {
    struct Spec {
        const char* name;
        const char* fileCrc;
        long eaSize;
    } specs[] = {{"abcdefghZ.c", "-1", 10}, {"ABCDEFGHa.C", "0000FFFF", -1}, {"abcdefgh", "-5", 9},
                 {"abcdefg", "0", 0},       {"abcdefgha.c", "0", 100},       {"ABCDEFGH", "FFFFFFFF", 1},
                 {"abcdefghij.x", "-2", 11}};
    for (const Spec& sp : specs)
        b_.add({.dir = "C:\\d\\", .name = sp.name, .eaSize = sp.eaSize, .fileCrc = sp.fileCrc});
    // The ninth character decides between the long names: A, then I, then Z, with case ignored.
    // Under +E the names without an extension come first, and .c before .x moves "abcdefghZ.c"
    // ahead of "abcdefghij.x".
    EXPECT_EQ(sorted("+N"),
              (Names{"abcdefg", "abcdefgh", "ABCDEFGH", "ABCDEFGHa.C", "abcdefgha.c", "abcdefghij.x", "abcdefghZ.c"}));
    EXPECT_EQ(sorted("+E+N"),
              (Names{"abcdefg", "abcdefgh", "ABCDEFGH", "ABCDEFGHa.C", "abcdefgha.c", "abcdefghZ.c", "abcdefghij.x"}));
    EXPECT_EQ(sorted("+C"),
              (Names{"abcdefg", "abcdefgha.c", "abcdefghZ.c", "abcdefghij.x", "abcdefgh", "ABCDEFGHa.C", "ABCDEFGH"}));
    // The EA sizes come out as 0, 1, 9, -1, 10, 11, 100. Right-aligned in ten columns, -1 has '-'
    // where 9 still has a blank and where 10 has '1', and '-' lies between those two characters.
    EXPECT_EQ(sorted("+Z"),
              (Names{"abcdefg", "ABCDEFGH", "abcdefgh", "ABCDEFGHa.C", "abcdefghZ.c", "abcdefghij.x", "abcdefgha.c"}));
}

TEST_F(SortTest, SearchCountIsNumericWhateverTheHexCase) {
    // "00B0" sorts before "00a0" as text, after it as a number.
    FileEntry& upper = b_.add({.dir = "C:\\d\\", .name = "upper"});
    // Only the field changes; the record column still reads "0000" as the builder wrote it. An
    // order taken from that column would put "upper" first, so the expected result shows that the
    // key uses the number.
    upper.schCount = 0xB0;
    b_.add({.dir = "C:\\d\\", .name = "lower", .schCount = 0xa0});
    EXPECT_EQ(sorted("+P"), (Names{"lower", "upper"}));
}

// The offsets 7 and 5 are the lengths of "C:\one\" and "D:\b\", which leaves x\f, a\f and g to
// compare under J. Key 2 compares only the directory remainders "", "a\" and "x\", so g leads
// there. Two entries are named f, hence the extra checks on the directory.
TEST_F(SortTest, RelativeKeysIgnoreTheStartDirectory) {
    b_.add({.dir = "C:\\one\\x\\", .name = "f", .relOffset = 7});
    b_.add({.dir = "D:\\b\\a\\", .name = "f", .relOffset = 5});
    b_.add({.dir = "C:\\one\\", .name = "g", .relOffset = 7});
    EXPECT_EQ(sorted("+J"), (Names{"f", "g", "f"}));
    EXPECT_EQ(found().at(found().list[0]).pDirName, std::string("D:\\b\\a\\"));
    EXPECT_EQ(sorted("+2+N"), (Names{"g", "f", "f"}));
    EXPECT_EQ(found().at(found().list[1]).pDirName, std::string("D:\\b\\a\\"));
    EXPECT_EQ(sorted("+I+N"), (Names{"f", "g", "f"}));  // \b\a\ < \one\ < \one\x\ without drives
    EXPECT_EQ(found().at(found().list[0]).pDirName, std::string("D:\\b\\a\\"));
}

// The sign of L moves the shares as a block before or after the drives, but the order inside a
// block stays ascending. "\\srv\sh" precedes "\\srv\share" under both signs, although by name
// alone "unc" would precede "unc2".
TEST_F(SortTest, DriveKeyPlacesUncSharesByItsSign) {
    b_.add({.dir = "D:\\x\\", .name = "d"});
    b_.add({.dir = "\\\\srv\\share\\x\\", .name = "unc"});
    b_.add({.dir = "C:\\x\\", .name = "c"});
    b_.add({.dir = "\\\\srv\\sh\\x\\", .name = "unc2"});
    global().multiRequest = true;
    EXPECT_EQ(sorted(buildSortKeys("GN", "NL")), (Names{"c", "d", "unc2", "unc"}));
    EXPECT_EQ(sorted(buildSortKeys("GN", "NU")), (Names{"unc2", "unc", "c", "d"}));
}

TEST_F(SortTest, UncWithoutShareEndsTheRun) {
    b_.add({.dir = "\\\\srv\\", .name = "x"});
    b_.add({.dir = "C:\\", .name = "y"});
    b_.arrays();
    try {
        // G compares paths without their drive or share prefix, and "\\srv\" has no share name to
        // end that prefix. The fatal message leaves sortEntries as a RunExit exception, which lets
        // the test go on to sort the same list with g.
        sortEntries("+G+N");
        FAIL() << "no fatal message";
    } catch (const RunExit& e) {
        EXPECT_EQ(e.status, 125);
    }
    EXPECT_NE(cap_.err().find("TOLVAN125:fatal err3 line:"), std::string::npos) << cap_.err();
    // Full-path keys need no prefix.
    EXPECT_EQ(sorted("+g+N"), (Names{"x", "y"}));
}

// Straightforward path order: joined, upper-cased text with '\' as 0x01.
std::string pathKey(std::string_view s) {
    std::string k(s);
    // Folding to upper case also fixes where '_' (0x5F) belongs: after the letters. Folding to
    // lower case would place it before them.
    for (char& c : k) c = c == '\\' ? '\x01' : (c >= 'a' && c <= 'z' ? char(c - 32) : c);
    return k;
}

int sgn(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Start of the path after "x:" or "\\server\share".
size_t prefixEnd(const std::string& dir) {
    // For "\\srv\share\" the first search finds the backslash at 5 and the second the one at 11,
    // so the result is 11. A share name is required: without one the result is npos, and substr at
    // that position throws.
    if (dir.rfind("\\\\", 0) == 0) return dir.find('\\', dir.find('\\', 2) + 1);
    return dir.size() >= 2 && dir[1] == ':' ? 2 : 0;
}

// One key of a comparison, built from whole strings; sign applied as the
// sort does it (directory paths ascending in both signs).
int referenceKey(char letter, int sign, long a, long b) {
    const FileEntry& ea = found().at(a);
    const FileEntry& eb = found().at(b);
    std::string da = ea.pDirName, db = eb.pDirName, na = ea.pName, nb = eb.pName;
    size_t ra = size_t(ea.relOffset), rb = size_t(eb.relOffset);
    auto cmp = [](const std::string& x, const std::string& y) { return sgn(pathKey(x).compare(pathKey(y))); };
    auto ext = [](const std::string& n) {
        // The extension starts at the last dot and includes it: "a.b.c" gives ".c" and "zz." gives
        // ".". A name without a dot gives an empty text, which sorts before the others.
        size_t d = n.rfind('.');
        return d == std::string::npos ? std::string() : n.substr(d);
    };
    // Directories come before files at a plus sign. The callers multiply this by the sign only
    // after the path has tied.
    int group = isDirEntry(ea) == isDirEntry(eb) ? 0 : (isDirEntry(ea) ? -1 : 1);
    switch (letter) {
    case 'N': return sign * cmp(na, nb);
    case 'E': return sign * cmp(ext(na), ext(nb));
    case 'f': return sign * cmp(da + na, db + nb);
    case 'F': return sign * cmp(da.substr(prefixEnd(da)) + na, db.substr(prefixEnd(db)) + nb);
    case 'J': return sign * cmp(da.substr(ra) + na, db.substr(rb) + nb);
    case 'i': return cmp(da, db);
    case 'I': return cmp(da.substr(prefixEnd(da)), db.substr(prefixEnd(db)));
    case '2': return cmp(da.substr(ra), db.substr(rb));
    case 'g': {
        int r = cmp(da, db);
        return r ? r : sign * group;
    }
    case 'G': {
        int r = cmp(da.substr(prefixEnd(da)), db.substr(prefixEnd(db)));
        return r ? r : sign * group;
    }
    case '1': {
        int r = cmp(da.substr(ra), db.substr(rb));
        return r ? r : sign * group;
    }
    // A letter without a case counts as a tie, so a key added to the lists below needs its own
    // case here, or the check says nothing about it.
    default: return 0;
    }
}

int referenceCompare(const std::string& keys, long a, long b) {
    // Keys come in pairs of sign and letter, and the first pair that does not tie decides. In
    // "-g-N" the names matter only when path and grouping are both equal.
    for (size_t i = 0; i + 1 < keys.size(); i += 2) {
        int r = referenceKey(keys[i + 1], keys[i] == '-' ? -1 : 1, a, b);
        if (r) return r;
    }
    return 0;
}

TEST_F(SortTest, ManyDirectoriesSortAsTheJoinedPathTextsCompare) {
    // Directory names that differ in case, continue a sibling's name or
    // are a prefix of it, over three roots; most entries share their
    // directory text, some carry a copy of it of their own.
    const char* parts[] = {"a", "A-b", "a.b", "ab", "B", "b\\c", "a\\x", "zz", "Z", "a b", "m_1", "M"};
    const char* roots[] = {"C:\\t\\", "d:\\t\\", "\\\\srv\\share\\"};
    const char* names[] = {"f", "F.txt", "a", "b.TXT", "a.b.c", "-x", "~y", "zz.", "x_1"};
    std::deque<std::string> shared;
    // The fixed seed makes every run build the same list, so a failing index can be reproduced.
    // The low bits of such a generator repeat quickly, which is why the lowest eight are shifted
    // out.
    uint32_t seed = 12345;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    for (int d = 0; d < 150; ++d) {
        std::string root = roots[next(3)];
        std::string dir = root;
        for (uint32_t depth = next(3) + 1; depth > 0; --depth) dir += std::string(parts[next(12)]) + "\\";
        // A deque leaves its elements in place as it grows, so the pointers handed to pDirName
        // below remain valid.
        const std::string& text = shared.emplace_back(dir);
        for (uint32_t k = next(6) + 1; k > 0; --k) {
            bool isDir = next(4) == 0;
            FileEntry& e = b_.add(
                {.dir = dir, .name = names[next(9)], .attr = isDir ? 0x10u : 0x20u, .relOffset = int(root.size())});
            if (next(5) != 0) e.pDirName = text.c_str();
        }
    }
    b_.arrays();
    for (const std::string keys :
         {"+f", "-f", "+F", "-F", "+J", "-J", "+g+N", "-g-N", "+i+E", "-I+N", "+2-N", "+1+N", "-G+N"}) {
        sortEntries(keys);
        // Neighbours in the right order are enough to prove the whole list sorted; a result of 0
        // is allowed because entries may tie. The strided loops after it check compareEntries
        // directly, on pairs taken by found-list index.
        for (long i = 1; i < found().count; ++i)
            ASSERT_LE(referenceCompare(keys, found().list[i - 1], found().list[i]), 0) << keys << " at " << i;
        for (long a = 0; a < found().count; a += 17)
            for (long b = 0; b < found().count; b += 13)
                ASSERT_EQ(sgn(compareEntries(keys, a, b)), referenceCompare(keys, a, b))
                    << keys << " " << a << " " << b;
    }
}

TEST_F(SortTest, LargeListIsOrderedAndReportsProgress) {
    const int n = 30000;
    for (int i = 0; i < n; ++i) {
        // 7919 shares no factor with 30000, so v takes each value from 0 to 29999 once and no two
        // names are equal. The sizes repeat, v = 1 and v = 98 both giving 1, so the name key has
        // real work. Five padded digits make text order and number order agree.
        int v = (i * 7919) % n;
        b_.add({.dir = "C:\\big\\", .name = strf("n%05d", v), .size = double(v % 97)});
    }
    Names names = sorted("+S+N");
    ASSERT_EQ(names.size(), size_t(n));
    for (int i = 1; i < n; ++i) {
        double sa = double(found().at(found().list[i - 1]).size), sb = double(found().at(found().list[i]).size);
        ASSERT_TRUE(sa < sb || (sa == sb && names[size_t(i - 1)] < names[size_t(i)])) << i;
    }
    EXPECT_EQ(global().activityText, "outputPhase ...gathering");
}

TEST(SortEndToEnd, DescendingNamesWithinEachDirectory) {
    test::TempDir t;
    long long when = test::utcTime(2021, 6, 7, 8, 9, 10);
    // Equal times and equal contents make the three expected lines differ in the name alone.
    for (const char* rel : {"a.txt", "C.txt", "b.txt"}) test::setMtime(t.file(rel, "abc"), when);
    test::RunResult r = test::runTolvan({"/Dir:" + test::progPath(t.path()), "/o-F"});
    ASSERT_EQ(r.status, 0) << r.err;
    Names lines = r.outLines();
    const Names expected{"   6-07-21  8:09a --              3 C.txt", "   6-07-21  8:09a --              3 b.txt",
                         "   6-07-21  8:09a --              3 a.txt"};
    auto at = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_LE(at + 3, lines.end()) << r.out;
    EXPECT_EQ(Names(at, at + 3), expected) << r.out;
    EXPECT_NE(at[3].find("<DIR> .\\"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvan
