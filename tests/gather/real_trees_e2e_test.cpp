// The inventory of real Linux trees: every entry exactly once at its real
// path, whatever its name holds and however deep it lies, links and special
// files never opened, counts and bytes equal to what the host holds, and
// every run finishing in seconds.
#include <fcntl.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "crc/crc32.h"
#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

using test::HostCount;
using test::LimitedRun;
using test::RunOptions;
using Lines = std::vector<std::string>;

const std::string kListing = "/List:/Lxlo:CSF/Lfc1/Lff1/Lrrs0/Lrgt0/Lrsl0/Lrll0/Lrlh0";

// Directories, other entries and bytes of the last grand-total line.
struct Totals {
    long dirs = -1, others = -1;
    long long bytes = -1;
};
Totals totalsOf(const std::string& out) {
    Totals t;
    std::regex re(R"(^[gG][tT]> *([0-9,]+)/ *([0-9,]+)/ *[0-9,]+/ *([0-9,]+) )");
    for (const std::string& line : test::splitLines(out)) {
        std::smatch m;
        if (!std::regex_search(line, m, re)) continue;
        auto num = [](std::string s) {
            std::erase(s, ',');
            return std::stoll(s);
        };
        t.dirs = long(num(m[1]));
        t.others = long(num(m[2]));
        t.bytes = num(m[3]);
    }
    return t;
}

// The listing's entries: relative name -> (file CRC column, count).
struct Listed {
    std::map<std::string, int> names;
    std::map<std::string, std::string> crc;
};
Listed listedOf(const std::string& out) {
    Listed l;
    bool body = false;
    for (const std::string& line : test::splitLines(out)) {
        if (!body) {
            body = line.empty();
            continue;
        }
        if (line.size() < 25) continue;
        std::string name = line.substr(24);
        if (name == "." || name.ends_with("\\.")) continue;
        l.names[name] += 1;
        l.crc[name] = trimSpaces('B', line.substr(0, 8));
    }
    return l;
}

std::string crcOf(std::string_view bytes) { return strf("%08X", unsigned(crc32Of(bytes))); }

class RealTreeE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_.dir("t");
        tmp_.file("outside.txt", "NEEDLE outside\n");
        test::buildLinuxTree(root_, fifo_);
    }
    void TearDown() override {
        if (fifo_ >= 0) close(fifo_);
        test::removeTree(root_);
    }
    LimitedRun run(std::vector<std::string> args, RunOptions o = {}) {
        args.insert(args.begin(), test::progPath(root_));
        for (const char* a : {"/Vn:0", "/Ve:0", "/Mf2:6"}) args.push_back(a);
        if (o.cwd.empty()) o.cwd = tmp_.path();
        LimitedRun r = test::runLimited(args, o);
        EXPECT_FALSE(r.timedOut) << args[1];
        return r;
    }
    RunOptions inTmp() const {
        RunOptions o;
        o.cwd = tmp_.path();
        return o;
    }
    // What a run says of the two directories that only root can list (the
    // tree's owner may not read `locked` nor search `noexec`).
    std::string unlistedMessages() const {
        if (test::isRoot()) return "";
        const std::string base = test::progPath(root_) + "\\";
        return "TOLVAN173: directory can NOT be listed (Permission denied):" + base +
               "locked\\\n"
               "TOLVAN173: directory can NOT be listed (Permission denied):" +
               base + "noexec\\\n";
    }
    test::TempDir tmp_;
    std::string root_;
    int fifo_ = -1;
};

TEST_F(RealTreeE2E, EveryEntryOnceAtItsRealPathWithTheHostsCounts) {
    const HostCount host = test::countHost(root_);
    for (bool crc : {false, true}) {
        std::vector<std::string> args = {"/s", kListing};
        if (crc) args.push_back("/Fcrc:y");
        LimitedRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(listedOf(r.out).names, host.names) << r.out;
        EXPECT_EQ(r.err, unlistedMessages()) << "crc " << crc;
        LimitedRun totals = run(crc ? std::vector<std::string>{"/s", "/Fcrc:y"} : std::vector<std::string>{"/s"});
        ASSERT_EQ(totals.status, 0) << totals.err;
        Totals t = totalsOf(totals.out);
        EXPECT_EQ(t.dirs, host.dirs);
        EXPECT_EQ(t.others, host.others);
        EXPECT_EQ(t.bytes, host.bytes);
    }
}

