// The walk when the system fails under it, through the fault-injecting
// double of the layer's raw calls: listings that fail (I/O errors, no
// descriptors, no memory), entries whose facts or xattrs cannot be read,
// errno left set by calls that succeeded, worker threads that cannot be
// made. Each case asserts the message, the message count and that nothing
// but the failed part is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <ctime>
#include <string>
#include <vector>

#include "base/pools.h"
#include "base/run_state.h"
#include "gather/walk.h"
#include "gather_fixture.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// The found list's entries in found-list order.
std::vector<FileEntry*> foundEntries() {
    std::vector<FileEntry*> v;
    for (long i = 0; i < found().count; ++i) v.push_back(&found().at(i));
    return v;
}

using Paths = std::vector<std::string>;
using test::Fault;
using test::Service;

constexpr const char* kAll = "**************";

class WalkFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        t.file("a/a1.txt", "1");
        t.file("a/a2.txt", "22");
        t.file("b/b1.txt", "333");
        t.file("b/c/c1.txt", "4444");
        t.file("top.txt", "x");
        t.dir("e");
        base = test::progPath(t.path()) + "\\";
    }
    void TearDown() override {
        os::stopReadAhead();
        os::setReadAheadThreads(-1);
        os::forgetListings();
    }
    // Walks the tree (descending, every type) with `threads` read-ahead
    // workers; the admitted paths relative to the tree.
    Paths walk(int threads, int noReadMode = 0) {
        test::resetGatherState();
        run().msgCount = 0;
        os::forgetListings();
        os::setReadAheadThreads(threads);
        RequestState rs;
        rs.reqCode = "1";
        rs.wcLetter = 'a';
        rs.relPathOffset = int(base.size());
        rs.noReadMode = noReadMode;
        WalkRequest w;
        w.searchPath = base + "*.*";
        w.startLevel = pathLevel(base);
        w.typeLetters = "bsl";
        w.attrMaskText = kAll;
        EXPECT_EQ(0, runWalk(w, rs).status);
        os::stopReadAhead();
        Paths out;
        for (FileEntry* e : foundEntries()) {
            std::string p = std::string(e->pDirName) + e->pName;
            out.push_back(p.substr(base.size()));
            records[out.back()] = recordText(*e);
        }
        releasePools();
        return out;
    }
    // The walk of the tree without faults.
    Paths clean() {
        test::CapturedChannels ch;
        Paths p = walk(0);
        EXPECT_EQ("", ch.err());
        return p;
    }
    static Paths without(const Paths& all, const std::string& prefix) {
        Paths out;
        for (const std::string& p : all)
            if (!p.starts_with(prefix)) out.push_back(p);
        return out;
    }
    test::TempDir t;
    std::string base;
    std::map<std::string, std::string> records;
};

// A directory whose listing fails is said once with the real reason, and
// only what lies in it is missing, with or without read-ahead workers.
TEST_F(WalkFaults, FailedListingIsNamedWithItsReason) {
    struct Case {
        const char* name;
        Fault fault;
        const char* reason;
    };
    const std::string b = t.join("b");
    const Case cases[] = {
        {"getdents EIO after the first batch", {Service::Getdents, b, false, 2, true, EIO}, "Input/output error"},
        {"getdents EIO at once", {Service::Getdents, b, false, 1, true, EIO}, "Input/output error"},
        {"open EIO", {Service::Open, b, false, 1, true, EIO}, "Input/output error"},
        {"getdents E2BIG", {Service::Getdents, b, false, 1, true, E2BIG}, "Argument list too long"},
    };
    const Paths all = clean();
    ASSERT_EQ(1u, std::count(all.begin(), all.end(), "b\\b1.txt"));
    for (const Case& c : cases) {
        for (int threads : {0, 3}) {
            test::CapturedChannels ch;
            test::FaultSys fs;
            fs.add(c.fault);
            Paths got = walk(threads);
            EXPECT_EQ(without(all, "b\\"), got) << c.name << " threads " << threads;
            EXPECT_EQ("TOLVAN173: directory can NOT be listed (" + std::string(c.reason) + "):" + base + "b\\\n",
                      ch.err())
                << c.name << " threads " << threads;
            EXPECT_EQ(1, run().msgCount.load()) << c.name;
            EXPECT_GT(fs.failed(), 0) << c.name;
        }
    }
}

