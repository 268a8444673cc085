// Entry details: full names, dot-entry and directory-node information, EA
// sizes, the read-access probe, and saving and restoring file information.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "entry/entry_details.h"
#include "options/options.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Gives each test a temporary directory, default options and captured messages. The zone is set to
// UTC so that a stamp made with utcTime reads back with the same date and time fields. base is the
// directory in program form with a closing backslash, ready for a name to be appended.
class Details : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        loadDefaults(normalTable());
        base = test::progPath(t.path()) + "\\";
    }
    test::TempDir t;
    std::string base;
    test::CapturedChannels cap;
};

TEST_F(Details, FullNameFailureEndsOrSkipsByMf2) {
    std::string out;
    // Neither x nor y exists, so the ".." is folded without needing the entries on disk.
    EXPECT_EQ(0, fullNameOf(4, base + "x\\..\\y", out));
    EXPECT_EQ(base + "y", out);
    const char* unc = "\\\\srv\\share\\f";
    // With 8 in this option a name that cannot be resolved costs one counted warning and a return
    // of 1. The number passed first reappears in the message as src.
    optSlot(Opt::Mf2) = "8";
    int before = run().msgCount;
    EXPECT_EQ(1, fullNameOf(4, unc, out));
    EXPECT_EQ(before + 1, run().msgCount);
    EXPECT_NE(std::string::npos,
              cap.err().find("TOLVAN146: warning, error getting full filename:'\\\\srv\\share\\f' (rc=3) (src=4) "
                             "continuing because of /Mf2:8\n"));
    // Without the option the same name ends the run. ADD_FAILURE is reached only if fullNameOf
    // returns instead of throwing.
    optSlot(Opt::Mf2) = "";
    try {
        fullNameOf(2, unc, out);
        ADD_FAILURE();
    } catch (const RunExit& e) {
        EXPECT_EQ(146, e.status);
    }
    EXPECT_NE(std::string::npos, cap.err().find("TOLVAN146: aborting, error getting full filename:'\\\\srv\\share\\f' "
                                                "(rc=3) (src=2) use /Mf2:8 to continue\n"));
}

TEST_F(Details, DotEntryInformation) {
    t.dir("Sub");
    test::setEa(t.join("Sub"), "k", "1234567");
    // The seconds are even because packed DOS times hold them in steps of two; an odd value would
    // not read back unchanged.
    test::setMtime(t.join("Sub"), test::utcTime(2019, 7, 8, 9, 10, 12));
    std::string full;
    EXPECT_TRUE(isOwnDotEntry(base + "sub\\", ".", full));
    EXPECT_FALSE(isOwnDotEntry(base + "sub\\", "x", full));
    os::FileInfo rec;
    rec.name = ".";
    // A stale size that dotEntryInfo has to replace with 0, as directories report none.
    rec.size = 99;
    ASSERT_EQ(0, dotEntryInfo(base + "sub\\", full, rec));
    EXPECT_EQ(base + "Sub\\.", full);  // spelled as stored
    EXPECT_EQ(0u, rec.size);
    EXPECT_EQ(uint32_t(os::kAttrDirectory), rec.attributes & os::kAttrDirectory);
    EXPECT_EQ(2019, os::packedYear(rec.lastWrite.date));
    EXPECT_EQ(12, os::packedSeconds(rec.lastWrite.time));
    int date, time;
    long attr, ea;
    // Both routes to the same directory must agree, here from a path with a closing backslash.
    dirNodeInfo(base + "Sub\\", date, time, attr, ea);
    EXPECT_EQ(rec.lastWrite.date, date);
    EXPECT_EQ(rec.lastWrite.time, time);
    EXPECT_EQ(long(rec.attributes), attr);
    // 4 once for the list, then 5 for the attribute plus its name and value lengths: "k" is 1 and
    // "1234567" is 7, so 17.
    EXPECT_EQ(4 + 5 + 1 + 7, ea);
    EXPECT_EQ(4 + 5 + 1 + 7, exactEaSize(base + "Sub"));
}

TEST_F(Details, DriveRootIsNotTheCurrentDirectory) {
    // A current directory whose stamp differs from the root's.
    test::setMtime(t.path(), test::utcTime(2001, 2, 3));
    char keep[4096];
    ASSERT_NE(nullptr, getcwd(keep, sizeof keep));
    ASSERT_EQ(0, chdir(t.path().c_str()));
    // Returns to the old directory however the test ends, including an ASSERT that leaves early,
    // and before the fixture's temporary directory goes.
    struct Back {
        const char* dir;
        ~Back() { (void)!chdir(dir); }
    } back{keep};
    os::FileInfo root;
    ASSERT_EQ(0, os::queryPathInfo("C:\\", root));
    int date, time;
    long attr, ea;
    // In DOS naming "C:" without the backslash means the current directory of that drive. If the
    // backslash were dropped here, the 2001 stamp would come back instead of the root's.
    dirNodeInfo("C:\\", date, time, attr, ea);
    EXPECT_EQ(root.lastWrite.date, date);
    EXPECT_EQ(root.lastWrite.time, time);
    EXPECT_EQ(long(root.attributes), attr);
}

