// The directory walk on real temporary trees: order, dot entries, levels,
// traverse characters, depth limits, branch skipping, literal modes, the
// directory probe and symbolic links.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "base/messages.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/text.h"
#include "gather/admission.h"
#include "gather/walk.h"
#include "gather_fixture.h"
#include "options/options.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// The found list's entries in found-list order.
std::vector<FileEntry*> foundEntries() {
    std::vector<FileEntry*> v;
    for (long i = 0; i < found().count; ++i) v.push_back(&found().at(i));
    return v;
}

// Fourteen positions that all hold `*` admit an entry whatever its attributes. The tests below
// swap single positions: `+` asks for an attribute, `-` rules it out, and `$` in several places
// asks for at least one of them. The second position stands for the directory attribute.
constexpr const char* kAll = "**************";

// Fixture for one walk over a temporary tree: SetUp prepares the request and the start level,
// walk() runs it, and entry() looks up single results in the found list afterwards. `cap` holds
// the message output for the whole life of a test, so a test that checks the messages of one step
// clears them first.
class Walk : public ::testing::Test {
  protected:
    void SetUp() override {
        // Record times are compared as text, so the zone must not depend on the machine; tzset()
        // makes the C library take up the changed TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        test::resetGatherState();
        rs = RequestState{};
        rs.reqCode = "1";
        rs.wcLetter = 'a';
        base = test::progPath(t.path()) + "\\";
        // The backslash that ends `base` is counted too, so the offset points at the first
        // character of the relative path.
        rs.relPathOffset = int(base.size());
        // The depth of the temporary directory differs between machines, so expected levels are
        // computed from this value and never written as fixed numbers.
        startLevel = pathLevel(base);
    }
    void TearDown() override { releasePools(); }
    // Walks and returns every admitted path relative to the start directory.
    std::vector<std::string> walk(const std::string& path, const char* types, int depth = 99999, int skip = 0,
                                  const char* mask = kAll, int dotMode = 0, int qMode = 0, bool probe = false) {
        WalkRequest w;
        w.searchPath = path;
        w.startLevel = startLevel;
        w.depthLimit = depth;
        w.probe = probe;
        w.literalQMode = qMode;
        w.literalDotMode = dotMode;
        w.typeLetters = types;
        w.attrMaskText = mask;
        w.branchSkipMode = skip;
        const WalkResult got = runWalk(w, rs);
        EXPECT_EQ(0, got.status);
        // Summed over all walks of a test, while walkCount below holds the last walk only.
        emptyDirs += got.emptyDirDots;
        walkCount = got.admitted;
        std::vector<std::string> out;
        for (FileEntry* e : foundEntries()) out.push_back((std::string(e->pDirName) + e->pName).substr(base.size()));
        return out;
    }
    // Looks an entry up by its path relative to the start directory and gives nullptr when the
    // walk did not admit it, so check the result before using it.
    const FileEntry* entry(const std::string& rel) {
        for (FileEntry* e : foundEntries())
            if (std::string(e->pDirName) + e->pName == base + rel) return e;
        return nullptr;
    }
    test::TempDir t;
    std::string base;
    int startLevel = 0;
    long emptyDirs = 0, walkCount = 0;
    RequestState rs;
    test::CapturedChannels cap;
};

using Paths = std::vector<std::string>;

