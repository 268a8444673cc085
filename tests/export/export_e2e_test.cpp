// The exports end to end: the real binary writes them over real trees and
// their readers take them in (ncdu, gdu, jq, xargs -0, a JSON Schema
// validator).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

namespace fs = std::filesystem;
using test::runProgram;
using test::runTolvan;

const std::string kTop = TOLVAN_SOURCE_DIR;
const std::string kChecker = kTop + "/tests/export/check_export.py";
const std::string kSchema = kTop + "/doc/tolvan-export.schema.json";

bool onPath(const std::string& tool) {
    return runProgram("/bin/sh", {"-c", "command -v " + tool + " >/dev/null"}).status == 0;
}
bool haveJsonschema() { return runProgram("/usr/bin/python3", {"-c", "import jsonschema"}).status == 0; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// "name=value" of the checker's line.
long long field(const std::string& line, const std::string& name) {
    size_t at = line.find(name + "=");
    if (at == std::string::npos) return -1;
    return std::stoll(line.substr(at + name.size() + 1));
}

// The bytes of the grand-total line ("gt>" or "GT>") of a report.
long long grandTotalBytes(const std::string& report) {
    for (const std::string& line : test::splitLines(report)) {
        if (line.rfind("gt>", 0) != 0 && line.rfind("GT>", 0) != 0) continue;
        std::string head = line.substr(0, line.find(';'));
        size_t end = head.find_last_of("0123456789");
        size_t begin = head.find_last_not_of("0123456789,", end);
        std::string digits;
        for (char c : head.substr(begin + 1, end - begin))
            if (c != ',') digits += c;
        return std::stoll(digits);
    }
    return -1;
}

class ExportE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_.dir("tree");
        test::buildLinuxTree(root_, fifo_, false);
    }
    void TearDown() override {
        if (fifo_ >= 0) ::close(fifo_);
    }
    std::string out(const std::string& name) { return test::progPath(tmp_.join(name)); }
    test::TempDir tmp_;
    std::string root_;
    int fifo_ = -1;
};

