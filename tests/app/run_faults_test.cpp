// Whole runs when the system fails under them: the program's entry runs
// in a child of the test with the fault-injecting double of the layer's
// raw calls installed, on a small tree of fixed dates, with and without
// read-ahead workers. Each case asserts the whole
// message lines, the exit status, and that nothing but the failed part is
// missing: every other directory's lines as in a run without the fault,
// and totals that add up to what was listed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "app/program_entry.h"
#include "base/messages.h"
#include "os/os.h"
#include "support/fault_sys.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using Lines = std::vector<std::string>;
using test::Fault;
using test::Service;

// Writes all of `text` to `fd`.
void writeAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n <= 0) return;
        at += size_t(n);
    }
}

struct FaultRun : test::RunResult {
    long failedCalls = -1;  // calls the double failed in the run
};

// The program with these arguments and environment entries, run in a child
// of this process (the double installed here stays installed there, and no
// run record outlives the run), in the test's fresh run with its standard
// streams captured.
FaultRun runInProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const test::FaultSys* fs) {
    int fds[2];
    std::fflush(nullptr);  // nothing buffered is written twice
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        for (const std::string& e : env) ::putenv(::strdup(e.c_str()));
        auto out = os::OutStream::memory();
        auto err = os::OutStream::memory();
        io().stdOut = io().curOut = io().pfOut = out.get();
        io().stdErr = io().console = err.get();
        std::vector<std::string> texts{TOLVAN_BINARY};
        texts.insert(texts.end(), args.begin(), args.end());
        std::vector<char*> argv = test::execPointers(texts);
        const int status = programRun(currentRun(), int(texts.size()), argv.data());
        const long failed = fs ? fs->failed() : 0;
        writeAll(fds[1], std::to_string(status) + " " + std::to_string(failed) + "\n" +
                             std::to_string(out->text().size()) + "\n" + out->text() + err->text());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
    ::close(fds[0]);
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    FaultRun r;
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        r.err = "the run ended by signal or exit " + std::to_string(wstatus);
        return r;
    }
    const size_t nl1 = all.find('\n'), nl2 = all.find('\n', nl1 + 1);
    r.status = std::atoi(all.c_str());
    r.failedCalls = std::atol(all.c_str() + all.find(' ') + 1);
    const size_t outSize = std::stoul(all.substr(nl1 + 1, nl2 - nl1 - 1));
    r.out = all.substr(nl2 + 1, outSize);
    r.err = all.substr(nl2 + 1 + outSize);
    return r;
}

class RunFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : {"tolvanDefArgs", "tolvanReadAhead", "tolvanMon", "tolvanProgress"}) ::unsetenv(v);
        t.file("a/a1.txt", "q");
        t.file("a/a2.txt", "q2");
        t.file("b/b1.txt", "q33");
        t.file("b/c/c1.txt", "q444");
        t.file("top.txt", "x");
        t.dir("e");
        for (const char* p : {"a/a1.txt", "a/a2.txt", "b/b1.txt", "b/c/c1.txt", "top.txt", "a", "b/c", "b", "e", ""})
            test::setMtime(t.join(p), test::utcTime(2026, 12, 21, 10, 20, 30));
        base = test::progPath(t.path()) + "\\";
    }
    FaultRun run(std::vector<std::string> args, const std::vector<std::string>& env = {},
                 const test::FaultSys* fs = nullptr) {
        args.insert(args.begin(), base);
        return runInProcess(args, env, fs);
    }

    test::TempDir t;
    std::string base;
};

// The report's directory sections: the path of each heading (":> ") and
// its lines up to its summary line ("s>>"), without the directory numbers
// (which count the directories listed before).
std::map<std::string, Lines> sectionsOf(const std::string& out) {
    std::map<std::string, Lines> r;
    std::string at;
    for (std::string l : test::splitLines(out)) {
        if (size_t o = l.find(" ["); o != std::string::npos && l.size() > o + 5 && l[o + 5] == ']')
            l.replace(o + 2, 3, "#");
        if (size_t h = l.find(" :> "); h != std::string::npos) at = l.substr(h + 4);
        if (!at.empty()) r[at].push_back(l);
        if (l.starts_with("s>>")) at.clear();
    }
    return r;
}

// The four figures of a summary line ("s>>", "T>>", "GT>"):
// directories, files, others, bytes.
std::vector<long long> figuresOf(const std::string& line) {
    std::vector<long long> r;
    size_t at = 3;
    for (int i = 0; i < 4; ++i) {
        char* end = nullptr;
        r.push_back(std::strtoll(line.c_str() + at, &end, 10));
        at = size_t(end - line.c_str()) + 1;
    }
    return r;
}

