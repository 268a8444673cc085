// Output that cannot be written, and reports replaced only once the new
// one is complete, with the real binary.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/test_support.h"

namespace tolvan {
namespace {

using test::progPath;

const char kFull[] = "TOLVAN118: fatal error - outfile in use or Disk space is Full\n";

std::string numbers(int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += std::to_string(i) + "\n";
    return s;
}

class OutputSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 40; ++i) tmp.file("tree/file" + std::to_string(i) + ".txt", std::string(size_t(i), 'x'));
    }
    std::string tree() const { return progPath(tmp.join("tree")); }
    test::TempDir tmp;
};

// Every channel that cannot take the output ends the run with 118 and the
// message on standard error: the standard output, and once with the real
// kernel an output file (the failures of every output file, each call
// that can fail, are in tests/app/run_faults_test.cpp through the double).
TEST_F(OutputSafety, WriteFailuresEndWith118) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        test::ChildSetup setup;
    } cases[] = {
        {"stdout full", {tree(), "/s"}, {"/dev/full"}},
        {"help to a full stdout", {"/h"}, {"/dev/full"}},
        {"option dump to a full stdout", {tree(), "/Dumpo:Y"}, {"/dev/full"}},
        {"/Of: a full device", {tree(), "/Of:C:\\dev\\full/O"}, {}},
        {"stdout past the file size limit", {tree(), "/s"}, {tmp.join("stdout.txt"), false, 2000}},
    };
    for (const Case& c : cases) {
        test::RunResult r = test::runTolvanWith(c.args, tmp.path(), {}, c.setup);
        EXPECT_EQ(r.status, 118) << c.what << "\n" << r.err;
        EXPECT_EQ(r.err, kFull) << c.what;
    }
}

// A reader that went away ends the run quietly with 141.
TEST_F(OutputSafety, BrokenPipeEndsQuietlyWith141) {
    test::ChildSetup setup;
    setup.stdoutBrokenPipe = true;
    for (const std::vector<std::string>& args : {std::vector<std::string>{tree(), "/s"}, {"/h"}}) {
        test::RunResult r = test::runTolvanWith(args, tmp.path(), {}, setup);
        EXPECT_EQ(r.status, 141) << args[0];
        EXPECT_EQ(r.err, "") << args[0];
    }
}

// A snapshot on a small file system that fills up is not a success. Needs
// a mount namespace of its own.
TEST_F(OutputSafety, FullFileSystemEndsWith118) {
    TOLVAN_NEEDS_ROOT("mounts a small tmpfs");
    const std::string mnt = tmp.dir("small");
    const std::string err = tmp.join("err");
    for (int i = 0; i < 900; ++i) tmp.file("tree/more/" + std::string(60, 'n') + std::to_string(i), "x");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(200);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int o = open("/dev/null", O_WRONLY);
        dup2(o, 1);
        dup2(e, 2);
        if (chdir(tmp.path().c_str()) != 0) _exit(201);
        std::string bin = TOLVAN_BINARY, a1 = tree(), a2 = "/s", a3 = "/Of:" + progPath(mnt + "/snap.txt");
        char* argv[] = {bin.data(), a1.data(), a2.data(), a3.data(), nullptr};
        execv(bin.c_str(), argv);
        _exit(202);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 200) GTEST_SKIP() << "no mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 118);
    EXPECT_EQ(test::readHostFile(err), kFull);
}

