// The walk through the real program: preview records of every level, the
// /s forms, /Mf2:, /Nr: and a tree with symbolic links.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using Lines = std::vector<std::string>;

class WalkE2e : public ::testing::Test {
  protected:
    void SetUp() override { base = test::progPath(t.path()) + "\\"; }
    // The preview records of a run in t, with the start directory shown as '@'.
    Lines preview(std::vector<std::string> args, test::RunResult* keep = nullptr) {
        test::RunResult r = test::runTolvan(args, t.path());
        EXPECT_EQ(0, r.status) << r.out << r.err;
        Lines out;
        for (std::string line : r.outLines()) {
            if (line.rfind(" /Pf", 0) != 0 && line.rfind("*/Pf", 0) != 0) continue;
            for (size_t p; (p = line.find(base)) != std::string::npos;) line.replace(p, base.size(), "@");
            out.push_back(line);
        }
        if (keep) *keep = r;
        return out;
    }
    void makeSocket(const std::string& rel) {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::string p = t.join(rel);
        std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
        ASSERT_EQ(0, bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a));
        close(fd);
    }
    test::TempDir t;
    std::string base;
};

TEST_F(WalkE2e, PreviewOrderOfAWholeTree) {
    test::buildWalkTree(t);
    Lines expect = {" /Pf4 @a.txt",    " /Pf4 @b\\",      " /Pf4 @e\\",     " /Pf4 @s\\",
                    "*/Pf4 @.\\",      " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",  "*/Pf4 @b\\d\\.\\",
                    " /Pf4 @e\\f.txt", " /Pf4 @s\\g.txt", " /Pf4 @s\\hs\\", " /Pf4 @s\\hs\\h.txt"};
    EXPECT_EQ(expect, preview({"/Pf4", "/s"}));
    // Without flushing after each record the records are the same.
    Lines noFlush = preview({"/Pf8/NOFLUSH", "/s"});
    for (std::string& l : expect) l.replace(4, 1, "8");
    EXPECT_EQ(expect, noFlush);
}

// A directory whose entries were all refused is listed by its "." entry.
TEST_F(WalkE2e, DotEntryForADirectoryWithEverythingRefused) {
    t.file("a.txt");
    t.file("x/y.doc");
    EXPECT_EQ((Lines{" /Pf4 @a.txt", " /Pf4 @x\\", "*/Pf4 @.\\", "*/Pf4 @x\\.\\"}),
              preview({"/Pf4", "/s", "/Xr1:.DOC"}));
}

TEST_F(WalkE2e, FullRecordsShowAttributesTraverseAndEaSizes) {
    test::buildWalkTree(t);
    test::setEa(t.join("a.txt"), "note", "hello");  // image 4 + 5 + 4 + 5
    test::setDosAttr(t.join("a.txt"), 0x21);
    long long stamp = test::utcTime(2022, 8, 9, 10, 11, 12);
    for (const char* rel : {"a.txt", "e/f.txt", "s/hs/h.txt", "s/hs", "e", "s", "b/d"})
        test::setMtime(t.join(rel), stamp);
    Lines got = preview({"/Pf1", "/s"});
    ASSERT_EQ(12u, got.size());
    EXPECT_EQ(" /Pf1 2022-08-09 10:11:12             5      18 00000021:-a---r---------+        1 @a.txt", got[0]);
    EXPECT_EQ(" /Pf1 2022-08-09 10:11:12             0       0 00000012:--d-h-----------        3 @e\\", got[2]);
    EXPECT_EQ(" /Pf1 2022-08-09 10:11:12             0       0 00000014:--ds------------        4 @s\\", got[3]);
    EXPECT_EQ(" /Pf1 2022-08-09 10:11:12             0       0 00000000:h---------------        9 @e\\f.txt", got[8]);
    EXPECT_EQ(" /Pf1 2022-08-09 10:11:12             0       0 00000016:s-dsh-----------       11 @s\\hs\\", got[10]);
    EXPECT_EQ(" /Pf1 2022-08-09 10:11:12             0       0 00000000:b---------------       12 @s\\hs\\h.txt",
              got[11]);
    // Level 2 and 3 forms: date, time, size and the reference number.
    Lines two = preview({"/Pf2", "/s"});
    EXPECT_EQ(" /Pf2 2022-08-09 10:11:12             5 @a.txt", two[0]);
    Lines three = preview({"/Pf7", "/s"});
    EXPECT_EQ("*/Pf7        5 @.\\", three[4]);
    EXPECT_EQ(" /Pf7       12 @s\\hs\\h.txt", three[11]);
}