// The totals add up to the directory summaries listed, and the grand
// total is the total.
void expectTotalsOfWhatIsListed(const std::string& out, const std::string& what) {
    std::vector<long long> sum(4, 0), total, grand;
    for (const std::string& l : test::splitLines(out)) {
        if (l.starts_with("s>>"))
            for (int i = 0; i < 4; ++i) sum[size_t(i)] += figuresOf(l)[size_t(i)];
        if (l.starts_with("T>>")) total = figuresOf(l);
        if (l.starts_with("GT>")) grand = figuresOf(l);
    }
    EXPECT_EQ(sum, total) << what;
    EXPECT_EQ(total, grand) << what;
}

struct Case {
    const char* name;
    std::vector<Fault> faults;  // paths relative to the tree
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    // The standard error text; "@" stands for the tree's program path.
    std::string err;
    // Sections of the clean run not in this one; and those that differ.
    std::vector<std::string> lost;
    std::map<std::string, Lines> changed;
};

std::string expand(const std::string& text, const std::string& base) {
    std::string r;
    for (char ch : text) ch == '@' ? r += base : r += ch;
    return r;
}

TEST_F(RunFaults, EachFailureIsNamedAndNothingElseIsLost) {
    const std::string eio = "Input/output error";
    const std::string hint =
        "\n\n To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
        "   view one page at a time: use 'tolvanm /h'\n"
        "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";
    // The section of b\ without its file.
    const Lines bWithoutFile = {"  12-21-26 10:20a [#] -- :> @b\\", "  12-21-26 10:20a [#] --          <DIR> c\\",
                                "s>>     1/      0/       0/             0 [#] b\\"};
    const Case cases[] = {
        {"listing fails at its end",
         {{Service::Getdents, "b", false, 2, true, EIO}},
         {"/s"},
         {},
         0,
         "TOLVAN173: directory can NOT be listed (" + eio + "):@b\\\n",
         {"b\\", "b\\c\\"},
         {}},
        {"listing fails at once",
         {{Service::Getdents, "b/c", false, 1, true, EIO}},
         {"/s"},
         {},
         0,
         "TOLVAN173: directory can NOT be listed (" + eio + "):@b\\c\\\n",
         {"b\\c\\"},
         {}},
        {"directory cannot be opened",
         {{Service::Open, "a", false, 1, true, EIO}},
         {"/s"},
         {},
         0,
         "TOLVAN173: directory can NOT be listed (" + eio + "):@a\\\n",
         {"a\\"},
         {}},
        {"descriptors short twice",
         {{Service::Open, "b", false, 1, false, EMFILE}, {Service::Open, "a", false, 2, false, ENFILE}},
         {"/s"},
         {},
         0,
         "",
         {},
         {}},
        {"no descriptor at all",
         {{Service::Open, "b", true, 1, true, EMFILE}},
         {"/s"},
         {},
         181,
         "TOLVAN181:no file descriptor left (Too many open files) -- raise the limit (ulimit -n):@b\\\n" + hint,
         {},
         {}},
        {"no memory for a listing",
         {{Service::Open, "b", false, 1, true, ENOMEM}},
         {"/s"},
         {},
         117,
         "TOLVAN117:your out of memory!! err4 listing:@b\\\n" + hint,
         {},
         {}},
        {"errno left set by calls that worked",
         {{Service::Getdents, "", true, 1, true, ENOMEM, true}, {Service::Open, "", true, 1, true, EIO, true}},
         {"/s"},
         {},
         0,
         "",
         {},
         {}},
        {"facts of a file unreadable",
         {{Service::Statx, "b/b1.txt", false, 1, true, EIO}},
         {"/s"},
         {},
         0,
         "TOLVAN182: entry can NOT be examined (" + eio + "):@b\\b1.txt\n",
         {},
         {{"b\\", bWithoutFile}}},
        {"xattrs of a file unreadable",
         {{Service::ListXattr, "a/a1.txt", false, 1, true, EIO}},
         {"/s"},
         {},
         0,
         "TOLVAN183: extended attributes can NOT be read (" + eio +
             "); EA size unknown:@a\\a1.txt\n"
             "TOLVAN160: file ea size ...................inAccessable    :[-1] @a\\a1.txt\n",
         {},
         {}},
        {"xattrs unreadable under the EA CRC",
         {{Service::ListXattr, "a/a1.txt", false, 1, true, E2BIG}},
         {"/s", "/Ecrc:Y"},
         {},
         0,
         "TOLVAN183: extended attributes can NOT be read (Argument list too long); EA size unknown:@a\\a1.txt\n"
         "TOLVAN160: file ea size ...................inAccessable    :[-1] @a\\a1.txt\n"
         "TOLVAN161: file ea CRC  not computed; data inAccessable    [-1]:@a\\a1.txt\n",
         {},
         {}},
        {"file cannot be opened for the CRC",
         {{Service::Open, "a/a2.txt", false, 1, true, EIO}},
         {"/s", "/Fcrc:Y"},
         {},
         0,
         "TOLVAN158: file    CRC  not computed; data inAccessable    [-1]:@a\\a2.txt\n",
         {},
         {}},
        {"file unreadable inside under the CRC",
         {{Service::Read, "a/a2.txt", false, 1, true, EIO}},
         {"/s", "/Fcrc:Y"},
         {},
         120,
         "@a\\a2.txt:" + eio + "\nTOLVAN120:fatal error during CRC Computation: @a\\a2.txt; (*error in crc32file)" +
             hint,
         {},
         {}},
        {"file cannot be opened for the search",
         {{Service::Open, "b/b1.txt", false, 1, true, EACCES}},
         {"/s", "/Sch:q"},
         {},
         0,
         "TOLVAN153: (during /Sch:) ErrorOpeningFileSkipping:@b\\b1.txt\n",
         {"b\\"},
         {}},
        {"file unreadable in the search",
         {{Service::Read, "b/b1.txt", false, 1, true, EIO}},
         {"/s", "/Sch:q"},
         {},
         0,
         "TOLVAN153: (during /Sch:) ErrorReadingFileSkipping:'@b\\b1.txt' (line=0) found=0\n",
         {"b\\"},
         {}},
        {"file unreadable under /Nr:1",
         {{Service::Open, "b/b1.txt", false, 1, true, EACCES}},
         {"/s", "/Nr:1"},
         {},
         0,
         "TOLVAN152: noReadAccess(1):@b\\b1.txt\n",
         {},
         {}},
        {"file unreadable under /Nr:2",
         {{Service::Open, "b/b1.txt", false, 1, true, EIO}},
         {"/s", "/Nr:2"},
         {},
         0,
         "TOLVAN152: noReadAccess(1):excluding):@b\\b1.txt\n",
         {},
         {{"b\\", bWithoutFile}}},
        {"no worker threads",
         {{Service::ThreadCreate, "", false, 1, true, EAGAIN}},
         {"/s", "/Fcrc:Y"},
         {},
         0,
         "",
         {},
         {}},
    };
    std::map<std::vector<std::string>, std::map<std::string, Lines>> cleanRuns;
    for (const Case& c : cases) {
        // The same run without the fault.
        if (!cleanRuns.count(c.args)) {
            FaultRun r = run(c.args, c.env);
            EXPECT_EQ(0, r.status) << c.name << r.err;
            EXPECT_EQ("", r.err) << c.name;
            cleanRuns[c.args] = sectionsOf(r.out);
            EXPECT_LE(3u, cleanRuns[c.args].size()) << c.name;
        }
        const std::map<std::string, Lines>& clean = cleanRuns[c.args];
        for (const char* workers : {"tolvanReadAhead=0", "tolvanReadAhead=3"}) {
            const std::string what = std::string(c.name) + " " + workers;
            test::FaultSys fs;
            for (Fault f : c.faults) {
                if (f.service != Service::ThreadCreate) f.path = f.path.empty() ? t.path() : t.join(f.path);
                fs.add(f);
            }
            std::vector<std::string> env = c.env;
            env.push_back(workers);
            FaultRun r = run(c.args, env, &fs);
            EXPECT_EQ(c.status, r.status) << what;
            EXPECT_GT(r.failedCalls, 0) << what;
            EXPECT_EQ(expand(c.err, base), r.err) << what;
            std::map<std::string, Lines> want = clean;
            for (const std::string& l : c.lost) want.erase(base + l);
            for (const auto& [dir, lines] : c.changed) {
                Lines e;
                for (const std::string& l : lines) e.push_back(expand(l, base));
                want[base + dir] = e;
            }
            if (c.status == 0) {
                EXPECT_EQ(want, sectionsOf(r.out)) << what;
                expectTotalsOfWhatIsListed(r.out, what);
            }
        }
    }
}