// /O keeps the earlier report until the new one is complete: a run that
// ends early leaves it as it was, unless the message mode writes the fatal
// message into the report.
TEST_F(OutputSafety, OverwriteKeepsTheEarlierReportAtAFatalEnd) {
    const std::string rep = tmp.file("rep.txt", numbers(1000));
    const std::string of = "/Of:" + progPath(rep) + "/O";
    test::RunResult r = test::runTolvan({"nosuch", "/Lanf:A", of}, tmp.path());
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(test::readHostFile(rep), numbers(1000));
    EXPECT_EQ(test::namesIn(tmp.path()), (std::vector<std::string>{"rep.txt", "tree"}));

    // The new report has no room (file size limit): the old one stays.
    test::ChildSetup limit;
    limit.fileSizeLimit = 2000;
    r = test::runTolvanWith({tree(), "/s", of}, tmp.path(), {}, limit);
    EXPECT_EQ(r.status, 118);
    EXPECT_EQ(test::readHostFile(rep), numbers(1000));
    EXPECT_EQ(test::namesIn(tmp.path()), (std::vector<std::string>{"rep.txt", "tree"}));

    // /Ce1 writes the message into the report: that report replaces it.
    r = test::runTolvan({"nosuch", "/Lanf:A", "/Ce1", of}, tmp.path());
    EXPECT_EQ(r.status, 127);
    std::string text = test::readHostFile(rep);
    EXPECT_NE(text.find("TOLVAN127:"), std::string::npos) << text;
    EXPECT_EQ(text.find("1000\n"), std::string::npos);
    EXPECT_EQ(test::namesIn(tmp.path()), (std::vector<std::string>{"rep.txt", "tree"}));
}