TEST_F(WalkE2e, ReferenceNumbersRunOverRequests) {
    t.file("x/1");
    t.file("x/2");
    t.file("y/3");
    EXPECT_EQ((Lines{" /Pf3        1 @x\\1", " /Pf3        2 @x\\2", "*/Pf3        3 @x\\.\\", " /Pf3        4 @y\\3",
                     "*/Pf3        5 @y\\.\\"}),
              preview({"/Pf3", "/Dir:" + base + "x;" + base + "y"}));
}

TEST_F(WalkE2e, SubdirectoryForms) {
    test::buildWalkTree(t);
    struct Case {
        const char* s;
        Lines expect;
    } cases[] = {
        {"/sNO", {" /Pf4 @a.txt"}},
        {"/sCUR", {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\"}},
        {"/s2",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          " /Pf4 @e\\f.txt", " /Pf4 @s\\g.txt", " /Pf4 @s\\hs\\"}},
        {"/sXH",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          "*/Pf4 @b\\d\\.\\", " /Pf4 @s\\g.txt", " /Pf4 @s\\hs\\"}},
        {"/sXS",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          "*/Pf4 @b\\d\\.\\", " /Pf4 @e\\f.txt"}},
        {"/sXHS",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          "*/Pf4 @b\\d\\.\\"}},
        {"/sXSH",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          "*/Pf4 @b\\d\\.\\"}},
        {"/sALL",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          "*/Pf4 @b\\d\\.\\", " /Pf4 @e\\f.txt", " /Pf4 @s\\g.txt", " /Pf4 @s\\hs\\", " /Pf4 @s\\hs\\h.txt"}},
        // One level: the start directory only, its subdirectories as entries.
        {"/s1", {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\"}},
        // Depth and branch skipping together: b\d is too deep to be listed.
        {"/s2XH",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          " /Pf4 @s\\g.txt", " /Pf4 @s\\hs\\"}},
        {"/s3XS",
         {" /Pf4 @a.txt", " /Pf4 @b\\", " /Pf4 @e\\", " /Pf4 @s\\", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",
          "*/Pf4 @b\\d\\.\\", " /Pf4 @e\\f.txt"}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expect, preview({"/Pf4", c.s})) << c.s;
}

TEST_F(WalkE2e, Mf2Settings) {
    t.file("a*b");
    t.file("c.txt");
    test::RunResult r;
    // A name with a wildcard is admitted with a warning; the listing goes on.
    EXPECT_EQ((Lines{" /Pf4 @a*b", " /Pf4 @c.txt", "*/Pf4 @.\\"}), preview({"/Pf4"}, &r));
    EXPECT_NE(std::string::npos, r.err.find("TOLVAN165: WARNING filename/dir entry contains wildcard character(s) "
                                            "detected:\"" +
                                            base + "a*b\"\n"));
    EXPECT_EQ((Lines{" /Pf4 @a*b", " /Pf4 @c.txt", "*/Pf4 @.\\"}), preview({"/Pf4", "/Mf2:6"}, &r));
    EXPECT_EQ(std::string::npos, r.err.find("TOLVAN165"));
    // Real stamps are all good: /Mf2:3 admits nothing, /Mf2:2 changes nothing.
    EXPECT_EQ(Lines{}, preview({"/Pf4", "/Mf2:36", "/Soo:1"}, &r));
    // The start directory is still the one asked for, not the drive root.
    const Lines out = r.outLines();
    EXPECT_NE(std::find(out.begin(), out.end(), "searching for entries in \"" + base + "\""), out.end()) << r.out;
    EXPECT_EQ((Lines{" /Pf4 @a*b", " /Pf4 @c.txt", "*/Pf4 @.\\"}), preview({"/Pf4", "/Mf2:26"}));
}

