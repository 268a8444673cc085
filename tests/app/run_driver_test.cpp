// End-to-end checks of the run driver: banners, echo lines, process
// information, time stamps, timing lines, the end line and the debug trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;

bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The pattern must cover a whole line, not just a part of it, so a caller that knows only the
// start of a line adds ".*", as in "GT>.*".
bool hasMatch(const std::vector<std::string>& lines, const std::string& re) {
    std::regex r(re);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_match(l, r); });
}

class RunDriverTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
};

TEST_F(RunDriverTest, PlainRunShowsVersionAndEcho) {
    auto r = runTolvan({}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = r.outLines();
    // An ASSERT, because the indexing below would read past the end of a shorter vector.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "** tolvan ver 3.25 **");
    EXPECT_EQ(lines[1], "tolvan");
    EXPECT_EQ(r.err, "");
}

TEST_F(RunDriverTest, EndOfProgramIsTheLastLine) {
    auto r = runTolvan({"/Eop"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = r.outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "***EndOfProgram***");
    // The echo is the second line because the version banner, not switched off here, comes first.
    EXPECT_EQ(lines[1], "tolvan /Eop");
}

TEST_F(RunDriverTest, VersionLevelTwo) {
    auto r = runTolvan({"/Vn:2", "/Ve:0"}, tmp.path());
    auto lines = r.outLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "** tolvan ver 3.25 **");
    EXPECT_TRUE(
        std::regex_match(lines[1], std::regex("build date:[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d")))
        << lines[1];
    EXPECT_EQ(lines[2], "platform  :OS/2 or eCS");
}

TEST_F(RunDriverTest, ProcessInformationRecords) {
    auto r = runTolvan({"/Pi4", "/Vn:0", "/Ve:0"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = r.outLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("/Pi4 tolvan  pid= *\\d+ \\(0x[0-9A-F]{4,}\\) prioClass:\\d prioLevel:\\d+")))
        << lines[0];
    EXPECT_EQ(lines[1], "/Pi4 tolvan args= /Pi4 /Vn:0 /Ve:0");
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("/Pi4 tolvan time= {4}\\d seconds\\. Finished!")))
        << lines.back();
}

