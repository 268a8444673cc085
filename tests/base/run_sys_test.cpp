// The run owns the table of system calls the os layer uses: a double given
// to a run is in use while that run is, and goes with it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include "base/run.h"
#include "os/sys.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::Fault;
using test::Service;

// Whether the layer's open of `path` works, and its errno when it does not.
int openError(const std::string& path) {
    int fd = os::sys().openat(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return errno;
    os::sys().close(fd);
    return 0;
}

TEST(RunSys, TheDoubleOfARunGoesWithTheRun) {
    test::TempDir t;
    const std::string f = t.file("f", "x");
    const os::Sys* outer = &os::sys();
    EXPECT_EQ(outer, &os::realSys());
    EXPECT_EQ(currentRun().sysCalls, &os::realSys());
    {
        std::optional<RunScope> inner;
        inner.emplace();
        std::optional<test::FaultSys> fs;
        fs.emplace();
        fs->add(Fault{Service::Open, f, false, 1, true, EIO});
        EXPECT_EQ(currentRun().sysCalls, &os::sys());
        EXPECT_EQ(openError(f), EIO);
        {
            // A run inside it makes the same calls, and gives them back.
            RunScope nested;
            EXPECT_EQ(openError(f), EIO);
        }
        EXPECT_EQ(openError(f), EIO);
        // The run ends before its double (as a test's run ends whatever
        // the test left): the calls of the run around it are back, and a
        // run started next makes them too.
        inner.reset();
        EXPECT_EQ(&os::sys(), outer);
        EXPECT_EQ(openError(f), 0);
        {
            RunScope next;
            EXPECT_EQ(openError(f), 0);
        }
        fs.reset();
    }
    EXPECT_EQ(&os::sys(), &os::realSys());
    EXPECT_EQ(currentRun().sysCalls, &os::realSys());
    {
        // Given to this run and taken back: the real calls again.
        test::FaultSys fs;
        fs.add(Fault{Service::Open, f, false, 1, true, EACCES});
        EXPECT_EQ(openError(f), EACCES);
    }
    EXPECT_EQ(openError(f), 0);
}

}  // namespace
}  // namespace tolvan
