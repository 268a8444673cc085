// The binary under an address-space limit (prlimit --as) with read-ahead
// workers: the memory pools take most of the limit, so the workers must
// not take address space of their own for allocator arenas. Every entry is
// listed where the memory suffices; where it does not, the run ends with
// its memory message and lists nothing it would lose silently.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tolvan {
namespace {

TEST(AddressSpaceLimit, WorkersListEveryEntryOrTheRunEndsWithItsMessage) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP()
        << "a sanitized binary reserves terabytes of shadow memory and cannot run under an address-space limit";
#endif
    // Large directories: the workers' listings of them are what once took
    // an arena of address space per worker.
    test::TempDir t;
    const std::string root = t.dir("wide");
    constexpr int kDirs = 8, kFiles = 2000;
    for (int d = 0; d < kDirs; ++d) {
        const std::string dir = root + "/d" + std::to_string(d);
        ASSERT_EQ(0, ::mkdir(dir.c_str(), 0755));
        for (int f = 0; f < kFiles; ++f) {
            int fd = ::open((dir + "/f" + std::to_string(f)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    }
    const size_t entries = 1 + kDirs + size_t(kDirs) * kFiles;  // with the root's own line
    auto run = [&](int megs, const char* workers) {
        return test::runProgram(
            "/usr/bin/prlimit",
            {"--as=" + std::to_string(long(megs) << 20), TOLVAN_BINARY, test::progPath(root), "/s", "/b"}, "",
            {workers});
    };
    // Arenas of their own took 64 MiB each, default stacks 8 MiB each.
    for (int megs : {1100, 1300, 1500}) {
        for (const char* workers : {"tolvanReadAhead=8", "tolvanReadAhead=64"}) {
            test::RunResult r = run(megs, workers);
            EXPECT_EQ(0, r.status) << megs << " " << workers << " " << r.err;
            EXPECT_EQ("", r.err) << megs << " " << workers;
            EXPECT_EQ(entries, r.outLines().size()) << megs << " " << workers;
        }
    }
    // Too little for the pools or the walk: a memory message and its
    // status, no partial list.
    for (int megs : {64, 128, 160}) {
        test::RunResult r = run(megs, "tolvanReadAhead=64");
        if (r.status == 0) {
            EXPECT_EQ(entries, r.outLines().size()) << megs;
            continue;
        }
        EXPECT_TRUE(r.status == 117 || r.status == 122) << megs << " " << r.status << " " << r.err;
        EXPECT_TRUE(r.err.starts_with("TOLVAN" + std::to_string(r.status) + ":")) << megs << " " << r.err;
        EXPECT_EQ(0u, r.outLines().size()) << megs;
    }
}

}  // namespace
}  // namespace tolvan
