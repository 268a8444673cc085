// The EA utility as a child process, and the copy, delete and exclusive create of files.
#include "os/xattrs_children.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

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
    // The image is a little-endian total length (0x0e = 14), a flag byte, the name length 2, a
    // two-byte value length 3, then "ab", its NUL and "xyz": 4 + 1 + 1 + 2 + 2 + 1 + 3 = 14. The
    // explicit count is needed because the literal holds NULs.
    EXPECT_EQ(std::string(buf, size_t(n)), std::string("\x0e\0\0\0\0\x02\x03\0ab\0xyz", 14));
    EXPECT_EQ(readEaImage("T:\\with", image), kOk);
    EXPECT_EQ(image.size(), 14u);  // left on the file
    // A file without EAs still ends in kOk, so the absent output file is the only sign that there
    // was nothing to write.
    EXPECT_EQ(runProgram({exe, t.join("without"), "T:\\out2", "/p", "/s"}), kOk);
    EXPECT_FALSE(fileExists("T:\\out2"));
    // The whole command text in one argument, names quoted.
    test::setEa(t.file("with blank"), "ab", "xyz");
    EXPECT_EQ(runProgram({exe, "\"" + t.join("with blank") + "\" T:\\out3 /p /s"}), kOk);
    EXPECT_TRUE(fileExists("T:\\out3"));
    EXPECT_EQ(runProgram({"/nonexistent/eautil.exe", "a", "b"}), kFileNotFound);
}

TEST_F(OsTest, CopyDeleteAndExclusiveCreate) {
    std::string src = t.file("src", "data");
    test::setEa(src, "e", "v");
    // A time far in the past tells a copied timestamp from the one a newly written file would get.
    test::setMtime(src, test::utcTime(2005, 5, 5));
    ASSERT_EQ(copyWithEas("T:\\src", "T:\\dst"), kOk);
    std::string image;
    ASSERT_EQ(readEaImage("T:\\dst", image), kOk);
    // Total length 4, then 5 for flag, name length, value length and the name's NUL, then "e" and
    // "v": 11 bytes.
    EXPECT_EQ(image.size(), 4u + 5 + 1 + 1);
    struct stat st;
    stat(t.join("dst").c_str(), &st);
    EXPECT_EQ(st.st_size, 4);
    EXPECT_EQ(st.st_mtime, test::utcTime(2005, 5, 5));
    EXPECT_EQ(forceDelete("T:\\dst"), kOk);
    EXPECT_EQ(forceDelete("T:\\dst"), kFileNotFound);

    EXPECT_EQ(createExclusive("T:\\new"), kOk);
    EXPECT_NE(createExclusive("T:\\new"), kOk);
    // The link dangles, since "target" is never made; a create that followed it would succeed and
    // leave a file there.
    ASSERT_EQ(symlink(t.join("target").c_str(), t.join("trap").c_str()), 0);
    EXPECT_NE(createExclusive("T:\\trap"), kOk);
    EXPECT_NE(access(t.join("target").c_str(), F_OK), 0);
    EXPECT_EQ(OutStream::createNew("T:\\trap"), nullptr);
}

}  // namespace
}  // namespace tolvan::os
