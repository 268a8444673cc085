/*
 * Checks how a /Dir: value becomes a list of search requests and how each start directory is then
 * resolved. The first tests call the small value checkers directly. The fixture tests set option
 * values, run processDir and read dirRequests(), or the exit status and message when the run ends.
 * ResolveTest adds a real tree and a mapped drive for resolveStartSpec. Options, requests and the
 * drive table are global, so the fixtures set them before each test and clean up afterwards.
 */
#include "gather/dir_requests.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "base/messages.h"
#include "base/pools.h"
#include "config/symbols.h"
#include "gather/admission.h"
#include "options/options.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

// Captures the channels and resets the option values for each test.
class DirRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setUpPools();
        resetFileSpecTables();
        // Error text goes to the console channel, so it is pointed at the captured stream that the
        // tests search.
        io().console = &cap.errStream();
        loadDefaults(normalTable());
        setOpt(Opt::Srs, "ALL");
        setOpt(Opt::Srz, "ALL");
        setOpt(Opt::a, "");
    }
    void TearDown() override {
        global().DirHead.clear();
        releasePools();
    }
    // Sets a value and, where the option has one, its processed form.
    static void setOpt(Opt o, const std::string& v) {
        optSlot(o) = v;
        // The tests call processDir without parsing a command line first, so the processed form
        // has to be filled in by hand beside the written one.
        if (hasSecondSlot(o)) secondSlot(o) = v;
    }
    // Runs processDir on a /Dir: value; returns the exit status (0 when the
    // run goes on).
    int process(const std::string& dir) {
        setOpt(Opt::Dir, dir);
        // An error ends the run by throwing RunExit. Catching it here lets one test go through
        // many bad values in a loop.
        try {
            processDir();
        } catch (const RunExit& e) {
            return e.status;
        }
        return 0;
    }
    test::CapturedChannels cap;
};

TEST(SizeRange, NormalisesAndRefuses) {
    // A result starting with '*' is a refusal with its reason. One number stands for both ends, a
    // missing low end becomes 0 and a missing high end '$'. Numbers may have 13 digits. Mode 1
    // also has a 32-bit limit: 2147483647 passes and 3000000000 does not, while mode 2 takes both.
    struct Case {
        const char* value;
        int mode;
        const char* expect;
    } cases[] = {
        {"ALL", 2, "ALL"},
        {"all", 1, "ALL"},
        {",", 2, "*illegalRange"},
        {"1a", 2, "*illegalCharacterFound"},
        {"-5", 2, "*illegalCharacterFound"},
        {"1,2,3", 2, "*onlyOneCommaAllowed"},
        {"$", 2, "*missingLoValue"},
        {"100", 2, "100,100"},
        {"100,", 2, "100,$"},
        {",100", 2, "0,100"},
        {"0,0", 2, "0,0"},
        {"5,5", 2, "5,5"},
        {"5,3", 2, "*endValueIsLowerThanStartValue"},
        {"$,5", 2, "*illegalCharacterFound"},
        {"5,$$", 2, "*illegalCharacterFound"},
        {"5,1$", 2, "*illegalCharacterFound"},
        {"1$", 2, "*illegalCharacterFound"},
        {"1234567890123,$", 2, "1234567890123,$"},
        {"12345678901234,$", 2, "*tooManyDigits"},
        {"1,12345678901234", 2, "*tooManyDigits"},
        {"3000000000,$", 2, "3000000000,$"},
        {"3000000000,$", 1, "*tooBig32BitNum"},
        {"1,3000000000", 1, "*tooBig32BitNum"},
        {"2147483647,$", 1, "2147483647,$"},
        {"9999999999999,1", 2, "*endValueIsLowerThanStartValue"},
    };
    for (const Case& c : cases) EXPECT_EQ(checkSizeRange(c.value, c.mode), c.expect) << c.value << " mode " << c.mode;
}