TEST_F(RealTreeE2E, LinksAndSpecialFilesAreNeverOpened) {
    LimitedRun r = run({"/s", "/Fcrc:y", kListing});
    ASSERT_EQ(r.status, 0) << r.err;
    Listed l = listedOf(r.out);
    // A link's CRC is that of its target text; pipes and sockets hold no data.
    EXPECT_EQ(l.crc["ln-file"], crcOf("A.txt"));
    EXPECT_EQ(l.crc["ln-zero"], crcOf("/dev/zero"));
    EXPECT_EQ(l.crc["ln-fifo"], crcOf("fifo"));
    EXPECT_EQ(l.crc["ln-dangling"], crcOf("nowhere"));
    EXPECT_EQ(l.crc["ln-out"], crcOf("../outside.txt"));
    EXPECT_EQ(l.crc["ln-dir"], crcOf("Dir"));
    EXPECT_EQ(l.crc["fifo"], "0");
    EXPECT_EQ(l.crc["sock"], "0");
    // Names shown with `?` are read from their own files.
    EXPECT_EQ(l.crc["lf?line"], crcOf("a NEEDLE in a file whose name holds a line feed\n"));
    EXPECT_EQ(l.crc["tab?name"], crcOf("tab\tname\n"));
    EXPECT_EQ(l.crc["back/slash"], crcOf("back\\slash\n"));
    EXPECT_EQ(l.crc["Dir\\nest\\y"], crcOf("yy\n"));
    EXPECT_EQ(l.crc["Dir\\Nest\\x"], crcOf("x\n"));
    std::string leaf = "deep";
    for (int i = 0; i < 30; ++i) leaf += strf("\\%02d", i) + std::string(198, 'd');
    EXPECT_EQ(l.crc[leaf + "\\leaf.txt"], crcOf("NEEDLE deep\n"));
    EXPECT_EQ(r.err.find("TOLVAN158"), std::string::npos) << r.err;
}

TEST_F(RealTreeE2E, ContentSearchReadsFilesOnly) {
    LimitedRun r = run({"/s", "/Sch:/CNEEDLE", kListing});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string leaf = "deep";
    for (int i = 0; i < 30; ++i) leaf += strf("\\%02d", i) + std::string(198, 'd');
    // Not through ln-file or ln-out, and the pipe and /dev/zero never hold it up.
    std::map<std::string, int> found = {{"A.txt", 1}, {"lf?line", 1}, {"zsub\\inner", 1}, {leaf + "\\leaf.txt", 1}};
    if (test::isRoot()) found["locked\\secret.txt"] = 1;
    EXPECT_EQ(listedOf(r.out).names, found);
    EXPECT_EQ(r.err, unlistedMessages());
}

TEST_F(RealTreeE2E, UnreadableDirectoriesAreSaidAndCounted) {
    // An ordinary user that owns the two directories: one it may pass
    // through but not read (0300), one it may read but not search (0600).
    chmod(tmp_.path().c_str(), 0755);
    for (const char* d : {"locked", "noexec"}) test::giveToOrdinaryUser(root_ + "/" + d);
    RunOptions asNobody;
    asNobody.uid = test::ordinaryUser();
    LimitedRun r = run({"/s", kListing}, asNobody);
    ASSERT_EQ(r.status, 0) << r.err;
    Listed l = listedOf(r.out);
    EXPECT_EQ(l.names.count("locked\\secret.txt"), 0u);
    EXPECT_EQ(l.names.count("noexec\\hidden.txt"), 0u);
    EXPECT_EQ(l.names.count("locked"), 1u);
    EXPECT_EQ(l.names.count("noexec"), 1u);
    const std::string base = test::progPath(root_) + "\\";
    EXPECT_EQ(r.errLines(), (Lines{"TOLVAN173: directory can NOT be listed (Permission denied):" + base + "locked\\",
                                   "TOLVAN173: directory can NOT be listed (Permission denied):" + base + "noexec\\"}));
    // The message count of the total line shows them.
    LimitedRun totals = run({"/s"}, asNobody);
    EXPECT_EQ(totals.status, 0);
    EXPECT_NE(totals.out.find(";(msgs: 2)"), std::string::npos) << totals.out;
}

