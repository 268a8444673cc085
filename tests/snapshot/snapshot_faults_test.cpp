// The snapshot reader when the file cannot be read to its end, through the
// fault-injecting double of the layer's raw calls: the run ends with
// TOLVAN147 naming the file and the line reached, and every line before
// the failure was read whole and in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"
#include "snapshot/snap_reader.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::Fault;
using test::Service;

TEST(SnapshotFaults, ReadErrorEndsTheRunNamingFileAndLine) {
    struct Case {
        const char* name;
        long nth;
        int error;
        size_t lineLength;
    };
    const Case cases[] = {
        {"first read EIO", 1, EIO, 80},
        {"second read EIO", 2, EIO, 80},
        {"third read ENOMEM", 3, ENOMEM, 80},
        {"inside a long line", 2, EIO, 20000},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        std::string content;
        // Several reads of the reader's 64 KiB buffer.
        const int count = c.lineLength > 1000 ? 40 : 4000;
        for (int i = 0; i < count; ++i) {
            lines.push_back(strf("%05d ", i) + std::string(c.lineLength, char('a' + i % 26)));
            content += lines.back() + "\n";
        }
        const std::string host =
            dir.file(std::string("snap-") + std::to_string(c.nth) + "-" + std::to_string(c.lineLength), content);
        test::CapturedChannels cap;
        SnapFile f;
        f.reset(test::progPath(host));
        ASSERT_EQ(f.in.open(f.path), 0) << c.name;
        test::FaultSys fs;
        fs.add(Fault{Service::Read, host, false, c.nth, true, c.error});
        std::vector<std::string> got;
        int status = -1;
        try {
            std::string line;
            while (snapReadLine(false, {}, f, line)) got.push_back(line);
        } catch (const RunExit& e) {
            status = e.status;
        }
        EXPECT_EQ(status, 1) << c.name;
        ASSERT_LT(got.size(), lines.size()) << c.name;
        EXPECT_EQ(got, std::vector<std::string>(lines.begin(), lines.begin() + long(got.size()))) << c.name;
        EXPECT_EQ(
            cap.err().rfind(
                strf("TOLVAN001:TOLVAN147: ErrorReadingFile:'%s' (line=%zu)\n", f.path.c_str(), got.size() + 1), 0),
            0u)
            << c.name << ": " << cap.err();
        EXPECT_GE(fs.failed(), 1) << c.name;
    }
}

// A read error while looking for the start marker is not a file without
// one: the run ends with TOLVAN147 at the line the failed read was for.
TEST(SnapshotFaults, ReadErrorBeforeTheMarkerIsNotAMissingMarker) {
    test::TempDir dir;
    // 512 lines of 128 bytes fill the reader's first 64 KiB read exactly.
    std::string content;
    for (int i = 0; i < 3000; ++i) content += strf("%05d ", i) + std::string(121, 'f') + "\n";
    content += std::string(kBegMarker) + "\nafter\n";
    const std::string host = dir.file("snap", content);
    struct Case {
        long nth;
        const char* expect;  // "" when the marker is found
    };
    const Case cases[] = {{1, "(line=1)"}, {2, "(line=513)"}, {3, "(line=1025)"}, {99, ""}};
    for (const Case& c : cases) {
        test::CapturedChannels cap;
        SnapFile f;
        f.reset(test::progPath(host));
        ASSERT_EQ(f.in.open(f.path), 0);
        test::FaultSys fs;
        fs.add(Fault{Service::Read, host, false, c.nth, true, EIO});
        int status = -1;
        try {
            snapFindKeyline(f, kBegMarker);
        } catch (const RunExit& e) {
            status = e.status;
        }
        if (*c.expect == 0) {
            EXPECT_EQ(status, -1) << c.nth;
            EXPECT_EQ(cap.err(), "") << c.nth;
            std::string line;
            ASSERT_TRUE(snapReadLine(false, {}, f, line)) << c.nth;
            EXPECT_EQ(line, "after") << c.nth;
            continue;
        }
        EXPECT_EQ(status, 1) << c.nth;
        EXPECT_EQ(cap.err().rfind("TOLVAN001:TOLVAN147: ErrorReadingFile:'" + f.path + "' " + c.expect + "\n", 0), 0u)
            << c.nth << ": " << cap.err();
    }
}

}  // namespace
}  // namespace tolvan
