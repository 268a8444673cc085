// The real program gathering trees made in a temporary directory; the lines
// between the preview frame's begin and end records are compared whole.
#include <gtest/gtest.h>

#include <regex>

#include <cctype>
#include <ctime>
#include <string>
#include <vector>

#include "base/text.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using Lines = std::vector<std::string>;

class GatherE2E : public ::testing::Test {
  protected:
    // Expected counts and orders below rest on exactly these entries, so a file added here changes
    // them. The tree x serves listing and overlap, e stays empty for requests that find nothing,
    // and t is four directories deep (t, a, b, c) beside a directory whose name starts with a dot.
    void SetUp() override {
        tmp.file("x/a.txt", "hello");
        tmp.file("x/b.doc", "abc");
        tmp.file("x/sub/c.txt", "1");
        tmp.dir("e");
        tmp.file("t/a/f1");
        tmp.file("t/a/b/f2");
        tmp.file("t/a/b/c/deep.txt");
        tmp.file("t/.h/hidden.txt");
        root = test::progPath(tmp.path());
    }
    // The arguments are taken by value, so the two switches added at the end stay out of the
    // caller's vector. The program runs with the temporary directory as its current one, which is
    // why requests can name trees simply as "x" or "t".
    test::RunResult run(std::vector<std::string> args) {
        args.insert(args.end(), {"/Vn:0", "/Ve:0"});
        return test::runTolvan(args, tmp.path());
    }
    // The lines inside the preview frame.
    static Lines frame(const test::RunResult& r) {
        // The begin and end records themselves are left out. Without a begin record the result is
        // empty, so tests that index into it check the size first; without an end record it runs
        // to the last output line.
        Lines out;
        bool in = false;
        for (const std::string& l : r.outLines()) {
            if (l.find("**BEG Pf phase**") != std::string::npos) {
                in = true;
            } else if (l.find("**END Pf phase**") != std::string::npos) {
                break;
            } else if (in) {
                out.push_back(l);
            }
        }
        return out;
    }
    std::string p(const std::string& rel) const { return root + "\\" + rel; }
    // Compares whole lines. A message with extra text before or after it doesn't count, so tests
    // that accept a part of a line use find() on the output text instead.
    static bool has(const Lines& lines, const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }

    test::TempDir tmp;
    std::string root;
};

