// Reports written by the real program over trees made in a temporary
// directory: headings, entry lines, group, request and grand totals.
#include <gtest/gtest.h>

#include <regex>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Lines = std::vector<std::string>;

// Each test runs the program over the same small tree. Directory r holds 5 + 1234 = 1,239 bytes,
// its subdirectory 10 more and q another 2, which gives the recurring totals 1,239, 1,249 and
// 1,251.
class ReportE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp.file("r/a.txt", "12345");
        tmp.file("r/b.dat", std::string(1234, 'x'));
        tmp.file("r/sub/c.txt", "0123456789");
        tmp.file("q/d.txt", "xy");
        long long t = test::utcTime(2024, 7, 4, 15, 7, 42);
        // Creating a file changes the time of its directory, so the times are set only after the
        // whole tree exists. With one time everywhere, each line starts with the same date and
        // time text.
        for (const char* p : {"r/a.txt", "r/b.dat", "r/sub/c.txt", "q/d.txt", "r/sub", "r", "q"})
            test::setMtime(tmp.join(p), t);
        r = test::progPath(tmp.join("r")) + "\\";
        q = test::progPath(tmp.join("q")) + "\\";
    }

    // The report part of the output (after the first empty line), with the
    // free-space figures of the grand total replaced by FREE.
    Lines report(std::vector<std::string> args, const std::string& cwd, const std::vector<std::string>& env = {}) {
        // The two settings go in front of the test's own arguments. The vector is taken by value,
        // so the caller's list is untouched.
        args.insert(args.begin(), {"/Ve:0", "/Vn:0"});
        test::RunResult res = runTolvan(args, cwd, env);
        // An EXPECT is used because gtest's fatal ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(res.status, 0) << res.err;
        Lines all = res.outLines();
        Lines out;
        bool on = false;
        // Free space differs between machines and runs. The group keeps everything up to the
        // semicolon and the rest is replaced, padding included: ";  81138 MB/ 40% Free" becomes
        // ";FREE". Other text after the semicolon, such as a message count, prevents the match and
        // so makes the comparison fail.
        static const std::regex free("(.*;) *[0-9,.]+ [MG]B/ *[0-9]+% Free");
        // Lines up to and including the first empty one are dropped; later empty lines are part of
        // the report and are kept. A heading that follows two empty lines therefore still has one
        // in front of it.
        for (const std::string& l : all) {
            if (on)
                out.push_back(std::regex_replace(l, free, "$1FREE"));
            else if (l.empty())
                on = true;
        }
        return out;
    }

    test::TempDir tmp;
    std::string r, q;
};

TEST_F(ReportE2eTest, DefaultReportOfOneDirectory) {
    // Without /s the subdirectory is listed but not entered, so c.txt is missing. The sum line
    // counts 2 directories (. and sub) and 2 files, and the grand total repeats those figures.
    Lines expected = {
        "   7-04-24  3:07p -- [  1] :> " + r,
        "   7-04-24  3:07p --          <DIR> .\\",
        "   7-04-24  3:07p --          <DIR> sub\\",
        "   7-04-24  3:07p --              5 a.txt",
        "   7-04-24  3:07p --          1,234 b.dat",
        "t>>   2/     2/    0/         1,239 [  1] .",
        "",
        "GT>   2/     2/    0/         1,239 ;FREE",
    };
    EXPECT_EQ(report({}, tmp.join("r")), expected);
}

