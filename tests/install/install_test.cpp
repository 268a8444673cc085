// An install to a prefix: every file in its place and nothing else; the
// installed program finds its configuration in the install's
// configuration directory, runs the installed EA utility and shows the
// project version.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvan::test;

// The programs an install puts into PREFIX/bin (set by the build).
#ifndef TOLVAN_INSTALLED_PROGRAMS
#define TOLVAN_INSTALLED_PROGRAMS "tolvan"
#endif

// Reads the whole file byte for byte, so comparisons also cover line ends. A file that can't be
// opened gives an empty string and no error.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One install for the whole suite.
class Install : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite. All tests share this tree, so a test that
    // changes it must put it back before it ends.
    static void SetUpTestSuite() {
        tmp_ = std::make_unique<TempDir>();
        prefix_ = tmp_->join("prefix");
        // Lives to the end of this function and so spans the install below, which writes
        // install_manifest.txt into the build directory.
        KeptInstallManifest kept;
        install_ = runProgram(TOLVAN_CMAKE_COMMAND, {"--install", TOLVAN_BUILD_DIR, "--prefix", prefix_});
    }
    static void TearDownTestSuite() { tmp_.reset(); }
    // A failed assertion here keeps the test body from running, so after a failed install each
    // test shows cmake's output instead of errors that merely follow from it.
    void SetUp() override { ASSERT_EQ(install_.status, 0) << install_.out << install_.err; }

    static std::string program() { return prefix_ + "/bin/tolvan"; }
    // A run of the installed program without the settings of the caller's
    // environment that would choose another configuration.
    static RunResult runInstalled(const std::vector<std::string>& args, const std::string& cwd,
                                  std::vector<std::string> env = {}) {
        // A caller may pass a value for one of these same names and expects the program to see it,
        // so a "-NAME" entry has to drop the inherited setting alone.
        env.insert(env.end(), {"-tolvanCfg", "-tolvanDefArgs", "-tolvanEautil"});
        return runProgram(program(), args, cwd, env);
    }
    // The configuration file a run read, from the option dump.
    static std::string cfgRead(const RunResult& r) {
        // The prefix is 22 characters long, so the path starts at index 22 and runs to the next
        // quote: for '.\tolvan.Cfg' that quote is at 34 and 12 characters are taken.
        for (const std::string& l : r.outLines())
            if (l.rfind("   tolvanCfg        :'", 0) == 0) return l.substr(22, l.find('\'', 22) - 22);
        // Equals no path a test expects, so a dump without the line fails the comparison with a
        // readable value.
        return "(no tolvanCfg line)";
    }

    static inline std::unique_ptr<TempDir> tmp_;
    static inline std::string prefix_;
    static inline RunResult install_;
};