TEST_F(Walk, PreOrderWithDotEntriesTraverseCharactersAndLevels) {
    test::buildWalkTree(t);
    // Reference numbers go on from this total: with 100 already counted, the first entry must get
    // 101.
    global().runEntryTotal = 100;
    Paths got = walk(base + "*.*", "bsl");
    // A directory's own entries come first, in name order with files and directories mixed, and
    // its subdirectories are entered after that. The start directory adds "." behind its entries.
    // Below it, only a directory that gave nothing else, here b\d, is shown by its dot entry; b
    // has none because c.txt and d were listed.
    Paths expect = {"a.txt", "b",       "e",        "s",        ".",     "b\\c.txt",
                    "b\\d",  "b\\d\\.", "e\\f.txt", "s\\g.txt", "s\\hs", "s\\hs\\h.txt"};
    EXPECT_EQ(expect, got);
    EXPECT_EQ(12, walkCount);
    EXPECT_EQ(1, emptyDirs);  // b\d was listed only by its dot entry
    struct Want {
        const char* rel;
        // Tells of the branch an entry lies in, not of the entry itself: e is '-', while e\f.txt
        // inside it is 'h'.
        char traverse;
        int relLevel;
        // Expected topMarkerOf(): 1 for entries of the start directory, 2 for its dot entry, 0 for
        // everything deeper.
        int top;
    } wants[] = {{"a.txt", '-', 1, 1},    {"e", '-', 1, 1},        {".", '-', 1, 2},     {"b\\d\\.", '-', 3, 0},
                 {"e\\f.txt", 'h', 2, 0}, {"s\\g.txt", 's', 2, 0}, {"s\\hs", 's', 2, 0}, {"s\\hs\\h.txt", 'b', 3, 0}};
    for (const Want& w : wants) {
        const FileEntry* e = entry(w.rel);
        ASSERT_NE(nullptr, e) << w.rel;
        EXPECT_EQ(w.traverse, char(e->traverse)) << w.rel;
        EXPECT_EQ(w.relLevel, e->relLevel) << w.rel;
        // relLevel counts from 1 in the start directory, hence the minus one: with a start level
        // of 4, s\hs\h.txt has relLevel 3 and level 6.
        EXPECT_EQ(startLevel + w.relLevel - 1, e->level) << w.rel;
        EXPECT_EQ(w.top, topMarkerOf(e->pName)) << w.rel;
    }
    long ref = 101;
    for (FileEntry* e : foundEntries()) EXPECT_EQ(ref++, e->refNum);
    EXPECT_EQ(startLevel + 2, global().maxLevelSeen);
    EXPECT_EQ(base + "b\\d\\", global().maxLevelPath);
    EXPECT_EQ("finding " + base + "s\\hs\\*.*", global().activityText);
    EXPECT_EQ(12, global().entriesFound);
    // The directory nodes carry the traverse character of their entries.
    EXPECT_EQ('b', dirStampOf(entry("s\\hs\\h.txt")->pDirName).traverse);
    // 0x10 is the directory bit and 0x04 the system bit; both must be set in the stamp of s.
    EXPECT_EQ(uint32_t(0x14), dirStampOf(entry("s\\g.txt")->pDirName).attributes & 0x14);
}

TEST_F(Walk, SubdirectoryForms) {
    test::buildWalkTree(t);
    struct Case {
        const char* name;
        const char* types;
        int depth;  // levels below the start, as /s nn (99999 for all)
        int skip;
        Paths expect;
    } cases[] = {
        {"NO", "fl", 1, 0, {"a.txt"}},
        {"CUR", "bl", 1, 0, {"a.txt", "b", "e", "s", "."}},
        {"ALL",
         "bsl",
         99999,
         0,
         {"a.txt", "b", "e", "s", ".", "b\\c.txt", "b\\d", "b\\d\\.", "e\\f.txt", "s\\g.txt", "s\\hs", "s\\hs\\h.txt"}},
        {"2", "bsl", 2, 0, {"a.txt", "b", "e", "s", ".", "b\\c.txt", "b\\d", "e\\f.txt", "s\\g.txt", "s\\hs"}},
        {"1", "bsl", 1, 0, {"a.txt", "b", "e", "s", "."}},
        {"0", "bsl", 0, 0, {}},
        {"XH", "bsl", 99999, 2, {"a.txt", "b", "e", "s", ".", "b\\c.txt", "b\\d", "b\\d\\.", "s\\g.txt", "s\\hs"}},
        {"XS", "bsl", 99999, 4, {"a.txt", "b", "e", "s", ".", "b\\c.txt", "b\\d", "b\\d\\.", "e\\f.txt"}},
        {"XHS", "bsl", 99999, 6, {"a.txt", "b", "e", "s", ".", "b\\c.txt", "b\\d", "b\\d\\."}},
    };
    for (const Case& c : cases) {
        resetFileSpecTables();
        found() = FoundState{};
        // Turns levels below the start into the absolute limit the walk takes. With a start level
        // of 4, depth 2 gives 5, so levels 4 and 5 are listed; b\d still appears as an entry, but
        // its dot entry does not. Depth 0 gives 3, which lies above the start, and nothing is
        // listed.
        int limit = c.depth == 99999 ? 99999 : startLevel + c.depth - 1;
        // Skip modes add up, 2 for hidden and 4 for system. They stop the walk from entering a
        // directory but leave its own entry in the list: under 2, e stays and e\f.txt goes.
        EXPECT_EQ(c.expect, walk(base + "*.*", c.types, limit, c.skip)) << c.name;
    }
    // Under XS the hidden branch carries 'h', under XH the system one 's'.
    for (auto [skip, rel, ch] : {std::tuple{4, "e\\f.txt", 'h'}, std::tuple{2, "s\\hs", 's'}}) {
        resetFileSpecTables();
        found() = FoundState{};
        walk(base + "*.*", "bsl", 99999, skip);
        const FileEntry* e = entry(rel);
        ASSERT_NE(nullptr, e) << rel;
        EXPECT_EQ(ch, char(e->traverse)) << rel;
    }
}

