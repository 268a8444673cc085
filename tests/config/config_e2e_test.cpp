// The real program with configuration files, environment settings and
// symbolics; only the lines written while the command line is assembled
// are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cfg_hint.h"
#include "support/test_support.h"

using tolvan::test::progPath;
using tolvan::test::RunResult;
using tolvan::test::runTolvan;
using tolvan::test::TempDir;

namespace {

// Environment of a run: the steering variables cleared, then `extra`.
std::vector<std::string> envWith(std::vector<std::string> extra) {
    // A leading '-' asks for the variable to be removed, so settings on the machine that runs the
    // tests can't steer the program.
    std::vector<std::string> env = {"-tolvanCfg",     "-tolvanDefArgs",       "-tolvanSkipDrvs",
                                    "-tolvanStartup", "-tolvanSymProcessing", "-tolvanProcCfg",
                                    "-tolvanDrives",  "-TOLVAN_DEBUG",        "-tolvanEnvVarPatch"};
    // A variable set in extra loses its "-name" entry, so the list doesn't both clear and set it.
    // With "tolvanCfg=x", the entry "-tolvanCfg" goes and "tolvanCfg=x" is added at the end.
    for (std::string& e : extra) {
        // Without a '=' find gives npos, and the whole entry is taken as the name.
        std::string name = e.substr(0, e.find('='));
        env.erase(std::remove(env.begin(), env.end(), "-" + name), env.end());
        env.push_back(std::move(e));
    }
    return env;
}

// True when text has the shape of pattern: '9' stands for any digit, every
// other character for itself.
bool shaped(const std::string& text, const std::string& pattern) {
    // Equal lengths are needed before the loop, because it indexes pattern with positions of text.
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The conditional picks which mismatch test applies, so a '9' in the pattern can't demand
        // a literal 9.
        if (pattern[i] == '9' ? (text[i] < '0' || text[i] > '9') : text[i] != pattern[i]) return false;
    }
    return true;
}

