// The layer's shortcuts on the walk's hot path must answer exactly what the
// long way answers: packed local times, full names from a listed directory,
// xattrs read beside a directory descriptor.
#include "os/os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <gtest/gtest.h>

#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan::os {
namespace {

using test::TempDir;

// Packed form computed straight from localtime_r.
PackedStamp referencePack(std::time_t t) {
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) return {uint16_t(1 << 5 | 1), 0};
    if (tm.tm_year + 1900 > 2107) return {uint16_t(127 << 9 | 12 << 5 | 31), uint16_t(23 << 11 | 59 << 5 | 29)};
    return {uint16_t((tm.tm_year + 1900 - 1980) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday),
            uint16_t(tm.tm_hour << 11 | tm.tm_min << 5 | std::min(tm.tm_sec, 59) / 2)};
}

TEST(OsTimes, PackedLocalTimeMatchesTheCLibrary) {
    // The same instants in several zones, one after the other: a remembered
    // offset of the previous zone would show as a wrong hour.
    const char* zones[] = {
        "UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata", "right/UTC", "UTC"};
    const long long same = test::utcTime(2026, 7, 1, 12, 30, 0);  // first and last in every zone
    const long long base[] = {
        same,
        test::utcTime(2026, 3, 29, 0, 59, 59),
        test::utcTime(2026, 3, 29, 1, 0, 0),  // Berlin spring
        test::utcTime(2026, 10, 25, 0, 59, 59),
        test::utcTime(2026, 10, 25, 1, 0, 1),  // Berlin autumn
        test::utcTime(2026, 3, 8, 6, 59, 59),
        test::utcTime(2026, 3, 8, 7, 0, 0),  // New York spring
        test::utcTime(2026, 4, 4, 14, 59, 59),
        test::utcTime(2026, 4, 4, 15, 0, 0),  // half-hour change
        test::utcTime(1979, 12, 31, 23, 59, 59),
        test::utcTime(1980, 1, 1, 0, 0, 0),
        test::utcTime(2107, 12, 31, 23, 59, 59),
        test::utcTime(2108, 1, 1, 0, 0, 0),
        test::utcTime(2000, 2, 29, 12, 34, 57),
        test::utcTime(2100, 3, 1, 0, 0, 1),
        0,
        -1,
        -3601,
        4102444799LL,
        1LL << 41,
        -(1LL << 41),
        same,
    };
    for (const char* z : zones) {
        setenv("TZ", z, 1);
        tzset();
        for (long long b : base) {
            for (long long d : {-1800LL, 1799LL, 1LL, 0LL}) {
                std::time_t t = std::time_t(b + d);
                PackedStamp got = packLocalTime(t), want = referencePack(t);
                EXPECT_EQ(got.date, want.date) << z << " t=" << t;
                EXPECT_EQ(got.time, want.time) << z << " t=" << t;
            }
        }
    }
    setenv("TZ", "UTC", 1);
    tzset();
}

class OsLookupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        mapT(t);
    }
    void TearDown() override {
        unsetenv("tolvanDrives");
        loadDriveTable();
    }
    static void mapT(const TempDir& d) {
        setenv("tolvanDrives", ("T=" + d.path()).c_str(), 1);
        ASSERT_EQ(loadDriveTable(), "");
    }
    // Lists a directory the way the walk does before it asks for full names.
    static void list(const std::string& searchPath) {
        DirSearch s;
        FileInfo fi;
        ASSERT_EQ(s.findFirst(searchPath, 0x37, fi), kOk) << searchPath;
        while (s.findNext(fi) == kOk) {}
    }
    static std::string full(const std::string& path) {
        std::string out;
        EXPECT_EQ(queryFullName(path, out), kOk) << path;
        return out;
    }
    TempDir t;
};