TEST(SizeRange, CountVariant) {
    // A count comes before the range, so 3,,9 is count 3 with sizes 0 to 9. A value without a
    // comma is still read as a plain range, and OFF takes the place of ALL. The comma rule applies
    // to what follows the count: 1,2,3,4 leaves one comma too many.
    struct Case {
        const char* value;
        const char* expect;
    } cases[] = {
        {"OFF", "OFF"},
        {"off", "OFF"},
        {"ALL", "*illegalCharacterFound"},
        {"3,1,5", "3,1,5"},
        {"3,1,", "3,1,$"},
        {"3,,9", "3,0,9"},
        {"3,5,1", "*endValueIsLowerThanStartValue"},
        {"12345678901234,1,2", "*tooManyDigits"},
        {"x,1,2", "*illegalCharacterFound"},
        {"7", "7,7"},
        {"1,2,3,4", "*onlyOneCommaAllowed"},
    };
    for (const Case& c : cases) EXPECT_EQ(checkCountSizeRange(c.value, 2), c.expect) << c.value;
}

TEST_F(DirRequestsTest, SubdirValues) {
    // A value is one of the words, or up to two digits, or an X part with or without digits before
    // it. The X needs h, s or both after it, in either order.
    for (const char* ok : {"NO", "CUR", "ALL", "2", "99", "0", "2XH", "XS", "XH", "XSH", "12XHS", "1XS"})
        EXPECT_EQ(checkSubdirValue("/s", ok), ok);
    // These break one rule each: three digits, an X with nothing or a wrong letter after it, a
    // repeated letter, a word with a suffix, a trailing space.
    for (const char* bad : {"100", "XQ", "X", "2X", "A", "1XHH", "XHX", "ALLX", "2 "}) {
        cap.clearErr();
        // Starting from 0 makes a bad value that is accepted fail the comparison with 110.
        int status = 0;
        try {
            checkSubdirValue("/s", bad);
        } catch (const RunExit& e) {
            status = e.status;
        }
        EXPECT_EQ(status, 110) << bad;
        EXPECT_NE(cap.err().find(std::string("TOLVAN110:error processing '/s") + bad +
                                 "' ;possible values are:NO,CUR,ALL and [2-99][X(h|s|hs|sh)]"),
                  std::string::npos)
            << cap.err();
    }
}