// A replaced report keeps its mode and owner (another user's, when root
// can give it one); a link to it stays a link and its target gets the new
// report; a device is written in place.
TEST_F(OutputSafety, OverwriteKeepsModeOwnerAndLinks) {
    const std::string rep = tmp.file("rep.txt", "old\n");
    ASSERT_EQ(chmod(rep.c_str(), 0640), 0);
    const uid_t owner = test::isRoot() ? 65534 : geteuid();
    const gid_t group = test::isRoot() ? 65534 : getegid();
    ASSERT_EQ(chown(rep.c_str(), owner, group), 0);
    ASSERT_EQ(symlink("rep.txt", tmp.join("link.txt").c_str()), 0);
    test::RunResult r = test::runTolvan({tree(), "/Of:" + progPath(tmp.join("link.txt")) + "/O"}, tmp.path());
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st, lst;
    ASSERT_EQ(lstat(tmp.join("link.txt").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    ASSERT_EQ(stat(rep.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, owner);
    EXPECT_EQ(st.st_gid, group);
    std::string text = test::readHostFile(rep);
    EXPECT_NE(text.find("file39.txt"), std::string::npos) << text;
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(test::namesIn(tmp.path()), (std::vector<std::string>{"link.txt", "rep.txt", "tree"}));

    r = test::runTolvan({tree(), "/Of:C:\\dev\\null/O"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat nul;
    ASSERT_EQ(stat("/dev/null", &nul), 0);
    EXPECT_TRUE(S_ISCHR(nul.st_mode));
}

// Runs tolvan as the ordinary user 65534; returns its exit status.
// Runs the binary as user 65534; its standard output and error go to the
// files `outPath` and `errPath` when given, else nowhere.
int runAsNobody(const std::vector<std::string>& args, const std::string& cwd, const std::string& outPath = "",
                const std::string& errPath = "") {
    std::string bin = test::binaryForAnyUser();
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        int out = outPath.empty() ? null : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = errPath.empty() ? null : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
            _exit(200);
        if (chdir(cwd.c_str()) != 0) _exit(201);
        std::vector<std::string> copy = args;
        std::vector<char*> argv{bin.data()};
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        char tz[] = "TZ=UTC";
        char* envp[] = {tz, nullptr};
        execve(bin.c_str(), argv.data(), envp);
        _exit(202);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where no new file can stand beside the old one as it does (a directory
// the user may not write to, an owner the user cannot give a file), a run
// that failed written in place would leave a fragment of the old report:
// the run refuses before it gathers anything, and the file keeps its text,
// its owner and its links. Appending goes on in place.
TEST_F(OutputSafety, RefusesToReplaceWhereNoNewFileCanReplaceIt) {
    TOLVAN_NEEDS_ROOT("a report of user 65534 in a directory of root's");
    ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
    const std::string locked = tmp.dir("locked");
    const std::string mine = tmp.file("locked/mine.txt", "old\n");
    ASSERT_EQ(chown(mine.c_str(), 65534, 65534), 0);
    const std::string open = tmp.dir("open");
    ASSERT_EQ(chmod(open.c_str(), 01777), 0);
    const std::string roots = tmp.file("open/roots.txt", "old\n");
    ASSERT_EQ(chmod(roots.c_str(), 0666), 0);
    ASSERT_EQ(link(roots.c_str(), tmp.join("open/hard.txt").c_str()), 0);
    const std::string out = tmp.join("out.txt"), err = tmp.join("err.txt");
    struct Case {
        std::string file;
        const char* why;
        unsigned owner;
    } cases[] = {
        {mine, "no new file can be made beside it (Permission denied)", 65534},
        {roots, "a new file beside it cannot get its owner (Operation not permitted)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string value = "/Of:" + progPath(c.file) + "/O";
        EXPECT_EQ(runAsNobody({tree(), value}, tmp.path(), out, err), 180);
        EXPECT_EQ(test::readHostFile(out), "");
        const std::vector<std::string> lines = test::splitLines(test::readHostFile(err));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0],
                  "TOLVAN180:" + value + " ;cannot replace '" + progPath(c.file) + "' without risk to it: " + c.why);
        EXPECT_EQ(lines[1], "     it is left as it is");
        EXPECT_EQ(test::readHostFile(c.file), "old\n");
        struct stat st;
        ASSERT_EQ(stat(c.file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);

        EXPECT_EQ(runAsNobody({tree(), "/Of:" + progPath(c.file) + "/A"}, tmp.path()), 0);
        const std::string appended = test::readHostFile(c.file);
        EXPECT_EQ(appended.rfind("old\n\n", 0), 0u) << appended;
        EXPECT_NE(appended.find("file39.txt"), std::string::npos);
    }
    EXPECT_EQ(test::readHostFile(tmp.join("open/hard.txt")), test::readHostFile(roots));
    EXPECT_EQ(test::namesIn(locked), std::vector<std::string>{"mine.txt"});
    EXPECT_EQ(test::namesIn(open), (std::vector<std::string>{"hard.txt", "roots.txt"}));
}

// A run killed before the rename leaves the earlier report intact; its new
// file is removed by a later run once the killed process is gone. The run
// is held in the EA CRC by a utility that waits.
TEST_F(OutputSafety, KilledRunLeavesTheEarlierReport) {
    const std::string rep = tmp.file("rep.txt", numbers(1000));
    const std::string util = tmp.dir("util");
    const std::string marker = tmp.join("child.pid");
    tmp.file("util/eautil.exe", "#!/bin/sh\necho $$ > '" + marker + "'\nexec sleep 30\n");
    ASSERT_EQ(chmod((util + "/eautil.exe").c_str(), 0755), 0);
    test::setEa(tmp.join("tree/file1.txt"), "k", "v");
    tmp.dir("eatmp");
    int pid = test::startTolvan(
        {"/Dir:" + tree(), "/Ecrc:y", "/Tdir:" + progPath(tmp.join("eatmp")), "/Of:" + progPath(rep) + "/O"},
        tmp.path(), {"tolvanEautil=" + progPath(util) + "\\"}, "", "");
    for (int i = 0; i < 200 && test::readHostFile(marker).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string child = test::readHostFile(marker);
    ASSERT_FALSE(child.empty()) << "the run did not reach the EA CRC";
    kill(pid, SIGKILL);
    EXPECT_EQ(test::waitTolvan(pid), 128 + SIGKILL);
    kill(std::stoi(child), SIGKILL);
    EXPECT_EQ(test::readHostFile(rep), numbers(1000));
    std::vector<std::string> names = test::namesIn(tmp.path());
    const std::string leftover = ".rep.txt.tolvan-" + std::to_string(pid) + "-";
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0].rfind(leftover, 0), 0u) << names[0];

    test::RunResult r = test::runTolvan({tree(), "/Of:" + progPath(rep) + "/O"}, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::namesIn(tmp.path()), (std::vector<std::string>{"child.pid", "eatmp", "rep.txt", "tree", "util"}));
    EXPECT_NE(test::readHostFile(rep).find("file39.txt"), std::string::npos);
}

}  // namespace
}  // namespace tolvan
