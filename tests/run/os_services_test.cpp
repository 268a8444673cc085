// The Linux system layer on real temporary trees: search order, patterns,
// attributes, EAs, times, names, drives and the smaller services.
#include "run/os_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace tolvan::os {
namespace {

using test::TempDir;

// A temporary tree mapped as drive T:.
class OsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Packed stamps are built from local time, so under UTC the values from test::utcTime and
        // the unpacked fields agree on any machine. tzset makes the C library take up the new TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        // The variable has to be set before loadDriveTable, which turns it into the process-wide
        // drive table. The call returns the text of an entry it rejects, or an empty string when
        // the whole value is accepted.
        setenv("tolvanDrives", ("T=" + t.path()).c_str(), 1);
        ASSERT_EQ(loadDriveTable(), "");
    }
    void TearDown() override {
        // The drive table outlives the fixture, so it is loaded again once the variable is gone.
        // Otherwise a later test in the same process would still find T: mapped to this test's
        // directory.
        unsetenv("tolvanDrives");
        loadDriveTable();
    }
    // Names returned by a search, "rc=N" when the search fails at once.
    static std::vector<std::string> names(const std::string& searchPath, uint32_t mask = 0x37) {
        // The default mask 0x37 is the sum of the DOS bits read-only 0x01, hidden 0x02, system
        // 0x04, directory 0x10 and archived 0x20, so a caller that gives no mask filters nothing
        // out by these attributes.
        std::vector<std::string> r;
        DirSearch s;
        FileInfo fi;
        int rc = s.findFirst(searchPath, mask, fi);
        if (rc != kOk) return {"rc=" + std::to_string(rc)};
        // findFirst has already filled fi with the first match, so the name is stored before
        // findNext overwrites it. Whatever code other than kOk comes back ends the list.
        do r.push_back(fi.name);
        while (s.findNext(fi) == kOk);
        return r;
    }
    static FileInfo entry(const std::string& searchPath) {
        DirSearch s;
        FileInfo fi;
        // The fatal ASSERT macros need a function returning void, so a failed search is only
        // recorded here and the caller goes on with fi as it stands.
        EXPECT_EQ(s.findFirst(searchPath, 0x37, fi), kOk) << searchPath;
        return fi;
    }
    TempDir t;
};

using Names = std::vector<std::string>;

TEST_F(OsTest, OrderAndPatterns) {
    for (const char* f : {"b.txt", "A.TXT", "c", "a_b.doc", "ab", "Zed.txt", ".hid"}) t.file(f, "x");
    t.dir("sub");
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

// The mask adds kinds of entries to the plain files and never removes those: f is in all four
// results. Hidden, system and directory entries appear only when their bit is given, so 0x06
// brings in .h (hidden by its dot) and s (system), but neither d nor the dot entries.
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

// A missing directory, a plain file used as a directory, a server name and an unmapped drive all
// end in 3, path not found. Callers can thus tell them from an empty match, which gives 18.
TEST_F(OsTest, SearchErrors) {
    t.file("file");
    EXPECT_EQ(names("T:\\missing\\*"), Names{"rc=3"});
    EXPECT_EQ(names("T:\\file\\*"), Names{"rc=3"});
    EXPECT_EQ(names("\\\\server\\share\\*"), Names{"rc=3"});
    EXPECT_EQ(names("Q:\\*"), Names{"rc=3"});
    // Root may read a directory of mode 0, so the access-denied case, code 5, can only be produced
    // by another user.
    if (geteuid() != 0) {
        chmod(t.dir("closed").c_str(), 0);
        EXPECT_EQ(names("T:\\closed\\*"), Names{"rc=5"});
    }
}

// The two names differing only in case have different sizes, so a mix-up cannot go unnoticed. An
// exact spelling wins: foo and Foo each find themselves, while FOO fits neither and must give Foo.
// For new.txt, which does not exist, the directory is still corrected to Dir and the last name
// stays as typed.
TEST_F(OsTest, CaseInsensitiveLookupPrefersExactThenDirectoryOrder) {
    t.file("Dir/Foo", "1");
    t.file("Dir/foo", "22");
    t.file("Dir/Only.Txt", "333");
    struct Case {
        const char* path;
        const char* full;
    } cases[] = {
        {"T:\\dir\\foo", "T:\\Dir\\foo"},
        {"T:\\DIR\\Foo", "T:\\Dir\\Foo"},
        {"T:\\dir\\FOO", "T:\\Dir\\Foo"},
        {"T:\\dir\\only.txt", "T:\\Dir\\Only.Txt"},
        {"t:\\dir\\new.txt", "T:\\Dir\\new.txt"},
    };
    for (const auto& c : cases) {
        std::string full;
        EXPECT_EQ(queryFullName(c.path, full), kOk);
        EXPECT_EQ(full, c.full) << c.path;
    }
    FileInfo fi;
    ASSERT_EQ(queryPathInfo("T:\\DIR\\ONLY.TXT", fi), kOk);
    EXPECT_EQ(fi.size, 3u);
    EXPECT_EQ(toHostPath("T:\\dir\\FOO"), t.path() + "/Dir/Foo");
}

// Dot parts and doubled separators are resolved without leaving the drive: from T:\sub, three
// steps up still end at the root. Once a part is missing, as with gone, it and what follows keep
// their typed spelling and the call succeeds. Only a server name or an unmapped drive makes it
// fail.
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
        // The output string is checked only after success; nothing is required of its content when
        // the call fails.
        if (c.rc == kOk) {
            EXPECT_EQ(full, c.full) << c.path;
        }
    }
}

