// Directories read ahead of the walk by worker threads change nothing that
// a run writes: with no workers, one worker and many, every output of the
// same run (entry lines, preview records, messages and their order,
// counts) is the same byte for byte, once the lines that carry the clock
// are masked.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

using test::LimitedRun;
using test::RunOptions;

// A seeded tree of directories of varied sizes and depths below `root`:
// files of assorted sizes, times and attributes, hidden and system
// branches, extended attributes, and a file with a search hit now and
// then.
void buildBulk(const std::string& root) {
    uint64_t seed = 20261221;
    auto next = [&seed](uint64_t n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return (seed >> 33) % n;
    };
    std::vector<std::string> dirs{root};
    ::mkdir(root.c_str(), 0755);
    for (int i = 0; i < 120; ++i) {
        const std::string parent = dirs[next(dirs.size())];
        const std::string d = parent + "/d" + std::to_string(i) + std::string(next(3), 'x');
        ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
        dirs.push_back(d);
        if (next(12) == 0)
            test::setDosAttr(d, 0x02);
        else if (next(12) == 0)
            test::setDosAttr(d, 0x04);
        else if (next(25) == 0)
            test::setDosAttr(d, 0x06);
    }
    for (size_t k = 0; k < dirs.size(); ++k) {
        const int files = next(4) == 0 ? int(next(150)) : int(next(8));
        for (int f = 0; f < files; ++f) {
            const std::string name = "f" + std::to_string(f) + (next(3) == 0 ? ".txt" : next(2) ? ".c" : "");
            std::string content(size_t(next(5) == 0 ? next(20000) : next(300)), 'a');
            for (char& c : content) c = char('a' + next(26));
            if (next(15) == 0) content += "\nNEEDLE here\n";
            const std::string path = dirs[k] + "/" + name;
            test::put(dirs[k], name, content);
            test::setMtime(path, test::utcTime(2000 + int(next(25)), 1 + int(next(12)), 1 + int(next(28)),
                                               int(next(24)), int(next(60)), int(next(60))));
            if (next(10) == 0) test::setDosAttr(path, unsigned(0x20 | (next(2) ? 0x01 : 0) | (next(4) ? 0 : 0x02)));
            if (next(8) == 0) test::setEa(path, "note", std::string(size_t(1 + next(40)), 'e'));
        }
    }
}

// The run's output with the lines that carry the clock masked: timing
// lines and the free space of the total line (other tests write files
// meanwhile).
std::string masked(const std::string& text) {
    static const std::regex clock(R"((^Pt>|% Free| seconds|avg file/sec))");
    std::string out;
    for (const std::string& line : test::splitLines(text))
        out += std::regex_search(line, clock) ? "<clock>\n" : line + "\n";
    return out;
}

class ReadAheadE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(tmp_.path().c_str(), 0755);
        root_ = tmp_.dir("t");
        test::buildLinuxTree(root_, fifo_, false);
        buildBulk(root_ + "/bulk");
        // Two directories the ordinary user of the runs cannot list: the
        // walk must say so at the same place with or without workers.
        for (const char* d : {"locked", "noexec"}) test::giveToOrdinaryUser(root_ + "/" + d);
    }
    void TearDown() override {
        if (fifo_ >= 0) ::close(fifo_);
        test::removeTree(root_);
    }
    // One run with `workers` read-ahead threads (0: none), with the
    // resource limits given.
    LimitedRun run(const std::vector<std::string>& args, int workers,
                   const std::vector<std::pair<int, long>>& limits = {}, int uid = -1) {
        RunOptions o;
        o.cwd = tmp_.path();
        o.uid = uid >= 0 ? uid : test::ordinaryUser();
        o.env = {"tolvanReadAhead=" + std::to_string(workers)};
        o.limits = limits;
        return test::runLimited(args, o);
    }
    // The same run without workers, with one and with eight.
    void expectSameRuns(std::vector<std::string> args) {
        bool requests = false;
        for (const std::string& a : args) requests = requests || a.starts_with("/Dir:");
        if (!requests) args.insert(args.begin(), test::progPath(root_));
        const std::string shown = joinArgs(args);
        LimitedRun none = run(args, 0);
        ASSERT_FALSE(none.timedOut) << shown;
        ASSERT_FALSE(none.out.empty()) << shown;
        for (int workers : {1, 8}) {
            LimitedRun r = run(args, workers);
            ASSERT_FALSE(r.timedOut) << shown;
            EXPECT_EQ(r.status, none.status) << shown << " with " << workers << " workers";
            EXPECT_EQ(masked(r.out), masked(none.out)) << shown << " with " << workers << " workers";
            EXPECT_EQ(masked(r.err), masked(none.err)) << shown << " with " << workers << " workers";
        }
    }
    static std::string joinArgs(const std::vector<std::string>& args) {
        std::string s;
        for (const std::string& a : args) s += a + " ";
        return s;
    }

    test::TempDir tmp_;
    std::string root_;
    int fifo_ = -1;
};