TEST_F(WalkE2e, NoReadAccessModes) {
    t.file("a.txt", "abc");
    makeSocket("sock");  // listed, but cannot be opened
    t.dir("sub");
    struct Case {
        const char* nr;
        Lines expect;
        const char* message;
    } cases[] = {
        {"/Nr:1", {" /Pf4 @a.txt", " /Pf4 @sock", " /Pf4 @sub\\", "*/Pf4 @.\\"}, "TOLVAN152: noReadAccess(1):%ssock\n"},
        {"/Nr:2", {" /Pf4 @a.txt", " /Pf4 @sub\\", "*/Pf4 @.\\"}, "TOLVAN152: noReadAccess(1):excluding):%ssock\n"},
        {"/Nr:3", {" /Pf4 @a.txt", " /Pf4 @sub\\", "*/Pf4 @.\\"}, nullptr},
        {"/Nr:4", {" /Pf4 @sock"}, "TOLVAN152: noReadAccess(1):%ssock\n"},
        {"/Nr:5", {" /Pf4 @sock"}, nullptr},
    };
    for (const Case& c : cases) {
        test::RunResult r;
        EXPECT_EQ(c.expect, preview({"/Pf4", c.nr}, &r)) << c.nr;
        if (c.message) {
            char m[512];
            std::snprintf(m, sizeof m, c.message, base.c_str());
            EXPECT_NE(std::string::npos, r.err.find(m)) << c.nr << r.err;
        } else {
            EXPECT_EQ(std::string::npos, r.err.find("TOLVAN152")) << c.nr;
        }
    }
}

TEST_F(WalkE2e, NamedPipeIsUnreadableWithoutWaitingForAWriter) {
    t.file("a.txt", "abc");
    const std::string fifo = t.join("pipe");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // Should the run wait for a writer, one comes after 10 seconds, so that
    // the test fails on its time instead of hanging.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (!done) {
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    test::RunResult r;
    const Lines got = preview({"/Pf4", "/Nr:2"}, &r);
    const auto took = std::chrono::steady_clock::now() - start;
    done = true;
    writer.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ((Lines{" /Pf4 @a.txt", "*/Pf4 @.\\"}), got);
    EXPECT_NE(std::string::npos, r.err.find("TOLVAN152: noReadAccess(1):excluding):" + base + "pipe\n")) << r.err;
}

TEST_F(WalkE2e, SymbolicLinkLoopIsWalkedOnce) {
    t.file("b/c.txt");
    ASSERT_EQ(0, symlink(t.path().c_str(), t.join("b/loop").c_str()));
    ASSERT_EQ(0, symlink("b", t.join("tob").c_str()));
    // Links are entries of their own, never entered, so the loop is harmless.
    EXPECT_EQ((Lines{" /Pf4 @b\\", " /Pf4 @tob", "*/Pf4 @.\\", " /Pf4 @b\\c.txt", " /Pf4 @b\\loop"}),
              preview({"/Pf4", "/s"}));
    // A link shows its own size (the length of its target text) and only
    // the "other" bit; the date and time columns are left out here.
    Lines got = preview({"/Pf1", "/s"});
    ASSERT_EQ(5u, got.size());
    for (std::string& l : got) l.erase(6, 20);
    EXPECT_EQ("            1       0 00000400:--------------#-        2 @tob", got[1].substr(6));
    EXPECT_EQ(strf("%13zu       0 00000400:--------------#-        5 @b\\loop", t.path().size()), got[4].substr(6));
    EXPECT_EQ("            0       0 00000010:--d-------------        1 @b\\", got[0].substr(6));
}