TEST_F(Walk, DepthLimitCountsTheStartLevel) {
    t.file("b/c/d/e/deep.txt");
    t.file("b/c/d/in.txt");
    // /s3 from the start directory reaches b\c\ but not b\c\d\.
    Paths got = walk(base + "*.*", "bsl", startLevel + 3 - 1);
    EXPECT_EQ((Paths{"b", ".", "b\\c", "b\\c\\d"}), got);
}

TEST_F(Walk, PatternAppliesAtEveryLevel) {
    t.file("x.txt");
    t.file("y.doc");
    t.file("sub/z.txt");
    t.file("sub/w.doc");
    t.dir("sub/empty");
    // The directory sub does not match the pattern and is not listed, yet it is entered, because
    // the pattern chooses entries and not branches.
    Paths got = walk(base + "*.txt", "bsl");
    // The pattern does not match "." so no dot entries come with it.
    EXPECT_EQ((Paths{"x.txt", "sub\\z.txt"}), got);
    EXPECT_EQ(0, emptyDirs);
}

TEST_F(Walk, StartDirectoryWithoutMatchesGivesItsDotEntry) {
    t.file("a.doc", "abc");
    // The mask asks for directories, so a.doc drops out and the start directory is left with its
    // dot entry alone.
    EXPECT_EQ(Paths{"."}, walk(base + "*.*", "bl", 99999, 0, "*+************"));
    EXPECT_EQ(0, emptyDirs);  // the start directory is not counted as empty
    EXPECT_EQ(0u, found().at(0).size);
    // "dir\." lists the directory itself.
    resetFileSpecTables();
    found() = FoundState{};
    EXPECT_EQ((Paths{"a.doc", "."}), walk(base + ".", "bl"));
}

TEST_F(Walk, AttributeMaskAppliesToEntriesAndDotEntries) {
    test::buildWalkTree(t);
    // 0x21 is read-only (0x01) plus archive (0x20), the pair the second mask below asks for.
    test::setDosAttr(t.join("a.txt"), 0x21);
    // Files only: no directory entries and no dot entries.
    EXPECT_EQ((Paths{"a.txt", "b\\c.txt", "e\\f.txt", "s\\g.txt", "s\\hs\\h.txt"}),
              walk(base + "*.*", "bsl", 99999, 0, "*-************"));
    resetFileSpecTables();
    found() = FoundState{};
    // Read-only and archive.
    EXPECT_EQ(Paths{"a.txt"}, walk(base + "*.*", "bsl", 99999, 0, "+**+**********"));
    resetFileSpecTables();
    found() = FoundState{};
    // At least one of hidden and system.
    // e and s\hs give nothing else, so their own dot entries come.
    EXPECT_EQ((Paths{"e", "s", "e\\.", "s\\hs", "s\\hs\\."}), walk(base + "*.*", "bsl", 99999, 0, "**$*$*********"));
}

TEST_F(Walk, LiteralDotAndQuestionModes) {
    t.file("a.txt");
    t.file("?");
    t.file("b.txt");
    t.dir("sub");
    // In literal dot mode a path that ends in a backslash gives the directory itself and none of
    // its contents.
    EXPECT_EQ(Paths{"."}, walk(base, "bsl", 99999, 0, kAll, 1));
    resetFileSpecTables();
    found() = FoundState{};
    cap.clearErr();
    // In literal question mode `?` is matched as a plain character. The wildcard warning still
    // comes, since the stored name holds one.
    EXPECT_EQ(Paths{"?"}, walk(base + "?", "bsl", 99999, 0, kAll, 0, 1));
    EXPECT_NE(std::string::npos, cap.err().find("TOLVAN165:"));
}