// The /Pi channel, and the substituted line when it differs.
TEST_F(RunDriverTest, ProcessInformationChannels) {
    const std::string cfg = tmp.file("p.Cfg", "/$zz$/:3\n");
    const std::vector<std::string> env = {"tolvanCfg=" + test::progPath(cfg), "-tolvanDefArgs"};
    const struct {
        std::vector<std::string> args;
        bool onErr;
    } cases[] = {{{"/Pi2"}, true}, {{"/Pi2", "/Ce1"}, false}, {{"/Pi3", "/Ce1"}, true}, {{"/Pi5"}, false}};
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* a : {"/Vn:0", "/Ve:0", "/Lfa/$zz$/"}) args.push_back(a);
        auto r = runTolvan(args, tmp.path(), env);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string typed;
        for (const std::string& a : args) typed += " " + a;
        const char d = c.args[0][3];
        const auto lines = c.onErr ? r.errLines() : r.outLines();
        ASSERT_GE(lines.size(), 4u) << c.args[0];
        EXPECT_EQ(lines[1], std::string("/Pi") + d + " tolvan args=" + typed);
        EXPECT_EQ(lines[2], std::string("/Pi") + d + " tolvan args=" + typed.substr(0, typed.size() - 6) + "3");
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("/Pi. tolvan time= {4}\\d seconds\\. Finished!")));
        if (c.onErr) {
            EXPECT_EQ(r.out.find("/Pi"), std::string::npos);
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(RunDriverTest, TimeStampAndTimingLines) {
    auto r = runTolvan({"/Tis", "/Pt1", "/Vn:0", "/Ve:0"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    auto lines = r.outLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "");
    EXPECT_TRUE(std::regex_match(lines[1], std::regex("Tis> \\d{4}-[A-Z][a-z]{2}-\\d\\d \\d\\d:\\d\\d:\\d\\d")))
        << lines[1];
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(hasMatch(
        lines,
        "Pt> total processing elapsed time: {3}\\d seconds - avg file/sec:(\\(too Fast to measure\\)| *[0-9.]+)"));
}

TEST_F(RunDriverTest, PreviewOnlyRunsSkipTheReportsButNotTheTiming) {
    for (const char* pf : {"/Pf5", "/Pf8"}) {
        auto r = runTolvan({pf, "/Pt1", "/Vn:0", "/Ve:0"}, tmp.path());
        EXPECT_EQ(r.status, 0) << r.err;
        auto lines = r.outLines();
        EXPECT_TRUE(hasLine(lines, std::string(pf) + " **BEG Pf phase**")) << r.out;
        EXPECT_TRUE(hasLine(lines, std::string(pf) + " **END Pf phase**")) << r.out;
        EXPECT_FALSE(hasMatch(lines, "GT>.*")) << r.out;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "");
        EXPECT_TRUE(std::regex_match(lines.back(),
                                     std::regex("Pt> total processing elapsed time: {3}\\d seconds - avg file/sec:.*")))
            << lines.back();
    }
    auto r = runTolvan({"/Pf4", "/Vn:0", "/Ve:0"}, tmp.path());
    EXPECT_TRUE(hasMatch(r.outLines(), "GT>.*")) << r.out;
}

// The echo lines by /Ve level: typed, combined (default arguments first)
// and final (after substitution) lines.
TEST_F(RunDriverTest, VerboseEchoLines) {
    const struct {
        std::vector<std::string> args;
        bool defArgs;
        std::vector<std::string> echo;
        const char* next = "searching for entries in";
    } cases[] = {
        {{"/Vn:0", "/Ve:1"}, true, {"tolvan /Vn:0 /Ve:1"}},
        {{"/Vn:0", "/Ve:2"}, true, {"tolvan /Vn:0 /Ve:2", "tolvan /Lfa3 /Vn:0 /Ve:2"}},
        {{"/Vn:0", "/Ve:3"}, true, {"tolvan /Vn:0 /Ve:3", "tolvan /Lfa3 /Vn:0 /Ve:3"}},
        {{"/Vn:0", "/Ve:4"},
         true,
         {"tolvan /Vn:0 /Ve:4", "tolvan /Lfa3 /Vn:0 /Ve:4", "envVar tolvanDefArgs:(/Lfa3)", ""},
         "Tis> "},
        {{"/Vn:0", "/Ve:1", "/Lfa/$zz$/"}, false, {"tolvan /Vn:0 /Ve:1 /Lfa/$zz$/"}},
        {{"/Vn:0", "/Ve:2", "/Lfa/$zz$/"}, false, {"tolvan /Vn:0 /Ve:2 /Lfa/$zz$/", "tolvan /Vn:0 /Ve:2 /Lfa3"}},
        {{"/Vn:0", "/Ve:3", "/Lfa/$zz$/"},
         true,
         {"tolvan /Vn:0 /Ve:3 /Lfa/$zz$/", "tolvan /Lfa3 /Vn:0 /Ve:3 /Lfa/$zz$/", "tolvan /Lfa3 /Vn:0 /Ve:3 /Lfa3"}},
    };
    const std::string cfg = tmp.file("v.Cfg", "/$zz$/:3\n");
    for (const auto& c : cases) {
        std::vector<std::string> env = {"tolvanCfg=" + test::progPath(cfg)};
        env.push_back(c.defArgs ? "tolvanDefArgs=/Lfa3" : "-tolvanDefArgs");
        auto r = runTolvan(c.args, tmp.path(), env);
        EXPECT_EQ(r.status, 0) << r.err;
        auto lines = r.outLines();
        ASSERT_GT(lines.size(), c.echo.size());
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(c.echo.size())), c.echo) << r.out;
        EXPECT_TRUE(lines[c.echo.size()].starts_with(c.next)) << r.out;
    }
}

TEST_F(RunDriverTest, DebugTraceLevels) {
    // The marker variable has a name that no real environment is likely to hold, so finding it
    // shows that the trace lists the environment passed to this run.
    auto r = runTolvan({"/Vn:0", "/Ve:0"}, tmp.path(), {"TOLVAN_DEBUG=1", "ZZTOLVANMARK=here"});
    auto lines = r.outLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "version=3.25");
    EXPECT_TRUE(hasMatch(lines, "[0-9a-f]{8,} ZZTOLVANMARK=here"));
    EXPECT_TRUE(hasMatch(lines, "debug:end of Tolvan program recFindFile:\\d+"));

    // SPEC sets only the special trace level; SPECALL (any case) both.
    auto spec = runTolvan({"/Vn:0", "/Ve:0"}, tmp.path(), {"TOLVAN_DEBUG=spec"});
    EXPECT_FALSE(hasLine(spec.outLines(), "version=3.25"));
    EXPECT_FALSE(hasMatch(spec.outLines(), "debug:end of Tolvan program.*"));
    auto specAll = runTolvan({"/Vn:0", "/Ve:0"}, tmp.path(), {"TOLVAN_DEBUG=SpecAll"});
    EXPECT_EQ(specAll.outLines()[0], "version=3.25");
    EXPECT_TRUE(hasMatch(specAll.outLines(), "debug:end of Tolvan program recFindFile:\\d+"));
}

TEST_F(RunDriverTest, MalformedDriveTable) {
    auto r = runTolvan({}, tmp.path(), {"tolvanDrives=D=relative/dir"});
    EXPECT_EQ(r.status, 110);
    // Only the first line is compared, which leaves room for other text after the message.
    EXPECT_EQ(r.errLines()[0], "TOLVAN110:tolvanDrives: malformed element 'D=relative/dir'");
}

}  // namespace
}  // namespace tolvan