// Every /Pf digit on one tree: 1 and 5, 2 and 6, 3 and 7, 4 and 8 write the
// same record; /NOFLUSH changes nothing in the text.
TEST_F(WalkE2e, PreviewRecordsOfEveryDigit) {
    t.file("f.txt", "abc");
    t.file("d/g");
    test::setEa(t.join("f.txt"), "note", "hello");
    test::setDosAttr(t.join("d"), 0x02);
    long long stamp = test::utcTime(2022, 8, 9, 10, 11, 12);
    for (const char* rel : {"f.txt", "d/g", "d", "."}) test::setMtime(t.join(rel), stamp);
    const Lines forms[4] = {
        {" /Pf1 2022-08-09 10:11:12             0       0 00000012:--d-h-----------        1 @d\\",
         " /Pf1 2022-08-09 10:11:12             3      18 00000000:---------------+        2 @f.txt",
         "*/Pf1 2022-08-09 10:11:12             0       0 00000010:--d-------------        3 @.\\",
         " /Pf1 2022-08-09 10:11:12             0       0 00000000:h---------------        4 @d\\g"},
        {" /Pf2 2022-08-09 10:11:12             0 @d\\", " /Pf2 2022-08-09 10:11:12             3 @f.txt",
         "*/Pf2 2022-08-09 10:11:12             0 @.\\", " /Pf2 2022-08-09 10:11:12             0 @d\\g"},
        {" /Pf3        1 @d\\", " /Pf3        2 @f.txt", "*/Pf3        3 @.\\", " /Pf3        4 @d\\g"},
        {" /Pf4 @d\\", " /Pf4 @f.txt", "*/Pf4 @.\\", " /Pf4 @d\\g"},
    };
    for (int digit = 1; digit <= 8; ++digit) {
        Lines expect = forms[(digit - 1) % 4];
        for (std::string& l : expect) l[4] = char('0' + digit);
        std::string pf = "/Pf" + std::to_string(digit);
        EXPECT_EQ(expect, preview({pf, "/s"})) << pf;
        EXPECT_EQ(expect, preview({pf + "/NOFLUSH", "/s"})) << pf << "/NOFLUSH";
    }
}

// Level and relative level of every entry, for two requests that start at
// different depths, as the report shows the record's columns.
TEST_F(WalkE2e, LevelsAndRelativeLevels) {
    t.file("p/f");
    t.file("p/s/g");
    t.file("q/r/h");
    t.file("q/r/t/i");
    int top = 0;  // level of the temporary directory's entries
    for (char c : base) top += c == '\\';
    test::RunResult r = test::runTolvan(
        {"/Dir:" + base + "p;" + base + "q\\r", "/s", "/Lxlo:LRF", "/Lfl3", "/Lfr1", "/Lff1", "/Lfh0"}, t.path());
    ASSERT_EQ(0, r.status) << r.out << r.err;
    Lines got;
    for (const std::string& l : r.outLines())
        if (l.size() > 16 && l[0] == ' ' && l[3] == ' ' && l[7] == ' ' && l[15] != ' ') got.push_back(l);
    std::sort(got.begin(), got.end());
    auto line = [&](int level, int rel, int ref, const char* name) {
        return strf("%3d %3d %8d %s", top + level, rel, ref, name);
    };
    // p: f (1), s (2), . (3), s\g (4); q\r: h (5), t (6), . (7), t\i (8).
    Lines expect = {line(1, 1, 1, "f"), line(1, 1, 2, "s"), line(1, 1, 3, "."), line(2, 2, 4, "s\\g"),
                    line(2, 1, 5, "h"), line(2, 1, 6, "t"), line(2, 1, 7, "."), line(3, 2, 8, "t\\i")};
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(expect, got) << r.out;
}

}  // namespace
}  // namespace tolvan
