// Include files of list options with the real binary: files that hold no
// names, devices, and pipes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// A device is refused as a file that cannot be read; a FIFO is read.
TEST_F(ListFilesE2E, DevicesAreRefusedPipesAreRead) {
    for (const char* dev : {"C:\\dev\\zero", "C:\\dev\\null"}) {
        auto r = runTolvan({std::string("/Dir:@") + dev}, tmp.path());
        EXPECT_EQ(r.status, 113) << dev;
        ASSERT_FALSE(r.errLines().empty());
        EXPECT_EQ(r.errLines()[0], std::string("TOLVAN113:(option /Dir:@) can not open file:'") + dev + "'");
    }
    const std::string fifo = tmp.join("dirs.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        int fd = ::open(fifo.c_str(), O_WRONLY);
        const char text[] = "x\n";
        bool ok = fd >= 0 && ::write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1);
        ::_exit(ok ? 0 : 1);
    }
    auto r = runTolvan({"/Dir:@" + progPath(fifo)}, tmp.path());
    int status = 0;
    ::waitpid(writer, &status, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.txt"), std::string::npos) << r.out;
}

// A configuration file that is a device gives the TOLVAN150 warning and the
// run goes on.
TEST_F(ListFilesE2E, ConfigurationDeviceIsAWarning) {
    auto r = runTolvan({"x"}, tmp.path(), {"tolvanCfg=/dev/zero"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines()[0], "TOLVAN150: Warning: Can't open:(/dev/zero)");
    EXPECT_NE(r.out.find("a.txt"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
