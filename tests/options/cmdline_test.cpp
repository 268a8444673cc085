// Command-line parsing: tokens, help, directory arguments, the main loop
// with its editing forms and glued options, and the post-parse steps.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/symbols.h"
#include "gather/dir_requests.h"
#include "options/cmdline.h"
#include "options/field_settings.h"
#include "options/options.h"
#include "options/parse_fixture.h"
#include "options/value_lists.h"
#include "report/list_requests.h"
#include "support/test_support.h"

namespace tolvan::test {
namespace {

using Strings = std::vector<std::string>;

// Feeds literal command lines to the option parser and checks what it leaves behind: option slots,
// their processed second slots, value lists, the run's settings string and the messages. The
// helpers store the line in run().finalLine, run the parser under exitOf and return the status, so
// a test reads the shared state after one parse and before the next. Environment variables and the
// reserved temp directory also feed the parser, so they are cleared around each test. The closing
// test goes through the whole program instead.
class CmdlineTest : public ParseFixture {
  protected:
    void SetUp() override {
        ParseFixture::SetUp();
        // A value inherited from the shell that runs the tests would otherwise steer the temp
        // directory, the utility lookup or the tolvanMon state.
        for (const char* v : {"tolvanTmp", "tolvanEautil", "tolvanMon"}) unsetenv(v);
        // This pair is another source for the /Ecrc temp directory, so a test that wants it has to
        // set both the flag and the path.
        symbols().reserved.haveTmpDir = false;
        symbols().reserved.tmpDir.clear();
    }
    void TearDown() override {
        ParseFixture::TearDown();
        for (const char* v : {"tolvanTmp", "tolvanEautil", "tolvanMon"}) unsetenv(v);
        // Puts the normal option table back, whichever mode the test parsed in last.
        loadDefaults(normalTable());
    }
    // Steps up to the main loop only.
    int options(const std::string& line, bool snapshot = false) {
        run().finalLine = line;
        // A result of -1 means the parser came back without ending the run; any other number is
        // the exit status it asked for.
        return test::exitOf([&] { parseOptionTokens(snapshot); });
    }
    int parse(const std::string& line) {
        run().finalLine = line;
        // Normal mode hands over a second callback for directories. The snapshot variant below has
        // none, since a plain path is an error there.
        return test::exitOf([] { setupDefArgsAndParse({parseListRequests, processDir}); });
    }
    int parseSsc(const std::string& line) {
        // parse() does not set the mode back, so a test that mixes both helpers makes its snapshot
        // call last, as HelpRequests does.
        run().runMode = 1;
        run().finalLine = line;
        return test::exitOf([] { setupDefArgsAndParseSSc(parseListRequestsSsc); });
    }
};

TEST_F(CmdlineTest, Tokens) {
    // Quotes group characters and are then dropped. Either kind protects the other: in 'x "y' the
    // double quote is plain text, so the token is x "y. Quotes inside a word do not split it, so
    // a""b gives ab, while an empty pair standing alone gives no token.
    const std::pair<const char*, Strings> cases[] = {
        {" /s  /a", {"/s", "/a"}},
        {" /Dir:\"C:\\my dir\" /s", {"/Dir:C:\\my dir", "/s"}},
        {" 'x \"y' z", {"x \"y", "z"}},
        {" a\"\"b", {"ab"}},
        {" \"a\" \"b\"", {"a", "b"}},
        {" \"\" /s   ", {"/s"}},
        {"   ", {}},
        {"", {}},
    };
    for (const auto& [line, tokens] : cases) EXPECT_EQ(commandTokens(line), tokens) << line;
    // A quote is closed just by its own kind: 'a" is still open at the end of the line, and so is
    // a quote that comes last. Both end the run instead of returning a partial token list.
    for (const char* line : {" /Dir:\"x", " 'a\"", " a'"}) {
        cap_.clearErr();
        EXPECT_EQ(test::exitOf([&] { commandTokens(line); }), 110) << line;
        EXPECT_TRUE(saidMessage(110, "commandline invocation has an unMatchedQuote"));
    }
}

TEST_F(CmdlineTest, HelpRequests) {
    // Help wins wherever it stands and whatever letters follow it: in the line with /Zzz the
    // unknown option after /hx is not reported, because the run has already ended with status 0.
    for (const char* line : {" /h", " /hidden", " /?", " -h", " /hx", " -hx", " /?x", " /Lfa1 /hx /Zzz", " x -hy"}) {
        // Without this, output from the previous line would satisfy the check that help was
        // printed.
        cap_.clearOut();
        EXPECT_EQ(parse(line), 0) << line;
        EXPECT_FALSE(outText().empty()) << line;
    }
    EXPECT_EQ(parse(" /H"), 110);  // exact case: not a help request
    EXPECT_EQ(parseSsc(" /Sscm /?"), 0);
}

TEST_F(CmdlineTest, DirectoryArguments) {
    // Each directory given is stored with a closing \x02, while the untouched default is a bare
    // dot. A plain token and /Dir: both append, /=Dir: replaces what was collected and /-Dir: puts
    // its value in front. The expected strings are split after \x02 because a following D, b or c
    // would be read as a further digit of the hex escape.
    const std::pair<const char*, std::string> cases[] = {
        {" C:\\a D:\\b",
         "C:\\a\x02"
         "D:\\b\x02"},
        {" /Dir:x /=Dir:y", "y\x02"},
        {" /Dir:x /-Dir:y", "y\x02x\x02"},
        {" a /Dir:b c",
         "a\x02"
         "b\x02"
         "c\x02"},
        {" /Dir:C:\\a/s", "C:\\a/s\x02"},
        {" C:\\a /BD", "C:\\a\x02"},  // the collection comes after every other option
        {" /Lfa1", "."},
    };
    for (const auto& [line, dir] : cases) {
        ASSERT_EQ(options(line), -1) << line << errText();
        EXPECT_EQ(ov(Opt::Dir), dir) << line;
    }
}

// One command line that must end the run, with the exit status and the message text expected for
// it. Shared by the main loop, post-parse and snapshot tests.
struct ErrorCase {
    std::string line;
    int status;
    std::string message;
};

TEST_F(CmdlineTest, MainLoopErrors) {
    // One-letter options are peeled off a glued token one at a time, so /b/s/Lfa5 loses /b first
    // and the message names the rest, /s/Lfa5. /Lfa takes everything after its name as value, so
    // /Lfa5/Lfd2 fails on length, not on spacing. The /List: limit applies to the joined value:
    // 500 + 13 = 513 exceeds 512, though the message quotes just the piece being added.
    const ErrorCase cases[] = {
        {" C:\\a/s", 104, "'C:\\a/s' DORA options overide usage require explicit use of '/Dir:'"},
        {" x/Wc:*.c", 104, "'x/Wc:*.c' DORA options overide usage require explicit use of '/Dir:'"},
        {" /Dir:", 110, " option '/Dir:' missing value"},
        {" /=Dir:", 110, " option '/=Dir:' missing value"},
        {" /-Dir:", 110, " option '/-Dir:' missing value"},
        {" /Lfa1 /Sscm", 110, "illegal use of option /Sscm, if used must immediately follow 'tolvan '"},
        {" /pfof:x", 110, "option: '/pfof:x' unKnownOption or undefined symbolic"},
        {" /Zz", 110, "option: '/Zz' unKnownOption or undefined symbolic"},
        {" --foo", 110, "option: '--foo' unKnownOption (tolvan options begin with '/')"},
        {" /s --hepl demo", 110, "option: '--hepl' unKnownOption (tolvan options begin with '/')"},
        {" /s/Lfa5", 110, "at least one space required between options specified: /s/Lfa5"},
        {" /b/s/Lfa5", 110, "at least one space required between options specified: /s/Lfa5"},
        {" /s/+List:x", 110, "at least one space required between options specified: /s/+List:x"},
        {" /Lfa5/Lfd2", 110, "(/Lfa5/Lfd2)  lengthTooLong; maxLen=1"},
        {" /Lfa9", 110, "(/Lfa9)  invalidCharacter; validChars:*012345678"},
        {" /List:" + std::string(500, 'a') + " /+List:" + std::string(13, 'b'), 110,
         "(/+List:" + std::string(13, 'b') + ")  lengthTooLong; maxLen=512"},
    };
    for (const auto& c : cases) {
        cap_.clearErr();
        EXPECT_EQ(options(c.line), c.status) << c.line;
        EXPECT_TRUE(saidMessage(c.status, c.message)) << c.line;
    }
    // /00 and /BD accept nothing after their names. Just the status is checked for these two.
    EXPECT_EQ(options(" /00x"), 110);
    EXPECT_EQ(options(" /BDx"), 110);
}

TEST_F(CmdlineTest, MainLoopValues) {
    // The cases cover four rules. The longer name wins, so /Pfof:x leaves Pf at 0. Options act in
    // order: /BD resets an earlier /Lfa3 to 5 but not a later one. /+ appends and /- prepends,
    // with a semicolon between the parts for /Xr1: and nothing for /List:, where a, then b behind,
    // then c in front gives cab. A slash inside a value such as a/b does not start a new option.
    struct Case {
        const char* line;
        Opt slot;
        const char* value;
    } cases[] = {
        {" /Pfof:x", Opt::Pfof, "x"},
        {" /Pfof:x", Opt::Pf, "0"},
        {" /s/a:H", Opt::s, "ALL"},
        {" /s/a:H", Opt::a, ":H"},
        {" /b/s/a:h", Opt::b, "1"},
        {" /o/s", Opt::o, "GN"},
        {" /Lfa3 /BD", Opt::Lfa, "5"},
        {" /BD /Lfa3", Opt::Lfa, "3"},
        {" /Lfa3 /Lfa2", Opt::Lfa, "2"},
        {" /00", Opt::Lrgt, "0"},
        {" /Xr1:.tmp /+Xr1:.bak", Opt::Xr1, ".tmp;.bak"},
        {" /Xr1:.tmp /-Xr1:.bak", Opt::Xr1, ".bak;.tmp"},
        {" /+Xr2:.a", Opt::Xr2, ";.a"},
        {" /List:a /+List:b /-List:c", Opt::List, "cab"},
        {" /Mf:-X /+Mf:-R", Opt::Mf, "-X-R"},
        {" /+Lxmf:1 /+Lxmf:2", Opt::Lxmf, "12"},
        {" /Sch:a/b", Opt::Sch, "a/b"},
        // The host root: "/" has no reading as an option.
        {" /", Opt::Dir, "C:\\\x02"},
        // "--" ends the options: later tokens are paths in either form, a
        // host path also when it names nothing.
        {" /s -- /s", Opt::s, "ALL"},
        {" /s -- /s", Opt::Dir, "C:\\s\x02"},
        {" -- /no/such/dir C:\\x --foo -- /h", Opt::Dir,
         "C:\\no\\such\\dir\x02"
         "C:\\x\x02--foo\x02--\x02"
         "C:\\h\x02"},
        {" -- /Lfa3", Opt::Lfa, "5"},
    };
    // Every line has to start from the defaults: the last case expects Lfa to be 5 although
    // earlier lines set it to 3 and 2.
    for (const auto& c : cases) {
        ASSERT_EQ(options(c.line), -1) << c.line << errText();
        EXPECT_EQ(ov(c.slot), c.value) << c.line;
    }
}

TEST_F(CmdlineTest, PostParseValues) {
    // The second slots hold the checked form of a value: letters are upper-cased and sort keys put
    // in a fixed order, so NG becomes GN.
    ASSERT_EQ(parse(" /Xr1:.tmp /+Xr1:.bak /Lanf:y /oNG /Mf:-X /Schml:2000 /Dumpo:y/c /a:hs /Wc:*.c;*.h"), -1)
        << errText();
    EXPECT_EQ(optLists().xr1, (Strings{".tmp", ".bak"}));
    EXPECT_EQ(optLists().wc, (Strings{"*.c", "*.h"}));
    EXPECT_EQ(secondSlot(Opt::Lanf), "Y");
    EXPECT_EQ(secondSlot(Opt::o), "GN");
    EXPECT_EQ(secondSlot(Opt::a), "HS");
    EXPECT_EQ(secondSlot(Opt::Mf), "-X");
    EXPECT_EQ(optionValues().mfFlags, "BCZYR2");
    EXPECT_EQ(optionValues().schml, 2000);
    // The length is given because the value has a NUL between the Y and /C; built from the literal
    // alone, the expected string would stop after the Y.
    EXPECT_EQ(secondSlot(Opt::Dumpo), std::string("Y\0/C", 4));
    // Without /Ecrc no temp names are made, and the field holds this marker instead.
    EXPECT_EQ(eaCrcSetup().tempName1, "(notActive)");

    // An empty line must bring back the defaults after the long one above. The two lists differ
    // when nothing is given: wc holds one empty string, xr1 holds no element.
    ASSERT_EQ(parse(""), -1) << errText();
    EXPECT_EQ(optionValues().mfFlags, "BCZY");
    EXPECT_EQ(optLists().wc, (Strings{""}));
    EXPECT_TRUE(optLists().xr1.empty());

    setenv("tolvanMon", "watch", 1);
    ASSERT_EQ(parse(""), -1) << errText();
    EXPECT_EQ(parseState().tolvanMon, "watch");
}

TEST_F(CmdlineTest, ProcessedFormsOfTheCommandLine) {
    // Processing leaves the typed text in the first slot. In N-G the minus belongs to the G and
    // moves with it, which gives -GN. The /dirPrefix/ entry gains a trailing backslash, the
    // /PREFIX/ entry stays as typed.
    ASSERT_EQ(parse(" /oN-G /Xr1:/dirPrefix/C:\\tmp;/PREFIX/x /Wc: /a-h-s /Lxtl:0 /Lxpo:ax"), -1) << errText();
    EXPECT_EQ(secondSlot(Opt::o), "-GN");
    EXPECT_EQ(ov(Opt::o), "N-G");
    EXPECT_EQ(optLists().xr1, (Strings{"/dirPrefix/C:\\tmp\\", "/PREFIX/x"}));
    EXPECT_EQ(optLists().wc, (Strings{""}));
    EXPECT_EQ(secondSlot(Opt::a), "-H-S");
    EXPECT_EQ(secondSlot(Opt::Lxpo), "AX");
    EXPECT_EQ(ov(Opt::Lxpo), "ax");
}

TEST_F(CmdlineTest, PostParseErrors) {
    // The option names here are all known; what fails is a value, or a combination that can be
    // judged only once the whole line has been read, which is why /f /b and /Bf2 /b1 give the same
    // text.
    const ErrorCase cases[] = {
        {" /Bf2 /b1", 105, "Illegal option combo, only ONE of following can be used at one time: /b /f /Bf"},
        {" /f /b", 105, "Illegal option combo, only ONE of following can be used at one time: /b /f /Bf"},
        {" /Lrtbeg:a>b", 110, "/Lrtbeg: can NOT contain a '>' (a>b)"},
        {" /Lrtend:>", 110, "/Lrtend: can NOT contain a '>' (>)"},
        {" /aHH", 110, "error processing '/aHH' duplicate chars not allowed"},
        {" /oNN", 110, "error processing '/oNN' duplicate chars not allowed"},
        {" /Lxuf:Q", 110,
         "error processing '/Lxuf:Q' option '/Lxuf:' expects chars from the set:KDSCZBA- or can be *OFF"},
        {" /Dumpo:YY", 106, "'/Dumpo:YY' expecting one char from the set:YyNnAaSsBb2 followed by an optional '/C'"},
        {" /Xr1:*.x", 115, "illegal characters (while processing /Xr1:)\nno wildcards are supported\n'*.x'"},
        {" /Sch:/Xa", 114, "error processing /Sch:/Xa (/X) expecting /C or /I"},
        {" /Ecrc:y /Tdir:C:\\no\\such\\dir", 108, " invalid Directory in /Tdir:'C:\\no\\such\\dir'\n"},
    };
    for (const auto& c : cases) {
        cap_.clearErr();
        EXPECT_EQ(parse(c.line), c.status) << c.line;
        EXPECT_TRUE(saidMessage(c.status, c.message)) << c.line;
    }
    cap_.clearErr();
    EXPECT_EQ(parse(" /Srs:xyz"), 110);
    // rfind with position 0 can match only at the start, so this checks the beginning of the
    // message and leaves the rest open.
    EXPECT_EQ(errText().rfind("TOLVAN110:error with /Srs:xyz ", 0), 0u) << errText();
}

TEST_F(CmdlineTest, BareListing) {
    // The bare forms switch fields off but still choose a value for Lff. /b gives 1, or 3 once
    // subdirectories are included, and /sNO counts as not included. /f gives 3, and /Bf passes its
    // own digit on, so /Bf4 gives 4.
    struct Case {
        const char* line;
        char lff;
    } cases[] = {
        {" /b", '1'}, {" /b /sNO", '1'}, {" /b /s", '3'}, {" /b /s3", '3'}, {" /f", '3'}, {" /Bf4", '4'},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(parse(c.line), -1) << c.line << errText();
        const std::string& fs = fieldSettings().run;
        EXPECT_EQ(optValue("Lff", fs), c.lff) << c.line;
        EXPECT_EQ(optValue("Lfa", fs), '0') << c.line;
        EXPECT_EQ(optValue("Lrgt", fs), '0') << c.line;
        EXPECT_EQ(optValue("Lfm", fs), '1') << c.line;  // kept
        EXPECT_EQ(ov(Opt::Ve), "0");
        EXPECT_EQ(ov(Opt::Soo), "0");
        EXPECT_EQ(secondSlot(Opt::Lxmf), "N");
    }
    // Values given explicitly survive the bare form, which would otherwise set Lxmf to N and keep
    // Lfm at 1.
    ASSERT_EQ(parse(" /b /Lxmf:PN /Lfm2"), -1) << errText();
    EXPECT_EQ(ov(Opt::Lxmf), "PN");
    EXPECT_EQ(optValue("Lfm", fieldSettings().run), '2');
    // The fields switched off by /b must not carry over into the next parse.
    ASSERT_EQ(parse(""), -1) << errText();
    EXPECT_EQ(optValue("Lfa", fieldSettings().run), '5');
}

TEST_F(CmdlineTest, EaCrcSetUp) {
    TempDir tmp;
    const std::string dir = progPath(tmp.dir("t"));
    const std::string util = progPath(tmp.dir("u"));
    // A fixed process id makes the temp names predictable: e1, e2 or e3, then the id in five
    // digits, then $.tmp, so 42 gives e100042$.tmp.
    run().sys.facts.pid = 42;

    // The trailing blanks must be trimmed before the file name is added; the utility path expected
    // further down has none. The file does not exist yet, so the first parse ends with 107.
    setenv("tolvanEautil", (util + "  ").c_str(), 1);
    cap_.clearErr();
    EXPECT_EQ(parse(" /Ecrc:Y /Tdir:" + dir), 107);
    EXPECT_TRUE(saidMessage(107,
                            "can NOT find:'eautil.exe'; Set environment variable\ntolvanEAUTIL to the directory "
                            "containing a valid eautil.exe."));

    tmp.file("u/eautil.exe", "x");
    ASSERT_EQ(parse(" /Ecrc:Y /Tdir:" + dir), -1) << errText();
    EXPECT_EQ(secondSlot(Opt::Tdir), dir);
    EXPECT_EQ(eaCrcSetup().utilityPath, util + "\\eautil.exe");
    EXPECT_EQ(eaCrcSetup().tempName1, dir + "\\e100042$.tmp");
    EXPECT_EQ(eaCrcSetup().tempName3, dir + "\\e300042$.tmp");

    // A backslash already at the end of the directory must not be doubled in the temp names.
    setenv("tolvanTmp", (dir + "\\").c_str(), 1);
    ASSERT_EQ(parse(" /Ecrc:y"), -1) << errText();
    EXPECT_EQ(eaCrcSetup().tempName2, dir + "\\e200042$.tmp");
    setenv("tolvanTmp", "C:\\no\\such", 1);
    cap_.clearErr();
    EXPECT_EQ(parse(" /Ecrc:y"), 108);
    EXPECT_TRUE(saidMessage(108, " invalid Directory in environment variable tolvanTmp:'C:\\no\\such'"));

    // With the variable gone, the reserved symbol supplies the directory. The 108 messages name
    // the source they took the path from, which is how the test tells the sources apart.
    unsetenv("tolvanTmp");
    symbols().reserved.haveTmpDir = true;
    symbols().reserved.tmpDir = "C:\\no\\cfg";
    cap_.clearErr();
    EXPECT_EQ(parse(" /Ecrc:y"), 108);
    EXPECT_TRUE(saidMessage(108, " invalid Directory in tolvan Cfg Symbolic:/$tolvanTmp:'C:\\no\\cfg'"));
    symbols().reserved.tmpDir = dir;
    ASSERT_EQ(parse(" /Ecrc:y"), -1) << errText();
    EXPECT_EQ(eaCrcSetup().tempDir, dir + "\\");
}

TEST_F(CmdlineTest, EaCrcFindsWhatAFreshBuildHas) {
    TempDir tmp;
    const std::string priv = tmp.dir("private");
    // The value is copied because a later setenv may invalidate the pointer from getenv. The flag
    // beside it keeps an unset variable apart from an empty one, so that the right state is
    // restored at the end.
    const std::string old = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    const bool hadXdg = std::getenv("XDG_RUNTIME_DIR") != nullptr;
    const std::string savedExeDir = run().exeDir;
    run().sys.facts.pid = 42;
    // Nothing set: the private per-user directory, and the utility beside
    // the program, else in ../libexec/tolvan/ beside it.
    setenv("XDG_RUNTIME_DIR", priv.c_str(), 1);
    tmp.file("bin/eautil.exe", "x");
    tmp.file("libexec/tolvan/eautil.exe", "x");
    tmp.dir("alone/bin");
    run().exeDir = progPath(tmp.path() + "/bin") + "\\";
    ASSERT_EQ(parse(" /Ecrc:y"), -1) << errText();
    EXPECT_EQ(eaCrcSetup().tempName1, progPath(priv) + "\\e100042$.tmp");
    EXPECT_EQ(eaCrcSetup().utilityPath, progPath(tmp.path() + "/bin") + "\\eautil.exe");
    // With the copy beside the program gone, the search moves on to libexec. The expected path has
    // the parent step already resolved, with no dot-dot in it.
    std::remove((tmp.path() + "/bin/eautil.exe").c_str());
    ASSERT_EQ(parse(" /Ecrc:y"), -1) << errText();
    EXPECT_EQ(eaCrcSetup().utilityPath, progPath(tmp.path()) + "\\libexec\\tolvan\\eautil.exe");
    // Neither: the boot drive's system directory.
    run().exeDir = progPath(tmp.path() + "/alone/bin") + "\\";
    cap_.clearErr();
    EXPECT_EQ(parse(" /Ecrc:y"), 107);
    // A private directory that cannot be had either.
    setenv("XDG_RUNTIME_DIR", (priv + "/missing").c_str(), 1);
    cap_.clearErr();
    // Both the temp directory and the utility are missing now, and the status is 108, not 107: the
    // temp directory is settled before the utility is looked for.
    EXPECT_EQ(parse(" /Ecrc:y"), 108);
    EXPECT_TRUE(saidMessage(108, "tdir or tolvanTmp needs to be set when using /Ecrc:y\n"));
    run().exeDir = savedExeDir;
    if (hadXdg)
        setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

TEST_F(CmdlineTest, SnapshotMode) {
    // Unlike in normal mode, /Sscm may be repeated here. Letter case is handled per option: *ALL
    // ends up in lower case, while ac for /Lxut: is upper-cased.
    ASSERT_EQ(parseSsc(" /Sscm /Lfa1 /Sscm /Ssnf:C:\\a/b /Lxxao:*ALL /Lxut:ac"), -1) << errText();
    EXPECT_EQ(ov(Opt::Lfa), "1");
    EXPECT_EQ(ov(Opt::Ssnf), "C:\\a/b");
    EXPECT_EQ(secondSlot(Opt::Lxxao), "*all");
    EXPECT_EQ(secondSlot(Opt::Lxut), "AC");

    ASSERT_EQ(parseSsc(" /Crlp:A;B /Crls:C;D /Lxmf:2 /+Lxmf:3"), -1) << errText();
    EXPECT_EQ(optLists().crlp, (Strings{"A", "B"}));
    EXPECT_EQ(optLists().crls, (Strings{"C", "D"}));
    EXPECT_EQ(secondSlot(Opt::Lxmf), "23");

    // Snapshot mode has its own option table, so /s and /Xr1: are unknown, and /Dumpo: takes a
    // smaller set of letters than in normal mode. /Crlp: and /Crls: lists must match in number
    // when both are given: a;b against c is 2 to 1.
    const ErrorCase cases[] = {
        {" x", 104, "'x' all options must begin with a '/'"},
        {" /Sscm C:\\a", 104, "'C:\\a' all options must begin with a '/'"},
        {" /Crlp:a;b /Crls:c", 110,
         "/Crls: number of lists must match the number of\n/Crlp: lists; /Crls: has 1 list(s) and /Crlp: has 2 "
         "list(s)\n"},
        {" /Crlp:@x", 113,
         "(option /Crlp:@) use of '@' as first character must be escaped (preceded by a '#')\nreading from a file "
         "with the specified option maybe supported in the future"},
        {" /Lxxao:Q", 110, "/Lxxao: option require chars from set of 'ADHRSTCOEVLPN#' or '*ALL'"},
        {" /Lxlo:Q", 110, "error processing '/Lxlo:Q' option '/Lxlo:' expects chars from the set:ABCDFHMNPRSTUXZ"},
        {" /Dumpo:a", 106, "'/Dumpo:a' expecting one char from the set:YyNn followed by an optional '/C'"},
        {" /s", 110, "option: '/s' unKnownOption or undefined symbolic"},
        {" /Xr1:x", 110, "option: '/Xr1:x' unKnownOption or undefined symbolic"},
    };
    for (const auto& c : cases) {
        cap_.clearErr();
        EXPECT_EQ(parseSsc(c.line), c.status) << c.line;
        EXPECT_TRUE(saidMessage(c.status, c.message)) << c.line;
    }
    ASSERT_EQ(parseSsc(" /Crlp:a;b"), -1) << errText();  // one side empty: no count check
}

TEST(CmdlineEndToEnd, QuotedDirectoryWithBlankIsOneRequest) {
    TempDir tmp;
    const std::string dir = progPath(tmp.dir("my dir"));
    tmp.file("my dir/f1.txt", "x");
    // The path holds a blank, so it must still be one token when it reaches the parser. Split
    // there, the search heading would not show the full quoted path.
    RunResult r = runTolvan({"/Dir:" + dir});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("searching for entries in \"" + dir + "\\\""), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvan::test