// Fixed-width name fields count display columns in a UTF-8 locale (a CJK
// character takes two, a combining accent none) and bytes elsewhere, and
// never cut inside a character; the next field starts in one column.
TEST_F(ReportE2eTest, NameFieldsPadAndCutByColumns) {
    // Twelve two-byte characters: 12 columns in UTF-8, but 24 units where bytes are counted.
    const std::string a12 =
        "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4";
    const std::string kanji2 = "\xe6\xbc\xa2\xe5\xad\x97";  // two characters, two columns each
    const std::string cafe = "cafe\xcc\x81";                // e and a combining acute accent
    const std::string kanji12 = kanji2 + kanji2 + kanji2 + kanji2 + kanji2 + kanji2;
    for (const std::string& n : {a12 + ".txt", kanji2 + ".dat", cafe + ".txt", kanji12 + ".c"}) tmp.file("w/" + n);
    // The empty name stands for the directory w itself. It gets its time in this second loop,
    // after the last file was created in it.
    for (const std::string& n : {a12 + ".txt", kanji2 + ".dat", cafe + ".txt", kanji12 + ".c", std::string()})
        test::setMtime(tmp.join("w/" + n), test::utcTime(2024, 7, 4, 15, 7, 42));
    const std::string when = "   7-04-24  3:07p --              0 ";
    // Whole characters only: 18 bytes are nine of the two-byte letters, and 27 bytes are nine of
    // the three-byte ones.
    const std::string a9 = a12.substr(0, 18), kanji9 = kanji12.substr(0, 27);
    struct Case {
        const char* locale;
        const char* form;
        Lines names;  // the name fields of the four files, in listing order
    } cases[] = {
        {"LC_ALL=C.UTF-8",
         "/Lfn2",
         {cafe + "                .txt      ", a12 + "        .txt      ", kanji2 + "                .dat      ",
          kanji12.substr(0, 27) + " *.c        "}},
        {"LC_ALL=C",
         "/Lfn2",
         {cafe + "              .txt      ", a9 + " *.txt      ", kanji2 + "              .dat      ",
          kanji12.substr(0, 18) + " *.c        "}},
        {"LC_ALL=C.UTF-8",
         "/Lfn5",
         {cafe + ".txt                      ", a12 + ".txt              ", kanji2 + ".dat                      ",
          kanji12 + ".c    "}},
        {"LC_ALL=C",
         "/Lfn5",
         {cafe + ".txt                    ", a12 + ".txt  ", kanji2 + ".dat                    ", kanji9 + "  *"}},
    };
    for (const Case& c : cases) {
        Lines got = report({c.form}, tmp.join("w"), {c.locale});
        ASSERT_GE(got.size(), 6u) << c.locale << c.form;
        Lines fields;
        // Index 0 is the heading and 1 the directory's own entry; the four files follow at 2 to 5.
        for (size_t i = 2; i < 6; ++i) {
            ASSERT_TRUE(got[i].starts_with(when)) << got[i];
            const std::string rest = got[i].substr(when.size());
            // The name field, and the full name after it: what stands
            // between them is the field's own width.
            const size_t full = rest.rfind(' ');
            // None of the names contains a space, so the last space on the line is the separator
            // before the full name. Padding before it stays in the field and is compared too.
            fields.push_back(rest.substr(0, full));
        }
        EXPECT_EQ(fields, c.names) << c.locale << " " << c.form;
    }
}

TEST_F(ReportE2eTest, SubtreeGivesGroupAndRequestTotals) {
    // Every directory forms a numbered group with its own s>> line, and T>> adds them up: 2 + 0
    // directories, 2 + 1 files, 1,239 + 10 bytes. The subdirectory is counted once, as an entry of
    // the first group, which is why its own group shows 0 directories.
    Lines expected = {
        "   7-04-24  3:07p [  1] -- :> " + r,
        "   7-04-24  3:07p [  1] --          <DIR> .\\",
        "   7-04-24  3:07p [  1] --          <DIR> sub\\",
        "   7-04-24  3:07p [  1] --              5 a.txt",
        "   7-04-24  3:07p [  1] --          1,234 b.dat",
        "s>>     2/      2/       0/         1,239 [  1] .",
        "",
        "   7-04-24  3:07p [  2] -- :> " + r + "sub\\",
        "   7-04-24  3:07p [  2] --             10 c.txt",
        "s>>     0/      1/       0/            10 [  2] sub\\",
        "",
        "T>>     2/      3/       0/         1,249 [  2] (1a)",
        "",
        "GT>     2/      3/       0/         1,249 ;FREE",
    };
    EXPECT_EQ(report({"/s"}, tmp.join("r")), expected);
}

TEST_F(ReportE2eTest, SeveralRequestsGiveTheirTotals) {
    // Labels now join the group number to the request, and the group numbers run on across
    // requests: q is group 3 of request 2a. As q has only one group, its t>> line serves as the
    // request total and no T>> line follows. The grand total adds both requests: 2 + 1
    // directories, 3 + 1 files, 1,249 + 2 bytes.
    Lines expected = {
        "   7-04-24  3:07p [  1-1a] -- :> " + r,
        "   7-04-24  3:07p [  1-1a] --          <DIR> .\\",
        "   7-04-24  3:07p [  1-1a] --          <DIR> sub\\",
        "   7-04-24  3:07p [  1-1a] --              5 a.txt",
        "   7-04-24  3:07p [  1-1a] --          1,234 b.dat",
        "s>>     2/      2/       0/            1,239 [  1-1a] .",
        "",
        "   7-04-24  3:07p [  2-1a] -- :> " + r + "sub\\",
        "   7-04-24  3:07p [  2-1a] --             10 c.txt",
        "s>>     0/      1/       0/               10 [  2-1a] sub\\",
        "",
        "T>>     2/      3/       0/            1,249 [  2-1a] (1a)",
        "",
        "",
        "   7-04-24  3:07p [  3-2a] -- :> " + q,
        "   7-04-24  3:07p [  3-2a] --          <DIR> .\\",
        "   7-04-24  3:07p [  3-2a] --              2 d.txt",
        "t>>     1/      1/       0/                2 [  3-2a] .",
        "",
        "GT>     3/      4/       0/            1,251 ;FREE",
    };
    EXPECT_EQ(report({"/s", "/Dir:r\\", "/Dir:q\\"}, tmp.path()), expected);
}