// Out of descriptors once: the layer gives up the descriptors it keeps and
// tries again; nothing is lost and nothing said.
TEST_F(WalkFaults, OutOfDescriptorsOnceRetries) {
    const Paths all = clean();
    for (int err : {EMFILE, ENFILE}) {
        for (int threads : {0, 3}) {
            test::CapturedChannels ch;
            test::FaultSys fs;
            fs.add({Service::Open, t.join("b"), false, 1, false, err});
            fs.add({Service::Open, t.join("a"), false, 2, false, err});
            EXPECT_EQ(all, walk(threads)) << err << " threads " << threads;
            EXPECT_EQ("", ch.err());
            EXPECT_EQ(2, fs.failed());
        }
    }
}

// No descriptor and no memory to be had even after giving up what the
// layer holds: the run ends with a message that says so.
TEST_F(WalkFaults, NoDescriptorOrMemoryEndsTheRun) {
    struct Case {
        Fault fault;
        int status;
        std::string text;
    };
    const std::string b = t.join("b");
    const Case cases[] = {
        {{Service::Open, b, false, 1, true, EMFILE},
         181,
         "TOLVAN181:no file descriptor left (Too many open files) -- raise the limit (ulimit -n):" + base + "b\\\n"},
        {{Service::Open, b, false, 1, true, ENFILE},
         181,
         "TOLVAN181:no file descriptor left (Too many open files in system) -- raise the limit (ulimit -n):" + base +
             "b\\\n"},
        {{Service::Getdents, b, false, 1, true, ENOMEM},
         117,
         "TOLVAN117:your out of memory!! err4 listing:" + base + "b\\\n"},
    };
    for (const Case& c : cases) {
        for (int threads : {0, 3}) {
            test::CapturedChannels ch;
            test::FaultSys fs;
            fs.add(c.fault);
            EXPECT_EQ(c.status, test::exitOf([&] { walk(threads); })) << c.text;
            EXPECT_NE(std::string::npos, ch.err().find(c.text)) << ch.err();
            os::stopReadAhead();
            releasePools();
        }
    }
}

// errno left at ENOMEM by calls that succeeded (a library allocation that
// recovered) is no failure of the listing.
TEST_F(WalkFaults, StaleErrnoLosesNothing) {
    const Paths all = clean();
    for (int threads : {0, 3}) {
        test::CapturedChannels ch;
        test::FaultSys fs;
        Fault f{Service::Getdents, "", false, 1, true, ENOMEM};
        f.succeedWithErrno = true;
        fs.add(f);
        Fault o{Service::Statx, "", false, 1, true, ENOMEM};
        o.succeedWithErrno = true;
        fs.add(o);
        EXPECT_EQ(all, walk(threads)) << threads;
        EXPECT_EQ("", ch.err());
        EXPECT_GT(fs.failed(), 0);
    }
}

// Worker threads the system will not give: the walk goes on with those it
// has (none at worst) and sees the same tree.
TEST_F(WalkFaults, ThreadsThatCannotBeMadeAreDoneWithout) {
    const Paths all = clean();
    for (long from : {1L, 2L, 4L}) {
        test::CapturedChannels ch;
        test::FaultSys fs;
        fs.add({Service::ThreadCreate, "", false, from, true, EAGAIN});
        EXPECT_EQ(all, walk(8)) << from;
        EXPECT_EQ("", ch.err());
        EXPECT_EQ(1, fs.failed()) << from;  // the first refusal ends the start of workers
    }
    // A worker count beyond the bound is taken as the bound.
    test::CapturedChannels ch;
    EXPECT_EQ(all, walk(100000));
    EXPECT_EQ("", ch.err());
}

