/*
 * Checks the drive lists, file system names and space figures against a small drive map that every
 * test here starts from. The fixture maps letters through the tolvanDrives environment variable
 * and loads the drive table, and C is expected to be there without being mapped. The tests then
 * read results from three places: return codes, the shared symbols() strings, and the captured
 * output and error text. Calls that end the run throw RunExit, which the fixture turns into a
 * status number, so fatal and continuing errors can be checked alike.
 */
#include "drives/drives.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/statvfs.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "base/messages.h"
#include "base/run_state.h"
#include "config/symbols.h"
#include "support/test_support.h"

using namespace tolvan;
using tolvan::test::TempDir;

namespace {

class DrivesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        run().msgCount = 0;
        // Only "d" is created. "gone" stays missing, so F is a mapped drive that is not ready,
        // while /proc gives P a file system that is listed as remote. The variable must be set
        // before loadDriveTable, which is what takes it in.
        tmp.dir("d");
        std::string drives = "D=" + tmp.join("d") + ";F=" + tmp.join("gone") + ";p=/proc";
        setenv("tolvanDrives", drives.c_str(), 1);
        ASSERT_EQ(os::loadDriveTable(), "");
    }
    void TearDown() override {
        // The table is loaded again after the variable is gone, so that this test's mapping, with
        // its temporary paths, does not stay behind for later tests.
        unsetenv("tolvanDrives");
        os::loadDriveTable();
    }
    // Runs f; returns the exit status, 0 when the run goes on.
    template <class F>
    int status(F f) {
        // Only RunExit is turned into a status. Other exceptions pass through and fail the test.
        try {
            f();
        } catch (const RunExit& e) {
            return e.status;
        }
        return 0;
    }
    std::string out() const { return cap_.out(); }
    std::string err() const { return cap_.err(); }

    TempDir tmp;

  private:
    test::CapturedChannels cap_;
};

TEST_F(DrivesTest, KindZeroReportsCurrentDriveAndMapOnly) {
    int drive = 0;
    unsigned map = 0;
    EXPECT_EQ(buildDriveLists(0, &drive, &map), 0);
    // Drives count from 1 for A, so C is 3. The map counts bits from 0 for A, so C is bit 2, D bit
    // 3, F bit 5 and P bit 15. F has its bit although its directory is missing: the map tells what
    // is mapped, not what is ready.
    EXPECT_EQ(drive, 3);  // the tests run below the host root, drive C
    EXPECT_EQ(map, (1u << 2) | (1u << 3) | (1u << 5) | (1u << 15));
    EXPECT_EQ(symbols().drvs, "(not referenced)");
    EXPECT_EQ(out() + err(), "");
}