TEST_F(GatherE2E, OneRequestFullRecords) {
    test::setMtime(tmp.join("x/a.txt"), test::utcTime(2020, 5, 6, 7, 8, 10));
    test::setMtime(tmp.join("x/b.doc"), test::utcTime(2019, 12, 31, 23, 59, 59));
    test::setMtime(tmp.join("x/sub"), test::utcTime(2021, 1, 2, 3, 4, 6));
    test::setMtime(tmp.join("x"), test::utcTime(2022, 2, 3, 4, 5, 6));
    test::RunResult r = run({"/Dir:x", "/Pf5", "/Foo:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines f = frame(r);
    ASSERT_EQ(f.size(), 6u) << r.out;
    EXPECT_EQ(f[0], "searching for entries in \"" + p("x\\") + "\"");
    EXPECT_EQ(f[1],
              " /Pf5 2020-05-06 07:08:10             5       0 00000000:----------------        1 " + p("x\\a.txt"));
    EXPECT_EQ(f[2],
              " /Pf5 2019-12-31 23:59:58             3       0 00000000:----------------        2 " + p("x\\b.doc"));
    EXPECT_EQ(f[3],
              " /Pf5 2021-01-02 03:04:06             0       0 00000010:--d-------------        3 " + p("x\\sub\\"));
    EXPECT_EQ(f[4],
              "*/Pf5 2022-02-03 04:05:06             0       0 00000010:--d-------------        4 " + p("x\\.\\"));
    // One request with one wildcard: only the total line.
    EXPECT_EQ(f[5].substr(0, 32), "TotFound:       4 uniqEntries @ ");
    EXPECT_TRUE(f[5].ends_with("; TotKnownNonUniq:0")) << f[5];
    // The run date and time texts, as the run's other date lines show them.
    EXPECT_TRUE(std::regex_match(
        f[5].substr(32),
        std::regex(
            R"(\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d\d \d\d:\d\d:\d\d; TotKnownNonUniq:0)")))
        << f[5];
}

TEST_F(GatherE2E, SeveralWildcardsGetTheirLetters) {
    test::RunResult r = run({"/Dir:x", "/Wc:*.txt;*.doc", "/Pf8", "/Foo:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines f = frame(r);
    // Each of the two wildcards gives three lines (search line, one entry, its own count), and the
    // total makes seven. The code in brackets is the request number followed by a letter for the
    // wildcard, hence 1a and 1b for a single /Dir:.
    ASSERT_EQ(f.size(), 7u) << r.out;
    EXPECT_EQ(f[0], "searching for         entries in  [  1a]\"" + p("x\\*.txt") + "\"");
    EXPECT_EQ(f[1], " /Pf8 " + p("x\\a.txt"));
    EXPECT_EQ(f[2], "   Found:       1 new Entries;");
    EXPECT_EQ(f[3], "searching for         entries in  [  1b]\"" + p("x\\*.doc") + "\"");
    EXPECT_EQ(f[4], " /Pf8 " + p("x\\b.doc"));
    EXPECT_EQ(f[5], "   Found:       1 new Entries;");
    EXPECT_TRUE(f[6].starts_with("TotFound:       2 uniqEntries @ ")) << f[6];
}

TEST_F(GatherE2E, OverlappingRequestsAdmitEachEntryOnce) {
    // The first request descends from x and admits five entries: a.txt, b.doc, sub\, the dot entry
    // and sub\c.txt. The second finds the dot entry of x\sub, which is new, and c.txt again, which
    // is only counted as known. That gives 6 unique and 1 known.
    test::RunResult r = run({"/Dir:x/s;x\\sub", "/Pf8", "/Foo:1"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines f = frame(r);
    // back() and pop_back() below need at least one line, so an empty frame has to end the test
    // here.
    ASSERT_FALSE(f.empty()) << r.out;
    EXPECT_TRUE(f.back().starts_with("TotFound:       6 uniqEntries @ ")) << f.back();
    EXPECT_TRUE(f.back().ends_with("; TotKnownNonUniq:1")) << f.back();
    // The total line holds the clock and is already checked, so it is removed before the remaining
    // frame is compared as a whole.
    f.pop_back();
    EXPECT_EQ(f, (Lines{
                     "searching for         entries in  [  1a]\"" + p("x\\") + "\"",
                     "                                   /Dir:\"x\"       [  1a]",
                     "                                    /Wc:\"\" ",
                     "                                     /sALL",
                     "                                     /a",
                     "                                   /Srs:ALL",
                     "                                   /Srz:ALL",
                     "                                   /Srd:ALL",
                     "",
                     " /Pf8 " + p("x\\a.txt"),
                     " /Pf8 " + p("x\\b.doc"),
                     " /Pf8 " + p("x\\sub\\"),
                     "*/Pf8 " + p("x\\.\\"),
                     " /Pf8 " + p("x\\sub\\c.txt"),
                     "   Found:       5 new Entries;",
                     "searching for         entries in  [  2a]\"" + p("x\\sub\\") + "\"",
                     "*/Pf8 " + p("x\\sub\\.\\"),
                     "   Found:       1 new Entries;       1 KnownNonUniq",
                 }))
        << r.out;
    // Without a /Lanu switch the message reports mode L: the repeated entry is listed, the run
    // continues and the status stays 0. The 1a in the text is the code of the earlier request that
    // had admitted c.txt, not of the one that met it again.
    EXPECT_TRUE(has(r.errLines(), "TOLVAN163: /Lanu:L nonUniq:       1 (  1a) " + p("x\\sub\\c.txt"))) << r.err;

    // Mode A ends the run at the repeated entry with status 142, and the message number changes
    // from 163 to 142.
    test::RunResult abort = run({"/Dir:x/s;x\\sub", "/Pf8", "/Lanu:A"});
    EXPECT_EQ(abort.status, 142);
    EXPECT_NE(abort.err.find("TOLVAN142: /Lanu:A nonUniq:       1 (  1a) " + p("x\\sub\\c.txt")), std::string::npos)
        << abort.err;

    // Mode Y gives the same status 142, but only after the remaining requests, and the closing
    // line says so.
    test::RunResult deferred = run({"/Dir:x/s;x\\sub", "/Pf8", "/Lanu:Y"});
    EXPECT_EQ(deferred.status, 142);
    EXPECT_TRUE(has(deferred.errLines(), "TOLVAN142: all filespec/dirspec(s) processed")) << deferred.err;
}

TEST_F(GatherE2E, InvalidSpecification) {
    const std::string warn = "TOLVAN151: (/Laifs:%)   invalid filepath Spec:'nosuch\\x'";
    auto warnFor = [&](char c) {
        std::string w = warn;
        w[w.find('%')] = c;
        return w;
    };
    // Listed: the run goes on with the next request.
    test::RunResult l = run({"/Dir:nosuch\\x;x\\sub", "/Pf8"});
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_TRUE(has(l.errLines(), warnFor('L'))) << l.err;
    EXPECT_TRUE(has(frame(l), " /Pf8 " + p("x\\sub\\c.txt"))) << l.out;

    // Deferred: every request is processed, then the run ends.
    test::RunResult y = run({"/Dir:nosuch\\x;x\\sub", "/Pf8", "/Laifs:Y"});
    EXPECT_EQ(y.status, 128);
    EXPECT_TRUE(has(y.errLines(), warnFor('Y'))) << y.err;
    EXPECT_TRUE(has(y.errLines(), "TOLVAN128: all filespec/dirspec(s) processed")) << y.err;
    EXPECT_TRUE(has(y.outLines(), " /Pf8 " + p("x\\sub\\c.txt"))) << y.out;

    // Immediate: nothing after the invalid request.
    test::RunResult a = run({"/Dir:nosuch\\x;x\\sub", "/Pf8", "/Laifs:A"});
    EXPECT_EQ(a.status, 128);
    EXPECT_TRUE(has(a.errLines(), "TOLVAN128:(/Laifs:A)   invalid filepath Spec:'nosuch\\x'")) << a.err;
    EXPECT_EQ(a.out.find("c.txt"), std::string::npos) << a.out;

    // With a wildcard the message names it; illegal characters are invalid too.
    test::RunResult w = run({"/Dir:nosuch\\x;x|y", "/Wc:*.txt", "/Pf8"});
    EXPECT_EQ(w.status, 0) << w.err;
    EXPECT_TRUE(has(w.errLines(), "TOLVAN151: (/Laifs:L)   invalid filepath Spec:'nosuch\\x\\*.txt' (/Wc:*.txt)"))
        << w.err;
    EXPECT_TRUE(has(w.errLines(), "TOLVAN151: (/Laifs:L)   invalid filepath Spec:'x|y\\*.txt' (/Wc:*.txt)")) << w.err;
}

TEST_F(GatherE2E, NothingFound) {
    // The requests on e use /sNO because a plain listing of an empty directory still admits its
    // dot entry; with /sNO only files count, so nothing is found. An empty errs means that the
    // error output must be empty, not that it goes unchecked.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> errs;
    } cases[] = {
        {{"/Dir:x", "/Wc:*.zzz"},
         0,
         {"TOLVAN155: (/Lanf:L)   NO (qualified) files found with: /Dir:\"x\"  /Wc:[\"*.zzz\"]"}},
        {{"/Dir:e/sNO", "/Lanf:0"}, 0, {}},
        {{"/Dir:e/sNO;x", "/Lanf:Y"},
         127,
         {"TOLVAN155: (/Lanf:Y)   NO (qualified) files found with: /Dir:\"e\"       [  1a]",
          "TOLVAN127: all filespec/dirspec(s) processed"}},
        {{"/Dir:e/sNO;nosuch\\x", "/Lanf:Y", "/Laifs:Y"},
         127,
         {"TOLVAN127: or TOLVAN128: all filespec/dirspec(s) processed"}},
        {{"/Dir:e/sNO;x", "/Lanf:A"},
         127,
         {"TOLVAN127:(/Lanf:A)   NO (qualified) files found with: /Dir:\"e\"       [  1a]"}},
    };
    for (const Case& c : cases) {
        // /Pf8 goes into a copy. c.args stays as written, and its last element is what selects the
        // additional checks further down.
        std::vector<std::string> args = c.args;
        args.push_back("/Pf8");
        test::RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << args[0] << "\n" << r.err;
        for (const std::string& e : c.errs) EXPECT_TRUE(has(r.errLines(), e)) << args[0] << "\n" << r.err;
        if (c.errs.empty()) {
            EXPECT_EQ(r.err, "") << args[0];
        }
        // With mode A the run stops at the empty request, so a.txt of the following request x must
        // not appear; with mode Y it must. The row ending in /Laifs:Y never names x and takes
        // neither check, so the /Lanf switch has to stay last in the rows that need one.
        if (c.args.back() == "/Lanf:A") {
            EXPECT_EQ(r.out.find("a.txt"), std::string::npos) << r.out;
        }
        if (c.args.back() == "/Lanf:Y") {
            EXPECT_NE(r.out.find("a.txt"), std::string::npos) << r.out;
        }
    }
}

TEST_F(GatherE2E, SubdirectoryForms) {
    // The number after /s counts directory levels, with t as the first: /s2 shows the contents of
    // .h and a, /s3 adds those of a\b. X with H lists .h but doesn't enter it, although no
    // attribute was set, so the leading dot is enough to make it hidden. deep.txt lies on the
    // fourth level and appears only where no number limits the walk.
    struct Case {
        std::string s;
        Lines listed;
    } cases[] = {
        {"/sNO", {}},
        {"/sCUR", {p("t\\.h\\"), p("t\\a\\"), p("t\\.\\")}},
        {"/s2", {p("t\\.h\\"), p("t\\a\\"), p("t\\.\\"), p("t\\.h\\hidden.txt"), p("t\\a\\b\\"), p("t\\a\\f1")}},
        {"/s3XH",
         {p("t\\.h\\"), p("t\\a\\"), p("t\\.\\"), p("t\\a\\b\\"), p("t\\a\\f1"), p("t\\a\\b\\c\\"), p("t\\a\\b\\f2")}},
        {"/sXH",
         {p("t\\.h\\"), p("t\\a\\"), p("t\\.\\"), p("t\\a\\b\\"), p("t\\a\\f1"), p("t\\a\\b\\c\\"), p("t\\a\\b\\f2"),
          p("t\\a\\b\\c\\deep.txt")}},
    };
    for (const Case& c : cases) {
        // /Soo:0 turns the search lines off, which leaves only preview records in the frame.
        // /Lanf:0 keeps the /sNO row, where t itself holds no files, free of a message.
        test::RunResult r = run({"/Dir:t", c.s, "/Pf8", "/Lanf:0", "/Soo:0"});
        ASSERT_EQ(r.status, 0) << c.s << "\n" << r.err;
        Lines got;
        for (const std::string& l : frame(r)) got.push_back(l.substr(6));
        EXPECT_EQ(got, c.listed) << c.s << "\n" << r.out;
    }
}

// The filters of one request on a tree with chosen sizes, EAs, dates and
// attributes. Only the admitted paths below the tree are compared, in the
// order the walk admits them.
class FilterE2E : public GatherE2E {
  protected:
    void SetUp() override {
        GatherE2E::SetUp();
        tmp.file("f/a.txt");
        tmp.file("f/big", std::string(1000, 'b'));
        tmp.file("f/d/in.txt");
        tmp.file("f/ea.txt", "abc");
        tmp.file("f/h.txt");
        tmp.file("f/mid", std::string(100, 'm'));
        tmp.file("f/r.txt");
        tmp.file("f/s.sys");
        tmp.file("f/small", "x");
        tmp.file("y/?");
        test::setEa(tmp.join("f/ea.txt"), "n", "vvvv");  // EA image of 14 bytes
        test::setDosAttr(tmp.join("f/a.txt"), 0x20);
        test::setDosAttr(tmp.join("f/h.txt"), 0x02);
        test::setDosAttr(tmp.join("f/r.txt"), 0x01);
        test::setDosAttr(tmp.join("f/s.sys"), 0x04);
        // Everything is a day old except one file of 2001.
        const long long dayAgo = (long long)std::time(nullptr) - 86400;
        for (const char* rel :
             {"f/a.txt", "f/big", "f/d/in.txt", "f/d", "f/ea.txt", "f/h.txt", "f/mid", "f/r.txt", "f/s.sys", "f"})
            test::setMtime(tmp.join(rel), dayAgo);
        test::setMtime(tmp.join("f/small"), test::utcTime(2001, 6, 15, 12));
    }
    // The admitted paths relative to the tree, without the preview prefix.
    Lines listed(const std::string& dir, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"/Dir:" + dir, "/Pf8", "/Soo:0", "/Lanf:0", "/Foo:0", "/Mf2:6"};
        args.insert(args.end(), extra.begin(), extra.end());
        test::RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << dir << "\n" << r.err;
        Lines got;
        for (const std::string& l : frame(r)) {
            size_t at = l.find(root + "\\");
            got.push_back(at == std::string::npos ? l : l.substr(at + root.size() + 1));
        }
        return got;
    }
};

// dir is put directly behind "/Dir:" and may therefore carry switches that belong to this request
// alone, as in "f/aH". Switches in extra are separate arguments and apply globally.
struct FilterCase {
    std::string dir;
    std::vector<std::string> extra;
    Lines expected;
};

TEST_F(FilterE2E, AttributeMasks) {
    const Lines all = {"f\\a.txt", "f\\big",   "f\\d\\",   "f\\ea.txt", "f\\h.txt",
                       "f\\mid",   "f\\r.txt", "f\\s.sys", "f\\small",  "f\\.\\"};
    const FilterCase cases[] = {
        {"f", {}, all},
        {"f/aH", {}, {"f\\h.txt"}},
        {"f/a-H",
         {},
         {"f\\a.txt", "f\\big", "f\\d\\", "f\\ea.txt", "f\\mid", "f\\r.txt", "f\\s.sys", "f\\small", "f\\.\\"}},
        {"f/a$H$S", {}, {"f\\h.txt", "f\\s.sys"}},
        {"f/a-A$R$S", {}, {"f\\r.txt", "f\\s.sys"}},
        {"f/aD", {}, {"f\\d\\", "f\\.\\"}},
        {"f/a-D-A", {}, {"f\\big", "f\\ea.txt", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\s.sys", "f\\small"}},
        {"f/aA*H", {}, {"f\\a.txt"}},
        // The request's own mask replaces the global one.
        {"f", {"/a$H$S"}, {"f\\h.txt", "f\\s.sys"}},
        {"f/aR", {"/a$H$S"}, {"f\\r.txt"}},
    };
    for (const FilterCase& c : cases) EXPECT_EQ(listed(c.dir, c.extra), c.expected) << c.dir;
}

TEST_F(FilterE2E, SizeEaSizeAndDateRanges) {
    // A single number means exactly that size, an open side has no limit, and both ends belong to
    // the range: 1,100 includes small with 1 byte and mid with 100. The EA size of 14 is met by
    // /Srz:14 and just missed by 0,13. Inside /Dir: a plain ';' starts the next request, so a
    // second date range there is joined with "#;"; a global /Srd uses ';' alone.
    const FilterCase cases[] = {
        {"f/Srs:0,0", {}, {"f\\a.txt", "f\\h.txt", "f\\r.txt", "f\\s.sys"}},
        {"f/Srs:100", {}, {"f\\mid"}},
        {"f/Srs:101,", {}, {"f\\big"}},
        {"f/Srs:,99", {}, {"f\\a.txt", "f\\ea.txt", "f\\h.txt", "f\\r.txt", "f\\s.sys", "f\\small"}},
        {"f/Srs:1,100", {}, {"f\\ea.txt", "f\\mid", "f\\small"}},
        {"f/Srz:1,", {}, {"f\\ea.txt"}},
        {"f/Srz:14", {}, {"f\\ea.txt"}},
        {"f/Srz:0,13", {}, {"f\\a.txt", "f\\big", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\s.sys", "f\\small"}},
        {"f/Srs:1,/Srz:0", {}, {"f\\big", "f\\mid", "f\\small"}},
        {"f/Srd:2001", {}, {"f\\small"}},
        {"f/Srd:2001-06-15", {}, {"f\\small"}},
        {"f/Srd:2000-01-01:2001-06-14", {}, {}},
        {"f/Srd:-3", {}, {"f\\a.txt", "f\\big", "f\\ea.txt", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\s.sys"}},
        {"f/Srd:2001#;-3",
         {},
         {"f\\a.txt", "f\\big", "f\\ea.txt", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\s.sys", "f\\small"}},
        // Global ranges, and a request that overrides them.
        {"f", {"/Srs:100"}, {"f\\mid"}},
        {"f/Srs:ALL/Srd:2001", {"/Srs:100"}, {"f\\small"}},
        {"f", {"/Srd:2001;2002"}, {"f\\small"}},
    };
    for (const FilterCase& c : cases) {
        std::vector<std::string> extra = c.extra;
        // Without subdirectories only files are listed, so the expected lists don't depend on the
        // size or date of d and the dot entry.
        extra.push_back("/sNO");
        EXPECT_EQ(listed(c.dir, extra), c.expected) << c.dir;
    }
}

TEST_F(FilterE2E, ExclusionForms) {
    const std::string f = root + "\\f\\";
    std::string upper = f;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    const FilterCase cases[] = {
        // A suffix, case ignored; an empty directory then shows its dot entry.
        {"f", {"/Xr1:.TXT"}, {"f\\big", "f\\d\\", "f\\mid", "f\\s.sys", "f\\small", "f\\.\\", "f\\d\\.\\"}},
        {"f", {"/Xr1:.txt;.SYS"}, {"f\\big", "f\\d\\", "f\\mid", "f\\small", "f\\.\\", "f\\d\\.\\"}},
        {"f",
         {"/Xr1:d\\in.txt"},
         {"f\\a.txt", "f\\big", "f\\d\\", "f\\ea.txt", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\s.sys", "f\\small",
          "f\\.\\", "f\\d\\.\\"}},
        // A name prefix.
        {"f",
         {"/Xr1:/prefix/" + f + "s"},
         {"f\\a.txt", "f\\big", "f\\d\\", "f\\ea.txt", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\.\\", "f\\d\\in.txt"}},
        {"f",
         {"/Xr1:/PREFIX/" + upper + "M"},
         {"f\\a.txt", "f\\big", "f\\d\\", "f\\ea.txt", "f\\h.txt", "f\\r.txt", "f\\s.sys", "f\\small", "f\\.\\",
          "f\\d\\in.txt"}},
        // A directory prefix drops the directory entry and its branch.
        {"f",
         {"/Xr1:/dirPrefix/" + f + "d"},
         {"f\\a.txt", "f\\big", "f\\ea.txt", "f\\h.txt", "f\\mid", "f\\r.txt", "f\\s.sys", "f\\small", "f\\.\\"}},
        // Names holding '?'.
        {"y", {}, {"y\\?.", "y\\.\\"}},
        {"y", {"/Xr1:/Yme/"}, {"y\\.\\"}},
    };
    for (const FilterCase& c : cases) {
        std::vector<std::string> extra = c.extra;
        extra.push_back("/s");
        EXPECT_EQ(listed(c.dir, extra), c.expected) << c.extra[0];
    }
}

// Every /s form on a tree with hidden (h), system (s) and hidden-system (b)
// branches.
TEST_F(GatherE2E, SubdirectoryFormsWithSkippedBranches) {
    for (const char* rel : {"u/b/f", "u/h/f", "u/h/hh/", "u/p/f", "u/p/q/f", "u/s/f", "u/s/ss/", "u/top"}) {
        std::string r = rel;
        if (r.ends_with("/"))
            tmp.dir(r);
        else
            tmp.file(r);
    }
    test::setDosAttr(tmp.join("u/b"), 0x06);
    test::setDosAttr(tmp.join("u/h"), 0x02);
    test::setDosAttr(tmp.join("u/s"), 0x04);
    const Lines top = {"b\\", "h\\", "p\\", "s\\", "top", ".\\"};
    auto with = [&](Lines more) {
        Lines l = top;
        l.insert(l.end(), more.begin(), more.end());
        return l;
    };
    const Lines everything =
        with({"b\\f", "h\\f", "h\\hh\\", "h\\hh\\.\\", "p\\f", "p\\q\\", "p\\q\\f", "s\\f", "s\\ss\\", "s\\ss\\.\\"});
    struct Case {
        const char* s;
        Lines listed;
    } cases[] = {
        {"/sNO", {"top"}},
        {"/sCUR", top},
        {"/s", everything},
        {"/sALL", everything},
        {"/s0", {}},
        {"/s1", top},
        {"/s2", with({"b\\f", "h\\f", "h\\hh\\", "p\\f", "p\\q\\", "s\\f", "s\\ss\\"})},
        {"/sXS", with({"h\\f", "h\\hh\\", "h\\hh\\.\\", "p\\f", "p\\q\\", "p\\q\\f"})},
        {"/sXH", with({"p\\f", "p\\q\\", "p\\q\\f", "s\\f", "s\\ss\\", "s\\ss\\.\\"})},
        {"/sXSH", with({"p\\f", "p\\q\\", "p\\q\\f"})},
        {"/s2XHS", with({"p\\f", "p\\q\\"})},
    };
    const std::string u = root + "\\u\\";
    for (const Case& c : cases) {
        test::RunResult r = run({"/Dir:u" + std::string(c.s), "/Pf8", "/Lanf:0", "/Soo:0", "/Foo:0"});
        ASSERT_EQ(r.status, 0) << c.s << "\n" << r.err;
        Lines got;
        for (const std::string& l : frame(r)) got.push_back(l.substr(l.find(u) + u.size()));
        EXPECT_EQ(got, c.listed) << c.s << "\n" << r.out;
    }
}

// The "searching for entries in" line and, by /Soo:, the detail block of a
// request; preview records are left out.
TEST_F(GatherE2E, SearchLinesAndDetailBlocks) {
    const std::string x = p("x\\"), e = p("e\\");
    const std::string in1(24, ' '), inN(33, ' ');
    auto single = [&](const std::string& head, const std::string& wc, const std::string& s, const std::string& dir) {
        return Lines{head,
                     in1 + "  /Dir:\"" + dir + "\" ",
                     in1 + "   " + wc,
                     in1 + "    /s" + s,
                     in1 + "    /a",
                     in1 + "  /Srs:ALL",
                     in1 + "  /Srz:ALL",
                     in1 + "  /Srd:ALL"};
    };
    Lines dotDetails = single("searching for entries in \"" + x + "\"", "/Wc:\"\" ", "CUR", "x\\.\\");
    dotDetails.push_back(in1 + " *NOTE* looking literally for \".\"");
    struct Case {
        std::vector<std::string> args;
        Lines expected;
    } cases[] = {
        {{"/Dir:x", "/Soo:0"}, {}},
        {{"/Dir:x", "/Soo:1"}, {"searching for entries in \"" + x + "\""}},
        {{"/Dir:x", "/Soo:2"}, {"searching for entries in \"" + x + "\""}},
        {{"/Dir:x/sNO", "/Soo:6"}, {"searching for entries in \"" + x + "\""}},
        {{"/Dir:x", "/Soo:3"}, single("searching for entries in [  1a]\"" + x + "\"", "/Wc:\"\" ", "CUR", "x")},
        {{"/Dir:x/sNO", "/Soo:1"}, single("searching for entries in \"" + x + "\"", "/Wc:\"\" ", "NO", "x")},
        {{"/Dir:x/sNO", "/Soo:4"}, single("searching for entries in \"" + x + "\"", "/Wc:\"\" ", "NO", "x")},
        {{"/Dir:x/sNO", "/Soo:5"}, single("searching for entries in \"" + x + "\"", "/Wc:\"\" ", "NO", "x")},
        // A directory given as a wildcard, and a wildcard taken from the name.
        {{"/Dir:x/Wc:sub", "/Soo:3"},
         single("searching for entries in [  1a]\"" + p("x\\sub\\") + "\"", "/Wc:\"\"  /Wc:<\"sub\">", "CUR", "x")},
        {{"/Dir:x\\*.txt", "/Soo:3"},
         single("searching for entries in [  1a]\"" + p("x\\*.txt") + "\"", "/Wc:[\"*.txt\"] /Wc:<\"\">", "CUR",
                "x\\*.txt")},
        // A literal dot request never descends; the forced /sCUR counts as an
        // override except with /Soo:4.
        {{"/Dir:x\\.\\", "/Deo1", "/s", "/Soo:1"}, dotDetails},
        {{"/Dir:x\\.\\", "/Deo1", "/s", "/Soo:4"}, {"searching for entries in \"" + x + "\""}},
        // Several requests: the wide label, codes, an empty line between
        // blocks, and one line per date range.
        {{"/Dir:x;e/Srd:2001#;2002-03", "/Soo:2"},
         {"searching for         entries in  [  1a]\"" + x + "\"", inN + "  /Dir:\"x\"       [  1a]",
          inN + "   /Wc:\"\" ", inN + "    /sCUR", inN + "    /a", inN + "  /Srs:ALL", inN + "  /Srz:ALL",
          inN + "  /Srd:ALL", "", "searching for         entries in  [  2a]\"" + e + "\"",
          inN + "  /Dir:\"e\"       [  2a]", inN + "   /Wc:\"\" ", inN + "    /sCUR", inN + "    /a",
          inN + "  /Srs:ALL", inN + "  /Srz:ALL", inN + "  /Srd:2001-00-00:2001-99-99; ^",
          inN + "       2002-03-00:2002-03-99"}},
        {{"/Dir:x;e", "/Soo:1"},
         {"searching for         entries in  [  1a]\"" + x + "\"",
          "searching for         entries in  [  2a]\"" + e + "\""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"/Pf8", "/Foo:0", "/Lanf:0"});
        test::RunResult r = run(args);
        ASSERT_EQ(r.status, 0) << args[0] << "\n" << r.err;
        Lines got;
        for (const std::string& l : frame(r))
            if (l.find("/Pf8 ") == std::string::npos) got.push_back(l);
        EXPECT_EQ(got, c.expected) << args[0] << " " << args[1] << "\n" << r.out;
    }
}

TEST_F(GatherE2E, DeferredEndingsCombine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string last;
    } cases[] = {
        {{"/Dir:e/sNO;nosuch\\x;x/s;x\\sub", "/Lanf:Y", "/Laifs:Y", "/Lanu:Y"},
         127,
         "TOLVAN127: or TOLVAN142: or TOLVAN128: all filespec/dirspec(s) processed"},
        {{"/Dir:nosuch\\x;x/s;x\\sub", "/Laifs:Y", "/Lanu:Y"},
         128,
         "TOLVAN128: or TOLVAN142: all filespec/dirspec(s) processed"},
        {{"/Dir:e/sNO;x/s;x\\sub", "/Lanf:Y", "/Lanu:L"}, 127, "TOLVAN127: all filespec/dirspec(s) processed"},
        {{"/Dir:nosuch\\x;x/s;x\\sub", "/Laifs:L", "/Lanu:Y"}, 142, "TOLVAN142: all filespec/dirspec(s) processed"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"/Pf8", "/Soo:0", "/Foo:1"});
        test::RunResult r = run(args);
        EXPECT_EQ(r.status, c.status) << args[0] << "\n" << r.err;
        EXPECT_TRUE(has(r.errLines(), c.last)) << args[0] << "\n" << r.err;
        // Every request was walked, and the total line is never reached.
        EXPECT_TRUE(has(frame(r), " /Pf8 " + p("x\\sub\\c.txt"))) << r.out;
        EXPECT_EQ(r.out.find("TotFound:"), std::string::npos) << r.out;
    }
}

TEST_F(GatherE2E, AmbiguousLocationWarning) {
    const std::string warn =
        "TOLVAN168: warning using /Lfh0 (or having no 'H' in /Lxlo:) with multiple requests while /Lff1 or /Lff2 "
        "is active may lead to file location ambiguities, try a non zero value for /Lfh (and include 'H' in "
        "/Lxlo:); Detected while checking:'/List:%s' (ListReq#:2)";
    // Two wildcards on one directory already count as several requests. /Lff5 warns only with a
    // further switch such as /Lrrs0, and the unwarned rows each differ in one respect from a
    // warned one, for example /Lfh1 in place of /Lfh0.
    struct Case {
        std::string dir, list;
        bool warned;
    } cases[] = {
        {"x;x\\sub", "/Lfh0/Lff1", true},
        {"x;x\\sub", "/Lff2/Lxlo:DTF", true},
        {"x/Wc:*.txt#;*.doc", "/Lfh0/Lff1", true},
        {"x;x\\sub", "/Lfh0/Lff5/Lrrs0", true},
        {"x;x\\sub", "/Lfh0/Lff6/Lxpo:NX", true},
        {"x;x\\sub", "/Lfh0/Lff5/Lxrst:1", true},
        {"x;x\\sub", "/Lfh0/Lff5", false},
        {"x;x\\sub", "/Lfh0/Lff3", false},
        {"x;x\\sub", "/Lfh1/Lff1", false},
        {"x;x\\sub", "/Lfh0/Lff1/Lxlo:DT", false},
        {"x", "/Lfh0/Lff1", false},
    };
    for (const Case& c : cases) {
        // The list under test comes second, after "/Lfh1;", so the warning must name ListReq 2 and
        // quote only that part.
        test::RunResult r = run({"/Dir:" + c.dir, "/List:/Lfh1;" + c.list, "/Soo:0", "/Lanu:0"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string w = warn;
        w.replace(w.find("%s"), 2, c.list);
        // Compares with the flag in both directions, so a warning that appears where none is due
        // fails too.
        EXPECT_EQ(has(r.errLines(), w), c.warned) << c.dir << " " << c.list << "\n" << r.err;
    }
}

TEST_F(GatherE2E, WildcardLettersAndTheirLimit) {
    std::string wc;
    for (int i = 1; i <= 62; ++i) wc += (i > 1 ? ";w" : "w") + std::to_string(i);
    test::RunResult r = run({"/Dir:x", "/Wc:" + wc, "/Pf0", "/Soo:1", "/Lanf:0"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::pair<int, char> letters[] = {{1, 'a'}, {26, 'z'}, {27, 'A'}, {52, 'Z'}, {53, '0'}, {62, '9'}};
    for (auto [n, letter] : letters)
        EXPECT_TRUE(has(r.outLines(), strf("searching for         entries in  [  1%c]\"", letter) + p("x\\w") +
                                          std::to_string(n) + "\""))
            << n << "\n"
            << r.out;

    test::RunResult over = run({"/Dir:x", "/Wc:" + wc + ";w63", "/Pf0", "/Soo:1"});
    EXPECT_EQ(over.status, 110);
    EXPECT_TRUE(has(over.errLines(), "TOLVAN110:too many wildcards -- limit is 62")) << over.err;
    EXPECT_EQ(over.out.find("searching for"), std::string::npos) << over.out;
}

// One short-hand line per request and wildcard that was walked; an invalid
// start path has none.
TEST_F(GatherE2E, ShorthandListLines) {
    // The invalid second request still uses up its number, so the next codes are 3a and 3b. *.doc
    // matches nothing in x\sub and has a line all the same, because that wildcard was walked.
    test::RunResult r =
        run({"/Dir:x;nosuch\\x;x\\sub/Wc:*.txt#;*.doc", "/List:/0/Lrsl", "/Soo:0", "/Pf0", "/Lanf:0", "/Foo:0"});
    ASSERT_EQ(r.status, 0) << r.err;
    Lines sl;
    for (const std::string& l : r.outLines())
        if (l.starts_with("sl> ")) sl.push_back(l);
    EXPECT_EQ(sl, (Lines{"sl> ++[  1a] <\"" + p("x\\") + "\">", "sl> ++[  3a] <\"" + p("x\\sub\\*.txt") + "\">",
                         "sl> ++[  3b] <\"" + p("x\\sub\\*.doc") + "\">"}))
        << r.out;
}

TEST_F(GatherE2E, LiteralDotAndQuestionEntries) {
    // With the dot taken literally the result is the dot entry alone; /s doesn't bring in the
    // files of x.
    test::RunResult dot = run({"/Dir:x\\.\\", "/Deo1", "/s", "/Pf8", "/Soo:0"});
    ASSERT_EQ(dot.status, 0) << dot.err;
    EXPECT_EQ(frame(dot), (Lines{"*/Pf8 " + p("x\\.\\")})) << dot.out;

    // Two files lie in y, but the '?' in the request is taken as a name, so q.txt must stay out.
    // The listing shows the file called '?' with a dot after it.
    tmp.file("y/?");
    tmp.file("y/q.txt");
    test::RunResult q = run({"/Dir:y\\?.", "/Yme1", "/Pf8", "/Soo:0", "/Mf2:6"});
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_EQ(frame(q), (Lines{" /Pf8 " + p("y\\?.")})) << q.out;
}

}  // namespace
}  // namespace tolvan
