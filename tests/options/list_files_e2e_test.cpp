// Include files of list options with the real binary: files that hold no
// names, devices, and pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::progPath;
using test::runTolvan;

class ListFilesE2E : public ::testing::Test {
  protected:
    void SetUp() override { tmp.file("x/a.txt", "aaa"); }
    test::TempDir tmp;
};

// A /Dir: list file without a name leaves nothing to list: message 113
// names the file, and nothing is listed.
TEST_F(ListFilesE2E, DirectoryListWithoutNames) {
    for (const char* content : {"", "\n\n", "   \n  \n  "}) {
        std::string list = tmp.file("dirs.lst", content);
        auto r = runTolvan({"/Dir:@" + progPath(list)}, tmp.path());
        EXPECT_EQ(r.status, 113) << r.err;
        ASSERT_FALSE(r.errLines().empty());
        EXPECT_EQ(r.errLines()[0], "TOLVAN113:(option /Dir:@) no directory names in file:'" + progPath(list) + "'");
        EXPECT_EQ(r.out.find("a.txt"), std::string::npos);
    }
    // With a directory beside it the run lists that one.
    std::string list = tmp.file("dirs.lst", "\n");
    auto r = runTolvan({"/Dir:@" + progPath(list) + ";x"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.txt"), std::string::npos);
}

// A device is refused as a file that cannot be read; a pipe is read.
TEST_F(ListFilesE2E, DevicesAreRefusedPipesAreRead) {
    for (const char* dev : {"C:\\dev\\zero", "C:\\dev\\null"}) {
        auto r = runTolvan({std::string("/Dir:@") + dev}, tmp.path());
        EXPECT_EQ(r.status, 113) << dev;
        ASSERT_FALSE(r.errLines().empty());
        EXPECT_EQ(r.errLines()[0], std::string("TOLVAN113:(option /Dir:@) can not open file:'") + dev + "'");
    }
    // A pipe, as a shell's process substitution hands it over (@<(...)).
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const char text[] = "x\n";
    ASSERT_EQ(::write(fds[1], text, sizeof text - 1), ssize_t(sizeof text - 1));
    ::close(fds[1]);
    auto r = runTolvan({"/Dir:@C:\\dev\\fd\\" + std::to_string(fds[0])}, tmp.path());
    ::close(fds[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.txt"), std::string::npos) << r.out;
}

// A configuration file that is a device gives the TOLVAN150 warning and the
// run goes on.
TEST_F(ListFilesE2E, ConfigurationDeviceIsAWarning) {
    // A host path in tolvanCfg is the program path that names it.
    auto r = runTolvan({"x"}, tmp.path(), {"tolvanCfg=/dev/zero"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines()[0], "TOLVAN150: Warning: Can't open:(C:\\dev\\zero)");
    EXPECT_NE(r.out.find("a.txt"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
