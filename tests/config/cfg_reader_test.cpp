/*
 * Runs readCfgFile on small files written into a temporary directory and compares the records,
 * reserved values, trace and messages exactly. The fixture's read() clears the earlier records and
 * reserved values, calls the reader and turns a RunExit into its status, so a test writes files,
 * calls read() and then looks at the members and the captured output. The environment variable
 * tolvanProcCfg and the run's message count live outside the fixture, so they are reset before
 * each fixture test. The tests at the end need no fixture: they check quote stripping, cutting at
 * a newline and the list of install directories.
 */
#include "config/cfg_reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "base/messages.h"
#include "base/run_state.h"
#include "cfg_hint.h"
#include "support/test_support.h"

using namespace tolvan;
using tolvan::test::progPath;
using tolvan::test::TempDir;

namespace {

class CfgReaderTest : public ::testing::Test {
  protected:
    // A tolvanProcCfg inherited from the shell would add trace lines to standard error and break
    // the exact comparisons. The count starts at 0 so that a test can expect exactly one warning.
    void SetUp() override {
        unsetenv("tolvanProcCfg");
        run().msgCount = 0;
    }
    // TearDown also runs after a failed ASSERT, so the variable set by the trace test can't leak
    // into the next one.
    void TearDown() override { unsetenv("tolvanProcCfg"); }

    // Reads the file; returns the exit status (0 when the run goes on).
    int read(const std::string& hostPath) {
        records.clear();
        reserved = CfgReserved{};
        try {
            // When the reader throws, this assignment doesn't happen and found keeps its earlier
            // value, so look at found only after a status of 0.
            found = readCfgFile(progPath(hostPath), records, reserved, cfgDir);
        } catch (const RunExit& e) {
            return e.status;
        }
        return 0;
    }
    std::string err() const { return cap_.err(); }
    std::string out() const { return cap_.out(); }

    TempDir tmp;
    std::vector<std::string> records;
    CfgReserved reserved;
    std::string cfgDir;
    bool found = false;

