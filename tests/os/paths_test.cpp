// Program paths on real trees: case-insensitive lookup, full names, relative names, `\\` in host names.
#include "os/paths.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

// An exact spelling wins; without one the first caseless match in directory order is taken, so
// FOO, which fits both files, gives Foo. A missing last name such as new.txt still succeeds and
// keeps its typed spelling.
TEST_F(OsTest, CaseInsensitiveLookupPrefersExactThenDirectoryOrder) {
    t.file("Dir/Foo", "1");
    t.file("Dir/foo", "22");
    t.file("Dir/Only.Txt", "333");
    struct Case {
        const char* path;
        const char* full;
    } cases[] = {
        {"T:\\dir\\foo", "T:\\Dir\\foo"},         {"T:\\DIR\\Foo", "T:\\Dir\\Foo"},
        {"T:\\dir\\FOO", "T:\\Dir\\Foo"},         {"T:\\dir\\only.txt", "T:\\Dir\\Only.Txt"},
        {"t:\\dir\\new.txt", "T:\\Dir\\new.txt"},
    };
    for (const auto& c : cases) {
        std::string full;
        EXPECT_EQ(queryFullName(c.path, full), kOk);
        EXPECT_EQ(full, c.full) << c.path;
    }
    FileInfo fi;
    ASSERT_EQ(queryPathInfo("T:\\DIR\\ONLY.TXT", fi), kOk);
    // The three files differ in length, so 3 shows that Only.Txt was found.
    EXPECT_EQ(fi.size, 3u);
    EXPECT_EQ(toHostPath("T:\\dir\\FOO"), t.path() + "/Dir/Foo");
}

// Climbing above the root stops at T:\, and names from the first missing part on stay as typed.
TEST_F(OsTest, FullNames) {
    t.file("Sub/Inner/x");
    struct Case {
        const char* path;
        int rc;
        const char* full;
    } cases[] = {
        {"T:\\sub\\.\\inner\\..\\inner\\X", kOk, "T:\\Sub\\Inner\\x"},
        {"T:\\\\sub\\\\inner", kOk, "T:\\Sub\\Inner"},
        {"T:\\sub\\..\\..\\..", kOk, "T:\\"},
        {"T:\\", kOk, "T:\\"},
        {"T:\\sub\\gone\\y", kOk, "T:\\Sub\\gone\\y"},
        {"\\\\server\\share\\x", kPathNotFound, ""},
        {"Q:\\x", kPathNotFound, ""},
    };
    for (const auto& c : cases) {
        std::string full;
        EXPECT_EQ(queryFullName(c.path, full), c.rc) << c.path;
        if (c.rc == kOk) {
            EXPECT_EQ(full, c.full) << c.path;
        }
    }
}

TEST_F(OsTest, RelativeNamesUseTheHostWorkingDirectory) {
    t.file("Sub/x");
    char buf[4096];
    // The working directory belongs to the whole process. The checks before the chdir back use
    // EXPECT, so a failed one cannot skip it.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    ASSERT_EQ(chdir((t.path() + "/Sub").c_str()), 0);
    std::string full, cur, other;
    EXPECT_EQ(queryFullName("x", full), kOk);
    EXPECT_EQ(full, "T:\\Sub\\x");
    EXPECT_EQ(queryFullName("..\\sub", full), kOk);
    EXPECT_EQ(full, "T:\\Sub");
    EXPECT_EQ(queryFullName("\\", full), kOk);
    EXPECT_EQ(full, "T:\\");
    // The working directory lies on T:, so a relative name on C: starts at its root.
    EXPECT_EQ(queryFullName("C:x", full), kOk);
    EXPECT_EQ(full, "C:\\x");
    int drive = 0;
    uint32_t map = 0;
    EXPECT_EQ(queryCurrentDisk(drive, map), kOk);
    // Drive 0 is the current one, 3 is C: and 4 the unmapped D:, refused with 15.
    EXPECT_EQ(queryCurrentDir(0, cur), kOk);
    EXPECT_EQ(queryCurrentDir(3, other), kOk);
    EXPECT_EQ(queryCurrentDir(4, other), 15);
    FileInfo fi;
    EXPECT_EQ(queryPathInfo("T:", fi), kPathNotFound);
    EXPECT_EQ(queryPathInfo("T:\\", fi), kOk);
    EXPECT_EQ(fi.attributes, kAttrDirectory);
    EXPECT_EQ(queryPathInfo("x", fi), kOk);
    EXPECT_EQ(queryPathInfo("nope\\x", fi), kPathNotFound);
    EXPECT_EQ(queryPathInfo("nope", fi), kFileNotFound);
    ASSERT_EQ(chdir(buf), 0);
    // T is drive 20 counting from A as 1; the map has bit 2 for C: and bit 19 for T:.
    EXPECT_EQ(drive, 'T' - 'A' + 1);
    EXPECT_EQ(map, (1u << 2) | (1u << ('T' - 'A')));
    EXPECT_EQ(cur, "Sub");
    EXPECT_EQ(other, "");
}

TEST_F(OsTest, BackslashInHostNamesShowsAsSlash) {
    // To the host this is one file name holding a backslash, not a file b in a directory a.
    t.file("a\\b", "zz");
    EXPECT_EQ(names("T:\\a*"), Names{"a/b"});
    std::string full;
    EXPECT_EQ(queryFullName("T:\\A/B", full), kOk);
    EXPECT_EQ(full, "T:\\a/b");
    EXPECT_EQ(toHostPath("T:\\a/b"), t.path() + "/a\\b");
    EXPECT_EQ(toProgramPath(t.path() + "/a\\b"), "T:\\a/b");
    EXPECT_TRUE(fileExists("T:\\a/b"));
}

}  // namespace
}  // namespace tolvan::os
