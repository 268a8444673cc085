// The Linux habits of a new user: --help, --version and -V in both modes,
// the old help forms unchanged, and the program form of a Linux path that
// the parser refused.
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
    tmp.dir("sub");
    tmp.dir("tree");
    // The program form, quoted for the shell.
    const std::string quoted = "'" + test::progPath(dir) + "'";
    const std::string here = test::progPath(tmp.path());
    const std::string hint =
        " To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
        "   view one page at a time: use 'tolvanm /h'\n"
        "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        std::string program;
    } cases[] = {
        {{dir}, 110, "TOLVAN110:option: '" + dir + "' unKnownOption or undefined symbolic\n\n", quoted},
        {{"./sub"},
         104,
         "TOLVAN104:'./sub' DORA options overide usage require explicit use of '/Dir:'\n\n",
         "'" + here + "\\sub'"},
        {{"./tree"},
         110,
         "TOLVAN110:error while processing /Dir: found unknown DORA* '/tree' during processing string:'./tree'\n\n",
         "'" + here + "\\tree'"},
        {{"/Sscm", dir}, 110, "TOLVAN110:option: '" + dir + "' unKnownOption or undefined symbolic\n\n", quoted},
    };
    for (const Case& c : cases) {
        auto r = runTolvan(c.args, tmp.path());
        EXPECT_EQ(r.status, c.status) << c.args.back();
        const std::string h =
            c.args[0] == "/Sscm" ? std::regex_replace(hint, std::regex("/h'|/\\?'|/hx'|/\\?x'"), "/Sscm $&") : hint;
        EXPECT_EQ(r.err, c.message + h + "  a Linux path? write it as " + c.program + "\n") << c.args.back();
        EXPECT_EQ(r.out, "");
    }
    // A /h... path asks for help, which it still gets; the hint follows it
    // on standard error.
    auto h = runTolvan({"/home"}, tmp.path());
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.outLines().at(0), "$Help for tolvan 3.25");
    EXPECT_EQ(h.err, "  a Linux path? write it as 'C:\\home'\n");
    // A path that does not exist, or a refusal with no path in it: no hint.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/no/such/path"}, {"/Zz"}}) {
        auto r = runTolvan(args, tmp.path());
        EXPECT_EQ(r.status, 110);
        EXPECT_EQ(r.err.find("a Linux path?"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace tolvan