TEST_F(RealTreeE2E, UniqueFilesOverTwoCopies) {
    const std::string other = tmp_.dir("t2");
    int otherFifo = -1;
    test::buildLinuxTree(other, otherFifo);
    close(otherFifo);
    test::put(other, "zlast", "zlast changed\n");
    test::setMtime(other + "/zlast", test::utcTime(2024, 5, 6, 7, 8, 10));
    LimitedRun r = test::runLimited({test::progPath(root_), test::progPath(other), "/s", "/Fcrc:y", "/Lxuf:", "/Vn:0",
                                     "/Ve:0", "/Mf2:6", "/List:/Lxlo:UHF/Lfu1/Lfh2/Lff1/Lrrs0/Lrgt0/Lrsl0/Lrll0/Lrlh0"},
                                    inTmp());
    test::removeTree(other);
    EXPECT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    Lines listed;
    for (const std::string& line : r.outLines())
        if (line.size() > 10 && line[0] == ' ') listed.push_back(line);
    // Links compare by their target texts and are equal (none is listed);
    // the changed file shows its size and CRC. Relative specifications
    // match without regard to case, so a tree's names that differ only in
    // case meet each other and their counterparts: that whole group is
    // listed, with K and what else differs among them.
    EXPECT_EQ(listed, (Lines{" K        [  1-1a] Dir", " K        [  1-1a] dir", " K SC     [  1-1a] A.txt",
                             " K SC     [  1-1a] a.txt", "   SC     [  1-1a] zlast", " K        [  2-1a] Dir\\Nest",
                             " K        [  2-1a] Dir\\nest", " K        [  3-2a] Dir", " K        [  3-2a] dir",
                             " K SC     [  3-2a] A.txt", " K SC     [  3-2a] a.txt", "   SC     [  3-2a] zlast",
                             " K        [  4-2a] Dir\\Nest", " K        [  4-2a] Dir\\nest"}))
        << r.out;
}

TEST_F(RealTreeE2E, SnapshotChangeCompare) {
    const std::string list =
        "/List:/Lxlo:DTAZBSCRHF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
        "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";
    LimitedRun first = run({"/s", "/Fcrc:y", list, "/Of:old.txt/O"});
    ASSERT_EQ(first.status, 0) << first.err;
    // One twin goes, a file changes, a file comes whose name holds a line
    // feed followed by the text of a data line: it must stay one entry.
    ASSERT_EQ(unlink((root_ + "/A.txt").c_str()), 0);
    test::put(root_, "lf\nline", "a NEEDLE in a file whose name holds a line feed, longer\n");
    const std::string forged =
        "f\n2024-05-06 07:08:10 00000000:----------------          0        0              2 DDEAA107        1; <  1a> "
        "forged.txt";
    test::put(root_, forged, "x");
    for (const char* n : {"lf\nline", "."}) test::setMtime(root_ + "/" + n, test::utcTime(2024, 5, 6, 7, 8, 10));
    test::setMtime(root_ + "/" + forged, test::utcTime(2024, 5, 6, 7, 8, 10));
    LimitedRun second = run({"/s", "/Fcrc:y", list, "/Of:new.txt/O"});
    ASSERT_EQ(second.status, 0) << second.err;
    LimitedRun cmp = test::runLimited(
        {"/Sscm", "/Ssnf:new.txt", "/Sspf:old.txt", "/Vn:0", "/Ve:0", "/List:/Lxlo:PF/Lfp3/Lff1/Lrll0"}, inTmp());
    EXPECT_FALSE(cmp.timedOut);
    ASSERT_EQ(cmp.status, 0) << cmp.err;
    std::string shownForged = forged;
    shownForged[1] = '?';
    EXPECT_EQ(cmp.outLines(), (Lines{"            -13(   del) A.txt", "             +1(   new) " + shownForged,
                                     "             +8( 16.7%) lf?line"}));
}

TEST(HostTreeE2E, UsrIncludeTotalsEqualTheHosts) {
    // Every build machine has it, with names that differ only in case
    // (xt_mark.h and xt_MARK.h).
    const HostCount host = test::countHost("/usr/include");
    RunOptions o;
    o.timeoutSeconds = 60;
    LimitedRun r = test::runLimited({"C:\\usr\\include", "/s", "/Lrrs0", "/Vn:0", "/Ve:0"}, o);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.status, 0) << r.err;
    Totals t = totalsOf(r.out);
    EXPECT_EQ(t.dirs, host.dirs);
    EXPECT_EQ(t.others, host.others);
    EXPECT_EQ(t.bytes, host.bytes);
}

}  // namespace
}  // namespace tolvan
