// The content search when a file cannot be opened or read to its end,
// through the fault-injecting double of the layer's raw calls: the file is
// skipped with TOLVAN153 naming it (the line reached and the hits counted
// when the read fails), and the matches found before the failure are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "options/options.h"
#include "options/value_lists.h"
#include "search/content_search.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::Fault;
using test::Service;

std::vector<std::string> hitTexts(const SchHitList& hits) {
    std::vector<std::string> out;
    for (char* node = hits.head; node;) {
        out.emplace_back(node + sizeof(char*));
        char* next = nullptr;  // each node begins with the address of the next
        std::memcpy(&next, node, sizeof next);
        node = next;
    }
    return out;
}

class SearchFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        loadDefaults(normalTable());
        run().msgCount = 0;
        // 3 MiB and more: several reads of the search's 1 MiB block.
        for (long i = 1; i <= 32000; ++i) {
            std::string line = strf("%06ld ", i) + std::string(92, 'x');
            if (i % 1000 == 0) line += " needle";
            if (i % 1000 == 0) expected.push_back(strf("%9ld %s\n", i, line.c_str()));
            content += line + "\n";
        }
        host = tmp.file("big.txt", content);
        path = test::progPath(host);
    }
    void TearDown() override { releasePools(); }
    // Scans the file for "needle" with `fault` in force; its result.
    int scan(const Fault& fault, SchHitList& hits, int& hitCount) {
        test::FaultSys fs;
        fs.add(fault);
        os::InFile f;
        RequestState rs;
        SchScanRequest q;
        q.needle = "needle";
        int rc = schScanFile(f, path, os::EntryRef{}, q, hits, hitCount, rs);
        EXPECT_GE(fs.failed(), 1);
        return rc;
    }
    test::TempDir tmp;
    std::string content, host, path;
    std::vector<std::string> expected;
};

TEST_F(SearchFaults, FileThatCannotBeOpenedIsSkippedByName) {
    for (int error : {EIO, EACCES, EMFILE, ENFILE, ENOMEM}) {
        test::CapturedChannels cap;
        run().msgCount = 0;
        SchHitList hits;
        int hitCount = 0;
        EXPECT_EQ(scan(Fault{Service::Open, host, false, 1, true, error}, hits, hitCount), 1) << error;
        EXPECT_EQ(cap.err(), "TOLVAN153: (during /Sch:) ErrorOpeningFileSkipping:" + path + "\n") << error;
        EXPECT_EQ(run().msgCount, 1) << error;
        EXPECT_EQ(hitCount, 0) << error;
        EXPECT_EQ(hitTexts(hits), std::vector<std::string>{}) << error;
    }
}

TEST_F(SearchFaults, ReadErrorSkipsTheFileKeepingWhatWasFound) {
    struct Case {
        const char* name;
        long nth;
        int error;
    };
    const Case cases[] = {{"first read EIO", 1, EIO}, {"second read EIO", 2, EIO}, {"third read ENOMEM", 3, ENOMEM}};
    for (const Case& c : cases) {
        test::CapturedChannels cap;
        run().msgCount = 0;
        searchState() = SearchState{};
        SchHitList hits;
        int hitCount = 0;
        EXPECT_EQ(scan(Fault{Service::Read, host, false, c.nth, true, c.error}, hits, hitCount), 1) << c.name;
        EXPECT_EQ(run().msgCount, 1) << c.name;
        // The matches before the failure, in order; none after it.
        std::vector<std::string> got = hitTexts(hits);
        ASSERT_LE(got.size(), expected.size()) << c.name;
        EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.begin() + long(got.size()))) << c.name;
        EXPECT_EQ(size_t(hitCount), got.size()) << c.name;
        if (c.nth > 1) {
            EXPECT_GT(got.size(), 0u) << c.name;
        }
        // The line reached: at least the last line kept, at most the lines
        // that the blocks read so far hold.
        const std::string head = "TOLVAN153: (during /Sch:) ErrorReadingFileSkipping:'" + path + "' (line=";
        ASSERT_EQ(cap.err().rfind(head, 0), 0u) << c.name << ": " << cap.err();
        long line = std::atol(cap.err().c_str() + head.size());
        EXPECT_EQ(cap.err(), head + std::to_string(line) + ") found=" + std::to_string(hitCount) + "\n") << c.name;
        EXPECT_GE(line, long(got.size()) * 1000) << c.name;
        EXPECT_LE(line, (c.nth - 1) * (1L << 20) / 100 + 1) << c.name;
        if (c.nth == 1) {
            EXPECT_EQ(line, 0) << c.name;
        }
    }
}

// Through the search of one entry after another: a file skipped for a
// read error gives no hits and its size leaves the bytes searched; the
// files around it are searched as without the fault.
TEST_F(SearchFaults, SkippedFileLeavesTheOthersAndTheTotalsRight) {
    const std::string small = "one needle\ntwo\nneedle three\n";
    const std::string before = test::progPath(tmp.file("before.txt", small));
    const std::string after = test::progPath(tmp.file("after.txt", small));
    optLists().schItems = {"needle"};
    struct Case {
        const char* name;
        Fault fault;
        const char* message;
    };
    const Case cases[] = {
        {"open EIO", {Service::Open, host, false, 1, true, EIO}, "ErrorOpeningFileSkipping:"},
        {"second read EIO", {Service::Read, host, false, 2, true, EIO}, "ErrorReadingFileSkipping:'"},
    };
    for (const Case& c : cases) {
        test::CapturedChannels cap;
        run().msgCount = 0;
        searchState() = SearchState{};
        RequestState rs;
        long hits[3] = {};
        {
            test::FaultSys fs;
            fs.add(c.fault);
            rs.entrySize = double(small.size());
            hits[0] = schFile(rs, before, false, os::EntryRef{});
            rs.entrySize = double(content.size());
            hits[1] = schFile(rs, path, false, os::EntryRef{});
            rs.entrySize = double(small.size());
            hits[2] = schFile(rs, after, false, os::EntryRef{});
            EXPECT_GE(fs.failed(), 1) << c.name;
        }
        EXPECT_EQ(hits[0], 2) << c.name;
        EXPECT_EQ(hits[1], 0) << c.name;
        EXPECT_EQ(hits[2], 2) << c.name;
        EXPECT_EQ(searchState().schFilesSearched, 3) << c.name;
        EXPECT_EQ(searchState().schBytesSifted, double(2 * small.size())) << c.name;
        EXPECT_EQ(run().msgCount, 1) << c.name;
        EXPECT_EQ(cap.err().rfind(std::string("TOLVAN153: (during /Sch:) ") + c.message + path, 0), 0u)
            << c.name << ": " << cap.err();
        EXPECT_EQ(std::count(cap.err().begin(), cap.err().end(), '\n'), 1) << c.name << ": " << cap.err();
    }
    optLists().schItems.clear();
}

}  // namespace
}  // namespace tolvan
