// Directory search on real trees: order, patterns, masks, errors, links, and listings that follow changes.
#include "os/dir_search.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"
#include "os/read_ahead.h"
#include "support/fault_sys.h"

namespace tolvan::os {
namespace {

// Each test builds a real tree under the fixture's temporary directory, which the program sees as
// drive T:, and compares what a search returns with a literal list. The order of names counts, and
// a failed search shows up as the single item "rc=N", so errors and listings are checked alike.
// The later tests change the tree between searches, and two of them use a test clock, because a
// listing may only be reused once its directory's stamps are no longer fresh. The last test
// matches patterns against plain strings, without any files.
TEST_F(OsTest, OrderAndPatterns) {
    // The names pin down the sort order: "ab" comes before "a_b.doc" because letters compare as
    // capitals, B (0x42) before the underscore (0x5F), while a lower-case b (0x62) would sort
    // after it.
    for (const char* f : {"b.txt", "A.TXT", "c", "a_b.doc", "ab", "Zed.txt", ".hid"}) t.file(f, "x");
    t.dir("sub");
    // "*.*" also takes names without a dot, while a pattern ending in a dot takes only names
    // without an extension, so "*." leaves out ".hid" and the two dot entries. A search that
    // matches nothing in an existing directory gives 18.
    struct Case {
        const char* pattern;
        Names expected;
    } cases[] = {
        {"*.*", {".", "..", ".hid", "A.TXT", "ab", "a_b.doc", "b.txt", "c", "sub", "Zed.txt"}},
        {"*", {".", "..", ".hid", "A.TXT", "ab", "a_b.doc", "b.txt", "c", "sub", "Zed.txt"}},
        {"*.txt", {"A.TXT", "b.txt", "Zed.txt"}},
        {"?", {".", "c"}},
        {"??", {".", "..", "ab", "c"}},
        {"a?.txt", {"A.TXT"}},
        {"*.", {"ab", "c", "sub"}},
        {"c.", {"c"}},
        {"AB", {"ab"}},
        {".", {"."}},
        {"*b*", {"ab", "a_b.doc", "b.txt", "sub"}},
        {"nothing*", {"rc=18"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names("T:\\" + std::string(c.pattern)), c.expected) << c.pattern;
}

// The mask adds kinds of entries to the plain files and never removes those: 0x00 leaves only "f",
// 0x10 adds directories with the dot entries, and 0x06 adds hidden and system files. The file ".h"
// counts as hidden by its name alone.
TEST_F(OsTest, RootsHaveDotEntriesAndMaskFilters) {
    t.file("f");
    t.file(".h");
    t.dir("d");
    test::setDosAttr(t.file("s"), 0x04);
    EXPECT_EQ(names("T:\\*"), (Names{".", "..", ".h", "d", "f", "s"}));
    EXPECT_EQ(names("T:\\*", 0x00), (Names{"f"}));
    EXPECT_EQ(names("T:\\*", 0x10), (Names{".", "..", "d", "f"}));
    EXPECT_EQ(names("T:\\*", 0x06), (Names{".h", "f", "s"}));
}

// A missing directory, a file used as a directory, a server path and an unmapped drive all give 3,
// unlike the 18 of a directory that exists but has no match.
TEST_F(OsTest, SearchErrors) {
    t.file("file");
    EXPECT_EQ(names("T:\\missing\\*"), Names{"rc=3"});
    EXPECT_EQ(names("T:\\file\\*"), Names{"rc=3"});
    EXPECT_EQ(names("\\\\server\\share\\*"), Names{"rc=3"});
    EXPECT_EQ(names("Q:\\*"), Names{"rc=3"});
    // Root reads directories whatever their mode bits say, so the refusal can only be seen as
    // another user.
    if (geteuid() != 0) {
        chmod(t.dir("closed").c_str(), 0);
        EXPECT_EQ(names("T:\\closed\\*"), Names{"rc=5"});
    }
}

TEST_F(OsTest, LinksAreEntriesOfTheirOwn) {
    t.file("d/inside", "12345");
    ASSERT_EQ(symlink("d", t.join("lnk").c_str()), 0);
    // The target is itself a link. The entry's size is 3, the length of the text "lnk", which
    // shows that neither link is followed.
    ASSERT_EQ(symlink("lnk", t.join("loop").c_str()), 0);
    FileInfo l = entry("T:\\lnk");
    EXPECT_EQ(l.attributes & (kAttrLink | kAttrDirectory), kAttrLink);
    EXPECT_EQ(l.size, 1u);  // length of the link text "d"
    EXPECT_EQ(entry("T:\\loop").size, 3u);
    FileInfo d = entry("T:\\d");
    EXPECT_EQ(d.attributes, kAttrDirectory);
    EXPECT_EQ(d.size, 0u);
    // A typed path goes through the link.
    EXPECT_EQ(names("T:\\lnk\\*"), (Names{".", "..", "inside"}));
    FileInfo fi;
    EXPECT_EQ(queryPathInfo("T:\\lnk\\inside", fi), kOk);
    EXPECT_EQ(fi.size, 5u);
}

TEST_F(OsTest, ListingSeesChangesAfterEarlierSearch) {
    t.file("a");
    EXPECT_EQ(names("T:\\*.*", 0), Names{"a"});
    t.file("b");
    EXPECT_EQ(names("T:\\*.*", 0), (Names{"a", "b"}));
    unlink(t.join("a").c_str());
    EXPECT_EQ(names("T:\\*.*", 0), Names{"b"});
    std::string full;
    EXPECT_EQ(queryFullName("T:\\B", full), kOk);
    EXPECT_EQ(full, "T:\\b");
}

TEST_F(OsTest, ReusedListingFollowsChanges) {
    // Directory stamps that are not fresh make listings reusable by later
    // searches.
    const long long old = test::utcTime(2000, 1, 1);
    test::FaultSys clock;
    // Runs after the files are made, since making them moves the directory's write time. Setting
    // that time moves the change time to the present, so the clock has to go forward afterwards
    // for both stamps to look old.
    auto settle = [&] {
        test::setMtime(t.join("d"), old);
        clock.advanceClock(std::chrono::seconds(1));
    };
    t.file("d/a", "1");
    settle();
    EXPECT_EQ(names("T:\\d\\*.*", 0), Names{"a"});
    EXPECT_EQ(names("T:\\D\\A*", 0), Names{"a"});
    t.file("d/B", "2");
    test::setMtime(t.join("d"), old);  // same stamp, but the change time moved
    EXPECT_EQ(names("T:\\d\\*.*", 0), (Names{"a", "B"}));
    std::string full;
    EXPECT_EQ(queryFullName("T:\\d\\b", full), kOk);
    EXPECT_EQ(full, "T:\\d\\B");
    // Replaced by another directory of the same name.
    ASSERT_EQ(system(("rm -rf '" + t.join("d") + "'").c_str()), 0);
    // The new directory has the old one's name and, after settle(), the same write time, so
    // neither of these may be enough to take the earlier listing for it.
    t.file("d/c", "3");
    settle();
    EXPECT_EQ(names("T:\\d\\*.*", 0), Names{"c"});
    EXPECT_EQ(queryFullName("T:\\d\\C", full), kOk);
    EXPECT_EQ(full, "T:\\d\\c");
    // The name "a" went with the old directory, yet the query still succeeds and returns the path
    // as it was typed.
    EXPECT_EQ(queryFullName("T:\\d\\a", full), kOk);
    EXPECT_EQ(full, "T:\\d\\a");
}

// A listing read ahead is handed out for two looks even if the directory changes between them, so
// both looks of a walk agree. The third look has to notice the change.
TEST_F(OsTest, ReadAheadListingServesBothLooksOfTheWalkThenFollowsChanges) {
    t.file("d/a", "1");
    test::setMtime(t.join("d"), test::utcTime(2000, 1, 1));
    test::FaultSys clock;  // a second later: stamps that are not fresh, the listing may be reused
    clock.advanceClock(std::chrono::seconds(1));
    DirRef d = kNoDir;
    ASSERT_EQ(findDirectory("T:\\d", d), kOk);
    setReadAheadThreads(1);
    readAheadTree(d, 0, 0);
    // The walk's listing look takes what the worker read ...
    EXPECT_EQ(names("T:\\d\\*.*"), (Names{".", "..", "a"}));
    // Added after the first look, so the second would show "b" if it read the directory again.
    t.file("d/b", "2");
    // ... its look for subdirectories right after sees the same directory ...
    EXPECT_EQ(names("T:\\d\\*.*"), (Names{".", "..", "a"}));
    // ... and any later look reads it again once it changed.
    EXPECT_EQ(names("T:\\d\\*.*"), (Names{".", "..", "a", "b"}));
    // The worker count applies to the whole process, so it is put back once the worker has
    // stopped, and later tests do not inherit it.
    stopReadAhead();
    setReadAheadThreads(-1);
}

TEST(OsText, PatternMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "noext", true},     {"*.TXT", "a.txt", true},   {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.b.txt", true}, {"?", "ab", false},         {"a??", "a", true},
        {"a?c", "ac", false},       {"a?.c", "a.c", true},      {"*.", "x.y", false},
        {"x*.", "xyz", true},       {"abc.", "ABC", true},      {"abc", "abcd", false},
        {"*a*b", "xxaxxb", true},   {"*a*b", "xxaxxbc", false}, {"..", "..", true},
    };
    for (const auto& c : cases) EXPECT_EQ(matchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace tolvan::os