TEST_F(Install, PutsEveryFileInPlaceAndNothingElse) {
    std::vector<std::string> want = {
        "etc/tolvan/tolvan.Cfg",
        "libexec/tolvan/eautil.exe",
        "share/bash-completion/completions/tolvan",
        "share/bash-completion/completions/tolvanm",
        "share/bash-completion/completions/tolvanq",
        "share/doc/tolvan/LICENSE",
        "share/doc/tolvan/README.md",
        "share/doc/tolvan/changelog.gz",
        "share/doc/tolvan/copyright",
        "share/man/man1/tolvan.1.gz",
        "share/man/man1/tolvanm.1.gz",
        "share/man/man1/tolvanq.1.gz",
        "share/fish/vendor_completions.d/tolvan.fish",
        "share/fish/vendor_completions.d/tolvanm.fish",
        "share/fish/vendor_completions.d/tolvanq.fish",
        "share/zsh/vendor-completions/_tolvan",
    };
    // The program names are separated by blanks: "tolvan tolvanm" would add bin/tolvan and
    // bin/tolvanm.
    std::istringstream programs(TOLVAN_INSTALLED_PROGRAMS);
    for (std::string p; programs >> p;) want.push_back("bin/" + p);
    // A directory walk has no fixed order, so both lists are sorted. Comparing them whole then
    // catches a missing file as well as an extra one.
    std::sort(want.begin(), want.end());
    std::vector<std::string> got;
    for (const auto& e : fs::recursive_directory_iterator(prefix_))
        if (!e.is_directory()) got.push_back(fs::relative(e.path(), prefix_).generic_string());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);

    for (const char* p : {"bin/tolvan", "libexec/tolvan/eautil.exe"})
        EXPECT_EQ(fs::status(prefix_ + "/" + std::string(p)).permissions() & fs::perms::owner_exec,
                  fs::perms::owner_exec)
            << p;
    EXPECT_EQ(readFile(prefix_ + "/etc/tolvan/tolvan.Cfg"), readFile(TOLVAN_SOURCE_DIR "/tolvan.Cfg"));
    for (const char* page : {"tolvan.1", "tolvanm.1", "tolvanq.1"}) {
        // The unpacked text is compared, since the compressed bytes may differ with the
        // compression level or a stored time.
        RunResult gz = runProgram("/bin/gzip", {"-dc", prefix_ + "/share/man/man1/" + page + ".gz"});
        EXPECT_EQ(gz.out, readFile(TOLVAN_SOURCE_DIR "/doc/" + std::string(page))) << page;
    }
    // The text sought runs across a line break, so the licence's heading alone isn't enough: its
    // wording must follow on the next line.
    EXPECT_NE(readFile(prefix_ + "/share/doc/tolvan/copyright").find("License: Expat\n Permission is hereby granted"),
              std::string::npos);
    // bash and fish look up a completion by the name of the command, so the same generated file
    // must be there under each of the three names.
    for (const char* program : {"tolvan", "tolvanm", "tolvanq"}) {
        EXPECT_EQ(readFile(prefix_ + "/share/bash-completion/completions/" + program),
                  readFile(TOLVAN_BUILD_DIR "/tolvan.bash-completion"))
            << program;
        EXPECT_EQ(readFile(prefix_ + "/share/fish/vendor_completions.d/" + program + ".fish"),
                  readFile(TOLVAN_BUILD_DIR "/tolvan.fish"))
            << program;
    }
    EXPECT_EQ(readFile(prefix_ + "/share/zsh/vendor-completions/_tolvan"), readFile(TOLVAN_BUILD_DIR "/_tolvan"));
}

// man finds each installed page in the install's manual directory.
TEST_F(Install, ManShowsTheInstalledPages) {
    for (const char* program : {"tolvan", "tolvanm", "tolvanq"}) {
        // With -M, man searches this directory alone, so a page installed elsewhere on the machine
        // can't answer. The fixed width, pager and locale keep the output the same everywhere.
        RunResult r = runProgram("/usr/bin/man", {"-M", prefix_ + "/share/man", program}, "",
                                 {"MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8"});
        EXPECT_EQ(r.status, 0) << program << r.err;
        // The " - " right after the name keeps the page of tolvanm from passing for that of
        // tolvan.
        EXPECT_NE(r.out.find("       " + std::string(program) + " - "), std::string::npos) << program << r.out;
    }
}