TEST_F(OsTest, RelativeNamesUseTheHostWorkingDirectory) {
    t.file("Sub/x");
    char buf[4096];
    // The working directory belongs to the whole process, so it is saved here and put back further
    // down. In between, only non-fatal checks are used, because an ASSERT that returned early
    // would leave later tests running inside this temporary tree.
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    ASSERT_EQ(chdir((t.path() + "/Sub").c_str()), 0);
    std::string full, cur, other;
    EXPECT_EQ(queryFullName("x", full), kOk);
    EXPECT_EQ(full, "T:\\Sub\\x");
    EXPECT_EQ(queryFullName("..\\sub", full), kOk);
    EXPECT_EQ(full, "T:\\Sub");
    EXPECT_EQ(queryFullName("\\", full), kOk);
    EXPECT_EQ(full, "T:\\");
    // The working directory lies on T:, so drive C: has no current directory of its own and a
    // relative name on it is taken from the root. That is also why queryCurrentDir(3) gives an
    // empty text.
    EXPECT_EQ(queryFullName("C:x", full), kOk);
    EXPECT_EQ(full, "C:\\x");
    int drive = 0;
    uint32_t map = 0;
    EXPECT_EQ(queryCurrentDisk(drive, map), kOk);
    // Drive number 0 stands for the current drive, 1 for A: and so on. Number 4 is D:, which is
    // not mapped here and gives 15, invalid drive.
    EXPECT_EQ(queryCurrentDir(0, cur), kOk);
    EXPECT_EQ(queryCurrentDir(3, other), kOk);
    EXPECT_EQ(queryCurrentDir(4, other), 15);
    FileInfo fi;
    EXPECT_EQ(queryPathInfo("T:", fi), kPathNotFound);
    EXPECT_EQ(queryPathInfo("T:\\", fi), kOk);
    EXPECT_EQ(fi.attributes, kAttrDirectory);
    EXPECT_EQ(queryPathInfo("x", fi), kOk);
    // The two failures are kept apart: a missing directory part is path not found, while a missing
    // last name in an existing directory is file not found.
    EXPECT_EQ(queryPathInfo("nope\\x", fi), kPathNotFound);
    EXPECT_EQ(queryPathInfo("nope", fi), kFileNotFound);
    ASSERT_EQ(chdir(buf), 0);
    // These values were collected before the directory was restored. T is the 20th letter, so
    // drive is 20, while the map counts bits from zero: bit 2 for C: and bit 19 for T:.
    EXPECT_EQ(drive, 'T' - 'A' + 1);
    EXPECT_EQ(map, (1u << 2) | (1u << ('T' - 'A')));
    EXPECT_EQ(cur, "Sub");
    EXPECT_EQ(other, "");
}

// On the host, a\b is one file name holding a backslash, which on the program side would read as a
// separator. It is therefore shown with a slash, and the slash is turned back when a host path is
// built, so both directions have to agree for the file to be reachable.
TEST_F(OsTest, BackslashInHostNamesShowsAsSlash) {
    t.file("a\\b", "zz");
    EXPECT_EQ(names("T:\\a*"), Names{"a/b"});
    std::string full;
    EXPECT_EQ(queryFullName("T:\\A/B", full), kOk);
    EXPECT_EQ(full, "T:\\a/b");
    EXPECT_EQ(toHostPath("T:\\a/b"), t.path() + "/a\\b");
    EXPECT_EQ(toProgramPath(t.path() + "/a\\b"), "T:\\a/b");
    EXPECT_TRUE(fileExists("T:\\a/b"));
}