TEST_F(Walk, WildcardNameIsListedWithTheOthers) {
    t.file("a?b");
    t.file("aaa");
    t.file("zzz");
    t.dir("zsub");
    t.file("zsub/inner");
    cap.clearErr();
    // Without 's' among the type letters zsub is listed but not entered; the next walk adds the
    // letter and gets zsub\inner as well.
    EXPECT_EQ((Paths{"a?b", "aaa", "zsub", "zzz", "."}), walk(base + "*.*", "bl"));
    EXPECT_EQ((Paths{"a?b", "aaa", "zsub", "zzz", ".", "zsub\\inner"}), walk(base + "*.*", "bsl"));
    EXPECT_NE(std::string::npos,
              cap.err().find("TOLVAN165: WARNING filename/dir entry contains wildcard character(s) detected:\"" + base +
                             "a?b\"\n"));
}

// A control character is shown as `?` but is no wildcard: only names that
// hold `*` or `?` as stored are warned about.
TEST_F(Walk, ControlCharacterShownAsQuestionMarkIsNoWildcard) {
    t.file("tab\there");
    // The counterpart to the tab: a stored `?` must still be warned about, which shows that the
    // warning was not merely silent.
    t.file("real?mark");
    cap.clearErr();
    EXPECT_EQ((Paths{"real?mark", "tab?here", "."}), walk(base + "*.*", "bl"));
    EXPECT_EQ(std::string::npos, cap.err().find("tab?here")) << cap.err();
    EXPECT_NE(std::string::npos,
              cap.err().find("TOLVAN165: WARNING filename/dir entry contains wildcard character(s) detected:\"" + base +
                             "real?mark\"\n"));
}

TEST_F(Walk, EntryRecordColumns) {
    t.file("a.txt", "12345");
    test::setEa(t.join("a.txt"), "note", "hello");
    // The odd second is deliberate: the record keeps times in steps of two seconds, so 05:06:09 is
    // expected as 05:06:08.
    test::setMtime(t.join("a.txt"), test::utcTime(2021, 3, 4, 5, 6, 9));
    // The size is above 65535, so a value cut to 16 bits would show.
    t.file("big.bin", std::string(70000, 'x'));
    rs.reqCode = "Z";
    rs.wcLetter = 'c';
    walk(base + "*.*", "fl");
    const FileEntry* e = entry("a.txt");
    ASSERT_NE(nullptr, e);
    // EA image: 4 + (5 + 4 + 5) = 18 bytes.
    std::string expect = strf(
        "2021-03-04 05:06:08         18        0             5        0 00000000        1 %3d "
        "  Z c %3d   1 002D0000",
        int(base.size()), startLevel);
    EXPECT_EQ(expect, recordText(*e));
    // The record has a fixed width of 107 characters, whatever the size of the file.
    EXPECT_EQ(107u, recordText(*entry("big.bin")).size());
    EXPECT_EQ(70000u, entry("big.bin")->size);
    EXPECT_EQ(0, entry("big.bin")->eaSize);
}

TEST_F(Walk, SymbolicLinksAreEntriesNeverFollowed) {
    t.file("b/c.txt");
    // This link points back at the start directory, so a walk that followed it would go round in a
    // loop.
    ASSERT_EQ(0, symlink(t.path().c_str(), t.join("b/loop").c_str()));
    // Following this one would list the contents of b a second time under tob.
    ASSERT_EQ(0, symlink(t.join("b").c_str(), t.join("tob").c_str()));
    Paths got = walk(base + "*.*", "bsl");
    EXPECT_EQ((Paths{"b", "tob", ".", "b\\c.txt", "b\\loop"}), got);
    const FileEntry* link = entry("b\\loop");
    ASSERT_NE(nullptr, link);
    // Both targets are directories, but the link bit must stand alone, without the directory bit.
    EXPECT_EQ(uint32_t(os::kAttrLink), link->attributes & (os::kAttrLink | os::kAttrDirectory));
}

