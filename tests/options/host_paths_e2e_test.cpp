// End-to-end runs of host paths as a user types them (TAB completion gives
// "demo/"), "--", unknown long options and directory lists on standard
// input. A run with a host path must write exactly what the same run with
// the program form writes, but for the echoed command line.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Strings = std::vector<std::string>;

const std::string kHint =
    "\n To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
    "   view one page at a time: use 'tolvanm /h'\n"
    "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";

// The report without the echoed command line (its second line) and with
// the free space of the drive masked (it changes between runs).
std::string comparable(const std::string& out) {
    static const std::regex space("[0-9,]+ MB/ *[0-9]+% Free");
    Strings lines = test::splitLines(std::regex_replace(out, space, "# MB/ #% Free"));
    if (lines.size() > 1) lines.erase(lines.begin() + 1);
    std::string r;
    for (const std::string& l : lines) r += l + "\n";
    return r;
}

class HostPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        char buf[PATH_MAX];
        ASSERT_NE(realpath(tmp.path().c_str(), buf), nullptr);
        top = buf;
        tmp.file("work/demo/f.txt", "hi\n");
        tmp.file("work/demo/sub/g.txt", "12");
        tmp.dir("work/demo/s");
        tmp.dir("work/a b");
        tmp.file("x/y.txt", "xyz");
        work = top + "/work";
        for (const char* p : {"work/demo/f.txt", "work/demo/sub/g.txt", "x/y.txt", "work/demo/sub", "work/demo/s",
                              "work/demo", "work/a b", "x"})
            test::setMtime(tmp.join(p), test::utcTime(2024, 3, 5, 10, 20));
    }
    // Program form of a path below the temporary directory.
    std::string prog(const std::string& rel) const { return test::progPath(top + "/" + rel); }
    // A shell command line run in the work directory, "$T" the program.
    test::RunResult shell(const std::string& command) const {
        return test::runProgram("/bin/sh", {"-c", "T=\"$1\"; " + command, "sh", TOLVAN_BINARY}, work);
    }

    test::TempDir tmp;
    std::string top, work;
};

// Each host path, relative or absolute, with or without the trailing '/' of
// TAB completion, as an argument, a /Dir: value or after "--", lists what
// its program form lists.
TEST_F(HostPaths, TakenAsTheEntryTheyName) {
    const struct {
        Strings host, program;
    } cases[] = {
        {{"demo/"}, {prog("work/demo")}},
        {{"demo/sub"}, {prog("work/demo/sub")}},
        {{"demo/sub/"}, {prog("work/demo/sub")}},
        {{"demo/f.txt"}, {prog("work/demo/f.txt")}},
        {{"../x"}, {prog("x")}},
        {{"./a b"}, {prog("work/a b")}},
        {{top + "/x"}, {prog("x")}},
        {{top + "/x/"}, {prog("x")}},
        {{"demo/", "/s"}, {prog("work/demo"), "/s"}},
        {{"demo/sub", "../x"}, {prog("work/demo/sub"), prog("x")}},
        {{"/Dir:demo/sub"}, {"/Dir:" + prog("work/demo/sub")}},
        {{"/Dir:" + top + "/x"}, {"/Dir:" + prog("x")}},
        {{"/Dir:demo/sub/s"}, {"/Dir:" + prog("work/demo/sub") + "/s"}},
        {{"/Dir:demo/sub//s/Wc:*.txt"}, {"/Dir:" + prog("work/demo/sub") + "/s/Wc:*.txt"}},
        {{"/Dir:../x/a;demo/"}, {"/Dir:" + prog("x") + "/a;" + prog("work/demo")}},
        {{"--", "demo/s"}, {prog("work/demo/s")}},
        {{"/s", "--", "demo/s", prog("x")}, {"/s", prog("work/demo/s"), prog("x")}},
    };
    for (const auto& c : cases) {
        const std::string label = c.host[0] + (c.host.size() > 1 ? " " + c.host[1] : "");
        test::RunResult h = runTolvan(c.host, work);
        test::RunResult p = runTolvan(c.program, work);
        EXPECT_EQ(h.status, 0) << label << "\n" << h.err;
        EXPECT_EQ(p.status, 0) << label << "\n" << p.err;
        EXPECT_EQ(h.err, "") << label;
        EXPECT_EQ(comparable(h.out), comparable(p.out)) << label;
    }
    // The report names the program form.
    test::RunResult r = runTolvan({"demo/"}, work);
    const Strings lines = r.outLines();
    ASSERT_GT(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[1], "tolvan demo/");
    EXPECT_EQ(lines[2], "searching for entries in \"" + prog("work/demo") + "\\\"");
    EXPECT_EQ(lines[4], "   3-05-24 10:20a -- [  1] :> " + prog("work/demo") + "\\");
    EXPECT_EQ(lines[7], "   3-05-24 10:20a --          <DIR> sub\\");
    EXPECT_EQ(lines[8], "   3-05-24 10:20a --              3 f.txt");
}