TEST_F(OsTest, LinksAreEntriesOfTheirOwn) {
    t.file("d/inside", "12345");
    // Both links are relative, and loop points to the other link rather than to the directory. Its
    // size is therefore 3, the length of the text lnk, and not that of what the chain leads to.
    ASSERT_EQ(symlink("d", t.join("lnk").c_str()), 0);
    ASSERT_EQ(symlink("lnk", t.join("loop").c_str()), 0);
    FileInfo l = entry("T:\\lnk");
    // Both bits are masked together so that the check also proves the directory bit is clear,
    // although the link leads to a directory.
    EXPECT_EQ(l.attributes & (kAttrLink | kAttrDirectory), kAttrLink);
    EXPECT_EQ(l.size, 1u);   // length of the link text "d"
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

// A stored attribute value takes precedence over what can be derived from the file: .shown is
// stored as 0x00 and is not hidden despite its dot. Without one, a leading dot gives hidden and a
// missing write permission gives read-only. The directory bit is added to the stored value, so hd
// with 0x02 reads as 0x12.
TEST_F(OsTest, AttributesFromDosAttribOrDerived) {
    test::setDosAttr(t.file("ha"), 0x22);
    test::setDosAttr(t.file("rhs"), 0x07);
    test::setDosAttr(t.file(".shown"), 0x00);
    test::setDosAttr(t.dir("hd"), 0x02);
    t.file(".dot");
    chmod(t.file("ro").c_str(), 0444);
    // This value is not in the form that is understood as stored attributes, so the file falls
    // back to the derived ones. The result is 0x02 from the dot in the name, not 0x22 from the
    // text.
    ASSERT_EQ(lsetxattr(t.file(".junk").c_str(), "user.DOSATTRIB", "22", 2, 0), 0);
    struct Case {
        const char* name;
        uint32_t attr;
    } cases[] = {
        {"ha", 0x22}, {"rhs", 0x07}, {".shown", 0x00}, {"hd", 0x12},
        {".dot", 0x02}, {"ro", 0x01}, {".junk", 0x02},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entry(std::string("T:\\") + c.name).attributes, c.attr) << c.name;
        FileInfo fi;
        ASSERT_EQ(queryPathInfo(std::string("T:\\") + c.name, fi), kOk);
        EXPECT_EQ(fi.attributes, c.attr) << c.name;
    }
}

TEST_F(OsTest, SetAttributesRoundTrip) {
    std::string host = t.file("f");
    // The values are applied one after another to the same file, so each step must also clear bits
    // left by the one before, such as read-only when 0x02 follows 0x01. The host's owner write
    // permission has to follow bit 0 each time.
    for (uint32_t a : {0x01u, 0x02u, 0x21u, 0x27u, 0x04u, 0x00u}) {
        ASSERT_EQ(setAttributes("T:\\F", a), kOk);
        FileInfo fi;
        ASSERT_EQ(queryPathInfo("T:\\f", fi), kOk);
        EXPECT_EQ(fi.attributes, a);
        struct stat st;
        stat(host.c_str(), &st);
        EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (a & 1) != 0) << a;
    }
    // After the final 0x00 the derived attributes of f already say the same, so no stored value
    // may remain. A negative result from getxattr means that the attribute is absent.
    EXPECT_LT(getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0), 0);
}

// An image is a 4-byte total followed by one record per EA: a flag byte, a name length byte, a
// 2-byte value length, the name, a zero byte and the value. For ab=xyz that is 4 + 4 + 2 + 1 + 3 =
// 14. The size reported for an entry is twice the image size, but plain 4 when there are no EAs.
TEST_F(OsTest, EaListSizeAndImage) {
    std::string none = t.file("none");
    test::setDosAttr(none, 0x20);   // not an EA
    std::string one = t.file("one");
    test::setEa(one, "ab", "xyz");
    std::string two = t.file("two");
    test::setEa(two, "k", "");
    test::setEa(two, "long.name", std::string(300, 'v'));
    EXPECT_EQ(entry("T:\\none").eaListSize, 4u);
    EXPECT_EQ(entry("T:\\one").eaListSize, 2u * 14);
    EXPECT_EQ(entry("T:\\two").eaListSize, 2u * (4 + 6 + 5 + 9 + 300));
    FileInfo fi;
    ASSERT_EQ(queryPathInfo("T:\\two", fi), kOk);
    EXPECT_EQ(fi.eaListSize, 2u * 324);

    std::string image;
    ASSERT_EQ(readEaImage("T:\\one", image), kOk);
    // The explicit length is needed because the image contains zero bytes, at which a plain
    // literal would be cut off.
    EXPECT_EQ(image, std::string("\x0e\0\0\0\0\x02\x03\0ab\0xyz", 14));
    ASSERT_EQ(readEaImage("T:\\none", image), kOk);
    EXPECT_EQ(image, std::string("\x04\0\0\0", 4));
    ASSERT_EQ(readEaImage("T:\\two", image), kOk);
    ASSERT_EQ(image.size(), 324u);
    // The total is stored with its low byte first: 324 is 0x144, hence 44 01 00 00.
    EXPECT_EQ(image.substr(0, 4), std::string("\x44\x01\0\0", 4));
    EXPECT_NE(readEaImage("T:\\missing", image), kOk);
}

