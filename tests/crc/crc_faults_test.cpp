// The CRC pass when the system fails under it, through the fault-injecting
// double of the layer's raw calls: a file that cannot be opened costs its
// own CRC with a counted TOLVAN158, every other file is still summed; a
// read that fails inside a file ends the run with TOLVAN120.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "crc/crc_fixture.h"
#include "crc/crc_pass.h"
#include "options/options.h"
#include "options/value_lists.h"
#include "order/found_fixture.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::EntrySpec;
using test::Fault;
using test::FoundBuilder;
using test::Service;

using test::fileCrcOf;

class CrcFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        test::plainCrcRun();
        for (int i = 0; i < 6; ++i) {
            names.push_back(strf("f%d", i));
            // The fourth spans three reads of the pass's 1 MiB chunk.
            const size_t size = i == 3 ? (5u << 19) + 17 : size_t(1000 + i * 40000);
            contents.push_back(std::string(size, char('a' + i)));
            hosts.push_back(tmp.file(names.back(), contents.back()));
        }
        dir = test::progPath(tmp.path()) + "\\";
    }
    void TearDown() override { releasePools(); }
    std::vector<FileEntry*> entries(FoundBuilder& b) {
        std::vector<FileEntry*> out;
        for (size_t i = 0; i < names.size(); ++i)
            out.push_back(&b.add(EntrySpec{.dir = dir, .name = names[i], .size = double(contents[i].size())}));
        return out;
    }
    test::TempDir tmp;
    std::string dir;
    std::vector<std::string> names, contents, hosts;
};

// Whatever stops a file from being opened, that file's CRC is -1 with one
// counted warning naming it, and every other file has its right CRC, with
// or without read-ahead workers.
TEST_F(CrcFaults, FileThatCannotBeOpenedCostsOnlyItsCrc) {
    const int errors[] = {EIO, EACCES, EMFILE, ENFILE, ENOMEM};
    const size_t bad = 2;
    for (int error : errors) {
        for (int threads : {0, 3}) {
            FoundBuilder b;
            std::vector<FileEntry*> es = entries(b);
            test::CapturedChannels cap;
            run().msgCount = 0;
            crcState() = CrcState{};
            crcState().aheadThreads = threads;
            {
                test::FaultSys fs;
                fs.add(Fault{Service::Open, hosts[bad], false, 1, true, error});
                EXPECT_EQ(crcPass(currentRun()), 0);
                EXPECT_GE(fs.failed(), 1);
            }
            const std::string ctx = strf("errno %d threads %d", error, threads);
            for (size_t i = 0; i < es.size(); ++i)
                EXPECT_EQ(fileCrcOf(*es[i]), i == bad ? "-1" : strf("%08X", crc32Of(contents[i]))) << ctx << " " << i;
            EXPECT_EQ(cap.err(),
                      "TOLVAN158: file    CRC  not computed; data inAccessable    [-1]:" + dir + names[bad] + "\n")
                << ctx;
            EXPECT_EQ(run().msgCount, 1) << ctx;
        }
    }
}

// A read that fails inside a file that opened is not a file that shrank:
// the run ends with TOLVAN120 naming the file, after the reason.
TEST_F(CrcFaults, ReadErrorInsideAFileEndsTheRun) {
    struct Case {
        const char* name;
        long nth;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {"first read EIO", 1, EIO, "Input/output error"},
        {"second read EIO", 2, EIO, "Input/output error"},
        {"first read ENOMEM", 1, ENOMEM, "Cannot allocate memory"},
        {"last read EIO", 3, EIO, "Input/output error"},
    };
    const size_t bad = 3;
    for (const Case& c : cases) {
        FoundBuilder b;
        std::vector<FileEntry*> es = entries(b);
        test::CapturedChannels cap;
        crcState() = CrcState{};
        crcState().aheadThreads = 0;
        int status = -1;
        {
            test::FaultSys fs;
            fs.add(Fault{Service::Read, hosts[bad], false, c.nth, true, c.error});
            try {
                crcPass(currentRun());
            } catch (const RunExit& e) {
                status = e.status;
            }
        }
        EXPECT_EQ(status, 120) << c.name;
        const std::string path = dir + names[bad];
        EXPECT_EQ(cap.err().rfind(path + ":" + c.reason + "\nTOLVAN120:fatal error during CRC Computation: " + path +
                                      "; (*error in crc32file)\n",
                                  0),
                  0u)
            << c.name << ": " << cap.err();
        // The files before it were summed.
        for (size_t i = 0; i < bad; ++i)
            EXPECT_EQ(fileCrcOf(*es[i]), strf("%08X", crc32Of(contents[i]))) << c.name << " " << i;
    }
}

}  // namespace
}  // namespace tolvan