TEST_F(OsLookupTest, FullNamesOfAListedDirectory) {
    for (const char* f : {"Dir/Alpha", "Dir/beta", "Dir/x", "Dir/X", "Dir/Sub/In"}) t.file(f);
    list("T:\\dir\\*");
    struct Case {
        const char* path;
        const char* want;
    } cases[] = {
        {"T:\\dir\\alpha", "T:\\Dir\\Alpha"},
        {"T:\\dir\\BETA", "T:\\Dir\\beta"},
        {"T:\\DIR\\beta", "T:\\Dir\\beta"},  // another spelling of the directory
        {"T:\\dir\\X", "T:\\Dir\\X"},        // exact spelling wins over order
        {"T:\\dir\\x", "T:\\Dir\\x"},
        {"T:\\dir\\X", "T:\\Dir\\X"},
        {"T:\\dir\\alpha", "T:\\Dir\\Alpha"},  // backwards
        {"T:\\dir\\gone", "T:\\Dir\\gone"},
        {"T:\\dir\\sub\\in", "T:\\Dir\\Sub\\In"},
        {"T:\\dir\\.", "T:\\Dir"},
        {"T:\\dir\\sub\\..", "T:\\Dir"},
        {"T:\\dir\\alpha", "T:\\Dir\\Alpha"},
    };
    for (const auto& c : cases) EXPECT_EQ(full(c.path), c.want) << c.path;
}

TEST_F(OsLookupTest, FullNamesFollowARemappedDrive) {
    t.file("Dir/Alpha");
    list("T:\\dir\\*");
    EXPECT_EQ(full("T:\\dir\\alpha"), "T:\\Dir\\Alpha");
    TempDir other;
    other.file("dir/ALPHA");
    mapT(other);
    EXPECT_EQ(full("T:\\dir\\alpha"), "T:\\dir\\ALPHA");
    list("T:\\dir\\*");
    EXPECT_EQ(full("T:\\dir\\alpha"), "T:\\dir\\ALPHA");
}

TEST_F(OsLookupTest, FullNamesFollowAReReadListing) {
    t.file("Dir/Alpha");
    {
        // Read a second later: an old directory, whose listing answers any
        // spelling.
        test::FaultSys later;
        later.advanceClock(std::chrono::seconds(1));
        list("T:\\dir\\*");
        EXPECT_EQ(full("T:\\dir\\alpha"), "T:\\Dir\\Alpha");
    }
    ASSERT_EQ(rename(t.join("Dir/Alpha").c_str(), t.join("Dir/ALPHA").c_str()), 0);
    // Other directories push the first listing out; then it is read again.
    for (const char* d : {"a", "b", "c", "d", "e"}) {
        t.dir(d);
        list(std::string("T:\\") + d + "\\*");
    }
    list("T:\\dir\\*");
    EXPECT_EQ(full("T:\\dir\\alpha"), "T:\\Dir\\ALPHA");
}

TEST_F(OsLookupTest, EaSizesOfLongNameListsAndThroughLinks) {
    // More than a kilobyte of xattr names.
    std::string big = t.file("big");
    uint32_t image = 4;
    for (int i = 0; i < 12; ++i) {
        std::string name = "name" + std::to_string(i) + std::string(100, 'n');
        test::setEa(big, name, std::string(size_t(i), 'v'));
        image += uint32_t(5 + name.size() + size_t(i));
    }
    std::string target = t.file("target");
    test::setDosAttr(target, 0x22);
    test::setEa(target, "note", "abc");
    ASSERT_EQ(symlink("target", t.join("ln").c_str()), 0);

    struct Case {
        const char* name;
        uint32_t searchAttr, searchEa;  // the entry itself
        uint32_t pathAttr, pathEa;      // the typed path, through links
    } cases[] = {
        {"big", 0x00, 2 * image, 0x00, 2 * image},
        {"target", 0x22, 2 * (4 + 5 + 4 + 3), 0x22, 2 * (4 + 5 + 4 + 3)},
        {"ln", 0x400, 4, 0x22, 2 * (4 + 5 + 4 + 3)},
    };
    for (const auto& c : cases) {
        std::string p = std::string("T:\\") + c.name;
        DirSearch s;
        FileInfo fi;
        ASSERT_EQ(s.findFirst(p, 0x37, fi), kOk) << p;
        EXPECT_EQ(fi.attributes, c.searchAttr) << p;
        EXPECT_EQ(fi.eaListSize, c.searchEa) << p;
        ASSERT_EQ(queryPathInfo(p, fi), kOk) << p;
        EXPECT_EQ(fi.attributes, c.pathAttr) << p;
        EXPECT_EQ(fi.eaListSize, c.pathEa) << p;
    }
}

}  // namespace
}  // namespace tolvan::os