TEST_F(OsTest, EaUtilityWritesTheImageOrNothing) {
    std::string exe = std::string(TOLVAN_BUILD_DIR) + "/eautil.exe";
    test::setEa(t.file("with"), "ab", "xyz");
    t.file("without");
    // Program-side file name, host output name.
    EXPECT_EQ(runProgram({exe, "T:\\with", t.join("out1"), "/p", "/s"}), kOk);
    std::string image;
    InFile in;
    ASSERT_EQ(in.open("T:\\out1"), kOk);
    char buf[64];
    long n = in.read(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, size_t(n)), std::string("\x0e\0\0\0\0\x02\x03\0ab\0xyz", 14));
    EXPECT_EQ(readEaImage("T:\\with", image), kOk);
    EXPECT_EQ(image.size(), 14u);   // left on the file
    // A source without EAs counts as success, yet no output file may be created, so callers have
    // to test for the file and cannot rely on the return code alone.
    EXPECT_EQ(runProgram({exe, t.join("without"), "T:\\out2", "/p", "/s"}), kOk);
    EXPECT_FALSE(fileExists("T:\\out2"));
    // The whole command text in one argument, names quoted.
    test::setEa(t.file("with blank"), "ab", "xyz");
    EXPECT_EQ(runProgram({exe, "\"" + t.join("with blank") + "\" T:\\out3 /p /s"}), kOk);
    EXPECT_TRUE(fileExists("T:\\out3"));
    EXPECT_EQ(runProgram({"/nonexistent/eautil.exe", "a", "b"}), kFileNotFound);
}

// A packed time counts seconds in steps of two, so 31 becomes 30 and 59 becomes 58. The year is a
// 7-bit offset from 1980, which ends at 1980 + 127 = 2107. Times outside that range are set to its
// first or last moment instead of wrapping round.
TEST_F(OsTest, PackedTimesAreClamped) {
    struct Case {
        long long t;
        int y, mo, d, h, mi, s;
    } cases[] = {
        {test::utcTime(2024, 2, 29, 13, 45, 31), 2024, 2, 29, 13, 45, 30},
        {test::utcTime(1980, 1, 1), 1980, 1, 1, 0, 0, 0},
        {test::utcTime(1979, 12, 31, 23, 59, 59), 1980, 1, 1, 0, 0, 0},
        {0, 1980, 1, 1, 0, 0, 0},
        {test::utcTime(2107, 12, 31, 23, 59, 59), 2107, 12, 31, 23, 59, 58},
        {test::utcTime(2108, 1, 1), 2107, 12, 31, 23, 59, 58},
    };
    for (const auto& c : cases) {
        PackedStamp p = packLocalTime(std::time_t(c.t));
        EXPECT_EQ((std::vector<int>{packedYear(p.date), packedMonth(p.date), packedDay(p.date),
                                    packedHours(p.time), packedMinutes(p.time), packedSeconds(p.time)}),
                  (std::vector<int>{c.y, c.mo, c.d, c.h, c.mi, c.s}))
            << c.t;
    }
}