TEST_F(ReportE2eTest, RequestSummarySettings) {
    // The figures are the same at every level, only the prefix changes: gt> for levels 0 to 2 and
    // GT> for level 4.
    const std::string gt = "     2/      3/       0/         1,249 ;FREE";
    EXPECT_EQ(
        report({"/s", "/Lrrs0"}, tmp.join("r")),
        (Lines{"   7-04-24  3:07p [  1] --          <DIR> .\\", "   7-04-24  3:07p [  1] --          <DIR> sub\\",
               "   7-04-24  3:07p [  1] --              5 a.txt", "   7-04-24  3:07p [  1] --          1,234 b.dat",
               "   7-04-24  3:07p [  2] --             10 sub\\c.txt", "gt>" + gt}));
    // Level 1 writes a heading for each group but no sum lines. The size is asserted first because
    // the checks below index into the lines.
    Lines one = report({"/s", "/Lrrs1"}, tmp.join("r"));
    ASSERT_EQ(one.size(), 10u);
    EXPECT_EQ(one[0], "");
    EXPECT_EQ(one[1], "   7-04-24  3:07p [  1] -- :> " + r);
    EXPECT_EQ(one[6], "");
    EXPECT_EQ(one[9], "gt>" + gt);
    // Level 2 is the reverse, with sums but no headings, so the s>> line carries the full path
    // that a heading would otherwise show.
    Lines two = report({"/s", "/Lrrs2"}, tmp.join("r"));
    ASSERT_EQ(two.size(), 12u);
    EXPECT_EQ(two[4], "s>>     2/      2/       0/         1,239 [  1] " + r);
    EXPECT_EQ(two[6], "   7-04-24  3:07p [  2] --             10 c.txt");
    // Level 3 must match a run that does not give the option at all.
    EXPECT_EQ(report({"/s", "/Lrrs3"}, tmp.join("r")), report({"/s"}, tmp.join("r")));
    // Level 4 leaves out headings and entries and keeps only the sums.
    EXPECT_EQ(report({"/s", "/Lrrs4"}, tmp.join("r")),
              (Lines{"s>>     2/      2/       0/         1,239 [  1] " + r,
                     "s>>     0/      1/       0/            10 [  2] " + r + "sub\\", "",
                     "T>>     2/      3/       0/         1,249 [  2] (1a)", "", "GT>" + gt}));
}

TEST_F(ReportE2eTest, RequestTypeSummary) {
    // Here the whole request forms one group: c.txt appears under number 1 with its path relative
    // to r, and a single t>> line holds the total of both directories. The request text after the
    // marker opens a quote that is not closed.
    Lines got = report({"/s", "/Lxrst:1"}, tmp.join("r"));
    ASSERT_EQ(got.size(), 9u);
    EXPECT_EQ(got[0], "   7-04-24  3:07p [  1] -- :> (*ReqType*)  <\"" + r);
    EXPECT_EQ(got[5], "   7-04-24  3:07p [  1] --             10 sub\\c.txt");
    EXPECT_EQ(got[6], "t>>     2/      3/       0/         1,249 [  1] (*ReqType*)  <\"" + r);
    EXPECT_EQ(got[8], "GT>     2/      3/       0/         1,249 ;FREE");
}

TEST_F(ReportE2eTest, AllTotalsRecords) {
    Lines got = report({"/List:/AT"}, tmp.join("r"));
    // Looks for a whole line anywhere in the report, so the checks below fix each record's exact
    // text but not its position.
    auto has = [&](const std::string& l) { return std::find(got.begin(), got.end(), l) != got.end(); };
    EXPECT_TRUE(has("nd>     NumDirectories:                 2"));
    EXPECT_TRUE(has("nf>           NumFiles:                 2"));
    EXPECT_TRUE(has("sf>       SumFileSizes:             1,239 bytes"));
    EXPECT_TRUE(has("zb> totFilesWspecAttrs:                 0"));
    // Size, percentage, file system type and label depend on the machine, so only the shape of the
    // line is checked. regex_match has to cover the whole line, hence the open ending.
    std::regex di("di>         FS drive C:.* bytes/ *[0-9.]+% Free; *[A-Z0-9]+ .*");
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const std::string& l) { return std::regex_match(l, di); }));
}

}  // namespace
}  // namespace tolvan
