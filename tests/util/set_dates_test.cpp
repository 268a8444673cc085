/*
 * Runs the built program as a child with `/Util /Sflw` and checks what it leaves: the exit status,
 * lines of its output, and the modification time read back from disk. Each test works in its own
 * temporary directory, passing paths in the program's drive C: form while reading times by host
 * path. Expected times are UTC, which matches the TZ=UTC the child runs with. Where a test records
 * the time first, a refusal must also leave it unchanged.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;

// Exit statuses are eight bits wide: message 991 ends the process with 991 & 0xFF.
constexpr int kStatus991 = 991 & 0xFF;

// Follows links and gives -1 when the file cannot be examined, so a vanished file fails the
// comparison instead of ending the test.
long long mtimeOf(const std::string& hostPath) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0) return -1;
    return st.st_mtime;
}

class SetDatesTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
};

TEST_F(SetDatesTest, OneFileOddSecondsRoundDown) {
    std::string f = tmp.file("a.txt", "x");
    auto r = runTolvan({"/Util", "/Sflw", "2005-06-07", "10:11:59", test::progPath(f)}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The output repeats the time as typed, with 59 seconds, while the file gets 58: the stored
    // seconds are even.
    EXPECT_EQ(r.outLines()[0], "2005-06-07 10:11:59 " + test::progPath(f));
    EXPECT_EQ(mtimeOf(f), test::utcTime(2005, 6, 7, 10, 11, 58));
}

TEST_F(SetDatesTest, ListFileSkipsBlankLinesAndTrimsNames) {
    std::string a = tmp.file("a.txt", "x");
    std::string b = tmp.file("b.txt", "y");
    // The first name has blanks on both sides, and an empty line and one of blanks only separate
    // the two entries.
    std::string list = tmp.file("list.txt", "1999-12-31 23:59:58   " + test::progPath(a) + "  \n\n   \n" +
                                                "2001-01-02 03:04:06 " + test::progPath(b) + "\n");
    auto r = runTolvan({"/Util", "/Sflw", "@" + test::progPath(list)}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.outLines()[0], "processing file '" + test::progPath(list) + "'");
    EXPECT_EQ(mtimeOf(a), test::utcTime(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(mtimeOf(b), test::utcTime(2001, 1, 2, 3, 4, 6));
}

struct BadLine {
    const char* stamp;
    const char* message;
};

class SetDatesBad : public SetDatesTest, public ::testing::WithParamInterface<BadLine> {};

TEST_P(SetDatesBad, EndsWith991) {
    std::string f = tmp.file("a.txt", "x");
    long long before = mtimeOf(f);
    std::string stamp = GetParam().stamp;
    // Splits the stamp around the blank at index 10, so `2005/06-07 10:11:12` is passed as
    // `2005/06-07` and `10:11:12`.
    auto r = runTolvan({"/Util", "/Sflw", stamp.substr(0, 10), stamp.substr(11), test::progPath(f)}, tmp.path());
    // The status is 991 - 3 * 256 = 223.
    EXPECT_EQ(r.status, kStatus991);
    EXPECT_EQ(r.errLines()[0], std::string("TOLVAN991:") + GetParam().message);
    EXPECT_EQ(mtimeOf(f), before);
}

// Positions in the messages count from 1: the `/` in `2005/06-07` is character 5. The range cases
// break one field each, several by the smallest step, such as month 13, hour 24 and minute 60. The
// field names are padded with blanks to one width, and the comparison includes that padding.
INSTANTIATE_TEST_SUITE_P(Lines, SetDatesBad,
                         ::testing::Values(BadLine{"2005/06-07 10:11:12", "expecting '-' at pos(5) but got '/'"},
                                           BadLine{"2005-0x-07 10:11:12", "expecting digit at pos(7) but got 'x'"},
                                           BadLine{"1979-06-07 10:11:12", "year    out of range"},
                                           BadLine{"2005-13-07 10:11:12", "month   out of range"},
                                           BadLine{"2005-06-32 10:11:12", "day     out of range"},
                                           BadLine{"2005-06-07 24:11:12", "hours   out of range"},
                                           BadLine{"2005-06-07 10:60:12", "minutes out of range"},
                                           BadLine{"2005-06-07 10:11:60", "seconds out of range"}));

// A day the month does not have is refused; leap days are days.
TEST_F(SetDatesTest, DayIsCheckedAgainstTheMonth) {
    // The zeros in refused cases are not read. 2100 has no leap day because it divides by 100 but
    // not by 400, whereas 2000 divides by 400 and has one.
    struct Case {
        const char* date;
        bool valid;
        int y, m, d;
    } cases[] = {{"2005-02-31", false, 0, 0, 0},    {"2005-02-29", false, 0, 0, 0},
                 {"2100-02-29", false, 0, 0, 0},    {"2024-04-31", false, 0, 0, 0},
                 {"2024-02-29", true, 2024, 2, 29}, {"2000-02-29", true, 2000, 2, 29},
                 {"2023-12-31", true, 2023, 12, 31}};
    for (const Case& c : cases) {
        std::string f = tmp.file("feb.txt", "x");
        long long before = mtimeOf(f);
        auto r = runTolvan({"/Util", "/Sflw", c.date, "10:00:00", test::progPath(f)}, tmp.path());
        if (c.valid) {
            EXPECT_EQ(r.status, 0) << c.date << r.err;
            EXPECT_EQ(mtimeOf(f), test::utcTime(c.y, c.m, c.d, 10, 0, 0)) << c.date;
        } else {
            EXPECT_EQ(r.status, kStatus991) << c.date;
            ASSERT_FALSE(r.errLines().empty()) << c.date;
            EXPECT_EQ(r.errLines()[0], "TOLVAN991:day     out of range") << c.date;
            EXPECT_EQ(mtimeOf(f), before) << c.date;
        }
    }
}

// A name with blanks, typed in one argument with the stamp, in an argument
// of its own, or quoted in a list file, names the file itself.
TEST_F(SetDatesTest, NamesWithBlanksAsTyped) {
    std::string f = tmp.file("my file.txt", "x");
    const std::string name = test::progPath(f);
    // Each case sets a different second on the same file, so a run that changed nothing would fail
    // on the time left by the one before. All are even, so rounding does not alter them.
    struct Case {
        std::vector<std::string> args;
        int second;
    } cases[] = {
        {{"/Util", "/Sflw", "2024-07-04", "15:07:42", name}, 42},
        {{"/Util", "/Sflw", "2024-07-04 15:07:40 " + name}, 40},
        {{"/Util", "/Sflw 2024-07-04 15:07:38 " + name}, 38},
    };
    for (const Case& c : cases) {
        auto r = runTolvan(c.args, tmp.path());
        EXPECT_EQ(r.status, 0) << c.second << r.err;
        EXPECT_EQ(r.outLines(),
                  (std::vector<std::string>{"2024-07-04 15:07:" + std::to_string(c.second) + " " + name}));
        EXPECT_EQ(mtimeOf(f), test::utcTime(2024, 7, 4, 15, 7, c.second));
    }
    std::string list = tmp.file("list.txt", "2024-07-05 01:02:04 \"" + name + "\"\n");
    auto r = runTolvan({"/Util", "/Sflw", "@" + test::progPath(list)}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mtimeOf(f), test::utcTime(2024, 7, 5, 1, 2, 4));
}

// A device is no list file: refused as a file that cannot be read.
TEST_F(SetDatesTest, DeviceListFileIsRefused) {
    // On drive C: this is /dev/zero, which never ends, so reading it as a list would not finish.
    auto r = runTolvan({"/Util", "/Sflw", "@C:\\dev\\zero"}, tmp.path());
    EXPECT_EQ(r.status, kStatus991);
    ASSERT_FALSE(r.errLines().empty());
    EXPECT_EQ(r.errLines()[0], "TOLVAN991:can not open file:'C:\\dev\\zero'");
}

TEST_F(SetDatesTest, MissingFileAndOverlongLine) {
    const std::string name = test::progPath(tmp.join("none.txt"));
    auto r = runTolvan({"/Util", "/Sflw", "2005-06-07", "10:11:12", name}, tmp.path());
    EXPECT_EQ(r.status, kStatus991);
    EXPECT_EQ(r.outLines(),
              (std::vector<std::string>{"2005-06-07 10:11:12 " + name, "DosQueryFileInfo error: return code = 2"}));
    EXPECT_EQ(r.errLines()[0], "TOLVAN991:DosQueryFileInfo error: return code = 2 fname='" + name + "'");

    // 19 characters of stamp, a blank and 271 of name make 291. Passed as three arguments, they
    // come back in the message joined by single blanks, equal to `line`.
    const std::string line = "2005-06-07 10:11:12 " + std::string(271, 'n');  // 291 characters
    r = runTolvan({"/Util", "/Sflw", line.substr(0, 10), line.substr(11, 8), line.substr(20)}, tmp.path());
    EXPECT_EQ(r.status, kStatus991);
    EXPECT_EQ(r.errLines()[0], "TOLVAN991:tstamp and fname is too long  '" + line + "'");
}

// Covers an unknown option, a date without time or name, and a list file that does not exist,
// which gets the same message as a device does.
TEST_F(SetDatesTest, UsageErrors) {
    auto r = runTolvan({"/Util", "/Xyz"}, tmp.path());
    EXPECT_EQ(r.status, kStatus991);
    EXPECT_EQ(r.outLines()[1], "error: invalid tolvan /Util usage");
    EXPECT_EQ(r.errLines()[0], "TOLVAN991:invalid tolvan /Util usage");
    auto shortLine = runTolvan({"/Util", "/Sflw", "2005-06-07"}, tmp.path());
    EXPECT_EQ(shortLine.status, kStatus991);
    EXPECT_EQ(shortLine.errLines()[0], "TOLVAN991:tstamp and fname is too short '2005-06-07'");
    auto missing = runTolvan({"/Util", "/Sflw", "@" + test::progPath(tmp.join("nolist"))}, tmp.path());
    EXPECT_EQ(missing.status, kStatus991);
    EXPECT_EQ(missing.errLines()[0], "TOLVAN991:can not open file:'" + test::progPath(tmp.join("nolist")) + "'");
}

}  // namespace
}  // namespace tolvan