TEST_F(OsTest, EntryTimesAndSetLastWrite) {
    std::string f = t.file("f", "abc");
    test::setMtime(f, test::utcTime(2001, 9, 8, 7, 6, 5));
    FileInfo fi = entry("T:\\f");
    EXPECT_EQ(fi.lastWrite.date, ((2001 - 1980) << 9) | (9 << 5) | 8);
    // The seconds field holds half the seconds, so 5 is stored as 2 and comes back as 4, which is
    // the value expected after setTimes below.
    EXPECT_EQ(fi.lastWrite.time, (7 << 11) | (6 << 5) | 2);
    EXPECT_EQ(fi.lastAccess.date, fi.lastWrite.date);
    EXPECT_EQ(fi.size, 3u);
    PackedStamp s = packLocalTime(std::time_t(test::utcTime(2010, 1, 2, 3, 4, 6)));
    ASSERT_EQ(setLastWrite("T:\\f", s), kOk);
    struct stat st;
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtime, test::utcTime(2010, 1, 2, 3, 4, 6));
    // setLastWrite must change the write time alone; the access time still has its odd second and
    // so was not passed through a stamp.
    EXPECT_EQ(st.st_atime, test::utcTime(2001, 9, 8, 7, 6, 5));
    fi.lastAccess = packLocalTime(std::time_t(test::utcTime(1999, 5, 5)));
    ASSERT_EQ(setTimes("T:\\f", fi), kOk);
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtime, test::utcTime(2001, 9, 8, 7, 6, 4));
    EXPECT_EQ(st.st_atime, test::utcTime(1999, 5, 5));
    // Restoring what was read keeps times that the stamps cannot hold exactly.
    struct timespec odd[2] = {{test::utcTime(2003, 3, 3, 3, 3, 3), 500}, {test::utcTime(2004, 4, 4, 4, 4, 5), 7}};
    utimensat(AT_FDCWD, f.c_str(), odd, 0);
    ASSERT_EQ(queryPathInfo("T:\\f", fi), kOk);
    odd[0].tv_sec += 3600;   // reading moved the access time
    utimensat(AT_FDCWD, f.c_str(), odd, 0);
    ASSERT_EQ(setTimes("T:\\f", fi), kOk);
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, test::utcTime(2004, 4, 4, 4, 4, 5));
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);
    EXPECT_EQ(st.st_atime, test::utcTime(2003, 3, 3, 3, 3, 2));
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
    auto settle = [&] {
        // The stamp is set after the files are made, because creating an entry moves the
        // directory's write time again. Setting it moves the change time to the present, and that
        // one cannot be set back, so the pause lets it grow old.
        test::setMtime(t.join("d"), old);
        usleep(120000);
    };
    t.file("d/a", "1");
    settle();
    EXPECT_EQ(names("T:\\d\\*.*", 0), Names{"a"});
    // The same directory is asked for in another spelling and with another pattern, so a reused
    // listing has to be filtered afresh for each search.
    EXPECT_EQ(names("T:\\D\\A*", 0), Names{"a"});
    t.file("d/B", "2");
    test::setMtime(t.join("d"), old);   // same stamp, but the change time moved
    EXPECT_EQ(names("T:\\d\\*.*", 0), (Names{"a", "B"}));
    std::string full;
    EXPECT_EQ(queryFullName("T:\\d\\b", full), kOk);
    EXPECT_EQ(full, "T:\\d\\B");
    // Replaced by another directory of the same name.
    ASSERT_EQ(system(("rm -rf '" + t.join("d") + "'").c_str()), 0);
    // The new directory has the same path and is given the same old write time, so neither is
    // enough to tell that a kept listing belongs to the directory that was removed.
    t.file("d/c", "3");
    settle();
    EXPECT_EQ(names("T:\\d\\*.*", 0), Names{"c"});
    EXPECT_EQ(queryFullName("T:\\d\\C", full), kOk);
    EXPECT_EQ(full, "T:\\d\\c");
    EXPECT_EQ(queryFullName("T:\\d\\a", full), kOk);
    EXPECT_EQ(full, "T:\\d\\a");
}

// Each argument is preceded by one blank, and the program name is left out. Double quotes are
// added around an argument with a blank or tab, unless it already contains a quote character: a b
// is quoted, but it's here is not. An empty argument leaves just its blank.
TEST(OsText, ArgumentText) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    } cases[] = {
        {{}, ""},
        {{"/s"}, " /s"},
        {{"a b", "x"}, " \"a b\" x"},
        {{"a\tb"}, " \"a\tb\""},
        {{"'/Dir:\"C:\\my dir\"'"}, " '/Dir:\"C:\\my dir\"'"},
        {{"it's here"}, " it's here"},
        {{""}, " "},
    };
    for (auto& c : cases) {
        std::vector<char*> argv{const_cast<char*>("tolvan")};
        for (auto& a : c.args) argv.push_back(a.data());
        EXPECT_EQ(argumentText(int(argv.size()), argv.data()), c.text);
    }
}

