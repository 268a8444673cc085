// Input files: lines and seeks.
#include "os/files.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

// Reads one file through lines that fit the buffer, lines that do not, a last line without a
// newline, and the end of the file.
TEST_F(OsTest, InFileLinesAndSeek) {
    std::string big(70000, 'q');
    t.file("in", "one\r\n" + big + "\nlast");
    InFile f;
    ASSERT_EQ(f.open("T:\\IN"), kOk);
    char buf[40000];
    EXPECT_EQ(f.readLine(buf, 5), 4);
    EXPECT_STREQ(buf, "one\r");
    EXPECT_EQ(f.readLine(buf, 5), 1);
    EXPECT_EQ(f.readLine(buf, sizeof buf), long(sizeof buf - 1));
    // The first call took 39999 characters, so 30001 remain, plus the newline: 30002.
    EXPECT_EQ(f.readLine(buf, sizeof buf), 70000 - long(sizeof buf - 1) + 1);
    EXPECT_EQ(f.read(buf, 100), 4);
    EXPECT_EQ(std::string(buf, 4), "last");
    EXPECT_EQ(f.readLine(buf, sizeof buf), 0);
    EXPECT_EQ(f.seekEnd(), 5 + 70001 + 4);
    EXPECT_EQ(InFile().open("T:\\nope"), kFileNotFound);
    EXPECT_NE(InFile().open("T:\\"), kOk);
}

}  // namespace
}  // namespace tolvan::os