// Directory lists read from standard input ("@-", or its program path) or
// from a file named in either form; their lines take host paths too.
TEST_F(HostPaths, ListsFromStandardInputAndFiles) {
    tmp.file("work/dirs.lst", "demo/sub\n../x\n");
    const std::string both = comparable(runTolvan({prog("work/demo/sub"), prog("x")}, work).out);
    const std::string one = comparable(runTolvan({prog("work/demo/sub")}, work).out);
    const struct {
        std::string command, want;
    } cases[] = {
        {"printf 'demo/sub\\n' | \"$T\" '/Dir:@-'", one},
        {"printf 'demo/sub\\n../x\\n' | \"$T\" '/Dir:@-'", both},
        {"printf 'demo/sub\\n' | \"$T\" '/Dir:@C:\\dev\\stdin'", one},
        {"\"$T\" '/Dir:@-' < dirs.lst", both},
        {"\"$T\" '/Dir:@dirs.lst'", both},
        {"\"$T\" '/Dir:@./dirs.lst'", both},
        {"\"$T\" '/Dir:@" + top + "/work/dirs.lst'", both},
    };
    for (const auto& c : cases) {
        test::RunResult r = shell(c.command);
        EXPECT_EQ(r.status, 0) << c.command << "\n" << r.err;
        EXPECT_EQ(r.err, "") << c.command;
        EXPECT_EQ(comparable(r.out), c.want) << c.command;
    }
    // An empty standard input names no directory.
    test::RunResult e = shell("\"$T\" '/Dir:@-' < /dev/null");
    EXPECT_EQ(e.status, 113);
    EXPECT_EQ(e.err, "TOLVAN113:(option /Dir:@) can not open file:'-'\n" + kHint);
}

// What the old grammar reads keeps its meaning; where that reading hides an
// existing host path, one note says how to give the path.
TEST_F(HostPaths, ValidReadingsWinWithANote) {
    // "/s" is the option, with a directory "s" at hand and none at the root.
    test::RunResult s = runTolvan({"demo/", "/s"}, work);
    EXPECT_EQ(s.err, "");
    EXPECT_EQ(comparable(s.out), comparable(runTolvan({prog("work/demo"), "/s"}, work).out));
    EXPECT_NE(s.out.find(":> " + prog("work/demo/s") + "\\\n"), std::string::npos) << s.out;
    // In a directory that holds "s": "/s" still walks it, without a note.
    test::RunResult here = runTolvan({"/s"}, work + "/demo");
    EXPECT_EQ(here.status, 0);
    EXPECT_EQ(here.err, "");
    ASSERT_GT(here.outLines().size(), 3u);
    EXPECT_EQ(here.outLines()[2], "searching for entries in \"" + prog("work/demo") + "\\\"");
    EXPECT_NE(here.out.find(":> " + prog("work/demo/s") + "\\\n"), std::string::npos) << here.out;
    // /Dir:demo/s is demo with /s, though demo/s exists.
    test::RunResult n = runTolvan({"/Dir:demo/s"}, work);
    EXPECT_EQ(n.status, 0);
    EXPECT_EQ(n.err, "  a Linux path? write 'demo/s' as '" + prog("work/demo/s") + "' or after --\n");
    EXPECT_EQ(comparable(n.out), comparable(runTolvan({"/Dir:demo/sALL"}, work).out));
    // A bare name is a name in either form: nothing to note.
    test::RunResult b = runTolvan({"demo"}, work);
    EXPECT_EQ(b.err, "");
    EXPECT_EQ(comparable(b.out), comparable(runTolvan({prog("work/demo")}, work).out));
}