TEST(OsText, SearchPathThroughDrives) {
    struct Case {
        const char* path;
        const char* text;
    } cases[] = {
        {"/usr/bin:/bin", "C:\\usr\\bin;C:\\bin"},
        {"/opt/x/bin/::rel", "D:\\bin;rel"},
        {"/", "C:\\"},
        {"./tools/bin/:x", ".\\tools\\bin;x"},
    };
    // The value is copied before the first setenv, which may invalidate the pointer returned by
    // getenv.
    std::string saved = getenv("PATH") ? getenv("PATH") : "";
    setenv("tolvanDrives", "D=/opt/x", 1);
    loadDriveTable();
    // Empty entries are dropped and a trailing slash is removed, except where the slash is the
    // whole path, as for the root. Relative entries get no drive letter; only their slashes are
    // turned.
    for (const auto& c : cases) {
        setenv("PATH", c.path, 1);
        EXPECT_EQ(searchPathText(), c.text) << c.path;
    }
    setenv("PATH", saved.c_str(), 1);
    unsetenv("tolvanDrives");
    loadDriveTable();
    EXPECT_FALSE(extLibpath(true));
}

TEST(OsProcess, CtrlCEndsWith116) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's error output goes into the pipe so that the parent can read the message. The
        // handler has to end the process itself: if it returned, _exit(0) would run and the status
        // check would fail.
        dup2(fds[1], 2);
        installCtrlCHandler();
        raise(SIGINT);
        _exit(0);
    }
    // The parent must give up its own write end first, or the read loop would never see the end of
    // the data after the child is gone.
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 116);
    // The message text is compared only where no terminal can be opened; with one, just the exit
    // status is tested.
    int tty = open("/dev/tty", O_WRONLY);
    if (tty < 0) EXPECT_EQ(text, "TOLVAN116: ctrl-c detected causing tolvan to abort\r\n        ");
    else close(tty);
}

TEST(OsText, PatternMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "noext", true},   {"*.TXT", "a.txt", true},  {"*.txt", "a.txt.bak", false},
        {"*.txt", "a.b.txt", true}, {"?", "ab", false},      {"a??", "a", true},
        {"a?c", "ac", false},     {"a?.c", "a.c", true},     {"*.", "x.y", false},
        {"x*.", "xyz", true},     {"abc.", "ABC", true},     {"abc", "abcd", false},
        {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false}, {"..", "..", true},
    };
    // A question mark may stand for nothing only before a dot or at the end: a?.c matches a.c, but
    // a?c does not match ac. With several stars the matcher must try later positions, and the
    // whole name has to be used up, so *a*b refuses xxaxxbc.
    for (const auto& c : cases) EXPECT_EQ(matchPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(OsDrives, DriveTableParsing) {
    struct Case {
        const char* value;
        const char* bad;
        std::string letters;
    } cases[] = {
        {"D=/mnt/data;h=/home/ann", "", "CDH"},
        {"D=/x/;;", "", "CD"},
        {"C=/srv;E=/e", "", "CE"},
        {"D=/x;Dx=/a", "Dx=/a", ""},
        {"D=rel", "D=rel", ""},
        {"1=/a", "1=/a", ""},
        {"D", "D", ""},
        {"=/a", "=/a", ""},
    };
    // C: is in the table even when not named, and a value for it replaces the default. Letters are
    // raised to upper case and come out sorted. A bad entry is returned as written, even after a
    // good one: D=/x;Dx=/a gives Dx=/a.
    for (const auto& c : cases) {
        setenv("tolvanDrives", c.value, 1);
        EXPECT_EQ(loadDriveTable(), c.bad) << c.value;
        if (*c.bad) continue;
        std::string letters;
        for (const auto& d : driveTable()) letters += d.letter;
        EXPECT_EQ(letters, c.letters) << c.value;
    }
    setenv("tolvanDrives", "D=/mnt/data/", 1);
    loadDriveTable();
    EXPECT_EQ(driveTable()[1].hostDir, "/mnt/data");
    EXPECT_EQ(toProgramPath("/mnt/data/x/y"), "D:\\x\\y");
    // A mapped directory has to match whole path parts, so /mnt/database is not under /mnt/data
    // and falls back to C:.
    EXPECT_EQ(toProgramPath("/mnt/database"), "C:\\mnt\\database");
    EXPECT_EQ(toProgramPath("/"), "C:\\");
    unsetenv("tolvanDrives");
    loadDriveTable();
}

TEST_F(OsTest, FileSystemQueries) {
    std::string fs;
    EXPECT_EQ(queryFsName('T', fs), kOk);
    EXPECT_FALSE(fs.empty());
    for (char ch : fs) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << fs;
    // Here the drive is passed as a letter, while the two queries below take its number, so 17
    // there means the same unmapped Q: as this call.
    EXPECT_EQ(queryFsName('Q', fs), 15);
    FsAllocation a;
    EXPECT_EQ(queryFsAllocation('T' - 'A' + 1, a), kOk);
    EXPECT_GT(a.totalUnits, 0u);
    EXPECT_GT(uint64_t(a.bytesPerSector) * a.sectorsPerUnit, 0u);
    FsVolume v;
    EXPECT_EQ(queryFsVolume('T' - 'A' + 1, v), kOk);
    EXPECT_EQ(queryFsVolume(17, v), 15);
}

TEST(OsDrives, MountTypeOfLongestMountPoint) {
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:25 / /mnt/data rw shared:5 master:2 - xfs /dev/sdb1 rw\n"
        "31 22 0:26 / /mnt/my\\040disk rw - vfat /dev/sdc1 rw\n"
        "32 30 0:27 / /mnt/data/remote rw - nfs4 srv:/x rw\n"
        "33 30 0:28 / /mnt/data/remote rw - cifs //srv/y rw\n"
        "broken line\n";
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/", "ext4"},
        {"/home/ann", "ext4"},
        {"/mnt/data", "xfs"},
        {"/mnt/data/x", "xfs"},
        {"/mnt/database", "ext4"},
        {"/mnt/my disk/f", "vfat"},
        {"/mnt/data/remote/z", "cifs"},
    };
    // The mount point must cover whole path parts, and the longest one wins. For equal ones the
    // later line wins, since it is mounted over the earlier: cifs, not nfs4. The number of
    // optional fields varies, so the type is found after the lone dash, and \040 in a mount point
    // stands for a blank.
    for (const auto& c : cases) EXPECT_EQ(mountTypeFor(info, c.path), c.type) << c.path;
    EXPECT_EQ(mountTypeFor("", "/"), "");
}