  private:
    // Captures for the whole test, so err() and out() gather the output of every read() in it. A
    // test that needs the text of one read alone puts its own CapturedChannels around that call.
    test::CapturedChannels cap_;
};

TEST_F(CfgReaderTest, CommentsBlankLinesAndContinuations) {
    // The trailing comma, the leading blanks and the '+' are dropped when lines are joined, so x,
    // y and z become "xyz", and a comment in between doesn't end the record. Before CR LF only the
    // line end goes: the blank after "blanks" belongs to the value.
    std::string cfg = tmp.file("t.Cfg",
                               "; only a comment\n"
                               "\n"
                               "   ; indented comment\n"
                               "/$a$/:x,\n"
                               "   +y,\n"
                               "; comment inside a continued record\n"
                               "\t+z\n"
                               "/$sp$/: two  blanks \r\n"
                               "/$empty$/:\n");
    ASSERT_EQ(read(cfg), 0) << err();
    EXPECT_TRUE(found);
    EXPECT_EQ(records, (std::vector<std::string>{"/$a$/:xyz", "/$sp$/: two  blanks ", "/$empty$/:"}));
    EXPECT_EQ(cfgDir, progPath(tmp.path()) + "\\");

    // The last line has no line feed, and a file without any record is still read with status 0.
    std::string onlyComments = tmp.file("c.Cfg", ";a\n\n  \n;b");
    ASSERT_EQ(read(onlyComments), 0);
    EXPECT_TRUE(records.empty());
}

TEST_F(CfgReaderTest, ReservedNamesIgnoreCaseAndLastValueCounts) {
    std::string cfg = tmp.file("t.Cfg",
                               "/$TOLVANTMP$/:C:\\t1\n"
                               "/$tolvantmp$/:C:\\t2 /$x$/\n"
                               "/$tolvandefargs$/:/Ve:0\n"
                               "/$tolvanDefArgsSscm$/:/Lfa1\n"
                               "/$tolvanSkipDrvs$/:DE*\n");
    ASSERT_EQ(read(cfg), 0) << err();
    // Reserved definitions are copied into reserved but also stay in records, including the first
    // of the two for the same name.
    EXPECT_EQ(records.size(), 5u);
    EXPECT_TRUE(reserved.haveTmpDir);
    // The symbolic /$x$/ inside the value is left as written: reading does not replace it.
    EXPECT_EQ(reserved.tmpDir, "C:\\t2 /$x$/");
    EXPECT_EQ(reserved.defArgs, "/Ve:0");
    EXPECT_EQ(reserved.defArgsSscm, "/Lfa1");
    EXPECT_EQ(reserved.skipDrvs, "DE*");
}

TEST_F(CfgReaderTest, IncludesNestFiveLevelsAndRefuseTheSixth) {
    // main includes i1, i1 includes i2, ... i5; each defines one symbolic.
    std::string base = progPath(tmp.path()) + "\\";
    tmp.file("main.Cfg", "/$m$/:0\n#include i1.inc\n/$after$/:1\n");
    // i1 to i4 each include the next file and i5 includes nothing, which gives five levels below
    // main.Cfg. The directive here is in capitals, with a full path and trailing blanks, while
    // main.Cfg uses small letters and a bare name; both forms must work.
    for (int i = 1; i <= 5; ++i) {
        std::string text = "/$v" + std::to_string(i) + "$/:" + std::to_string(i) + "\n";
        if (i < 5) text += "#INCLUDE " + base + "i" + std::to_string(i + 1) + ".inc  \n";
        tmp.file("i" + std::to_string(i) + ".inc", text);
    }
    ASSERT_EQ(read(tmp.join("main.Cfg")), 0) << err();
    // Included records stand where the directive was, so /$after$/ comes behind everything the
    // nested files define.
    EXPECT_EQ(records, (std::vector<std::string>{"/$m$/:0", "/$v1$/:1", "/$v2$/:2", "/$v3$/:3", "/$v4$/:4", "/$v5$/:5",
                                                 "/$after$/:1"}));

    // Rewriting i5.inc to include i6.inc adds the sixth level. The error names i5.inc, the file
    // holding the refused directive, rather than i6.inc.
    tmp.file("i5.inc", "/$v5$/:5\n#include i6.inc\n");
    tmp.file("i6.inc", "/$v6$/:6\n");
    ASSERT_EQ(read(tmp.join("main.Cfg")), 103);
    std::string expected = "TOLVAN103: nested #includeS are too deep quitting at line:2 of file:" + base + "i5.inc\n";
    for (int i = 4; i >= 1; --i)
        expected += "which was called from line:2 file:" + base + "i" + std::to_string(i) + ".inc\n";
    expected += "which was called from line:2 file:" + progPath(tmp.join("main.Cfg")) + "\n";
    EXPECT_EQ(err(), expected + kCfgHint);
}

TEST_F(CfgReaderTest, QuotedIncludeNameIsResolvedInTheCfgDirectory) {
    // The quotes allow a blank in the name; the bare name is found beside t.Cfg.
    tmp.file("my cfg.inc", "/$q$/:quoted\n");
    std::string cfg = tmp.file("t.Cfg", "#include \"my cfg.inc\"\n");
    ASSERT_EQ(read(cfg), 0) << err();
    EXPECT_EQ(records, (std::vector<std::string>{"/$q$/:quoted"}));
}

TEST_F(CfgReaderTest, TraceShowsEveryLineRead) {
    setenv("tolvanProcCfg", "1", 1);
    tmp.file("i.inc", "/$b$/:2\n");
    std::string cfg = tmp.file("t.Cfg", "  /$a$/:1\n#include i.inc\n");
    ASSERT_EQ(read(cfg), 0) << err();
    std::string main = progPath(cfg), inc = progPath(tmp.path()) + "\\i.inc";
    char line[600];
    std::string expected;
    // The trace shows the line without its leading blanks. %15s is only a minimum width, so a
    // longer path is printed whole, and numbering starts again at 1 in the included file.
    snprintf(line, sizeof line, "%15s(line=%4d):(%s)\n", main.c_str(), 1, "/$a$/:1");
    expected += line;
    snprintf(line, sizeof line, "%15s(line=%4d):(%s)\n", main.c_str(), 2, "#include i.inc");
    expected += line;
    snprintf(line, sizeof line, "%15s(line=%4d):(%s)\n", inc.c_str(), 1, "/$b$/:2");
    expected += line;
    EXPECT_EQ(err(), expected);
}

TEST_F(CfgReaderTest, EverySyntaxErrorEndsTheRunWithItsText) {
    const std::string p = progPath(tmp.join("t.Cfg"));
    const std::string long1000(1000, 'x');
    struct Case {
        std::string content;
        std::string message;
        // Stays empty unless the failing line is itself an #include that can't be opened; then the
        // calling line follows the message.
        std::string chain = "";
    };
    const std::vector<Case> cases = {
        {"/$a b$/:x\n", " error reading " + p + " at line:1\n(/$a b$/:x)\n"},
        {";c\n\nabc:d\n", " error reading " + p + " at line:3\n(abc:d)\n"},
        {"/$:x$/:y\n", " error reading " + p + " at line:1\n(/$:x$/:y)\n"},
        {"/$a$/x\n", " error reading " + p + " at line:1\n(/$a$/x)\n"},
        {"/$/:x\n", " error reading " + p + " at line:1\n(/$/:x)\n"},
        {"/$$a$/:x\n",
         " error reading " + p +
             " at line:1;\n(/$$a$/:x)\nYou can not define any automatically generated symbolics (ones beginning "
             "with /$$)\n"},
        {"/$a-b$/:x\n", " error user defined symbolic name '/$a-b$/' at line: 1\nin file:'" + p +
                            "' can only have digits, letters or an underBar"},
        {"/$ok$/:1\n/$a$/:x,\n",
         " error reading " + p +
             " (probably unexpected EOF, looking for continuation line) at line:2 (record Started at line:2)"},
        {"/$a$/:x,\n;c\ny\n",
         " error reading " + p +
             " at line:3 (record Started at line:1);\n(y)\nContinuation lines  must begin with '+'"},
        {"/$a$/:x,\n\n+y\n",
         " error reading " + p + " at line:2 (record Started at line:1);\n()\nContinuation lines  must begin with '+'"},
        {"/$a$/:" + long1000 + ",\n+" + long1000 + ",\n+" + std::string(42, 'y') + "\n",
         " error reading " + p + " (length exceeds 2047 chars) at line:3 (record Started at line:1)"},
        // A line longer than 1023 characters is read in pieces: the rest
        // of a long comment is a line of its own, and so is the last
        // character of a 1024-character definition.
        {";" + std::string(1023, 'c') + "rest\n", " error reading " + p + " at line:2\n(crest)\n"},
        {"/$a$/:" + std::string(1018, 'v') + "\n", " error reading " + p + " at line:2\n(v)\n"},
        {"#include \"x.inc\n", "missing matching \" (quote) in \n(#include \"x.inc) at line:1 of file:" + p},
        {"#include none.inc\n", " fatal error opening '" + progPath(tmp.path()) + "\\none.inc'\n",
         "which was called from line:1 file:" + p + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        // Each case overwrites the same file, so the path p in the expected texts holds for all of
        // them.
        tmp.file("t.Cfg", c.content);
        // A capture for each case, since the fixture's own would pile up the messages of all
        // cases.
        test::CapturedChannels each;
        EXPECT_EQ(read(tmp.join("t.Cfg")), 103);
        EXPECT_EQ(each.err(), "TOLVAN103: " + c.message + "\n" + c.chain + kCfgHint);
        // An error that ends the run is not counted as a warning.
        EXPECT_EQ(run().msgCount, 0);
    }
}

// 1023 characters and the line feed are one line, with LF or CR LF ends.
TEST_F(CfgReaderTest, LinesOf1023CharactersAreWhole) {
    // 6 + 1017 is exactly 1023. The second line has one character less, because its CR takes a
    // place too, and the third ends without a line feed.
    const std::string v(1017, 'v');
    std::string cfg = tmp.file("t.Cfg", "/$a$/:" + v + "\n/$b$/:" + std::string(1016, 'w') + "\r\n/$c$/:1");
    ASSERT_EQ(read(cfg), 0) << err();
    EXPECT_EQ(records, (std::vector<std::string>{"/$a$/:" + v, "/$b$/:" + std::string(1016, 'w'), "/$c$/:1"}));
}

// A device is no configuration file: /dev/zero would be read for ever.
TEST_F(CfgReaderTest, DevicesAreNotRead) {
    // As the main file, a device is treated like one that can't be opened: a counted warning on
    // standard output, and the run goes on. Through #include, further down, the same device ends
    // the run with 103.
    ASSERT_EQ(read("/dev/zero"), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(run().msgCount, 1);
    // rfind with position 0 tests for a prefix; MissingFileIsACountedWarning compares the advice
    // that follows.
    EXPECT_EQ(out().rfind("TOLVAN150: Warning: Can't open:(C:\\dev\\zero)\n", 0), 0u) << out();
    std::string cfg = tmp.file("t.Cfg", "/$a$/:1\n#include C:\\dev\\zero\n");
    test::CapturedChannels each;
    EXPECT_EQ(read(cfg), 103);
    EXPECT_EQ(each.err(), "TOLVAN103:  fatal error opening 'C:\\dev\\zero'\n\nwhich was called from line:2 file:" +
                              progPath(cfg) + "\n" + kCfgHint);
}

TEST_F(CfgReaderTest, ErrorInsideAnIncludeShowsTheChain) {
    const std::string base = progPath(tmp.path()) + "\\";
    tmp.file("inner.inc", "/$ok$/:1\n/$bad one$/:2\n");
    tmp.file("mid.inc", ";x\n#include inner.inc\n");
    std::string cfg = tmp.file("t.Cfg", "/$a$/:1\n\n#include mid.inc\n");
    ASSERT_EQ(read(cfg), 103);
    EXPECT_EQ(err(), "TOLVAN103:  error reading " + base + "inner.inc at line:2\n(/$bad one$/:2)\n\n" +
                         "which was called from line:2 file:" + base + "mid.inc\n" +
                         "which was called from line:3 file:" + progPath(cfg) + "\n" + kCfgHint);
}

TEST_F(CfgReaderTest, MissingFileIsACountedWarning) {
    ASSERT_EQ(read(tmp.join("absent.Cfg")), 0);
    EXPECT_FALSE(found);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(run().msgCount, 1);
    EXPECT_EQ(out(), "TOLVAN150: Warning: Can't open:(" + progPath(tmp.join("absent.Cfg")) +
                         ")\nSet environment var:tolvanCfg to point to a valid tolvan Cfg file or\n"
                         "place tolvan.Cfg in the current Directory or directory where tolvan.exe resides\n");
}

TEST(CfgText, StripQuotesAndCutAtNewline) {
    struct Case {
        const char* in;
        const char* out;
        int rc;
    };
    // In these cases rc is 0 without quotes, -1 when they pair up and 1 when one is left over, as
    // with the three in "\"a\"\"b". The quotes are removed either way.
    const Case cases[] = {
        {"plain", "plain", 0}, {"\"a b\" c", "a b c", -1}, {"x\"y", "xy", 1},
        {"\"\"", "", -1},      {"\"a\"\"b", "ab", 1},      {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(stripQuotes(c.in, out), c.rc) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
    // Everything from the first newline on goes, later lines included; text without one is
    // unchanged.
    std::string t = "ab\ncd\n";
    cutAtNewline(t);
    EXPECT_EQ(t, "ab");
    t = "none";
    cutAtNewline(t);
    EXPECT_EQ(t, "none");
}

// The install's configuration directory follows the program's place: a
// program in PREFIX\bin reads PREFIX\etc\tolvan, one in \usr\bin reads
// \etc\tolvan; the directory the build was configured for comes after.
TEST(CfgInstallDirs, FollowTheProgramsPrefixThenTheConfiguredOne) {
    const std::string configured = progPath(TOLVAN_CONFIG_DIR) + "\\";
    struct Case {
        const char* exeDir;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"C:\\opt\\tv\\bin\\", {"C:\\opt\\tv\\etc\\tolvan\\", configured}},
        {"C:\\usr\\bin\\", {"C:\\etc\\tolvan\\", configured}},
        {"C:\\usr\\local\\bin\\", {"C:\\usr\\local\\etc\\tolvan\\", configured}},
        {"C:\\home\\ann\\build\\", {configured}},
        {"C:\\bin\\", {"C:\\etc\\tolvan\\", configured}},
        {"C:\\sbin\\", {configured}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want = c.want;
        // The configured directory depends on the build and may equal the one derived from the
        // prefix, so the expected list is shortened to match.
        if (want.size() == 2 && want[0] == want[1]) want.pop_back();  // listed once
        EXPECT_EQ(installCfgDirs(c.exeDir), want) << c.exeDir;
    }
}

}  // namespace