// Walks down the search order by taking away the winner each time: tolvanCfg, the current
// directory, the program's directory, the install's etc/tolvan, then the directory set at build
// time.
TEST_F(Install, ProgramFindsItsConfigurationAfterThePlacesBeforeIt) {
    TempDir work;
    const std::string installed = progPath(prefix_) + "\\etc\\tolvan\\tolvan.Cfg";
    const std::string own = work.file("own.Cfg", "/$mine$/:x\n");
    const std::string here = work.file("here/tolvan.Cfg", "/$mine$/:y\n");
    work.dir("empty");

    struct Case {
        const char* what;
        std::string cwd;
        std::vector<std::string> env;
        std::string want;
    };
    // The last two cases run in the same directory, which holds a tolvan.Cfg. Only the variable
    // differs, so the second case proves that tolvanCfg goes before the current directory.
    const Case cases[] = {
        {"nothing before it", work.join("empty"), {}, installed},
        {"tolvanCfg first", work.join("here"), {"tolvanCfg=" + progPath(own)}, progPath(own)},
        {"then the current directory", work.join("here"), {}, ".\\tolvan.Cfg"},
    };
    for (const Case& c : cases) {
        RunResult r = runInstalled({"/Dumpo:A"}, c.cwd, c.env);
        EXPECT_EQ(r.status, 0) << c.what << r.err;
        EXPECT_EQ(cfgRead(r), c.want) << c.what;
        EXPECT_EQ(r.out.find("TOLVAN150"), std::string::npos) << c.what << r.out;
    }
    // The sample's symbolics are there to use.
    RunResult r = runInstalled({"/Dumpo:A"}, work.join("empty"));
    // Shows that the file was parsed too, not just named in the dump.
    EXPECT_NE(r.out.find("Cfg Sym   2:[/$wide$/:/Lfa1 /Lfs1 /Lfd1]"), std::string::npos) << r.out;

    // A file beside the program comes before the install's directory.
    std::ofstream(prefix_ + "/bin/tolvan.Cfg") << "/$beside$/:z\n";
    r = runInstalled({"/Dumpo:A"}, work.join("empty"));
    // Must go before the runs below, where this file would win over the later places, and before
    // any test that lists the install's files.
    fs::remove(prefix_ + "/bin/tolvan.Cfg");
    EXPECT_EQ(cfgRead(r), progPath(prefix_) + "\\bin\\tolvan.Cfg");

    // Then the directory the build was configured for, which an install
    // there (sudo cmake --install build) may have filled; without any, the
    // warning names the place beside the program.
    fs::rename(prefix_ + "/etc/tolvan/tolvan.Cfg", prefix_ + "/etc/tolvan/moved");
    // Both runs need the configuration out of the way, so the file is moved back only after the
    // second, and before any check.
    r = runInstalled({"/Dumpo:A"}, work.join("empty"));
    RunResult none = runInstalled({"/Vn:0", "/Ve:0", "/Lrrs0"}, work.join("empty"));
    fs::rename(prefix_ + "/etc/tolvan/moved", prefix_ + "/etc/tolvan/tolvan.Cfg");
    EXPECT_EQ(none.status, 0);
    const std::string configured = TOLVAN_CONFIG_DIR "/tolvan.Cfg";
    // What is right depends on the machine: a file in the configured directory must be read
    // without a warning, and without one the warning must be the first line of output.
    if (fs::exists(configured)) {
        EXPECT_EQ(cfgRead(r), progPath(configured));
        EXPECT_EQ(none.out.find("TOLVAN150"), std::string::npos) << none.out;
    } else {
        EXPECT_EQ(none.outLines().at(0), "TOLVAN150: Warning: Can't open:(" + progPath(prefix_) + "\\bin\\tolvan.Cfg)");
    }
}

TEST_F(Install, ProgramRunsTheInstalledEaUtility) {
    TempDir work;
    const std::string f = work.file("d/with-ea.txt", "data");
    setEa(f, "comment", "hello");
    setMtime(f, utcTime(2020, 5, 17, 10, 30, 0));
    // Creating the file changed the directory's own time, so this comes after it. Fixed times keep
    // the listing independent of when the test runs.
    setMtime(work.join("d"), utcTime(2020, 5, 17, 10, 30, 0));
    const std::vector<std::string> args = {progPath(work.join("d")),
                                           "/Vn:0",
                                           "/Ve:0",
                                           "/Ecrc:y",
                                           "/Lrrs0",
                                           "/Lrgt0",
                                           "/List:/Lxlo:ZBF/Lfz1/Lfb1/Lff1",
                                           "/Tdir:" + progPath(work.path())};
    // The two runs differ only in the program and in the directory given for the utility, so equal
    // output means that the installed pair works like the one in the build directory.
    RunResult installed = runInstalled(args, work.path(), {"tolvanEautil=" + progPath(prefix_) + "\\libexec\\tolvan"});
    RunResult built = runTolvan(args, work.path(), {"tolvanEautil=" + progPath(TOLVAN_BUILD_DIR)});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(installed.out, built.out);
    // Without this flag, a listing that lacks the file would pass, because the check in the loop
    // would not run at all.
    bool sawFile = false;
    for (const std::string& l : installed.outLines())
        if (l.find("with-ea.txt") != std::string::npos) {
            sawFile = true;
            EXPECT_EQ(l.find(" 0 "), std::string::npos) << "no EA CRC: " << l;
        }
    EXPECT_TRUE(sawFile) << installed.out;
}