TEST(OsMemory, ReservedRangeCommitsOnlyInside) {
    constexpr size_t kMeg = 1 << 20;
    ReservedRange r;
    ASSERT_EQ(r.reserve(3 * kMeg), kOk);
    EXPECT_EQ(r.commit(0, kMeg), kOk);
    // Writing the last byte of each committed piece shows that it is usable up to its end; the
    // middle megabyte stays uncommitted and untouched.
    r.base()[kMeg - 1] = 'x';
    EXPECT_EQ(r.commit(2 * kMeg, kMeg), kOk);
    r.base()[3 * kMeg - 1] = 'y';
    EXPECT_NE(r.commit(3 * kMeg, 1), kOk);
    EXPECT_NE(r.commit(2 * kMeg, 2 * kMeg), kOk);
    // The sum of offset and length wraps round to 1 here, so a check on the plain sum would
    // wrongly accept it.
    EXPECT_NE(r.commit(size_t(-1), 2), kOk);
    r.release();
    EXPECT_NE(r.commit(0, 1), kOk);
}

TEST(OsProcess, PriorityClassAndLevel) {
    std::vector<int> seen;
    std::thread([&] {
        auto note = [&] {
            SystemFacts f = systemFacts();
            seen.push_back(f.priorityClass);
            seen.push_back(f.priorityLevel);
        };
        // The second argument is a change, not a level. Going down by 31 reaches 0 from anywhere,
        // which makes the next step to 5 predictable. Class 0 keeps the current class, and 5 + 40
        // is held at 31; a further 31 down gives 0 in class 2.
        EXPECT_EQ(setThreadPriority(1, -31), kOk);
        EXPECT_EQ(setThreadPriority(1, 5), kOk);
        note();
        EXPECT_EQ(setThreadPriority(0, 40), kOk);
        note();
        EXPECT_EQ(setThreadPriority(2, -31), kOk);
        note();
        EXPECT_NE(setThreadPriority(9, 0), kOk);
    }).join();
    EXPECT_EQ(seen, (std::vector<int>{1, 5, 1, 31, 2, 0}));
    SystemFacts f = systemFacts();
    EXPECT_EQ(f.pid, int(getpid()));
    EXPECT_GT(f.totalPhysicalMemory, 0u);
    EXPECT_GT(f.kernelMajor, 2);
}

