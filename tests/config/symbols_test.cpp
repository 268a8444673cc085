/*
 * Builds the symbol table from short configuration texts, arguments and environment values, then
 * checks the substituted command line, the stored records and the messages. A test sets its
 * environment first, then calls build(), which writes the configuration, hands over the arguments
 * and turns a RunExit into a status number. The results are read from run() and symbols(), which
 * are global and keep their contents between builds until something resets them. Environment,
 * drive table and current directory belong to the process, so a change that TearDown doesn't cover
 * has to be undone by the test itself.
 */
#include "config/symbols.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "config/substitute.h"
#include "gather/dir_requests.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

extern char** environ;

using namespace tolvan;
using tolvan::test::progPath;
using tolvan::test::TempDir;

namespace {

// Cleared before and after each test. tolvanCfg and tolvanEnvVarPatch aren't listed because SetUp
// gives them values.
const char* const kSteeringVars[] = {"tolvanDefArgs", "tolvanDefArgsSscm",   "tolvanSkipDrvs",
                                     "tolvanStartup", "tolvanSymProcessing", "tolvanProcCfg",
                                     "tolvanDrives",  "tolvanPedanticMode"};

// Puts the process into a known state for one test: fixed date, process id, boot drive and program
// directory, and a configuration path inside a temporary directory.
class SymbolsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Paired with releasePools in TearDown.
        setUpPools();
        setStartPathResolver(resolveStartSpec);
        for (const char* v : kSteeringVars) unsetenv(v);
        // Keeps ordinary environment variables out of the table. Otherwise the records would
        // depend on the machine, and the full list of names in DefinitionOrderAndSortedCopy
        // couldn't be compared.
        setenv("tolvanEnvVarPatch", "SKIP_RegularENVVARS", 1);
        cfgPath = tmp.join("tolvan.Cfg");
        setenv("tolvanCfg", progPath(cfgPath).c_str(), 1);
        setStartStamp("2006-11-14 10:20:30 Tue 2 318");
        // Fixed facts give /$$PID$/ and /$$BDRV$/ predictable values.
        run().sys.facts.pid = 4242;
        run().sys.facts.bootDrive = 'C';
        run().exeDir = "C:\\b#in\\";
        run().debugTrace = 0;
        // The count lives in the shared run state and would otherwise carry over from an earlier
        // test.
        run().msgCount = 0;
        char buf[4096];
        cwd_ = getcwd(buf, sizeof buf) ? buf : "/";
    }
    void TearDown() override {
        releasePools();
        for (const char* v : kSteeringVars) unsetenv(v);
        unsetenv("tolvanEnvVarPatch");
        unsetenv("tolvanCfg");
        // Has to follow the loop that unsets tolvanDrives, so that the table is loaded without the
        // drives of this test.
        os::loadDriveTable();
        // Some tests change into a directory below tmp, and the next test must not start there.
        if (chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back failed";
    }

    // Runs the symbol-table build on a configuration text and the program's
    // arguments; returns the exit status (0 when the run goes on).
    int build(const std::string& cfg, const std::string& args, bool snapshot = false) {
        // tolvanCfg already points to this path, so repeated calls only replace the content.
        tmp.file("tolvan.Cfg", cfg);
        run().sys.argumentText = args;
        try {
            buildSymbols(snapshot);
        } catch (const RunExit& e) {
            // The run would have ended here; catching the exception lets the test check the status
            // and the output.
            return e.status;
        }
        return 0;
    }
    std::string out() const { return cap_.out(); }
    std::string err() const { return cap_.err(); }
    // Cuts at the first ':', which is right for names without a colon. A record like
    // "/$$$=C:$/:C:\x" would be cut too early.
    static std::vector<std::string> names(const std::vector<std::string>& records) {
        std::vector<std::string> r;
        for (const std::string& s : records) r.push_back(s.substr(0, s.find(':')));
        return r;
    }
    // Looks for the complete record, with name and value in exact case.
    bool hasRecord(const std::string& record) const {
        return std::find(symbols().defOrder.begin(), symbols().defOrder.end(), record) != symbols().defOrder.end();
    }

    TempDir tmp;
    std::string cfgPath;

  private:
    test::CapturedChannels cap_;
    std::string cwd_;
};