TEST_F(Walk, DirectoryProbeKeepsItsHitsApart) {
    t.dir("x");
    t.file("y");
    rs.kind = 1;
    // `?` matches both x and y; the mask asks for directories, so y is no hit.
    Paths got = walk(base + "?", "DM", 99999, 0, "*+************", 0, 0, true);
    EXPECT_TRUE(got.empty());  // nothing joins the found list
    // Hits are kept as full paths, and the start directory's own "." is among them.
    EXPECT_EQ((std::vector<std::string>{base + ".", base + "x"}), probeHits());
    EXPECT_EQ("000", rs.shCode);
    EXPECT_EQ(0, global().recFindFile);
}

TEST(WalkHelpers, BranchTraverseCharacter) {
    struct Case {
        bool hidden, system;
        // Mode 2 refuses hidden directories, 4 system ones and 6 either; one that is both is
        // refused under 2 as well. A plain directory is entered under mode 6 even with an
        // inherited 's'.
        int mode;
        // Passed on only by a directory that is neither hidden nor system. Otherwise the
        // directory's own attributes decide: a system directory under 'h' gives 's'.
        char inherited;
        int enter;
        char out;
    } cases[] = {
        {false, false, 0, 'h', 1, 'h'}, {true, false, 0, '-', 1, 'h'}, {false, true, 0, 'h', 1, 's'},
        {true, true, 0, '-', 1, 'b'},   {true, false, 2, '-', 0, '-'}, {false, true, 2, '-', 1, 's'},
        {true, true, 2, '-', 0, '-'},   {true, false, 4, '-', 1, 'h'}, {false, true, 4, '-', 0, '-'},
        {true, false, 6, '-', 0, '-'},  {false, true, 6, '-', 0, '-'}, {false, false, 6, 's', 1, 's'},
    };
    for (const Case& c : cases) {
        char out = '?';
        EXPECT_EQ(c.enter != 0, branchTraverseChar(c.hidden, c.system, c.mode, c.inherited, out) != 0)
            << c.hidden << c.system << c.mode;
        // The character is compared only for branches that are entered; in the refused rows the
        // last column is a filler.
        if (c.enter) {
            EXPECT_EQ(c.out, out) << c.hidden << c.system << c.mode;
        }
    }
}

TEST(WalkHelpers, PathLevels) {
    struct Case {
        const char* path;
        int level;
    } cases[] = {{"C:\\", 1},          {"C:\\a\\", 2},          {"C:\\a\\b\\*.*", 3},        {"C:", 0},
                 {"\\\\srv\\sh\\", 1}, {"\\\\srv\\sh\\a\\", 2}, {"\\\\srv\\sh\\a\\f.txt", 2}};
    // A drive root or a server with its share is level 1, and each directory closed by a backslash
    // adds one. A name behind the last backslash does not count, so C:\a\b\*.* is 3 and a bare C:
    // is 0.
    for (const Case& c : cases) EXPECT_EQ(c.level, pathLevel(c.path)) << c.path;
    // A network path without both server and share has no level and ends the run with status 125.
    for (const char* bad : {"\\\\", "\\\\\\x", "\\\\srv", "\\\\srv\\"}) {
        test::CapturedChannels cap;
        try {
            pathLevel(bad);
            // Reached only when pathLevel() returns instead of ending the run.
            ADD_FAILURE() << bad;
        } catch (const RunExit& x) {
            EXPECT_EQ(125, x.status) << bad;
        }
    }
}

TEST(WalkHelpers, ListingFlagsAndSplit) {
    // Bit 0x40 is left out of these three comparisons. Against "fl" (0x09), 'b' in place of 'f'
    // adds 0x04, and a further 's' adds 0x02.
    EXPECT_EQ(0x0D, listingFlags("bl") & ~0x40);
    EXPECT_EQ(0x09, listingFlags("fl") & ~0x40);
    EXPECT_EQ(0x0F, listingFlags("bsl") & ~0x40);
    EXPECT_EQ(0x85, listingFlags("DM"));
    std::string d, n;
    splitDirName("C:\\a\\b.txt", d, n);
    // The directory part keeps its closing backslash, so joining the two parts gives the path
    // back.
    EXPECT_EQ("C:\\a\\", d);
    EXPECT_EQ("b.txt", n);
    EXPECT_TRUE(hasWildcard("a?"));
    EXPECT_FALSE(hasWildcard("a.b"));
}

}  // namespace
}  // namespace tolvan
