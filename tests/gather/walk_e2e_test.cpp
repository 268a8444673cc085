// The walk through the real program: preview records of every level, the
// /s forms, /Mf2:, /Nr: and a tree with symbolic links.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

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
    // e hidden, s system with hs hidden and system below it.
    void buildTree() {
        t.file("a.txt", "12345");
        t.file("b/c.txt", "x");
        t.dir("b/d");
        t.file("e/f.txt");
        t.file("s/g.txt");
        t.file("s/hs/h.txt");
        test::setDosAttr(t.join("e"), 0x02);
        test::setDosAttr(t.join("s"), 0x04);
        test::setDosAttr(t.join("s/hs"), 0x06);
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
    buildTree();
    Lines expect = {" /Pf4 @a.txt",         " /Pf4 @b\\",     " /Pf4 @e\\",      " /Pf4 @s\\",
                    "*/Pf4 @.\\",           " /Pf4 @b\\c.txt", " /Pf4 @b\\d\\",   "*/Pf4 @b\\d\\.\\",
                    " /Pf4 @e\\f.txt",      " /Pf4 @s\\g.txt", " /Pf4 @s\\hs\\", " /Pf4 @s\\hs\\h.txt"};
    EXPECT_EQ(expect, preview({"/Pf4", "/s"}));
    // Without flushing after each record the records are the same.
    Lines noFlush = preview({"/Pf8/NOFLUSH", "/s"});
    for (std::string& l : expect) l.replace(4, 1, "8");
    EXPECT_EQ(expect, noFlush);
}

TEST_F(WalkE2e, FullRecordsShowAttributesTraverseAndEaSizes) {
    buildTree();
    test::setEa(t.join("a.txt"), "note", "hello");   // image 4 + 5 + 4 + 5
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
    buildTree();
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
    };
    for (const Case& c : cases) EXPECT_EQ(c.expect, preview({"/Pf4", c.s})) << c.s;
}

TEST_F(WalkE2e, Mf2Settings) {
    t.file("a*b");
    t.file("c.txt");
    test::RunResult r;
    // A name with a wildcard is admitted with a warning and ends the listing.
    EXPECT_EQ((Lines{" /Pf4 @a*b", "*/Pf4 @.\\"}), preview({"/Pf4"}, &r));
    EXPECT_NE(std::string::npos, r.err.find("TOLVAN165: WARNING filename/dir entry contains wildcard character(s) "
                                            "detected:\"" + base + "a*b\"\n"));
    EXPECT_EQ((Lines{" /Pf4 @a*b", "*/Pf4 @.\\"}), preview({"/Pf4", "/Mf2:6"}, &r));
    EXPECT_EQ(std::string::npos, r.err.find("TOLVAN165"));
    // Real stamps are all good: /Mf2:3 admits nothing, /Mf2:2 changes nothing.
    EXPECT_EQ(Lines{}, preview({"/Pf4", "/Mf2:36"}));
    EXPECT_EQ((Lines{" /Pf4 @a*b", "*/Pf4 @.\\"}), preview({"/Pf4", "/Mf2:26"}));
}

TEST_F(WalkE2e, NoReadAccessModes) {
    t.file("a.txt", "abc");
    makeSocket("sock");   // listed, but cannot be opened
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

TEST_F(WalkE2e, SymbolicLinkLoopIsWalkedOnce) {
    t.file("b/c.txt");
    ASSERT_EQ(0, symlink(t.path().c_str(), t.join("b/loop").c_str()));
    ASSERT_EQ(0, symlink("b", t.join("tob").c_str()));
    Lines got = preview({"/Pf1", "/s"});
    ASSERT_EQ(5u, got.size());
    EXPECT_NE(std::string::npos, got[1].find("00000400:--------------#") ) << got[1];
    EXPECT_EQ("@tob", got[1].substr(got[1].size() - 4));
    EXPECT_EQ("@b\\loop", got[4].substr(got[4].size() - 7));
    EXPECT_EQ("@b\\c.txt", got[3].substr(got[3].size() - 8));
}

}  // namespace
}  // namespace tolvan