TEST_F(DrivesTest, ListsByKindWithSkippedAndMissingDrives) {
    // A lower-case letter is enough to skip D. Kind 1 leaves it out of the lists without a word
    // and does not touch allDrvs, which keeps its initial text.
    symbols().envSkipDrvs = "d";
    int drive = 0;
    unsigned map = 0;
    EXPECT_EQ(buildDriveLists(1, &drive, &map), 0);
    EXPECT_EQ(symbols().drvs, "C: P: ");
    EXPECT_EQ(symbols().drvRoots, "C:\\ P:\\ ");
    EXPECT_EQ(symbols().lclDrvs, "C: ");
    EXPECT_EQ(symbols().lclDrvRoots, "C:\\ ");
    EXPECT_EQ(symbols().rmtDrvs, "P: ");
    EXPECT_EQ(symbols().rmtDrvRoots, "P:\\ ");
    EXPECT_EQ(symbols().allDrvs, "(not referenced)");
    EXPECT_EQ(out(), "");  // no '*': no skip lines
    EXPECT_EQ(err(), "TOLVAN125: error obtaining info on Drive F rc=21, (deviceNotReady) continuing\n");
    EXPECT_EQ(run().msgCount, 1);

    // Kind 2 fills the allDrvs pair, where the skipped D comes back, and leaves the kind 1 lists
    // as they were. F is in neither, since it cannot be queried.
    EXPECT_EQ(buildDriveLists(2, &drive, &map), 0);
    EXPECT_EQ(symbols().allDrvs, "C: D: P: ");
    EXPECT_EQ(symbols().allDrvRoots, "C:\\ D:\\ P:\\ ");
    EXPECT_EQ(symbols().drvs, "C: P: ");
    EXPECT_EQ(run().msgCount, 2);  // F warned again

    // Every drive skipped: the lists are empty once built.
    symbols().envSkipDrvs = "";
    // The letters now come from the reserved symbol instead of envSkipDrvs. The '*' asks for a
    // line per skipped drive, and the text is shown in upper case.
    symbols().reserved.skipDrvs = "cdp*";
    symbols().envStartup = "S";
    EXPECT_EQ(buildDriveLists(1, &drive, &map), 0);
    EXPECT_EQ(symbols().drvs, "");
    EXPECT_EQ(symbols().lclDrvRoots, "");
    EXPECT_EQ(symbols().rmtDrvs, "");
    EXPECT_EQ(out(),
              "/$tolvanSkipDrvs$/:CDP* ...skipping drive:C\n"
              "/$tolvanSkipDrvs$/:CDP* ...skipping drive:D\n"
              "/$tolvanSkipDrvs$/:CDP* ...skipping drive:P\n");
    EXPECT_EQ(run().msgCount, 2);  // F silenced by S
}

TEST_F(DrivesTest, FileSystemNames) {
    std::string name;
    EXPECT_EQ(driveFsName(false, 'P', name), 0);
    EXPECT_EQ(name, "PROC");
    // Two different failures: 21 for a mapped drive whose directory is missing, which still gets a
    // placeholder name, and 15 for a letter that is not mapped, which gets an empty one.
    EXPECT_EQ(driveFsName(false, 'F', name), 21);
    EXPECT_EQ(name, "(deviceNotReady)");
    EXPECT_EQ(driveFsName(false, 'Q', name), 15);
    EXPECT_EQ(name, "");
    // With true as the first argument the same failure on F ends the run with status 125 instead
    // of returning 21.
    EXPECT_EQ(status([&] { driveFsName(true, 'F', name); }), 125);
    // rfind from position 0 can only match at the start, so this is a prefix test and more text
    // may follow.
    EXPECT_EQ(err().rfind("TOLVAN125:please report, DQFA error: return code = 21\n", 0), 0u) << err();
}

// In a chroot or a minimal container no mount entry covers the drives: the
// file systems name their own types, and the lists are those of a system
// with a mount table.
TEST_F(DrivesTest, ListsAndNamesWithoutAMountTable) {
    std::vector<std::string> withTable;
    for (int kind : {1, 2}) {
        int drive = 0;
        unsigned map = 0;
        ASSERT_EQ(buildDriveLists(kind, &drive, &map), 0);
    }
    for (char letter : {'C', 'D', 'P'}) {
        std::string name;
        driveFsName(false, letter, name);
        withTable.push_back(name);
    }
    // A copy, not a reference: the next lines reset symbols(), and the second pass must build its
    // lists afresh. Otherwise strings left from the first pass would compare equal to themselves.
    const SymbolState lists = symbols();
    os::setMountTable(std::string());
    symbols() = SymbolState{};
    for (int kind : {1, 2}) {
        int drive = 0;
        unsigned map = 0;
        EXPECT_EQ(buildDriveLists(kind, &drive, &map), 0);
    }
    std::vector<std::string> without;
    for (char letter : {'C', 'D', 'P'}) {
        std::string name;
        EXPECT_EQ(driveFsName(false, letter, name), 0) << letter;
        without.push_back(name);
    }
    std::string gone;
    EXPECT_EQ(driveFsName(false, 'F', gone), 21);  // a missing directory is still not ready
    // The checks since the empty table was set are all EXPECT, which do not leave the test, so
    // this line is reached even when one fails.
    os::setMountTable(std::nullopt);
    EXPECT_EQ(without, withTable);
    EXPECT_EQ(symbols().drvs, lists.drvs);
    EXPECT_EQ(symbols().allDrvs, lists.allDrvs);
    EXPECT_EQ(symbols().lclDrvs, lists.lclDrvs);
    EXPECT_EQ(symbols().rmtDrvs, lists.rmtDrvs);
    EXPECT_EQ(symbols().drvs, "C: D: P: ");
}