// Only the owning thread may release, and it needs as many releases as it made requests. Too many
// releases, or one from another thread, are reported as errors.
TEST(OsMutex, OwnedAndRecursive) {
    RunMutex m;
    EXPECT_NE(m.release(), kOk);
    EXPECT_EQ(m.request(), kOk);
    EXPECT_EQ(m.request(), kOk);
    int other = -1;
    std::thread([&] { other = m.release(); }).join();
    EXPECT_NE(other, kOk);
    EXPECT_EQ(m.release(), kOk);
    EXPECT_EQ(m.release(), kOk);
    EXPECT_NE(m.release(), kOk);
}

TEST_F(OsTest, InFileLinesAndSeek) {
    std::string big(70000, 'q');
    t.file("in", "one\r\n" + big + "\nlast");
    InFile f;
    ASSERT_EQ(f.open("T:\\IN"), kOk);
    char buf[40000];
    // The size includes the closing zero byte, so 5 leaves room for four characters and the line
    // feed comes with the next call. The CR is kept. In the same way the long line is read as
    // 39999 and then 30002 characters, the line feed included.
    EXPECT_EQ(f.readLine(buf, 5), 4);
    EXPECT_STREQ(buf, "one\r");
    EXPECT_EQ(f.readLine(buf, 5), 1);
    EXPECT_EQ(f.readLine(buf, sizeof buf), long(sizeof buf - 1));
    EXPECT_EQ(f.readLine(buf, sizeof buf), 70000 - long(sizeof buf - 1) + 1);
    EXPECT_EQ(f.read(buf, 100), 4);
    EXPECT_EQ(std::string(buf, 4), "last");
    EXPECT_EQ(f.readLine(buf, sizeof buf), 0);
    EXPECT_EQ(f.seekEnd(), 5 + 70001 + 4);
    EXPECT_EQ(InFile().open("T:\\nope"), kFileNotFound);
    EXPECT_NE(InFile().open("T:\\"), kOk);
}

TEST_F(OsTest, CopyDeleteAndExclusiveCreate) {
    std::string src = t.file("src", "data");
    test::setEa(src, "e", "v");
    test::setMtime(src, test::utcTime(2005, 5, 5));
    ASSERT_EQ(copyWithEas("T:\\src", "T:\\dst"), kOk);
    std::string image;
    ASSERT_EQ(readEaImage("T:\\dst", image), kOk);
    EXPECT_EQ(image.size(), 4u + 5 + 1 + 1);
    struct stat st;
    stat(t.join("dst").c_str(), &st);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(st.st_mtime, test::utcTime(2005, 5, 5));
    EXPECT_EQ(forceDelete("T:\\dst"), kOk);
    EXPECT_EQ(forceDelete("T:\\dst"), kFileNotFound);

    EXPECT_EQ(createExclusive("T:\\new"), kOk);
    EXPECT_NE(createExclusive("T:\\new"), kOk);
    // The link points to a file that does not exist. Exclusive creation has to treat the link
    // itself as an existing name; following it would create target, which the check after it rules
    // out.
    ASSERT_EQ(symlink(t.join("target").c_str(), t.join("trap").c_str()), 0);
    EXPECT_NE(createExclusive("T:\\trap"), kOk);
    EXPECT_NE(access(t.join("target").c_str(), F_OK), 0);
    EXPECT_EQ(OutStream::createNew("T:\\trap"), nullptr);
}

TEST_F(OsTest, StreamsWriteAndFlush) {
    auto f = OutStream::openFile("T:\\out.txt", false);
    ASSERT_NE(f, nullptr);
    // The buffer is larger than the 2004 bytes written, so the size on disk shows that flushAll
    // really wrote them out while the stream was still open.
    f->setBufferSize(1 << 16);
    EXPECT_TRUE(f->printf("%s-%d|%s", "a", 7, std::string(2000, 'z').c_str()));
    flushAll();
    struct stat st;
    stat(t.join("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_size, 2004);
    f->close();
    auto g = OutStream::openFile("T:\\out.txt", true);
    g->write("+");
    // Destroying the stream has to write out its buffered byte and close the file, as no close
    // call is made here.
    g.reset();
    stat(t.join("out.txt").c_str(), &st);
    EXPECT_EQ(st.st_size, 2005);
    EXPECT_EQ(OutStream::openFile("T:\\no\\such\\dir", false), nullptr);
    auto m = OutStream::memory();
    m->printf("%05d", 42);
    EXPECT_EQ(m->text(), "00042");
}

}  // namespace
}  // namespace tolvan::os