// An entry whose facts cannot be read is named itself; an entry whose
// xattrs cannot be read is listed with its EA size unknown (-1), named.
TEST_F(WalkFaults, UnreadableEntryFactsAreNamed) {
    const Paths all = clean();
    for (int threads : {0, 3}) {
        test::CapturedChannels ch;
        test::FaultSys fs;
        fs.add({Service::Statx, t.join("a/a2.txt"), false, 1, true, EIO});
        Paths got = walk(threads);
        Paths expect = all;
        std::erase(expect, "a\\a2.txt");
        EXPECT_EQ(expect, got);
        EXPECT_EQ("TOLVAN182: entry can NOT be examined (Input/output error):" + base + "a\\a2.txt\n", ch.err());
        EXPECT_EQ(1, run().msgCount.load());
    }
}

TEST_F(WalkFaults, UnreadableXattrsLeaveTheEaSizeUnknown) {
    test::setDosAttr(t.join("a/a1.txt"), 0x22);
    test::setEa(t.join("b/b1.txt"), "note", "some text");
    const Paths all = clean();
    ASSERT_EQ("         0", records["a\\a1.txt"].substr(20, 10));
    struct Case {
        Fault fault;
        std::string rel;
        const char* reason;
    };
    const Case cases[] = {
        {{Service::ListXattr, t.join("a/a1.txt"), false, 1, true, EIO}, "a\\a1.txt", "Input/output error"},
        {{Service::ListXattr, t.join("b/b1.txt"), false, 1, true, E2BIG}, "b\\b1.txt", "Argument list too long"},
        {{Service::GetXattr, t.join("a/a1.txt"), false, 1, true, EIO}, "a\\a1.txt", "Input/output error"},
        {{Service::GetXattr, t.join("b/b1.txt"), false, 1, true, E2BIG}, "b\\b1.txt", "Argument list too long"},
    };
    for (const Case& c : cases) {
        for (int threads : {0, 3}) {
            test::CapturedChannels ch;
            test::FaultSys fs;
            fs.add(c.fault);
            EXPECT_EQ(all, walk(threads)) << c.rel;
            EXPECT_EQ("TOLVAN183: extended attributes can NOT be read (" + std::string(c.reason) +
                          "); EA size unknown:" + base + c.rel + "\n",
                      ch.err());
            EXPECT_EQ(1, run().msgCount.load());
            EXPECT_EQ("        -1", records[c.rel].substr(20, 10)) << records[c.rel];
        }
    }
}

// A file that cannot be opened for reading under /Nr: named, counted, and
// kept or left out as the mode says; everything else is listed.
TEST_F(WalkFaults, UnreadableFileUnderNoReadModes) {
    const Paths all = clean();
    Paths less = all;
    std::erase(less, "a\\a1.txt");
    struct Case {
        int mode;
        const char* text;
        const Paths* expect;
    };
    const Case cases[] = {{1, "TOLVAN152: noReadAccess(1):", &all},
                          {2, "TOLVAN152: noReadAccess(1):excluding):", &less},
                          {3, nullptr, &less}};
    for (const Case& c : cases) {
        for (int err : {EIO, EACCES, EMFILE}) {
            test::CapturedChannels ch;
            test::FaultSys fs;
            fs.add({Service::Open, t.join("a/a1.txt"), false, 1, true, err});
            EXPECT_EQ(*c.expect, walk(0, c.mode)) << c.mode << " " << err;
            EXPECT_EQ(c.text ? std::string(c.text) + base + "a\\a1.txt\n" : std::string(), ch.err()) << c.mode;
            EXPECT_EQ(c.text ? 1 : 0, run().msgCount.load()) << c.mode;
            EXPECT_GT(fs.failed(), 0);
        }
    }
}

}  // namespace
}  // namespace tolvan