TEST(PathParts, Split) {
    // D keeps the colon, N drops trailing spaces, and P keeps the separators at both ends. A part
    // that is absent gives an empty text, as does a mode letter that is not known.
    struct Case {
        char mode;
        const char* path;
        const char* expect;
    } cases[] = {
        {'D', "C:\\a\\b.txt", "C:"},
        {'D', "\\a\\b", ""},
        {'N', "C:\\a\\b.txt  ", "b.txt"},
        {'N', "C:b.txt", "b.txt"},
        {'N', "b.txt", "b.txt"},
        {'N', "C:\\a\\", ""},
        {'P', "C:\\a\\b\\c.txt", "\\a\\b\\"},
        {'P', "\\x\\y", "\\x\\"},
        {'P', "C:x", ""},
        {'P', "C:\\", "\\"},
        {'X', "C:\\a", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(splitPathPart(c.mode, c.path), c.expect) << c.mode << " " << c.path;

    std::string s = " a b  c ";
    rmSpaces(s);
    EXPECT_EQ(s, "abc");
    s = "x;y;;z";
    removeChar(s, ';');
    EXPECT_EQ(s, "xyz");
}

TEST_F(DirRequestsTest, RmSpacesRefusesOverlongText) {
    // The limit itself is already too long: the condition in the message is len < 2050, and this
    // text has exactly 2050 characters.
    std::string s(2050, 'a');
    int status = 0;
    try {
        rmSpaces(s);
    } catch (const RunExit& e) {
        status = e.status;
    }
    EXPECT_NE(status, 0);
    EXPECT_NE(cap.err().find("len < 2050"), std::string::npos);
}

TEST_F(DirRequestsTest, DefaultIsOneInheritedRequest) {
    ASSERT_EQ(process("."), 0) << cap.err();
    ASSERT_EQ(dirRequests().size(), 1u);
    EXPECT_EQ(global().nReq, 1);
    // The width is one more than the number of base-62 digits needed: one request gives 2, and the
    // 63 requests of a later test give 3.
    EXPECT_EQ(global().reqCodeWidth, 2);
    const DirRequest& r = dirRequests()[0];
    EXPECT_EQ(r.dirName, ".");
    // A value taken over from the options carries a leading marker byte, 0x01 for some fields and
    // 0xFF for dates and wildcards. The literal is split because C is a hex digit and would be
    // read into the escape.
    EXPECT_EQ(r.subdirs,
              "\x01"
              "CUR");
    EXPECT_EQ(r.attrMask, "\x01");
    EXPECT_EQ(r.sizeRange,
              "\x01"
              "ALL");
    EXPECT_EQ(r.eaSizeRange,
              "\x01"
              "ALL");
    EXPECT_EQ(r.dateRanges,
              "\xFF"
              "ALL");
    EXPECT_EQ(r.wildcards, "\xFF");
    // Without any wildcard the list still has one element, holding only the marker, so the count
    // is 1 and not 0.
    ASSERT_EQ(r.wildcardList.size(), 1u);
    EXPECT_EQ(r.wildcardList[0], "\xFF");
    EXPECT_EQ(r.wildcardCount, 1);
    ASSERT_FALSE(r.dateRangeList.empty());
    EXPECT_EQ(r.dateRangeList[0][0], '\xFF');
}

TEST_F(DirRequestsTest, OverridesOnlyWhereWritten) {
    // These are the values a request falls back on. The first directory writes nothing and takes
    // both; the second writes its own.
    setOpt(Opt::s, "NO");
    setOpt(Opt::Wc, "*.c;*.h");
    ASSERT_EQ(process("C:\\a;D:\\b/s/aH/Srs:100,/Srz:,100/Wc:x*"), 0) << cap.err();
    ASSERT_EQ(dirRequests().size(), 2u);
    const DirRequest& a = dirRequests()[0];
    const DirRequest& b = dirRequests()[1];
    EXPECT_EQ(a.dirName, "C:\\a");
    EXPECT_EQ(a.subdirs,
              "\x01"
              "NO");
    ASSERT_EQ(a.wildcardList.size(), 2u);
    // The marker stands on the first element only; the others are plain patterns.
    EXPECT_EQ(a.wildcardList[0], "\xFF*.c");
    EXPECT_EQ(a.wildcardList[1], "*.h");
    EXPECT_EQ(a.wildcardCount, 2);

    EXPECT_EQ(b.dirName, "D:\\b");
    EXPECT_EQ(b.spec, "D:\\b/s/aH/Srs:100,/Srz:,100/Wc:x*");
    // A bare /s means ALL, whatever the option itself says. Values written in the request have no
    // marker, which is how they differ from inherited ones; only the date range, not written here,
    // still has it.
    EXPECT_EQ(b.subdirs, "ALL");
    EXPECT_EQ(b.attrMask, "H");
    EXPECT_EQ(b.sizeRange, "100,$");
    EXPECT_EQ(b.eaSizeRange, "0,100");
    EXPECT_EQ(b.dateRanges,
              "\xFF"
              "ALL");
    EXPECT_EQ(b.wildcards, "x*");
    ASSERT_EQ(b.wildcardList.size(), 1u);
    EXPECT_EQ(b.wildcardList[0], "x*");
    EXPECT_EQ(global().nReq, 2);
}

TEST_F(DirRequestsTest, ElementForms) {
    // The '#' takes the separating role from the semicolon after it and is then dropped, so this
    // is one directory and not two.
    ASSERT_EQ(process("a#;b"), 0) << cap.err();
    ASSERT_EQ(dirRequests().size(), 1u);
    EXPECT_EQ(dirRequests()[0].dirName, "a;b");

    // When an option is written twice the later value counts, and a space before the next option
    // does no harm. Each call also replaces the requests of the one before, so the new request is
    // again at index 0.
    ASSERT_EQ(process("x/s2/sNO /Srs:7"), 0) << cap.err();
    EXPECT_EQ(dirRequests()[0].subdirs, "NO");
    EXPECT_EQ(dirRequests()[0].sizeRange, "7,7");

    // The escaped semicolon survives the split into directories and then separates the two
    // wildcards.
    ASSERT_EQ(process("x/Wc:*.txt#;*.doc"), 0) << cap.err();
    ASSERT_EQ(dirRequests()[0].wildcardList.size(), 2u);
    EXPECT_EQ(dirRequests()[0].wildcardList[1], "*.doc");

    // Values of several /Dir: options are joined by 0x02.
    ASSERT_EQ(process("C:\\a\x02"
                      "D:\\b\x02"),
              0)
        << cap.err();
    EXPECT_EQ(dirRequests().size(), 2u);
    // Each 0x02 has become a semicolon in the stored option value, and the closing one does not
    // start a third request.
    EXPECT_EQ(ov(Opt::Dir), "C:\\a;D:\\b;");

    // 63 requests need two base-62 digits.
    std::string many = "a";
    for (int i = 1; i < 63; ++i) many += ";a";
    ASSERT_EQ(process(many), 0) << cap.err();
    EXPECT_EQ(global().nReq, 63);
    EXPECT_EQ(global().reqCodeWidth, 3);
}

TEST_F(DirRequestsTest, Errors) {
    // The status tells the kind of error: 109 for a missing or blank directory name, 110 for a bad
    // option or value, 111 for a '#' with nothing after it. An empty element is refused even when
    // the other one is good, and /Wco is not taken for /Wc with the value o.
    struct Case {
        const char* dir;
        int status;
        const char* text;
    } cases[] = {
        {"   ", 109, "TOLVAN109:a directory name specified equates to spaces '   '"},
        {";a", 109, "TOLVAN109:a directory name specified equates to spaces ';a'"},
        {"/s", 109, "TOLVAN109:missing dir name"},
        {"a;/s", 109, "TOLVAN109:missing dir name"},
        {"x/Q", 110, "TOLVAN110:error while processing /Dir: found unknown DORA* '/Q' during processing string:'x/Q'"},
        {"x/Wco", 110,
         "TOLVAN110:error while processing /Dir: found unknown DORA* '/Wco' during processing string:'x/Wco'"},
        {"x/Srs:$", 110, "TOLVAN110:error with /Srs:$ missingLoValue"},
        {"x/Srs:5,3", 110, "TOLVAN110:error with /Srs:5,3 endValueIsLowerThanStartValue"},
        {"x/Srz:3000000000,$", 110, "TOLVAN110:error with /Srz:3000000000,$ tooBig32BitNum"},
        {"x/s100", 110, "TOLVAN110:error processing '/s100' ;possible values"},
        {"x/sXQ", 110, "TOLVAN110:error processing '/sXQ' ;possible values"},
        {"x/aQ", 110, "TOLVAN110:"},
        {"x#", 111, "TOLVAN111:"},
    };
    for (const Case& c : cases) {
        cap.clearErr();
        EXPECT_EQ(process(c.dir), c.status) << c.dir;
        EXPECT_NE(cap.err().find(c.text), std::string::npos) << c.dir << "\n" << cap.err();
    }
}

TEST_F(DirRequestsTest, ValidOverridesAreAccepted) {
    // The large size that /Srz refuses above is valid for /Srs, which is checked without the
    // 32-bit limit.
    for (const char* dir : {"x/s2XH", "x/sXS", "x/s", "x/a-H*R$S", "x/Srs:3000000000,$", "x/Srd:ALL"}) {
        cap.clearErr();
        EXPECT_EQ(process(dir), 0) << dir << "\n" << cap.err();
    }
}

// Resolution on a real tree, through drive C: and through a mapped drive.
class ResolveTest : public DirRequestsTest {
  protected:
    void SetUp() override {
        DirRequestsTest::SetUp();
        tmp.dir("Alpha/beta");
        tmp.file("Alpha/f.txt", "x");
        root = test::progPath(tmp.path());
        // The drive table is read from the environment, so the reload has to follow the change.
        // TearDown keeps the same order, or Q: would still be mapped in later tests.
        setenv("tolvanDrives", ("Q=" + tmp.path()).c_str(), 1);
        os::loadDriveTable();
        symbols().currentDir.clear();
    }
    void TearDown() override {
        unsetenv("tolvanDrives");
        os::loadDriveTable();
        DirRequestsTest::TearDown();
    }
    test::TempDir tmp;
    std::string root;
};

TEST_F(ResolveTest, Forms) {
    const std::string a = root + "\\Alpha\\";
    struct Case {
        std::string spec, expect;
    } cases[] = {
        {root + "\\Alpha", " " + a},
        {root + "\\Alpha\\", " " + a},
        {root + "\\alpha  ", " " + a},
        {root + "\\Alpha\\beta\\..", " " + a},
        {root + "\\Alpha\\.", " " + a},
        {root + "\\Alpha\\f.txt", "?" + a},
        {root + "\\Alpha\\*.txt", "?" + a},
        {root + "\\Alpha\\nosuch", "?" + a},
        {root + "\\nosuch\\x", "*not a dir"},
        {root + "\\Alpha\\f.txt\\", "*not a dir"},
        {"Q:", " Q:\\"},
        {"Q:\\", " Q:\\"},
        {"Q:\\ALPHA", " Q:\\Alpha\\"},
        {"Q:\\*.*", "?Q:\\"},
        {"R:\\x", "*not a dir"},
        {"R:", "*not a dir"},
        {"C:\\a|b", "* illegal characters in filepath/name"},
        {"C:\\a<b", "* illegal characters in filepath/name"},
        {"C:/a", "* illegal characters in filepath/name"},
        {"C:\\a\tb", "* illegal characters in filepath/name"},
        {"\\\\", "* missing unc name"},
        {"\\\\server\\share\\dir", "*not a dir"},
        {"\\\\server\\share", "*not a dir"},
        {"\\\\server", "*not a dir"},
        {"C:\\a:b", "* malformed filepath/name"},
        {"ab:", "* malformed filepath/name"},
        {"C:\\" + std::string(257, 'x'), "* dir too long"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveStartSpec(c.spec), c.expect) << c.spec;
}

TEST_F(ResolveTest, RelativeToCurrentDirectory) {
    std::string saved(4096, '\0');
    ASSERT_NE(getcwd(saved.data(), saved.size()), nullptr);
    // The working directory belongs to the whole process. The checks in the loop do not stop the
    // test on failure, so the line that restores it at the end is still reached.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    // The working directory lies on the mapped drive Q: (longest prefix).
    const std::string here = "Q:\\";
    struct Case {
        // A leading separator means the root of the current drive, here Q:, and not the current
        // directory. An unknown name there is again a '?' result on that root.
        std::string spec, expect;
    } cases[] = {
        {".", " " + here},
        {"Alpha", " " + here + "Alpha\\"},
        {"Alpha\\*.txt", "?" + here + "Alpha\\"},
        {"*.txt", "?" + here},
        {"\\", " Q:\\"},
        {"\\nosuch-at-root", "?Q:\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(resolveStartSpec(c.spec), c.expect) << c.spec;
    ASSERT_EQ(chdir(saved.c_str()), 0);
}

}  // namespace
}  // namespace tolvan