// Output files that cannot be written: the run ends with TOLVAN118 (or is
// refused before gathering when no new file can be made beside a report it
// replaces); a replaced report stays byte for byte and no new file is left
// beside it, an appended one keeps all it held.
// A report without its free-space figure, which other processes change
// between two runs.
std::string withoutFreeSpace(const std::string& text) {
    return std::regex_replace(text, std::regex("[0-9,]+ [MG]B/ *[0-9]+% Free"), "FREE");
}

TEST_F(RunFaults, OutputFileFailuresKeepWhatTheFilesHeld) {
    const std::string full = "TOLVAN118: fatal error - outfile in use or Disk space is Full\n";
    const std::string old = "the report of an earlier run\n";
    enum class Mode { Replace, Append, New, Preview };
    struct WriteCase {
        const char* name;
        Service service;
        Mode mode;
        int status;
        std::string err;  // "%e" stands for the error's text, "@" for the report's program path
    };
    const WriteCase cases[] = {
        {"/O: the report cannot be written", Service::Write, Mode::Replace, 118, full},
        {"/O: its new text cannot be synced", Service::Fsync, Mode::Replace, 118, full},
        {"/O: the new file cannot be closed", Service::Close, Mode::Replace, 118, full},
        {"/O: the new file cannot take the old one's place", Service::Rename, Mode::Replace, 118, full},
        {"/O: no new file can be made beside it", Service::Open, Mode::Replace, 180,
         "TOLVAN180:/Of:@/O ;cannot replace '@' without risk to it: no new file can be made beside it (%e)\n"
         "     it is left as it is\n"},
        {"/A: the report cannot be appended", Service::Write, Mode::Append, 118, full},
        {"/A: the report cannot be closed", Service::Close, Mode::Append, 118, full},
        {"a new snapshot cannot be written", Service::Write, Mode::New, 118, full},
        {"/Pfof: the preview file cannot be written", Service::Write, Mode::Preview, 118, full},
    };
    const std::string hint =
        "\n\n To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
        "   view one page at a time: use 'tolvanm /h'\n"
        "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";
    for (const WriteCase& c : cases) {
        // Out of room, a failing disk, past the file size limit.
        for (int error : {ENOSPC, EIO, EFBIG}) {
            const std::string what = std::string(c.name) + " " + std::strerror(error);
            test::TempDir outDir;
            const std::string rep = outDir.join("rep.txt");
            const std::string repProg = test::progPath(rep);
            if (c.mode != Mode::New) outDir.file("rep.txt", old);
            const std::string opt = c.mode == Mode::Preview ? "/Pfof:" : "/Of:";
            const std::string sub = c.mode == Mode::Append ? "/A" : c.mode == Mode::New ? "" : "/O";
            std::vector<std::string> args{"/s", opt + repProg + sub};
            if (c.mode == Mode::Preview) args.push_back("/Pf1");
            // The same run without the fault: what the file gets.
            std::string clean;
            {
                FaultRun r = run(args);
                EXPECT_EQ(0, r.status) << what << r.err;
                clean = withoutFreeSpace(test::readHostFile(rep));
                if (c.mode != Mode::New)
                    outDir.file("rep.txt", old);
                else
                    ::unlink(rep.c_str());
            }
            test::FaultSys fs;
            // Every such call in the report's directory fails.
            fs.add(Fault{c.service, outDir.path(), true, 1, true, error});
            FaultRun r = run(args, {}, &fs);
            EXPECT_EQ(c.status, r.status) << what;
            EXPECT_LE(1, r.failedCalls) << what;
            std::string err = expand(c.err, repProg);
            if (size_t at = err.find("%e"); at != std::string::npos) err.replace(at, 2, std::strerror(error));
            EXPECT_EQ(c.status == 118 ? err : err + hint, r.err) << what;
            const std::string now = withoutFreeSpace(test::readHostFile(rep));
            switch (c.mode) {
            case Mode::Replace:
            case Mode::Preview: EXPECT_EQ(old, now) << what; break;
            case Mode::Append:
                // What it held, then at most what the run would have added.
                EXPECT_TRUE(now.starts_with(old)) << what << now;
                EXPECT_TRUE(clean.starts_with(now)) << what << now;
                break;
            case Mode::New: EXPECT_TRUE(clean.starts_with(now)) << what << now; break;
            }
            EXPECT_EQ((std::vector<std::string>{"rep.txt"}), test::namesIn(outDir.path())) << what;
        }
    }
}