// Compares whole lines, not parts of them, so the trailing blanks of drive lists count as well.
bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// No tolvanCfg is given here, so the program has to find a configuration by itself. The proof is
// that /$stamp$/ gets a value, and that neither the missing-file warning nor a syntax error shows
// up.
TEST(ConfigE2E, FreshRunFindsTheSampleCfgBesideTheProgram) {
    TempDir tmp;
    RunResult r = runTolvan({"/Ve:4", "/Dir:/$stamp$/"}, tmp.path(), envWith({}));
    EXPECT_EQ(r.out.find("TOLVAN150"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("TOLVAN103"), std::string::npos) << r.err;
    bool substituted = false;
    // Only the shape is compared, because the stamp holds the date and time of the run and differs
    // each time.
    for (const std::string& l : r.outLines())
        if (shaped(l, "tolvan /Ve:4 /Dir:9999-99-99.99.99.99")) substituted = true;
    EXPECT_TRUE(substituted) << r.out;
}

TEST(ConfigE2E, MissingCfgIsOnlyAWarning) {
    TempDir tmp;
    // The file is never created. progPath gives the path in the form the program prints, which the
    // expected message repeats.
    std::string missing = progPath(tmp.join("none.Cfg"));
    RunResult r = runTolvan({"/Ve:1", "/Dir:" + progPath(tmp.path())}, tmp.path(), envWith({"tolvanCfg=" + missing}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Comparing the position with 0 demands that the warning is the very first output, while
    // status 0 shows that the run went on.
    EXPECT_EQ(r.out.find("TOLVAN150: Warning: Can't open:(" + missing +
                         ")\nSet environment var:tolvanCfg to point to a valid tolvan Cfg file or\n"
                         "place tolvan.Cfg in the current Directory or directory where tolvan.exe resides\n"),
              0u)
        << r.out;
}

TEST(ConfigE2E, DefaultArgumentsAndSymbolicsInVerboseLines) {
    TempDir tmp;
    tmp.dir("data");
    std::string dir = progPath(tmp.join("data"));
    // Found as .\tolvan.Cfg in the current directory.
    tmp.file("tolvan.Cfg", "/$tolvanDefArgs$/:/Ve:4\n/$d$/:" + dir + "\n");
    // The argument says /$D$/ while the configuration defines /$d$/, so this also covers names
    // that differ in case.
    RunResult r = runTolvan({"/Dir:/$D$/"}, tmp.path(), envWith({}));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.outLines();
    // The line is echoed at three stages: as typed, with the default arguments put in front, and
    // after substitution.
    EXPECT_TRUE(hasLine(lines, "tolvan /Dir:/$D$/")) << r.out;
    EXPECT_TRUE(hasLine(lines, "tolvan /Ve:4 /Dir:/$D$/")) << r.out;
    EXPECT_TRUE(hasLine(lines, "tolvan /Ve:4 /Dir:" + dir)) << r.out;
    EXPECT_TRUE(hasLine(lines, "/$tolvanDefArgs$/:(/Ve:4)")) << r.out;

    // The environment variable wins over the configuration value.
    r = runTolvan({"/Dir:/$D$/"}, tmp.path(), envWith({"tolvanDefArgs=/Ve:3"}));
    lines = r.outLines();
    EXPECT_TRUE(hasLine(lines, "tolvan /Ve:3 /Dir:" + dir)) << r.out;
    // The configuration's /Ve:4 must be gone, not merely joined by the /Ve:3 of the environment.
    EXPECT_FALSE(hasLine(lines, "tolvan /Ve:4 /Dir:" + dir)) << r.out;
}

TEST(ConfigE2E, SyntaxErrorInAnIncludedFileEndsWith103) {
    TempDir tmp;
    std::string cfg = tmp.file("main.Cfg", "; sample\n#include \"sub dir\\x.inc\"\n");
    tmp.file("sub dir/x.inc", "/$ok$/:1,\n+2\n/$a-b$/:x\n");
    RunResult r = runTolvan({"/Ve:0"}, tmp.path(), envWith({"tolvanCfg=" + progPath(cfg)}));
    EXPECT_EQ(r.status, 103);
    std::string inc = progPath(tmp.path()) + "\\sub dir\\x.inc";
    // The whole error output is compared, so the order is fixed too: the error, the included file,
    // the including file, then the hint.
    EXPECT_EQ(r.err, "TOLVAN103:  error user defined symbolic name '/$a-b$/' at line: 3\nin file:'" + inc +
                         "' can only have digits, letters or an underBar\n"
                         "which was called from line:2 file:" +
                         progPath(cfg) + "\n" + kCfgHint);
}

TEST(ConfigE2E, ControlCharacterFromAnEnvironmentValueStopsTheRun) {
    TempDir tmp;
    // An empty configuration is enough here; the symbolic comes from the environment variable
    // TOLVANE2E.
    std::string cfg = tmp.file("t.Cfg", "");
    RunResult r =
        runTolvan({"/$$$TOLVANE2E$/"}, tmp.path(), envWith({"tolvanCfg=" + progPath(cfg), "TOLVANE2E=a\x02"}));
    EXPECT_EQ(r.status, 129);
    // Positions count from 1 and include the blank before the first argument: blank at 1, 'a' at
    // 2, the 0x02 at 3. The dump prints '.' for the control character and for the blank.
    EXPECT_EQ(r.err,
              "TOLVAN129: commandLine (perhaps expanded) contains an illegal character at position:3\n"
              "commandLine:( a\x02)\nhex dump of commandLine follows:\n"
              " pos   1:. 0x20\n pos   2:a 0x61\n pos   3:. 0x02\n");
}

TEST(ConfigE2E, DriveListsFromTheDriveTable) {
    TempDir tmp;
    tmp.dir("some/dir");
    tmp.dir("other");
    std::string cfg = tmp.file("t.Cfg", "");
    // D and E point to existing directories, while the one for G is never created, which brings up
    // the deviceNotReady warning.
    std::string drives = "D=" + tmp.join("some/dir") + ";E=" + tmp.join("other") + ";G=" + tmp.join("nowhere");
    RunResult r = runTolvan({"/Dir:/$$Drvs$/|/$$allDrvRoots$/"}, tmp.path(),
                            envWith({"tolvanCfg=" + progPath(cfg), "tolvanDrives=" + drives, "tolvanSymProcessing=SHOW",
                                     "tolvanSkipDrvs=E*"}));
    std::vector<std::string> lines = r.outLines();
    // Drive C appears although tolvanDrives doesn't name it. E is left out of /$$Drvs$/ by the
    // skip list but stays in /$$allDrvRoots$/, because the "all" lists ignore skipping.
    EXPECT_TRUE(hasLine(lines, "cmdLineargs   ( final ):( /Dir:C: D: |C:\\ D:\\ E:\\ )")) << r.out;
    EXPECT_TRUE(hasLine(lines, "tolvanSkipDrvs:E* ...skipping drive:E")) << r.out;
    EXPECT_NE(r.err.find("TOLVAN125: error obtaining info on Drive G rc=21, (deviceNotReady) continuing\n"),
              std::string::npos)
        << r.err;
}

// Lines of the option dump that come from the symbol table and drive lists.
std::vector<std::string> dumpLines(const std::vector<std::string>& lines) {
    std::vector<std::string> r;
    // rfind with start position 0 matches only at the beginning of a line, so just indented lines
    // qualify. Their order is kept, since the callers compare the complete list.
    for (const std::string& l : lines)
        if (l.rfind("  ", 0) == 0 &&
            (l.find("Cfg Sym") != std::string::npos || l.find("Drvs") != std::string::npos ||
             l.find("olvanTmp") != std::string::npos || l.find("tolvanCfg ") != std::string::npos))
            r.push_back(l);
    return r;
}

// Gives the rest of the first line that starts with prefix. The text "(missing)" makes a later
// comparison fail visibly, where an empty string could pass for an empty value.
std::string lineAfter(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const std::string& l : lines)
        if (l.rfind(prefix, 0) == 0) return l.substr(prefix.size());
    return "(missing)";
}

TEST(ConfigE2E, OptionDumpShowsSymbolicsDriveListsAndSettings) {
    TempDir tmp;
    tmp.dir("d");
    tmp.dir("e");
    const std::string dir = progPath(tmp.path());
    const std::string cfg =
        tmp.file("t.Cfg", "/$zz$/:1\n/$Aa$/:/$$Drvs$/\n/$tolvanSkipDrvs$/:e*\n/$tolvantmp$/:" + dir + "\n");
    const std::string bin = TOLVAN_BUILD_DIR;
    const std::vector<std::string> args = {"/Ecrc:y",
                                           "/Dir:/$Aa$/|/$$allDrvs$/|/$$PID$/|/$$CDRV$/|/$$BDRV$/|/$$tolvanInvDir$/"};
    std::vector<std::string> env = envWith({"tolvanCfg=" + progPath(cfg), "tolvanEautil=" + progPath(bin),
                                            "tolvanDrives=D=" + tmp.join("d") + ";E=" + tmp.join("e")});

    std::vector<std::string> a = args;
    // The dump option goes to the front so that the second run can swap it through a[0].
    a.insert(a.begin(), "/Dumpo:A");
    RunResult r = runTolvan(a, tmp.path(), env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = r.outLines();
    // The process id can't be known beforehand, so it is read from the dump and then used to check
    // what /$$PID$/ became.
    const std::string pid = lineAfter(lines, "   processId        :");
    EXPECT_TRUE(hasLine(lines, "tolvan /Dumpo:A /Ecrc:y /Dir:C: D: |C: D: E: |" + pid + "|C|C|" + progPath(bin) + "\\"))
        << r.out;
    // The skip list came from the configuration, so the message shows the name in its /$...$/
    // form. It prints the drive in upper case, while the dump keeps the e* as written.
    EXPECT_TRUE(hasLine(lines, "/$tolvanSkipDrvs$/:E* ...skipping drive:E")) << r.out;
    EXPECT_EQ(lineAfter(lines, "   currentDir       :"), dir + "\\");
    const std::vector<std::string> drivesAndCfg = {
        "   /$$allDrvs$/     :C: D: E: ",
        "  /$tolvanSkipDrvs$/:e*",
        "   /$$Drvs$/        :C: D: ",
        "   /$$LclDrvs$/     :C: D: ",
        "   /$$RmtDrvs$/     :",
        "   /$tolvanTmp$/    :'" + dir + "' [" + dir + "]",
        "   tolvanCfg        :'" + progPath(cfg) + "' [" + progPath(cfg) + "]",
    };
    // The symbol lines come after the drive and settings lines in the dump, so they are appended
    // to a copy of those.
    std::vector<std::string> expected = drivesAndCfg;
    // With /Dumpo:A the symbolics are numbered in the order of their definition.
    for (const std::string& sym : std::vector<std::string>{
             "1:[/$zz$/:1]", "2:[/$Aa$/:/$$Drvs$/]", "3:[/$tolvanSkipDrvs$/:e*]", "4:[/$tolvantmp$/:" + dir + "]"})
        expected.push_back("          Cfg Sym   " + sym);
    EXPECT_EQ(dumpLines(lines), expected) << r.out;

    // Sorted symbolics; the skip list from the environment wins.
    a[0] = "/Dumpo:S";
    // The "-tolvanSkipDrvs" entry from envWith is still in the list, and this later setting has to
    // take effect in spite of it.
    env.push_back("tolvanSkipDrvs=E");
    r = runTolvan(a, tmp.path(), env);
    ASSERT_EQ(r.status, 0) << r.err;
    lines = r.outLines();
    expected = drivesAndCfg;
    // The label changes along with the value: a list from the environment is shown under the plain
    // variable name.
    expected[1] = "   tolvanSkipDrvs   :E";
    // The sorted form runs downwards by name: zz, tolvantmp, tolvanSkipDrvs, Aa.
    for (const std::string& sym : std::vector<std::string>{"1:[/$zz$/:1]", "2:[/$tolvantmp$/:" + dir + "]",
                                                           "3:[/$tolvanSkipDrvs$/:e*]", "4:[/$Aa$/:/$$Drvs$/]"})
        expected.push_back("          Cfg Sym   " + sym);
    EXPECT_EQ(dumpLines(lines), expected) << r.out;
    // Without a '*' the drive is skipped silently; /$$Drvs$/ is still "C: D: ".
    EXPECT_EQ(r.out.find("skipping drive"), std::string::npos) << r.out;
}

}  // namespace