// An option that reads as one, at the root of the host: only root can make
// such an entry there, and it is gone at the end.
TEST_F(HostPaths, AnOptionThatHidesARootEntryGetsTheNote) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make an entry in /";
    const std::string name = "/Tdir:tolvan-note-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(name.c_str(), 0755), 0);
    test::RunResult r = runTolvan({"demo/", name}, work);
    rmdir(name.c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "  a Linux path? write '" + name + "' as '" + test::progPath(name) + "' or after --\n");
    EXPECT_NE(r.out.find("searching for entries in \"" + prog("work/demo") + "\\\""), std::string::npos) << r.out;
}

// Refusals and the cases that keep their old outcome.
TEST_F(HostPaths, RefusalsAndUnchangedOutcomes) {
    const struct {
        Strings args;
        int status;
        std::string err;
    } cases[] = {
        {{"--foo"}, 110, "TOLVAN110:option: '--foo' unKnownOption (tolvan options begin with '/')\n" + kHint},
        {{"demo", "--hepl"}, 110, "TOLVAN110:option: '--hepl' unKnownOption (tolvan options begin with '/')\n" + kHint},
        // Host paths that name nothing keep the messages they had.
        {{"demo/nosuch"},
         110,
         "TOLVAN110:error while processing /Dir: found unknown DORA* '/nosuch' during processing "
         "string:'demo/nosuch'\n" +
             kHint},
        {{"demo/sx"}, 104, "TOLVAN104:'demo/sx' DORA options overide usage require explicit use of '/Dir:'\n" + kHint},
        {{top + "/nosuch"},
         110,
         "TOLVAN110:option: '" + top + "/nosuch' unKnownOption or undefined symbolic\n" + kHint},
        {{"/Dir:" + top + "/nosuch"}, 109, "TOLVAN109:missing dir name\n" + kHint},
    };
    for (const auto& c : cases) {
        test::RunResult r = runTolvan(c.args, work);
        EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
    }
    // "-s" is a directory name, as it was; a note tells the option's form.
    test::RunResult s = runTolvan({"-s"}, work);
    EXPECT_EQ(s.status, 0);
    const Strings err = s.errLines();
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err[0], "  an option? tolvan options begin with '/': write '-s' as '/s'");
    EXPECT_EQ(s.outLines().at(2), "searching for entries in \"" + prog("work") + "\\-s\"");
    // After "--" a name that does not exist is looked for under its program
    // form, and "--foo" is a name.
    test::RunResult m = runTolvan({"--", "demo/zz", "--foo"}, work);
    EXPECT_EQ(m.status, 0);
    EXPECT_NE(m.out.find("\"" + prog("work/demo/zz") + "\""), std::string::npos) << m.out;
    EXPECT_NE(m.out.find("\"" + prog("work") + "\\--foo\""), std::string::npos) << m.out;
    EXPECT_EQ(m.err.find("unKnownOption"), std::string::npos) << m.err;
    // Nor is "--help" after "--" the help: it is a name like any other.
    test::RunResult h = runTolvan({"--", "--help"}, work);
    EXPECT_EQ(h.status, 0);
    EXPECT_NE(h.out.find("\"" + prog("work") + "\\--help\""), std::string::npos) << h.out;
    // After "--" a '/' starts no DORA option: the program form with one is
    // a name that the program's paths cannot hold, not demo with /s.
    test::RunResult w = runTolvan({"--", prog("work/demo") + "/s"}, work);
    EXPECT_EQ(w.out.find(":> " + prog("work/demo/s")), std::string::npos) << w.out;
    EXPECT_NE(w.err.find("invalid filepath Spec:'" + prog("work/demo") + "/s'"), std::string::npos) << w.err;
}

}  // namespace
}  // namespace tolvan
