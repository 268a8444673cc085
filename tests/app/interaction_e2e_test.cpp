// The Linux habits of a new user: --help, --version and -V in both modes,
// the old help forms unchanged, and the program form of a Linux path that
// the parser refused or that the help hides.
#include <gtest/gtest.h>

#include <regex>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;

class Interaction : public ::testing::Test {
  protected:
    test::TempDir tmp;
};

TEST_F(Interaction, UsageAndVersionInTheLinuxManner) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"/s", "--help"}}) {
        auto r = runTolvan(args, tmp.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        auto lines = r.outLines();
        ASSERT_GT(lines.size(), 20u);
        EXPECT_EQ(lines[0], "Usage: tolvan [PATH...] [OPTION...]");
        EXPECT_NE(r.out.find("\n  tolvan 'C:\\usr\\share\\doc' /s /Wc:*.txt\n"), std::string::npos);
        EXPECT_NE(r.out.find("\n  /s             include all subdirectories\n"), std::string::npos);
        EXPECT_NE(r.out.find("'tolvan /h'"), std::string::npos);
        EXPECT_NE(r.out.find("'tolvan /hx'"), std::string::npos);
        EXPECT_NE(r.out.find("'man tolvan'"), std::string::npos);
        // Nothing of a run: no banner, no listing of a directory "--help".
        EXPECT_EQ(r.out.find("tolvan ver"), std::string::npos);
        EXPECT_EQ(r.out.find("NO entries"), std::string::npos);
    }
    auto s = runTolvan({"/Sscm", "--help"}, tmp.path());
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.outLines().at(0), "Usage: tolvan /Sscm /Ssnf:NEW /Sspf:OLD [OPTION...]");

    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"-V"}, {"/Sscm", "-V"}, {"/Sscm", "--version"}}) {
        auto r = runTolvan(args, tmp.path());
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.err, "");
        auto lines = r.outLines();
        ASSERT_EQ(lines.size(), 2u) << r.out;
        EXPECT_EQ(lines[0], "tolvan 3.25");
        EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(build [A-Z][a-z]{2} [ 0-9]\d \d{4} \d\d:\d\d:\d\d)")))
            << lines[1];
    }
}

TEST_F(Interaction, OldHelpFormsStayAsTheyWere) {
    for (const char* form : {"/h", "/?", "-h", "/hx"}) {
        auto r = runTolvan({form}, tmp.path());
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_EQ(r.outLines().at(0), "$Help for tolvan 3.25") << form;
        EXPECT_EQ(r.err, "") << form;
    }
}

TEST_F(Interaction, ALinuxPathGetsItsProgramForm) {
    const std::string dir = tmp.dir("my dir");
    // The program form, quoted for the shell.
    const std::string quoted = "'" + test::progPath(dir) + "'";
    const std::string hint =
        " To get online help       : use 'tolvan  /Sscm /h'  or 'tolvan  /Sscm /?'\n"
        "   view one page at a time: use 'tolvanm /Sscm /h'\n"
        "   for eXtended help      : use 'tolvanm /Sscm /hx' or 'tolvanm /Sscm /?x'\n";
    // Snapshot mode takes no paths: the refusal names the program form.
    auto r = runTolvan({"/Sscm", dir}, tmp.path());
    EXPECT_EQ(r.status, 110);
    EXPECT_EQ(r.err, "TOLVAN110:option: '" + dir + "' unKnownOption or undefined symbolic\n\n" + hint +
                         "  a Linux path? write '" + dir + "' as " + quoted + "\n");
    EXPECT_EQ(r.out, "");
    // A /h... path asks for help, which it still gets; the hint follows it
    // on standard error.
    auto h = runTolvan({"/home"}, tmp.path());
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.outLines().at(0), "$Help for tolvan 3.25");
    EXPECT_EQ(h.err, "  a Linux path? write '/home' as 'C:\\home' or after --\n");
    // A path that does not exist, or a refusal with no path in it: no hint.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/no/such/path"}, {"/Zz"}}) {
        auto e = runTolvan(args, tmp.path());
        EXPECT_EQ(e.status, 110);
        EXPECT_EQ(e.err.find("a Linux path?"), std::string::npos) << e.err;
    }
}

}  // namespace
}  // namespace tolvan
