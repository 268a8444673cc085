// Entry information: attributes from user.DOSATTRIB or derived, EA list sizes, times.
#include "os/entry_info.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

// Attributes, extended attributes and times are written on the host side and read back through the
// program's paths, or the other way round. The attribute test asks both the directory search and
// queryPathInfo(), which must agree. A stored value beats what name and mode suggest: ".shown"
// stays 0x00 despite its dot. The directory bit comes from the file type, so a stored 0x02 on "hd"
// reads as 0x12.
TEST_F(OsTest, AttributesFromDosAttribOrDerived) {
    test::setDosAttr(t.file("ha"), 0x22);
    test::setDosAttr(t.file("rhs"), 0x07);
    test::setDosAttr(t.file(".shown"), 0x00);
    test::setDosAttr(t.dir("hd"), 0x02);
    t.file(".dot");
    chmod(t.file("ro").c_str(), 0444);
    // Without the leading 0x the text is not taken as a value, so the file gets the derived 0x02
    // of its dot name, not 0x22.
    ASSERT_EQ(lsetxattr(t.file(".junk").c_str(), "user.DOSATTRIB", "22", 2, 0), 0);
    // A long value (hex text, then binary data, as Samba writes it) counts too.
    const std::string longValue = "0x21" + std::string(1, '\0') + std::string(200, 'b');
    ASSERT_EQ(lsetxattr(t.file("long").c_str(), "user.DOSATTRIB", longValue.data(), longValue.size(), 0), 0);
    struct Case {
        const char* name;
        uint32_t attr;
    } cases[] = {
        {"ha", 0x22},   {"rhs", 0x07}, {".shown", 0x00}, {"hd", 0x12},
        {".dot", 0x02}, {"ro", 0x01},  {".junk", 0x02},  {"long", 0x21},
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
    // 0x00 has to come last, because the check after the loop expects nothing to remain stored.
    for (uint32_t a : {0x01u, 0x02u, 0x21u, 0x27u, 0x04u, 0x00u}) {
        ASSERT_EQ(setAttributes("T:\\F", a), kOk);
        FileInfo fi;
        ASSERT_EQ(queryPathInfo("T:\\f", fi), kOk);
        EXPECT_EQ(fi.attributes, a);
        struct stat st;
        stat(host.c_str(), &st);
        // The read-only bit is mirrored in the owner's write permission, in both directions.
        EXPECT_EQ((st.st_mode & S_IWUSR) == 0, (a & 1) != 0) << a;
    }
    // A plain writable file already derives to 0, so no stored value is left behind.
    EXPECT_LT(getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0), 0);
}

TEST_F(OsTest, EaListSizeAndImage) {
    std::string none = t.file("none");
    test::setDosAttr(none, 0x20);  // not an EA
    std::string one = t.file("one");
    test::setEa(one, "ab", "xyz");
    std::string two = t.file("two");
    test::setEa(two, "k", "");
    test::setEa(two, "long.name", std::string(300, 'v'));
    // A file without extended attributes reports 4, the bare length field. Otherwise the listing
    // reports twice the image size. For "one" that is 4 for the length, 4 of header, 3 for "ab"
    // with its zero and 3 for the value: 14, doubled to 28.
    EXPECT_EQ(entry("T:\\none").eaListSize, 4u);
    EXPECT_EQ(entry("T:\\one").eaListSize, 2u * 14);
    EXPECT_EQ(entry("T:\\two").eaListSize, 2u * (4 + 6 + 5 + 9 + 300));
    FileInfo fi;
    ASSERT_EQ(queryPathInfo("T:\\two", fi), kOk);
    EXPECT_EQ(fi.eaListSize, 2u * 324);

    std::string image;
    ASSERT_EQ(readEaImage("T:\\one", image), kOk);
    // The bytes are the total length 14 in four bytes, low byte first, a zero flag byte, name
    // length 2, value length 3 in two bytes, then the name with its zero and the value. The
    // explicit 14 is needed because the literal contains zeros.
    EXPECT_EQ(image, std::string("\x0e\0\0\0\0\x02\x03\0ab\0xyz", 14));
    ASSERT_EQ(readEaImage("T:\\none", image), kOk);
    EXPECT_EQ(image, std::string("\x04\0\0\0", 4));
    ASSERT_EQ(readEaImage("T:\\two", image), kOk);
    ASSERT_EQ(image.size(), 324u);
    // 0x0144 is 324, the undoubled size.
    EXPECT_EQ(image.substr(0, 4), std::string("\x44\x01\0\0", 4));
    EXPECT_NE(readEaImage("T:\\missing", image), kOk);
}

TEST_F(OsTest, EntryTimesAndSetLastWrite) {
    std::string f = t.file("f", "abc");
    test::setMtime(f, test::utcTime(2001, 9, 8, 7, 6, 5));
    FileInfo fi = entry("T:\\f");
    EXPECT_EQ(fi.lastWrite.date, ((2001 - 1980) << 9) | (9 << 5) | 8);
    // Stamps hold seconds in steps of two, so 5 is stored as 2 and reads back as 4.
    EXPECT_EQ(fi.lastWrite.time, (7 << 11) | (6 << 5) | 2);
    EXPECT_EQ(fi.lastAccess.date, fi.lastWrite.date);
    EXPECT_EQ(fi.size, 3u);
    PackedStamp s = packLocalTime(std::time_t(test::utcTime(2010, 1, 2, 3, 4, 6)));
    ASSERT_EQ(setLastWrite("T:\\f", s), kOk);
    struct stat st;
    stat(f.c_str(), &st);
    EXPECT_EQ(st.st_mtime, test::utcTime(2010, 1, 2, 3, 4, 6));
    EXPECT_EQ(st.st_atime, test::utcTime(2001, 9, 8, 7, 6, 5));
    fi.lastAccess = packLocalTime(std::time_t(test::utcTime(1999, 5, 5)));
    ASSERT_EQ(setTimes("T:\\f", fi), kOk);
    stat(f.c_str(), &st);
    // The file stood at 2010 by now, so its write time is rebuilt from the stamp and comes back as
    // second 4, not 5.
    EXPECT_EQ(st.st_mtime, test::utcTime(2001, 9, 8, 7, 6, 4));
    EXPECT_EQ(st.st_atime, test::utcTime(1999, 5, 5));
    // Restoring what was read keeps times that the stamps cannot hold exactly.
    struct timespec odd[2] = {{test::utcTime(2003, 3, 3, 3, 3, 3), 500}, {test::utcTime(2004, 4, 4, 4, 4, 5), 7}};
    utimensat(AT_FDCWD, f.c_str(), odd, 0);
    ASSERT_EQ(queryPathInfo("T:\\f", fi), kOk);
    odd[0].tv_sec += 3600;  // reading moved the access time
    utimensat(AT_FDCWD, f.c_str(), odd, 0);
    ASSERT_EQ(setTimes("T:\\f", fi), kOk);
    stat(f.c_str(), &st);
    // The write time has not changed since it was read, so it keeps its odd second and its 7 ns.
    // The access time did move, so it comes back from the stamp with second 3 rounded down to 2.
    EXPECT_EQ(st.st_mtim.tv_sec, test::utcTime(2004, 4, 4, 4, 4, 5));
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);
    EXPECT_EQ(st.st_atime, test::utcTime(2003, 3, 3, 3, 3, 2));
}

}  // namespace
}  // namespace tolvan::os