TEST_F(Details, ExactEaSizes) {
    std::string plain = t.file("plain.txt");
    std::string withEa = t.file("ea.txt");
    test::setEa(withEa, "a", "xy");
    // An attribute with an empty value still counts for its name, so the total is 4 + 8 + 7 = 19.
    test::setEa(withEa, "bb", "");
    EXPECT_EQ(0, exactEaSize(test::progPath(plain)));
    EXPECT_EQ(4 + (5 + 1 + 2) + (5 + 2 + 0), exactEaSize(test::progPath(withEa)));
    // A missing file gives -1, which keeps it apart from a file that has no attributes and gives
    // 0.
    EXPECT_EQ(-1, exactEaSize(base + "missing"));
}

TEST_F(Details, ReadAccessProbe) {
    std::string f = test::progPath(t.file("r.txt", "abcdef"));
    struct Case {
        std::string path;
        int64_t size;
        int result;
    } cases[] = {{f, 6, 1}, {f, -1, 1}, {f, 5, 0}, {base + "none", -1, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.result, canReadFile(c.path, c.size, false)) << c.path << c.size;
    EXPECT_EQ("", cap.err());
    int before = run().msgCount;
    // Only the last argument differs from the missing-file case above: true adds the message and
    // counts it.
    EXPECT_EQ(0, canReadFile(base + "none", -1, true));
    EXPECT_EQ("canReadFile: can NOT read file:" + base + "none\n", cap.err());
    EXPECT_EQ(before + 1, run().msgCount);
}

TEST_F(Details, AttributeWordAndRestoredTimes) {
    std::string host = t.file("f.txt", "data");
    std::string f = test::progPath(host);
    ASSERT_EQ(0, setAttrWord(f, 0x21));
    os::FileInfo info;
    ASSERT_EQ(0, os::queryPathInfo(f, info));
    EXPECT_EQ(0x21u, info.attributes & 0x37);
    // Writing 0 must clear the bits set before, so the word replaces the old attributes and is not
    // merged into them.
    ASSERT_EQ(0, setAttrWord(f, 0));
    ASSERT_EQ(0, os::queryPathInfo(f, info));
    EXPECT_EQ(0u, info.attributes & 0x37);

    test::setMtime(host, test::utcTime(2015, 1, 2, 3, 4, 6));
    os::FileInfo savedInfo;
    ASSERT_EQ(0, saveStdInfo(f, savedInfo));
    // The file is read and then stamped 2016, so the 2015 values can only come back if
    // closeAndRestore writes the saved record. Of the last access only the date is compared.
    os::InFile in;
    ASSERT_EQ(0, in.open(f));
    char buf[8];
    in.read(buf, sizeof buf);
    test::setMtime(host, test::utcTime(2016, 1, 1));
    EXPECT_EQ(0, closeAndRestore(in, false, f, savedInfo));
    ASSERT_EQ(0, os::queryPathInfo(f, info));
    EXPECT_EQ(savedInfo.lastWrite.date, info.lastWrite.date);
    EXPECT_EQ(savedInfo.lastWrite.time, info.lastWrite.time);
    EXPECT_EQ(savedInfo.lastAccess.date, info.lastAccess.date);

    // Failures are reported and passed back.
    os::FileInfo none;
    // The code itself is not fixed here. The expected text is built from the returned value, so
    // message and result must agree.
    int rc = saveStdInfo(base + "gone", none);
    EXPECT_NE(0, rc);
    EXPECT_EQ(strf("DosQueryFileInfo error: return code = %u\n", unsigned(rc)), cap.err());
    // Cleared so that the exact comparison below sees the restore message alone. savedInfo is a
    // good record, which leaves the missing path as the cause of the failure.
    cap.clearErr();
    rc = restoreStdInfo(base + "gone", savedInfo);
    EXPECT_NE(0, rc);
    EXPECT_EQ(strf("DosSetPathInfo error: return code = %u %sgone\n", unsigned(rc), base.c_str()), cap.err());
}

}  // namespace
}  // namespace tolvan