// The EA CRC's temporary file that cannot be deleted ends the run with
// TOLVAN119 naming it, and the fatal end still removes it.
TEST_F(RunFaults, TemporaryThatCannotBeDeletedEndsTheRun) {
    test::setEa(t.join("a/a1.txt"), "user.note", "something to sum");
    test::TempDir tmp;
    const std::vector<std::string> args{"/s", "/Ecrc:Y", "/Tdir:" + test::progPath(tmp.path())};
    FaultRun clean = run(args);
    ASSERT_EQ(0, clean.status) << clean.err;
    ASSERT_EQ("", clean.err);
    const std::string hint =
        "\n\n To get online help       : use 'tolvan  /h'  or 'tolvan  /?'\n"
        "   view one page at a time: use 'tolvanm /h'\n"
        "   for eXtended help      : use 'tolvanm /hx' or 'tolvanm /?x'\n";
    // The layer's code of each error.
    for (auto [error, code] : {std::pair{EIO, 31}, std::pair{EACCES, 5}}) {
        test::FaultSys fs;
        fs.add(Fault{Service::Unlink, tmp.path(), true, 1, true, error});
        FaultRun r = run(args, {}, &fs);
        EXPECT_EQ(119, r.status) << r.err;
        EXPECT_LE(1, r.failedCalls);
        // The name holds the process id of the run (the test's child).
        const size_t at = r.err.find("\\e1"), end = r.err.find("$.tmp");
        ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << r.err;
        const std::string pid = r.err.substr(at + 3, end - at - 3);
        EXPECT_EQ(pid.find_first_not_of("0123456789"), std::string::npos) << pid;
        EXPECT_EQ("TOLVAN119: fatal error during (pt3) filedelete; rc=" + std::to_string(code) + " " +
                      test::progPath(tmp.path()) + "\\e1" + pid + "$.tmp 3" + hint,
                  r.err);
        EXPECT_EQ((std::vector<std::string>{}), test::namesIn(tmp.path()));
    }
}