TEST_F(Install, ProgramShowsTheProjectVersion) {
    TempDir work;
    RunResult help = runInstalled({"/h"}, work.path());
    EXPECT_EQ(help.outLines().at(0), "$Help for tolvan " TOLVAN_PROJECT_VERSION);
    RunResult banner = runInstalled({"/Vn:1", "/Lrrs0"}, work.path());
    EXPECT_EQ(banner.outLines().at(0), "** tolvan ver " TOLVAN_PROJECT_VERSION " **");
}

}  // namespace

// `./dev run` builds the target install_parts alone: every file that the
// install takes from the build directory is made by it, or by CMake when it
// configures the build. The Ninja build (the one ./dev makes) tells.
TEST(InstallParts, AreEveryFileTheInstallTakesFromTheBuild) {
    if (!fs::exists(TOLVAN_BUILD_DIR "/build.ninja")) GTEST_SKIP() << "not a Ninja build";
    const std::string ninja = "/usr/bin/ninja";
    RunResult query = runProgram(ninja, {"-C", TOLVAN_BUILD_DIR, "-t", "query", "install_parts"});
    RunResult inputs = runProgram(ninja, {"-C", TOLVAN_BUILD_DIR, "-t", "inputs", "install_parts"});
    ASSERT_EQ(query.status, 0) << query.err;
    ASSERT_EQ(inputs.status, 0) << inputs.err;
    std::vector<std::string> made;
    // In the answer to query, the names of files and targets are indented by four spaces and
    // headings such as "  input:" by two, so the prefix picks out the names. These are the direct
    // neighbours of install_parts; inputs adds what lies further down.
    for (const std::string& l : query.outLines())
        if (l.rfind("    ", 0) == 0) made.push_back(l.substr(4));
    for (const std::string& l : inputs.outLines()) made.push_back(l);

    // The files of every file(INSTALL ...) that lie in the build directory.
    const std::string script = readFile(TOLVAN_BUILD_DIR "/cmake_install.cmake");
    // The opening quote and the closing slash limit matches to paths inside the build directory:
    // with /b as that directory, "/b/tolvan.fish" matches and "/b2/x" doesn't.
    const std::string quoted = "\"" TOLVAN_BUILD_DIR "/";
    std::vector<std::string> taken;
    for (size_t at = script.find("file(INSTALL "); at != std::string::npos; at = script.find("file(INSTALL ", at + 1)) {
        // Cuts out one call, up to its closing parenthesis at the end of a line, so that each path
        // found belongs to an install command.
        const std::string call = script.substr(at, script.find(")\n", at) - at);
        for (size_t q = call.find(quoted); q != std::string::npos; q = call.find(quoted, q + 1)) {
            // What remains is relative to the build directory, as Ninja names its targets:
            // "/b/tolvan.fish" becomes tolvan.fish.
            const size_t from = q + quoted.size();
            taken.push_back(call.substr(from, call.find('"', from) - from));
        }
    }
    // Guards the loop below, which would pass without checking anything if the scan found no
    // paths.
    EXPECT_GE(taken.size(), 4u) << script;
    for (const std::string& file : taken) {
        RunResult target = runProgram(ninja, {"-C", TOLVAN_BUILD_DIR, "-t", "query", file});
        // Ninja fails the query for a name it doesn't know. Such a file has no build rule, so it
        // must already exist from the configure step.
        if (target.status != 0) {
            EXPECT_TRUE(fs::exists(TOLVAN_BUILD_DIR "/" + file)) << file << " is neither built nor configured";
            continue;
        }
        EXPECT_NE(std::find(made.begin(), made.end(), file), made.end()) << file << " is not made by install_parts";
    }
}