TEST_F(DrivesTest, SpaceFiguresAgreeWithStatvfs) {
    DriveInfo info;
    // Drive 4 is D, the temporary directory, so statvfs on that path gives figures for the same
    // file system.
    ASSERT_EQ(driveSpace(4, info), 0);
    struct statvfs sv {};
    ASSERT_EQ(statvfs(tmp.join("d").c_str(), &sv), 0);
    // Block counts are in units of f_frsize. Free space is taken from f_bavail, what ordinary
    // users may fill, so blocks reserved for root count as used.
    const double unit = double(sv.f_frsize);
    EXPECT_EQ(info.unitSize, long(sv.f_frsize));
    EXPECT_EQ(info.totalBytes, double(sv.f_blocks) * unit);
    // Free space moves while other programs write: allow 64 MB.
    EXPECT_NEAR(info.freeBytes, double(sv.f_bavail) * unit, 64.0 * 1048576);
    EXPECT_NEAR(info.usedBytes, info.totalBytes - info.freeBytes, 1.0);
    EXPECT_NEAR(info.usedPct + info.freePct, 100.0, 1e-9);
    EXPECT_NEAR(info.usedPct, info.usedBytes / info.totalBytes * 100.0, 1e-9);
    char serial[16];
    // The serial is the low 32 bits of the file system id as two hexadecimal halves: 0x1234ABCD
    // would read 1234:ABCD.
    unsigned low = unsigned(sv.f_fsid & 0xFFFFFFFFu);
    std::snprintf(serial, sizeof serial, "%04X:%04X", low >> 16, low & 0xFFFFu);
    EXPECT_EQ(info.serial, serial);
    EXPECT_EQ(info.label, "");

    // df reports the same size and free space in 1K blocks.
    std::string cmd = "df -k --output=size,avail " + tmp.join("d") + " 2>/dev/null | tail -1";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        double kblocks = 0, kavail = 0;
        if (std::fscanf(p, "%lf %lf", &kblocks, &kavail) == 2) {
            EXPECT_NEAR(info.totalBytes / 1024.0, kblocks, 1.0);
            // 65536 blocks of 1K are the same 64 MB allowance as above.
            EXPECT_NEAR(info.freeBytes / 1024.0, kavail, 65536.0);
        } else {
            ADD_FAILURE() << "no figures from: " << cmd;
        }
        pclose(p);
    }
}

TEST_F(DrivesTest, SpaceOfAGoneOrUnknownDrive) {
    DriveInfo info;
    // A leftover value, to show that a failed query clears the record rather than leaving old
    // figures in it.
    info.unitSize = 7;
    EXPECT_EQ(driveSpace(6, info), 1);  // F: mapped to a missing directory
    EXPECT_EQ(info.unitSize, 0);
    EXPECT_EQ(info.totalBytes, 0.0);
    EXPECT_EQ(err(), "TOLVAN171: error getting info for Drive:F (rc=67 drive disconnected?) continuing\n");
    EXPECT_EQ(run().msgCount, 1);

    // An unmapped letter is fatal, unlike the missing directory above, which is reported, counted
    // and passed back as 1.
    EXPECT_EQ(status([&] { driveSpace(7, info); }), 126);  // G: not mapped
    EXPECT_NE(err().find("TOLVAN126:Please report 1DQFI error: return code = 15 drive:G\n"), std::string::npos);
}

}  // namespace