// True when text has the shape of pattern: '9' stands for any digit, every
// other character for itself.
bool shaped(const std::string& text, const std::string& pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // For a '9' any non-digit is a mismatch, otherwise any different character.
        if (pattern[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

// Gives an empty string when n is zero or negative.
std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

TEST_F(SymbolsTest, SubstitutedCommandLines) {
    struct Case {
        std::string cfg, args, expected;
    };
    // Config, arguments, expected line. In " /$/$p$/" the value "q$/" lands behind "/$" and forms
    // "/$q$/", which stays as it is because scanning resumes at the inserted text and not before
    // it. The 99 tabs are the largest number of replacements tried that passes;
    // SubstitutionErrorsEndTheRun shows that 100 is refused.
    const std::vector<Case> cases = {
        // Two passes, names without regard to case.
        {"/$a$/:x/$b$/\n/$b$/:y\n", " /$A$/ /$b$/", " xy y"},
        // Undefined references stay.
        {"", " /$nope$/ /$$nope$/", " /$nope$/ /$$nope$/"},
        // The inserted value is scanned again, the text before it is not.
        {"/$p$/:/$$TAB$/x\n", " /$p$/", " \tx"},
        {"/$p$/:q$/\n/$q$/:Q\n", " /$/$p$/", " /$q$/"},
        {"", " /$$VBAR$//$$LT$//$$GT$/[/$$NULL$/]", " |<>[]"},
        {"", " /$$tolvanInvDir$/ /$$#tolvanInvDir$/ /$$BDRV$/", " C:\\b#in\\ C:\\b##in\\ C"},
        {"", repeat(" /$$TAB$/", 99), repeat(" \t", 99)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.substr(0, 60));
        ASSERT_EQ(build(c.cfg, c.args), 0) << err();
        EXPECT_EQ(run().finalLine, c.expected);
        // Without default arguments the combined and the typed line are both the raw arguments,
        // with their references still in place.
        EXPECT_EQ(run().combinedLine, c.args);
        EXPECT_EQ(run().typedLine, c.args);
    }
}

TEST_F(SymbolsTest, DateAndTimeSymbolicsFollowTheRunDate) {
    struct Case {
        const char* stamp;
        const char* expected;
        int weekdayIndex;
    };
    // The day of the year loses its leading zeros, 007 becoming 7, but the day of the month keeps
    // them. The weekday index counts from Monday as 0, so Sunday is 6, although the stamp gives
    // Sunday as 0.
    const Case cases[] = {
        {"2006-11-14 10:20:30 Tue 2 318", " 2006-11-14 2006 11 Nov 14 318 TUE 4242", 1},
        {"2007-01-07 08:09:10 Sun 0 007", " 2007-01-07 2007 01 Jan 07 7 SUN 4242", 6},
        {"2007-01-08 23:59:58 Mon 1 008", " 2007-01-08 2007 01 Jan 08 8 MON 4242", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        setStartStamp(c.stamp);
        ASSERT_EQ(build("", " /$$DATE$/ /$$YEAR$/ /$$MON$/ /$$MONTXT$/ /$$DOM$/ /$$DOY$/ /$$DOW$/ /$$PID$/"), 0)
            << err();
        EXPECT_EQ(run().finalLine, c.expected);
        EXPECT_EQ(run().weekdayIndex, c.weekdayIndex);
    }

    // These three are read from the clock and not from the stamp, so only their shape can be
    // checked here.
    ASSERT_EQ(build("", " /$$TIME$/ /$$TIME1$/ /$$TIME2$/"), 0);
    EXPECT_TRUE(shaped(run().finalLine, " 99:99:99 99.99.99 99.99.99.99")) << run().finalLine;
}

// The time symbolics are the clock read when the table is built, to the
// hundredth, in local time.
TEST_F(SymbolsTest, TimeSymbolicsAreTheClockToTheHundredth) {
    struct Case {
        long long t;
        long ns;
        const char* expected;
    };
    // Hundredths are cut off, not rounded: 5000000 ns gives .00, and 999999999 ns gives .99
    // without moving on to the next second.
    const Case cases[] = {
        {test::utcTime(2026, 12, 21, 7, 8, 9), 5000000, " 07:08:09 07.08.09 07.08.09.00"},
        {test::utcTime(2026, 12, 21, 23, 59, 59), 999999999, " 23:59:59 23.59.59 23.59.59.99"},
        {test::utcTime(2027, 1, 2, 0, 0, 0), 120000000, " 00:00:00 00.00.00 00.00.00.12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test::FaultSys fs;
        fs.setClock(CLOCK_REALTIME, {time_t(c.t), c.ns});
        ASSERT_EQ(build("", " /$$TIME$/ /$$TIME1$/ /$$TIME2$/"), 0) << err();
        EXPECT_EQ(run().finalLine, c.expected);
    }
}

TEST_F(SymbolsTest, LibPathSymbolicsOnlyInTheirAlwaysPresentForm) {
    // With no library path set, the ## forms exist with an empty value, while references to the
    // other two forms stay in the line as text.
    ASSERT_EQ(build("", " [/$$##BeginLibPath$/][/$$BeginLibPath$/][/$$#BeginLibPath$/][/$$##EndLibPath$/]"), 0);
    EXPECT_EQ(run().finalLine, " [][/$$BeginLibPath$/][/$$#BeginLibPath$/][]");

    // Removes the records of the build, so that just the ones appended below are compared.
    symbols().defOrder.clear();
    // A path that is set yields three records: '#' and '##' hold the escaped value, with '@' as
    // "#@", and the plain one the raw value. An empty path yields the ## record alone. The ';'
    // stays bare in both forms.
    appendLibPathSymbols("Begin", std::string("C:\\a@b;C:\\c"));
    appendLibPathSymbols("End", std::string());
    EXPECT_EQ(symbols().defOrder,
              (std::vector<std::string>{"/$$#BeginLibPath$/:C:\\a#@b;C:\\c", "/$$BeginLibPath$/:C:\\a@b;C:\\c",
                                        "/$$##BeginLibPath$/:C:\\a#@b;C:\\c", "/$$##EndLibPath$/:"}));
}

TEST_F(SymbolsTest, DefinitionOrderAndSortedCopy) {
    // The symbolics of the configuration come first, in file order, and the built-in ones follow.
    ASSERT_EQ(build("/$zeta$/:1\n/$Alpha$/:2\n/$beta$/:3\n", ""), 0) << err();
    const std::vector<std::string> expected = {"/$zeta$/",
                                               "/$Alpha$/",
                                               "/$beta$/",
                                               "/$$TAB$/",
                                               "/$$VBAR$/",
                                               "/$$LT$/",
                                               "/$$GT$/",
                                               "/$$NULL$/",
                                               "/$$YEAR$/",
                                               "/$$TIME2$/",
                                               "/$$TIME1$/",
                                               "/$$TIME$/",
                                               "/$$PID$/",
                                               "/$$MONTXT$/",
                                               "/$$MON$/",
                                               "/$$.#path$/",
                                               "/$$#tolvanInvDir$/",
                                               "/$$tolvanInvDir$/",
                                               "/$$DOW$/",
                                               "/$$DOM$/",
                                               "/$$DOY$/",
                                               "/$$DATE$/",
                                               "/$$CDRV$/",
                                               "/$$DrvRoots$/",
                                               "/$$Drvs$/",
                                               "/$$##BeginLibPath$/",
                                               "/$$##EndLibPath$/",
                                               "/$$LclDrvRoots$/",
                                               "/$$LclDrvs$/",
                                               "/$$RmtDrvRoots$/",
                                               "/$$RmtDrvs$/",
                                               "/$$allDrvRoots$/",
                                               "/$$allDrvs$/",
                                               "/$$BDRV$/"};
    EXPECT_EQ(names(symbols().defOrder), expected);
    std::vector<std::string> sortedNames = names(symbols().sorted);
    // An absent name gets the position past the end, so the comparisons alone could miss a lost
    // /$$YEAR$/; the size check at the end covers that.
    auto at = [&](const char* n) { return std::find(sortedNames.begin(), sortedNames.end(), n) - sortedNames.begin(); };
    // The sorted copy runs downwards without regard to case: zeta, beta, Alpha, then the names
    // starting with '$'.
    EXPECT_LT(at("/$zeta$/"), at("/$beta$/"));
    EXPECT_LT(at("/$beta$/"), at("/$Alpha$/"));
    EXPECT_LT(at("/$Alpha$/"), at("/$$YEAR$/"));  // '$' sorts below letters
    EXPECT_EQ(sortedNames.size(), expected.size());
}

TEST_F(SymbolsTest, SubstitutionTrace) {
    setenv("tolvanSymProcessing", "Show", 1);
    ASSERT_EQ(build("/$a$/:x/$b$/\n/$b$/:y\n/$tolvantmp$/:T\n", " /$a$/"), 0) << err();
    // The '|' separates finished text from what is still to be scanned. Pass 1 stands before
    // /$a$/; its value x/$b$/ is inserted, and pass 2 stands before /$b$/ with the x done. The two
    // reserved symbolics are resolved before the command line, and /$tolvantmp$/ is reported in
    // its standard spelling.
    EXPECT_EQ(out(),
              "/$tolvanTmp$/ ( final ):(T)\n"
              "/$tolvanSkipDrvs$/ ( final ):()\n"
              "cmdLineargs   (start  ):( /$a$/)\n"
              "cmdLineargs   (Pass= 1):( |/$a$/)\n"
              "cmdLineargs   (Pass= 2):( x|/$b$/)\n"
              "cmdLineargs   ( final ):( xy)\n");
}

TEST_F(SymbolsTest, SubstitutionErrorsEndTheRun) {
    const std::string tail = "\nTo better diagnosis set env var 'tolvanSymProcessing=show' and rerun\n";
    const std::string drivesMsg =
        "illegal use of /$$DrvRoots$/ or /$$Drvs$/ or /$$allDrvRoots$/ or /$$allDrvs$/ or /$$LclDrvRoots$/ or "
        "/$$LclDrvs$/ or /$$RmtDrvRoots$/ or /$$RmtDrvs$/ during sym processing of ";
    struct Case {
        std::string cfg, args;
        int status;
        std::string out, errStart;
    };
    // The first three cases reach the limit in different ways: a symbolic that contains itself,
    // 100 harmless replacements, and five values of 1000 characters, where the length stops the
    // run long before the count. The others cover errors in the reserved symbolics, where drive
    // lists and the search path may not be used, and names that differ only in case.
    const std::vector<Case> cases = {
        {"/$a$/:/$a$/\n", " /$a$/", 103, "error processing in command line\n",
         "TOLVAN103:circular definition or too complex SYMBOLIC substitution in command line\nsuspect:'/$a$/:/$a$/'" +
             tail},
        {"", repeat("/$$TAB$/", 100), 103, "error processing in command line\n",
         "TOLVAN103:circular definition or too complex SYMBOLIC substitution in command line\nsuspect:'/$$TAB$/:\t'" +
             tail},
        {"/$big$/:" + std::string(1000, 'x') + "\n", repeat("/$big$/", 5), 103, "error processing in command line\n",
         "TOLVAN103:circular definition or too complex SYMBOLIC substitution in command line\nsuspect:'/$big$/:" +
             std::string(1000, 'x') + "'" + tail},
        {"/$tolvantmp$/:/$$tab$/ /$a$/\n/$a$/:/$a$/\n", "", 103, "error processing while processing /$tolvantmp\n",
         "TOLVAN103:circular definition or too complex SYMBOLIC substitution while processing "
         "/$tolvantmp\nsuspect:'/$a$/:/$a$/'" +
             tail},
        {"/$tolvantmp$/:/$$Drvs$/\n", "", 125, "", "TOLVAN125:" + drivesMsg + "'/$tolvanTmp$/'\n"},
        {"/$tolvanSkipDrvs$/:/$$.#path$/\n", "", 125, "",
         "TOLVAN125:illegal use of /$$.#path$/ during sym processing of '/$tolvanSkipDrvs$/'\n"},
        {"/$a$/:1\n/$A$/:2\n", "", 103, "",
         "TOLVAN103: duplicate symbolic strings found during processing tolvan cfg file:" + progPath(cfgPath) +
             "\n/$a$/:1\n/$A$/:2\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg.substr(0, 40) + "|" + c.args.substr(0, 40));
        // A separate capture for each case, so that the exact comparison of out isn't disturbed by
        // earlier cases.
        test::CapturedChannels each;
        EXPECT_EQ(build(c.cfg, c.args), c.status);
        EXPECT_EQ(each.out(), c.out);
        // Compares the beginning only, as more text may follow the expected part.
        EXPECT_EQ(each.err().substr(0, c.errStart.size()), c.errStart);
    }
}

TEST_F(SymbolsTest, ControlCharacterStopsTheRunWithAHexDump) {
    // A tab is allowed in the final line, so this build goes on.
    ASSERT_EQ(build("/$t$/:a\tb\n", " /$t$/"), 0);
    EXPECT_EQ(run().finalLine, " a\tb");

    // Now 0x01 stops the run. It is reported at position 3, after the blank and the 'a'; the tab
    // behind it is dumped as '.' but isn't the one complained about.
    EXPECT_EQ(build("/$bad$/:a\x01\n", " /$bad$/\t"), 129);
    EXPECT_EQ(err(),
              "TOLVAN129: commandLine (perhaps expanded) contains an illegal character at position:3\n"
              "commandLine:( a\x01\t)\n"
              "hex dump of commandLine follows:\n"
              " pos   1:. 0x20\n pos   2:a 0x61\n pos   3:. 0x01\n pos   4:. 0x09\n");
    // The whole report, dump included, counts as one message.
    EXPECT_EQ(run().msgCount, 1);
}

TEST_F(SymbolsTest, DefaultArgumentsComeFirst) {
    struct Case {
        const char* env;  // tolvanDefArgs (or tolvanDefArgsSscm in snapshot mode), nullptr unset
        std::string cfg;
        bool snapshot;
        std::string args, combined, typed, defaults;
    };
    // The environment value wins over the configuration, but an empty one counts as unset. The
    // defaults go in front of the typed text after a blank, and newlines are removed from both: "
    // /x\n/y" becomes " /x/y". In snapshot mode the Sscm names apply and the word /Sscm is taken
    // out of the line, so " /Sscm a b" is typed as " a b" and combined as " /Lfa1 a b".
    const std::vector<Case> cases = {
        {nullptr, "/$tolvanDefArgs$/:/Ve:0\n", false, " /x", " /Ve:0 /x", " /x", "/Ve:0"},
        {"/Ve:2", "/$tolvanDefArgs$/:/Ve:0\n", false, " /x", " /Ve:2 /x", " /x", "/Ve:2"},
        {"", "/$tolvanDefArgs$/:/Ve:0\n", false, " /x", " /Ve:0 /x", " /x", "/Ve:0"},
        {nullptr, "", false, " /x\n/y", " /x/y", " /x/y", ""},
        {"/a\n/b", "", false, "", " /a/b", "", "/a/b"},
        {nullptr, "/$tolvanDefArgs$/:/Ve:0\n/$tolvanDefArgsSscm$/:/Lfa1\n", true, " /Sscm a b", " /Lfa1 a b", " a b",
         "/Lfa1"},
        {"/S2", "/$tolvanDefArgsSscm$/:/Lfa1\n", true, " /Sscm a", " /S2 a", " a", "/S2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cfg + c.args);
        // Has to match the mode, since each mode reads its own variable.
        const char* var = c.snapshot ? "tolvanDefArgsSscm" : "tolvanDefArgs";
        if (c.env)
            setenv(var, c.env, 1);
        else
            unsetenv(var);
        ASSERT_EQ(build(c.cfg, c.args, c.snapshot), 0) << err();
        EXPECT_EQ(run().combinedLine, c.combined);
        // There are no symbolics in these lines, so substitution leaves the combined line as it
        // is.
        EXPECT_EQ(run().finalLine, c.combined);
        EXPECT_EQ(run().typedLine, c.typed);
        EXPECT_EQ(run().defaultArgs, c.defaults);
        // The next case must not inherit this value.
        unsetenv(var);
    }
}

TEST_F(SymbolsTest, EnvironmentVariablesBecomeSymbolics) {
    // SetUp switched regular environment variables off; this test needs them.
    unsetenv("tolvanEnvVarPatch");
    setenv("TOLVANT_E1", "a#b;@c", 1);
    // The reference finds TOLVANT_E1 without regard to case. The $$$ form gives the raw value, the
    // $$# form the escaped one: "a#b;@c" becomes "a##b;#@c".
    ASSERT_EQ(build("", " /$$$tolvant_e1$/ /$$#TOLVANT_E1$/"), 0) << err();
    EXPECT_EQ(run().finalLine, " a#b;@c a##b;#@c");

    // For the system these are two variables, but as symbolics their names are equal, so the build
    // ends with the duplicate error.
    setenv("Tolvant_dup", "1", 1);
    setenv("TOLVANT_DUP", "2", 1);
    EXPECT_EQ(build("", ""), 103);
    const std::string e = err();
    EXPECT_EQ(e.find("TOLVAN103: duplicate symbolic strings found during processing tolvan cfg file:"), 0u) << e;
    EXPECT_NE(e.find("/$$$Tolvant_dup$/:1\n"), std::string::npos);
    EXPECT_NE(e.find("/$$$TOLVANT_DUP$/:2\n"), std::string::npos);

    // The setting is also accepted in lower case. The clashing pair is still set, but it no longer
    // matters because the variables aren't read.
    setenv("tolvanEnvVarPatch", "skip_regularenvvars", 1);
    ASSERT_EQ(build("", " /$$$TOLVANT_E1$/"), 0);
    EXPECT_EQ(run().finalLine, " /$$$TOLVANT_E1$/");
    // TearDown doesn't know these names, so they are removed here.
    unsetenv("Tolvant_dup");
    unsetenv("TOLVANT_DUP");
    unsetenv("TOLVANT_E1");
}

TEST_F(SymbolsTest, ShellValueSplitAcrossTwoEntriesIsRepaired) {
    std::string cfgVar = "tolvanCfg=" + progPath(cfgPath);
    // "/K start" has no '=' of its own; it is the tail of the os2_shell value. tolvanEnvVarPatch
    // is absent from this environment, so the regular variables are read.
    std::vector<std::string> entries = {
        cfgVar, "tolvanPedanticMode=1", "os2_shell=C:\\OS2\\CMD.EXE", "/K start", "=C:=C:\\x", "LAST=v"};
    std::vector<char*> env;
    // The pointers refer to the strings in entries, which must neither change nor go away while
    // environ uses them. The list has to end with a null pointer.
    for (std::string& s : entries) env.push_back(s.data());
    env.push_back(nullptr);
    char** savedEnv = environ;
    environ = env.data();
    int status = build("", "");
    // Restored before the first assertion, because ASSERT_EQ may leave the function and environ
    // would then point to destroyed locals.
    environ = savedEnv;
    ASSERT_EQ(status, 0) << err();
    // The two entries are joined with a blank between them.
    EXPECT_TRUE(hasRecord("/$$$os2_shell$/:C:\\OS2\\CMD.EXE /K start"));
    // The name itself starts with '=', so it is the second '=' that separates name and value.
    EXPECT_TRUE(hasRecord("/$$$=C:$/:C:\\x"));
    EXPECT_TRUE(hasRecord("/$$#LAST$/:v"));
    for (const std::string& r : symbols().defOrder) {
        // The repaired variable has no escaped record, unlike LAST, which has one.
        EXPECT_EQ(r.find("/$$#os2_shell"), std::string::npos);
        EXPECT_EQ(r.find("/K start$/"), std::string::npos);
    }
    EXPECT_EQ(out(), "tolvanPedanticMode:repairing env var 'os2_shell' newValue:'C:\\OS2\\CMD.EXE /K start'\n");

    // The assignment replaces the strings, so the old pointers are no longer usable and the list
    // is built again below.
    entries = {cfgVar, "GOOD=1", "noEquals", "LAST=v"};
    env.clear();
    for (std::string& s : entries) env.push_back(s.data());
    env.push_back(nullptr);
    environ = env.data();
    status = build("", "");
    environ = savedEnv;
    EXPECT_EQ(status, 125);
    // This time the entry without '=' follows GOOD and is fatal. The message names the variable
    // before it and quotes the broken entry.
    EXPECT_EQ(err(),
              "processing envVars fatal error:GOOD\n'noEquals'\n"
              "you can avoid referencing regular environment variables by:\n"
              "'set tolvanEnvVarPatch=SKIP_RegularENVVARS' - now aborting\n");
}

TEST_F(SymbolsTest, LazyDriveListsAreComputedOnceAndRecorded) {
    tmp.dir("d");
    tmp.dir("e");
    // Covers four kinds of drive: two with existing directories, F without one, and P on /proc,
    // which is reported as remote below.
    std::string drives = "D=" + tmp.join("d") + ";e=" + tmp.join("e") + ";F=" + tmp.join("missing") + ";P=/proc";
    setenv("tolvanDrives", drives.c_str(), 1);
    // The table is read from tolvanDrives when loaded, so the variable has to be set first. An
    // empty return text means success.
    ASSERT_EQ(os::loadDriveTable(), "");
    setenv("tolvanSkipDrvs", "e*", 1);

    ASSERT_EQ(build("", " [/$$Drvs$/][/$$drvs$/][/$$allDrvs$/][/$$RmtDrvRoots$/]"), 0) << err();
    // /$$drvs$/ repeats /$$Drvs$/ in another case and takes the stored value. Skipping removes E
    // from the first list but not from the "all" list, and the lower-case e of the table comes out
    // as E.
    EXPECT_EQ(run().finalLine, " [C: D: P: ][C: D: P: ][C: D: E: P: ][P:\\ ]");
    EXPECT_EQ(symbols().drvs, "C: D: P: ");
    EXPECT_EQ(symbols().allDrvs, "C: D: E: P: ");
    EXPECT_TRUE(hasRecord("/$$Drvs$/:C: D: P: "));
    EXPECT_TRUE(hasRecord("/$$allDrvs$/:C: D: E: P: "));
    // A list that nobody refers to keeps this placeholder, as its drives are never scanned for it.
    EXPECT_TRUE(hasRecord("/$$DrvRoots$/:(not referenced)"));
    // Two scans of kind 1 (Drvs, RmtDrvRoots) each tell the skip; one of kind 2 does not.
    EXPECT_EQ(out(), "tolvanSkipDrvs:E* ...skipping drive:E\ntolvanSkipDrvs:E* ...skipping drive:E\n");
    const std::string warn = "TOLVAN125: error obtaining info on Drive F rc=21, (deviceNotReady) continuing\n";
    // Four references but three warnings: Drvs, allDrvs and RmtDrvRoots each scan once, and the
    // repeated Drvs doesn't scan again.
    EXPECT_EQ(err(), warn + warn + warn);
    EXPECT_EQ(run().msgCount, 3);

    // From the configuration, without '*', silenced warnings.
    unsetenv("tolvanSkipDrvs");
    setenv("tolvanStartup", "s", 1);
    // The three warnings from above would otherwise still be in the count.
    run().msgCount = 0;
    // The skip list is itself substituted: /$dd$/ becomes d, which drops drive D. P is missing
    // because it isn't local, and with tolvanStartup=s the warning about F isn't counted.
    ASSERT_EQ(build("/$tolvanSkipDrvs$/:/$dd$/\n/$dd$/:d\n", " /$$LclDrvs$/"), 0) << err();
    EXPECT_EQ(symbols().reserved.skipDrvs, "d");
    EXPECT_EQ(run().finalLine.find("D:"), std::string::npos) << run().finalLine;
    EXPECT_EQ(run().finalLine.find("P:"), std::string::npos) << run().finalLine;
    EXPECT_EQ(run().msgCount, 0);

    // Both sources are set and the environment wins. The message shows the source by the form of
    // the name, plain here and /$...$/ for the configuration below.
    setenv("tolvanSkipDrvs", "D*", 1);
    ASSERT_EQ(build("/$tolvanSkipDrvs$/:E*\n", " /$$Drvs$/"), 0);
    EXPECT_NE(out().find("tolvanSkipDrvs:D* ...skipping drive:D\n"), std::string::npos);
    unsetenv("tolvanSkipDrvs");
    ASSERT_EQ(build("/$tolvanSkipDrvs$/:E*\n", " /$$Drvs$/"), 0);
    EXPECT_NE(out().find("/$tolvanSkipDrvs$/:E* ...skipping drive:E\n"), std::string::npos);

    // With A the unreadable drive F ends the run, where earlier builds reported it and went on.
    setenv("tolvanStartup", "A", 1);
    EXPECT_EQ(build("", " /$$Drvs$/"), 125);
    EXPECT_NE(err().find("TOLVAN125:error obtaining info on Drive F rc=21, (deviceNotReady) aborting\n"),
              std::string::npos);
}

TEST_F(SymbolsTest, CurrentDriveAndDirectoryFromTheDriveTable) {
    std::string sub = tmp.dir("top/Sub");
    // D stands for the directory "top", so the current directory top/Sub must appear as D:\Sub\.
    std::string drives = "D=" + tmp.join("top");
    setenv("tolvanDrives", drives.c_str(), 1);
    ASSERT_EQ(os::loadDriveTable(), "");
    // TearDown changes back to the directory the test started in.
    ASSERT_EQ(chdir(sub.c_str()), 0);
    ASSERT_EQ(build("", " /$$CDRV$/"), 0) << err();
    EXPECT_EQ(run().finalLine, " D");
    EXPECT_EQ(symbols().currentDriveRoot, "D:\\");
    EXPECT_EQ(symbols().currentDir, "D:\\Sub\\");
}

TEST_F(SymbolsTest, SearchPathKeepsExistingDirectoriesOnce) {
    std::string a = tmp.dir("a"), b = tmp.dir("b"), hash = tmp.dir("c#d");
    std::string file = tmp.file("f.txt", "x");
    // In order: a is the current directory and drops out as a repeat of ".", "missing" doesn't
    // exist, b is kept, the empty item and the second b go, f.txt isn't a directory, and c#d is
    // kept.
    std::string path = a + ":" + tmp.join("missing") + ":" + b + "::" + b + ":" + file + ":" + hash;
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", path.c_str(), 1);
    // The result is only stored here, because an assertion at this point could leave the function
    // with PATH still changed.
    int chdirRc = chdir(a.c_str());
    int status = build("", " /Dir:/$$.#path$/ /$$.#path$/");
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_EQ(chdirRc, 0);
    ASSERT_EQ(status, 0) << err();
    // The current directory is the first item; the same directory in PATH is dropped.
    const std::string value = ".;" + progPath(b) + ";" + progPath(tmp.path()) + "\\c##d";
    EXPECT_EQ(run().finalLine, " /Dir:" + value + " " + value);
    // The stored value already has its '#' doubled, and both references in the line receive the
    // same text.
    EXPECT_EQ(symbols().searchPathValue, value);
    EXPECT_TRUE(hasRecord("/$$.#path$/:" + value));
}

TEST_F(SymbolsTest, UpdatingAnUnknownSymbolicEndsTheRun) {
    ASSERT_EQ(build("/$k$/:1\n", ""), 0) << err();
    // The name is found without regard to case, and the record keeps the spelling of its
    // definition.
    updateSymbolValue("/$K$/", "2");
    EXPECT_TRUE(hasRecord("/$k$/:2"));
    // Stays 0 if no exception comes, so a silent return fails the check below.
    int status = 0;
    try {
        updateSymbolValue("/$none$/", "x");
    } catch (const RunExit& e) {
        status = e.status;
    }
    EXPECT_EQ(status, 999);
    // Searching backwards from position 0 matches only at the very start of the error output.
    EXPECT_EQ(err().rfind("TOLVAN999:fatal err in ucs please report\n", 0), 0u) << err();
}

}  // namespace