// The EA utility that the system will not start (no processes left, no
// memory) is named, that file's EA CRC is unknown (-1, with its warning),
// and every other line of the report stays as the clean run gives it.
TEST_F(RunFaults, UtilityThatCannotStartIsNamedAndTheRunGoesOn) {
    test::setEa(t.join("a/a1.txt"), "user.note", "something to sum");
    test::TempDir tmp;
    const std::vector<std::string> args{"/s", "/Ecrc:Y", "/Lfb1", "/Tdir:" + test::progPath(tmp.path())};
    FaultRun clean = run(args);
    ASSERT_EQ(0, clean.status) << clean.err;
    ASSERT_EQ("", clean.err);
    // The layer's code of each error.
    for (auto [error, code] : {std::pair{EAGAIN, 31}, std::pair{ENOMEM, 8}}) {
        test::FaultSys fs;
        fs.add(Fault{Service::Spawn, "", false, 1, true, error});
        FaultRun r = run(args, {}, &fs);
        const std::string what = "errno " + std::to_string(error);
        EXPECT_EQ(0, r.status) << what << r.err;
        EXPECT_EQ(2, r.failedCalls) << what;  // the file itself, then its copy
        const std::string rc = std::to_string(code);
        EXPECT_EQ("TOLVAN154: eautil1:*invoke error: " + rc + "\nTOLVAN154: eautil2:*invoke error: " + rc +
                      "\nTOLVAN161: file ea CRC  not computed; data inAccessable    [-1]:" + base + "a\\a1.txt\n",
                  r.err)
            << what;
        // Only the file's line (its EA CRC) and the grand total's message
        // count differ.
        const Lines want = test::splitLines(clean.out), got = test::splitLines(r.out);
        ASSERT_EQ(want.size(), got.size()) << what;
        Lines changed;
        for (size_t i = 0; i < want.size(); ++i)
            if (want[i] != got[i]) changed.push_back(got[i]);
        ASSERT_EQ(2u, changed.size()) << what << r.out;
        EXPECT_TRUE(changed[0].ends_with(" a1.txt") && changed[0].find(" -1 ") != std::string::npos) << changed[0];
        EXPECT_TRUE(changed[1].starts_with("GT>") && changed[1].find(";(msgs: 3)") != std::string::npos) << changed[1];
        EXPECT_EQ((std::vector<std::string>{}), test::namesIn(tmp.path())) << what;
    }
}
}  // namespace
}  // namespace tolvan