// Names with blanks, quotes, backslashes, line feeds, tabs, <script>, 0xff
// and the rest of the odd-name tree: the JSON Lines stay valid UTF-8 and
// valid against the schema, and name exactly the paths of the NUL stream,
// which xargs -0 hands on whole.
TEST_F(ExportE2E, OddNamesKeepTheJsonLinesAndTheNulStreamWhole) {
    if (!haveJsonschema()) GTEST_SKIP() << "python3-jsonschema is not installed";
    test::put(root_, "<script>alert(1)<\\script>", "x\n");
    test::put(root_, "q\"uote 'it' \\", "y\n");
    test::put(root_, std::string("bad\xff\xfe utf8"), "z\n");
    test::put(root_, std::string("ctl\x01\x1f\x7f"), "c\n");
    const std::string dir = test::progPath(root_);
    test::RunResult r =
        runTolvan({dir, "/s", "/Fcrc:y", "/Oxj:" + out("e.jsonl"), "/Ox0:" + out("e.nul"), "/Of:" + out("r.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    test::RunResult c =
        runProgram("/usr/bin/python3", {kChecker, "jsonl", kSchema, tmp_.join("e.jsonl"), tmp_.join("e.nul")});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_GT(field(c.out, "entries"), 20);
    // The strict rule: names that are not UTF-8 come as base64 bytes.
    const std::string jl = readFile(tmp_.join("e.jsonl"));
    EXPECT_NE(jl.find("{\"bytes\":"), std::string::npos);
    EXPECT_EQ(jl.find("<script>"), std::string::npos);
    EXPECT_NE(jl.find("\\u003cscript\\u003e"), std::string::npos);
    // jq reads every line; the totals count the entries.
    test::RunResult q =
        runProgram("/bin/sh", {"-c", "jq -s 'map(select(.type==\"entry\")) | length' " + tmp_.join("e.jsonl")});
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(std::stoll(q.out), field(c.out, "entries"));
    // xargs -0 hands on every path: each one exists (a link as itself).
    test::RunResult x = runProgram(
        "/bin/sh", {"-c", "xargs -0 -a " + tmp_.join("e.nul") +
                              " sh -c 'n=0; for f; do [ -e \"$f\" ] || [ -L \"$f\" ] || echo \"MISSING $f\"; "
                              "n=$((n+1)); done; echo $n' sh"});
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(x.out.find("MISSING"), std::string::npos) << x.out;
    EXPECT_EQ(std::stoll(x.out), field(c.out, "entries"));
}

// The report goes to /Of: and the export to standard output alone.
TEST_F(ExportE2E, StandardOutputHoldsTheExportAlone) {
    const std::string dir = test::progPath(root_);
    for (const char* opt : {"/Oxj:-", "/Oxn:-", "/Ox0:-"}) {
        test::RunResult r = runTolvan({dir, "/s", opt, "/Ve:2", "/Vn:1", "/Pi4", "/Pf1"});
        ASSERT_EQ(r.status, 0) << opt << r.err;
        EXPECT_EQ(r.out.find("tolvan ver"), std::string::npos) << opt;
        EXPECT_EQ(r.out.find("GT>"), std::string::npos) << opt;
        EXPECT_EQ(r.out.find("/Pi4 tolvan"), std::string::npos) << opt;
        EXPECT_EQ(r.out.find("/Pf1 **BEG"), std::string::npos) << opt;
        if (std::string(opt) == "/Oxj:-") {
            EXPECT_EQ(r.out.rfind("{\"type\":\"header\",\"program\":\"tolvan\"", 0), 0u);
        } else if (std::string(opt) == "/Oxn:-") {
            EXPECT_EQ(r.out.rfind("[1,2,{\"progname\":\"tolvan\"", 0), 0u);
        }
    }
    test::RunResult r = runTolvan({dir, "/s", "/Ox0:-", "/Of:" + out("rep.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_GT(grandTotalBytes(readFile(tmp_.join("rep.txt"))), 0);
    EXPECT_NE(r.out.find('\0'), std::string::npos);
}

// An export file follows the rules of the report files.
TEST_F(ExportE2E, ExportFilesAreNotOverwrittenUnlessAsked) {
    const std::string dir = test::progPath(root_);
    const std::string file = tmp_.file("old.jsonl", "keep\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errStart;
    } cases[] = {
        {{"/Oxj:" + out("old.jsonl")},
         106,
         "TOLVAN106:/Oxj:" + out("old.jsonl") + " '" + out("old.jsonl") + "' already exists"},
        {{"/Oxj:" + out("old.jsonl") + "/A"}, 106, "TOLVAN106:error processing '/Oxj:A' only one of N or O"},
        {{"/Oxj:-", "/Ox0:stdout:"}, 176, "TOLVAN176:/Ox0:stdout: names the same output as /Oxj:-"},
        {{"/Oxn:" + out("x.txt"), "/Of:" + out("x.txt")},
         176,
         "TOLVAN176:/Oxn:" + out("x.txt") + " names the same output as /Of:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {dir, "/s"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        test::RunResult r = runTolvan(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << r.err;
        ASSERT_FALSE(r.errLines().empty()) << c.args[0];
        EXPECT_EQ(r.errLines()[0].rfind(c.errStart, 0), 0u) << r.errLines()[0];
        EXPECT_EQ(readFile(file), "keep\n");
    }
    test::RunResult r = runTolvan({dir, "/s", "/Oxj:" + out("old.jsonl") + "/O"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(file).rfind("{\"type\":\"header\"", 0), 0u);
}

// ncdu and gdu read the ncdu export: the sum of the apparent sizes is the
// grand total of the report; gdu adds 4,096 bytes for each directory.
void checkNcduAndGdu(const std::vector<std::string>& args, const std::string& exportFile, const std::string& exportHost,
                     const std::string& scratchHost) {
    test::RunResult report = runTolvan(args);
    ASSERT_EQ(report.status, 0) << report.err;
    const long long total = grandTotalBytes(report.out);
    ASSERT_GE(total, 0) << report.out;
    std::vector<std::string> withExport = args;
    withExport.push_back("/Oxn:" + exportFile);
    test::RunResult r = runTolvan(withExport);
    ASSERT_EQ(r.status, 0) << r.err;
    // ncdu reads it and writes its own export of what it read.
    test::RunResult n = runProgram("/bin/sh", {"-c", "ncdu -f " + exportHost + " -o " + scratchHost});
    ASSERT_EQ(n.status, 0) << n.err;
    test::RunResult c = runProgram("/usr/bin/python3", {kChecker, "ncdu", scratchHost});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(field(c.out, "asize"), total);
    test::RunResult own = runProgram("/usr/bin/python3", {kChecker, "ncdu", exportHost});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(field(own.out, "items"), field(c.out, "items"));
    test::RunResult g = runProgram("/bin/sh", {"-c", "gdu -f " + exportHost + " -n -p --no-prefix -a -s"});
    ASSERT_EQ(g.status, 0) << g.err;
    EXPECT_EQ(std::stoll(g.out), total + 4096 * field(own.out, "dirs")) << g.out;
}

TEST_F(ExportE2E, NcduAndGduReadTheNcduExport) {
    if (!onPath("ncdu") || !onPath("gdu")) GTEST_SKIP() << "ncdu or gdu is not installed";
    test::put(root_, std::string("bad\xff name"), "0123456789");
    checkNcduAndGdu({test::progPath(root_), "/s"}, out("t.ncdu"), tmp_.join("t.ncdu"), tmp_.join("again.ncdu"));
    // A filtered run: the directories above the admitted files are there.
    checkNcduAndGdu({test::progPath(root_), "/s", "/Wc:*.txt"}, out("w.ncdu"), tmp_.join("w.ncdu"),
                    tmp_.join("againw.ncdu"));
}

TEST_F(ExportE2E, NcduAndGduReadAnExportOfUsrShare) {
    if (!onPath("ncdu") || !onPath("gdu")) GTEST_SKIP() << "ncdu or gdu is not installed";
    if (!fs::is_directory("/usr/share")) GTEST_SKIP() << "no /usr/share";
    checkNcduAndGdu({"C:\\usr\\share", "/s"}, out("u.ncdu"), tmp_.join("u.ncdu"), tmp_.join("againu.ncdu"));
}

// The JSON Lines of a normal run and of a snapshot compare pass the schema.
TEST_F(ExportE2E, SnapshotChangesAreJsonLines) {
    if (!haveJsonschema()) GTEST_SKIP() << "python3-jsonschema is not installed";
    const std::string t = tmp_.dir("t");
    tmp_.file("t/a.txt", "hello");
    tmp_.file("t/gone.txt", "bye");
    const std::string list =
        "/List:/Lxlo:DTAZBSCRHF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfn3/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
        "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";
    auto snap = [&](const std::string& name) {
        test::RunResult r = runTolvan({"/Dir:" + test::progPath(t), "/s", list, "/Fcrc:y", "/Of:" + out(name)});
        ASSERT_EQ(r.status, 0) << r.err;
    };
    // Fixed times: the directory's own date must not change between the
    // two snapshots when they fall on either side of a second.
    const long long when = test::utcTime(2024, 7, 4, 15, 7, 42);
    for (const char* p : {"t/a.txt", "t/gone.txt", "t"}) test::setMtime(tmp_.join(p), when);
    snap("old.snap");
    tmp_.file("t/a.txt", "hello world");
    fs::remove(tmp_.join("t/gone.txt"));
    tmp_.file("t/new.txt", "n");
    for (const char* p : {"t/a.txt", "t/new.txt", "t"}) test::setMtime(tmp_.join(p), when);
    snap("new.snap");
    test::RunResult r = runTolvan(
        {"/Sscm", "/Ssnf:" + out("new.snap"), "/Sspf:" + out("old.snap"), "/Vn:0", "/Ve:0", "/List:/*", "/Oxj:-"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ofstream(tmp_.join("c.jsonl"), std::ios::binary) << r.out;
    test::RunResult c = runProgram("/usr/bin/python3", {kChecker, "jsonl", kSchema, tmp_.join("c.jsonl")});
    ASSERT_EQ(c.status, 0) << c.err << r.out;
    EXPECT_NE(r.out.find("{\"type\":\"change\",\"change\":\"added\",\"path\":\"new.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"change\":\"deleted\",\"path\":\"gone.txt\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"path\":\"a.txt\",\"fields\":{\"size\":{\"old\":\"5\",\"new\":\"11\"}"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"type\":\"totals\",\"added\":1,\"deleted\":1,\"changed\":1}"), std::string::npos) << r.out;
}

// Times carry the offset of the zone they are written in.
TEST(ExportTimes, JsonLinesTimesCarryTheZoneOffset) {
    test::TempDir tmp;
    const std::string f = tmp.file("a.txt", "x");
    test::setMtime(f, test::utcTime(2024, 7, 4, 15, 7, 42));
    auto inZone = [&](const std::string& zone) {
        return runProgram("/usr/bin/env", {"TZ=" + zone, TOLVAN_BINARY, test::progPath(f), "/Oxj:-"});
    };
    test::RunResult r = inZone("Asia/Kolkata");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"last_write\":\"2024-07-04T20:37:42.000000000+05:30\""), std::string::npos) << r.out;
    r = inZone("America/New_York");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"last_write\":\"2024-07-04T11:07:42.000000000-04:00\""), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tolvan