TEST_F(ReadAheadE2E, EveryPreviewDigit) {
    for (char pf = '1'; pf <= '8'; ++pf) expectSameRuns({"/s", std::string("/Pf") + pf});
}

TEST_F(ReadAheadE2E, SubdirectoryForms) {
    for (const char* s : {"/sNO", "/sCUR", "/s", "/s1", "/s3", "/sXH", "/sXS", "/s4XSH"}) expectSameRuns({s, "/Pf1"});
}

TEST_F(ReadAheadE2E, FiltersSearchChecksumsAndSeveralRequests) {
    const std::string root = test::progPath(root_);
    expectSameRuns({"/s", "/Srs:1,500", "/Srd:2005-01-01:2015-12-31", "/a-H"});
    expectSameRuns({"/s", "/Srz:1,", "/Wc:*.txt"});
    expectSameRuns({"/s", "/Sch:NEEDLE", "/Fcrc:y", "/Pf2"});
    expectSameRuns({"/Dir:" + root + "\\bulk/s3;" + root + "\\bulk\\d0/sXH;" + root + "/sNO", "/Pf1"});
    expectSameRuns({"/s", "/List:/Lxlo:CSF/Lfc1/Lff1", "/Fcrc:y"});
}

// Workers the system will not give (a process limit for the user that
// leaves room for the main and the monitor thread only, or for a few
// more; a worker count far beyond the bound) change nothing either: the
// run goes on with the threads it has, read-ahead and CRC workers alike.
// The runs are made by a user of their own, so that no other process
// counts against the limit.
TEST_F(ReadAheadE2E, WorkersTheSystemWillNotGive) {
    // A user of its own, so that no other process counts against its
    // process limit; an ordinary user runs as itself.
    const int kUid = test::isRoot() ? 64917 : test::ordinaryUser();
    const std::vector<std::string> args{test::progPath(root_), "/s", "/Sch:NEEDLE", "/Fcrc:y", "/Pf2"};
    LimitedRun none = run(args, 0, {}, kUid);
    ASSERT_FALSE(none.out.empty());
    const struct {
        int workers;
        std::vector<std::pair<int, long>> limits;
    } cases[] = {{100000, {}}, {8, {{RLIMIT_NPROC, 8}}}, {8, {{RLIMIT_NPROC, 2}}}};
    for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitized run needs threads of its own (the leak check, the
        // race detector's background thread).
        if (!c.limits.empty()) continue;
#endif
        LimitedRun r = run(args, c.workers, c.limits, kUid);
        ASSERT_FALSE(r.timedOut) << c.workers;
        EXPECT_EQ(r.status, none.status) << c.workers << " " << r.err;
        EXPECT_EQ(masked(r.out), masked(none.out)) << c.workers;
        EXPECT_EQ(masked(r.err), masked(none.err)) << c.workers;
    }
}

}  // namespace
}  // namespace tolvan
