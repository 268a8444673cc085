// The drive table and the file-system queries of a drive.
#include "os/drives.h"

#include <gtest/gtest.h>

#include "os/os_fixture.h"

namespace tolvan::os {
namespace {

// Checks how drive letters map to host directories and how a file system's name and figures are
// found. The drive table is process-wide state that loadDriveTable() fills from the environment,
// so each change of the variable needs a new load before the table or toProgramPath() shows it.
// Only the T: test asks a real file system; type numbers and mount lines are passed in as values.
TEST(OsDrives, DriveTableParsing) {
    // Drive C is there even when the value does not name it, small letters become capitals, and
    // empty items between semicolons are skipped. A bad item is returned as its own text, and an
    // empty result means success.
    struct Case {
        const char* value;
        const char* bad;
        std::string letters;
    } cases[] = {
        {"D=/mnt/data;h=/home/ann", "", "CDH"},
        {"D=/x/;;", "", "CD"},
        {"C=/srv;E=/e", "", "CE"},
        {"D=/x;Dx=/a", "Dx=/a", ""},
        {"D=rel", "D=rel", ""},
        {"1=/a", "1=/a", ""},
        {"D", "D", ""},
        {"=/a", "=/a", ""},
    };
    for (const auto& c : cases) {
        setenv("tolvanDrives", c.value, 1);
        EXPECT_EQ(loadDriveTable(), c.bad) << c.value;
        if (*c.bad) continue;
        std::string letters;
        for (const auto& d : driveTable()) letters += d.letter;
        EXPECT_EQ(letters, c.letters) << c.value;
    }
    setenv("tolvanDrives", "D=/mnt/data/", 1);
    loadDriveTable();
    // C takes index 0, so D is at index 1. The slash at the end of the value is dropped.
    EXPECT_EQ(driveTable()[1].hostDir, "/mnt/data");
    EXPECT_EQ(toProgramPath("/mnt/data/x/y"), "D:\\x\\y");
    // A drive's directory has to match whole path components: "/mnt/database" only begins like
    // "/mnt/data" and so falls to C.
    EXPECT_EQ(toProgramPath("/mnt/database"), "C:\\mnt\\database");
    EXPECT_EQ(toProgramPath("/"), "C:\\");
    // Without the second load, drive D would stay in the table for later tests.
    unsetenv("tolvanDrives");
    loadDriveTable();
}

TEST_F(OsTest, FileSystemQueries) {
    std::string fs;
    EXPECT_EQ(queryFsName('T', fs), kOk);
    EXPECT_FALSE(fs.empty());
    for (char ch : fs) EXPECT_FALSE(ch >= 'a' && ch <= 'z') << fs;
    EXPECT_EQ(queryFsName('Q', fs), 15);
    FsAllocation a;
    // These calls take a drive number counted from A = 1, so T is 20 and the unmapped 17 below is
    // Q; queryFsName() takes the letter itself.
    EXPECT_EQ(queryFsAllocation('T' - 'A' + 1, a), kOk);
    EXPECT_GT(a.totalUnits, 0u);
    EXPECT_GT(uint64_t(a.bytesPerSector) * a.sectorsPerUnit, 0u);
    FsVolume v;
    EXPECT_EQ(queryFsVolume('T' - 'A' + 1, v), kOk);
    EXPECT_EQ(queryFsVolume(17, v), 15);
}

TEST(OsDrives, FileSystemNamesOfTypeNumbers) {
    struct Case {
        unsigned long magic;
        const char* name;
    } cases[] = {{0xEF53, "EXT4"},      {0x58465342, "XFS"},     {0x9123683E, "BTRFS"},
                 {0x01021994, "TMPFS"}, {0x794C7630, "OVERLAY"}, {0x6969, "NFS"},
                 {0xFF534D42, "CIFS"},  {0x4D44, "VFAT"},        {0x12345678, "UNKNOWN"}};
    for (const Case& c : cases) EXPECT_EQ(fsNameOfMagic(c.magic), c.name) << std::hex << c.magic;
}

TEST(OsDrives, MountTypeOfLongestMountPoint) {
    // The lines have the form of /proc/self/mountinfo. The number of optional fields before the
    // lone "-" varies from none to two, so the type must be found from that dash. A space in a
    // mount point is written as \040. Where two mounts share a point, the later line wins, here
    // cifs over nfs4.
    const std::string info =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "30 22 0:25 / /mnt/data rw shared:5 master:2 - xfs /dev/sdb1 rw\n"
        "31 22 0:26 / /mnt/my\\040disk rw - vfat /dev/sdc1 rw\n"
        "32 30 0:27 / /mnt/data/remote rw - nfs4 srv:/x rw\n"
        "33 30 0:28 / /mnt/data/remote rw - cifs //srv/y rw\n"
        "broken line\n";
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/", "ext4"},
        {"/home/ann", "ext4"},
        {"/mnt/data", "xfs"},
        {"/mnt/data/x", "xfs"},
        {"/mnt/database", "ext4"},
        {"/mnt/my disk/f", "vfat"},
        {"/mnt/data/remote/z", "cifs"},
    };
    for (const auto& c : cases) EXPECT_EQ(mountTypeFor(info, c.path), c.type) << c.path;
    EXPECT_EQ(mountTypeFor("", "/"), "");
}

}  // namespace
}  // namespace tolvan::os
