// The double of the layer's system calls: its clock and the sizes it
// reports, as the layer sees them.
#include "support/fault_sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/files.h"
#include "os/streams.h"
#include "os/os_fixture.h"
#include "os/sys.h"

namespace tolvan::os {
namespace {

using test::FaultSys;
using test::Service;

// Checks the test double that stands in for the system calls behind sys() for as long as it
// exists. Each test sets a size, a clock or a failure on it, then looks through sys() directly or
// through the layer's files and streams, and finally checks that real behaviour returns or that
// the disk holds what it should. The size here is 2^31, one more than a signed 32-bit number
// holds, so a narrowed size would show.
constexpr int64_t kTwoGig = 2147483648LL;

long long nsOf(const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }
// Asks the kernel directly, past the double, to give bounds for what seamNs() reads through it.
long long realNs(clockid_t c) {
    struct timespec t {};
    ::clock_gettime(c, &t);
    return nsOf(t);
}
long long seamNs(clockid_t c) {
    struct timespec t {};
    EXPECT_EQ(sys().clockGettime(c, &t), 0);
    return nsOf(t);
}

// The size of `host` as each way of asking reports it; the layer's own
// answers through the program path `prog`.
struct Sizes {
    // -1 marks a way of asking that failed, so it cannot be mistaken for an empty file.
    int64_t statx = -1, fstatat = -1, fstat = -1, seekEnd = -1, layer = -1, inFile = -1;
};
// Both arguments have to name the same file, once as a host path and once as a program path. A
// failed call leaves its field at -1 and the remaining ways are still tried.
Sizes sizesOf(const std::string& host, const std::string& prog) {
    Sizes s;
    struct statx sx {};
    if (sys().statx(AT_FDCWD, host.c_str(), AT_SYMLINK_NOFOLLOW, STATX_SIZE, &sx) == 0) s.statx = int64_t(sx.stx_size);
    struct stat st {};
    if (sys().fstatat(AT_FDCWD, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) s.fstatat = st.st_size;
    int fd = sys().openat(AT_FDCWD, host.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        if (sys().fstat(fd, &st) == 0) s.fstat = st.st_size;
        s.seekEnd = sys().lseek(fd, 0, SEEK_END);
        sys().close(fd);
    }
    FileInfo fi;
    if (queryPathInfo(prog, fi) == kOk) s.layer = int64_t(fi.size);
    InFile f;
    if (f.open(prog) == kOk) s.inFile = f.seekEnd();
    return s;
}

TEST_F(OsTest, FaultSysSizesAreReportedAlikeEverywhere) {
    t.file("f", "abcdef");
    t.file("g", "abcdef");
    t.file("d/sub/h", "abcdef");
    t.file("dx/h", "abcdef");
    struct Case {
        const char* set;
        bool prefix;
        int64_t size;
        const char* asked;
        int64_t want;
    };
    const Case cases[] = {
        {"f", false, kTwoGig, "f", kTwoGig},
        {"f", false, 5000000000LL, "f", 5000000000LL},
        {"f", false, 2, "f", 2},  // smaller than the file
        {"f", false, kTwoGig, "g", 6},
        {"d", true, kTwoGig, "d/sub/h", kTwoGig},
        {"d", false, kTwoGig, "d/sub/h", 6},
        {"d", true, kTwoGig, "dx/h", 6},  // the same leading letters only
    };
    for (const Case& c : cases) {
        // A new double for each case, so that no size set by an earlier one still applies.
        FaultSys fs;
        fs.setSize(t.join(c.set), c.prefix, c.size);
        std::string prog = "T:\\" + std::string(c.asked);
        // The host part uses slashes, while the program path needs backslashes.
        for (char& ch : prog)
            if (ch == '/') ch = '\\';
        Sizes s = sizesOf(t.join(c.asked), prog);
        std::string what = std::string(c.set) + (c.prefix ? "/*" : "") + " " + c.asked;
        EXPECT_EQ(s.statx, c.want) << what;
        EXPECT_EQ(s.fstatat, c.want) << what;
        EXPECT_EQ(s.fstat, c.want) << what;
        EXPECT_EQ(s.seekEnd, c.want) << what;
        EXPECT_EQ(s.layer, c.want) << what;
        EXPECT_EQ(s.inFile, c.want) << what;
    }
    // A directory under a set prefix keeps its own size; once the double is
    // gone every file has its real size again.
    struct stat dirSt {};
    ASSERT_EQ(::stat(t.join("d/sub").c_str(), &dirSt), 0);
    {
        // The inner block ends the double's life before the real sizes are checked below.
        FaultSys fs;
        fs.setSize(t.join("d"), true, kTwoGig);
        struct stat st {};
        ASSERT_EQ(sys().fstatat(AT_FDCWD, t.join("d/sub").c_str(), &st, 0), 0);
        EXPECT_EQ(st.st_size, dirSt.st_size);
    }
    Sizes s = sizesOf(t.join("f"), "T:\\f");
    EXPECT_EQ(s.statx, 6);
    EXPECT_EQ(s.seekEnd, 6);
    EXPECT_EQ(s.layer, 6);
}

// A set size larger than the file reads as zeros past the real end, and a smaller one cuts the
// content off. This lets a case read the last two bytes of a 2 GiB file without having one on
// disk.
TEST_F(OsTest, FaultSysReadsStopAtTheSetSizeWithZerosPastTheRealEnd) {
    struct Case {
        const char* content;
        int64_t size;
        int64_t from;
        std::string want;  // the bytes read from `from` to the end
    };
    const Case cases[] = {
        {"abc", 8, 0, std::string("abc\0\0\0\0\0", 8)},
        {"abc", 8, 2, std::string("c\0\0\0\0\0", 6)},
        {"abcdef", 2, 0, "ab"},
        {"abcdef", 2, 4, ""},
        {"abc", kTwoGig, kTwoGig - 2, std::string("\0\0", 2)},
        {"", 3, 0, std::string("\0\0\0", 3)},
    };
    for (const Case& c : cases) {
        std::string host = t.file("r", c.content);
        FaultSys fs;
        fs.setSize(host, false, c.size);
        int fd = sys().openat(AT_FDCWD, host.c_str(), O_RDONLY | O_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(sys().lseek(fd, c.from, SEEK_SET), c.from);
        std::string got;
        char buf[5];  // several reads, some across the real end
        for (ssize_t n; (n = sys().read(fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
        EXPECT_EQ(got, c.want) << c.content << " " << c.size << " " << c.from;
        // Reading ends at the set size, unless the start was already beyond it: with size 2 and
        // start 4 nothing is read and the position stays at 4.
        EXPECT_EQ(sys().lseek(fd, 0, SEEK_CUR), std::max(c.size, c.from)) << c.content << " " << c.size;
        sys().close(fd);
    }
}

TEST_F(OsTest, FaultSysClockIsSetAndAdvanced) {
    {
        FaultSys fs;
        fs.setClock(CLOCK_REALTIME, {946684800, 5});
        EXPECT_EQ(seamNs(CLOCK_REALTIME), 946684800000000005LL);
        EXPECT_EQ(seamNs(CLOCK_REALTIME), 946684800000000005LL);  // it stands still
        long long before = realNs(CLOCK_MONOTONIC);
        // A running clock cannot be compared exactly, so its reading is held between two real ones
        // taken just before and after.
        long long mono = seamNs(CLOCK_MONOTONIC);  // the others stay real
        EXPECT_GE(mono, before);
        EXPECT_LE(mono, realNs(CLOCK_MONOTONIC));
        // Advancing moves both kinds of clock: the set one goes from 946684800 s to 946684801.5 s,
        // and the monotonic one runs on 1.5 s ahead of the real one. Further advances add up, to
        // 3.5 s after the next.
        fs.advanceClock(std::chrono::milliseconds(1500));
        EXPECT_EQ(seamNs(CLOCK_REALTIME), 946684801500000005LL);
        before = realNs(CLOCK_MONOTONIC);
        mono = seamNs(CLOCK_MONOTONIC);
        EXPECT_GE(mono, before + 1500000000LL);
        EXPECT_LE(mono, realNs(CLOCK_MONOTONIC) + 1500000000LL);
        fs.advanceClock(std::chrono::seconds(2));
        EXPECT_EQ(seamNs(CLOCK_REALTIME), 946684803500000005LL);
    }
    // A new double, and none at all, read the real clocks.
    for (bool withDouble : {true, false}) {
        // Optional, so that the same checks run once with an untouched double and once with none.
        std::optional<FaultSys> fs;
        if (withDouble) fs.emplace();
        long long before = realNs(CLOCK_REALTIME);
        long long now = seamNs(CLOCK_REALTIME);
        EXPECT_GE(now, before) << withDouble;
        EXPECT_LE(now, realNs(CLOCK_REALTIME)) << withDouble;
    }
}

TEST_F(OsTest, FaultSysFailsSeeksOfAFile) {
    t.file("f", "abc");
    FaultSys fs;
    // Only the first seek on this file fails, so the second seekEnd() gives the real size of 3.
    fs.add({Service::Seek, t.join("f"), false, 1, false, EIO});
    InFile f;
    ASSERT_EQ(f.open("T:\\f"), kOk);
    EXPECT_EQ(f.seekEnd(), -1);
    EXPECT_EQ(f.seekEnd(), 3);
    EXPECT_EQ(fs.failed(), 1);
}

// Writes fail by the file their descriptor is open on and by the call;
// renames by the name the file gets; what went before the failure stays.
TEST_F(OsTest, FaultSysFailsWritesOfAFileAtTheNthCall) {
    FaultSys fs;
    fs.add({Service::Write, t.join("f"), false, 2, false, ENOSPC});
    auto f = OutStream::openFile("T:\\f", false);
    // A second stream taking the same chunks shows that the failure is tied to one file and not to
    // the count of all writes.
    auto g = OutStream::openFile("T:\\g", false);
    ASSERT_TRUE(f && g);
    f->setBufferSize(4);
    g->setBufferSize(4);
    for (const char* chunk : {"1111", "2222", "3333"}) {
        // The results are not checked here, because the failure is expected to stay with the
        // stream and to show in error() and close().
        f->write(chunk);
        f->flush();
        EXPECT_TRUE(g->write(chunk) && g->flush());
    }
    EXPECT_EQ(f->error(), ENOSPC);
    EXPECT_FALSE(f->close());
    EXPECT_TRUE(g->close());
    EXPECT_EQ(test::readHostFile(t.join("f")), "1111");
    EXPECT_EQ(test::readHostFile(t.join("g")), "111122223333");
    EXPECT_EQ(fs.failed(), 1);
    // Two, not three: after the failed second write the stream no longer passes the third chunk to
    // the system, so "3333" cannot land behind a gap.
    EXPECT_EQ(fs.matched(Service::Write), 2);
}

TEST_F(OsTest, FaultSysFailsTheRenameOfAReplacedFile) {
    t.file("r", "old");
    FaultSys fs;
    fs.add({Service::Rename, t.join("r"), false, 1, false, EIO});
    // The new content goes under another name first and takes the place of "r" only at close().
    // The write therefore succeeds, and the failed rename shows up at close().
    auto r = OutStream::openReplacing("T:\\r");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->write("new"));
    EXPECT_FALSE(r->close());
    EXPECT_EQ(r->error(), EIO);
    EXPECT_EQ(test::readHostFile(t.join("r")), "old");
    // The unfinished replacement must be gone as well, leaving only the old file.
    EXPECT_EQ(test::namesIn(t.path()), std::vector<std::string>{"r"});
    EXPECT_EQ(fs.failed(), 1);
}

}  // namespace
}  // namespace tolvan::os
