// The treemap page of /Html:: its safe JSON and columns, and the page the
// real program writes, opened in headless Chromium (tests/export/
// page_driver.py) over small seeded trees: sizes, zoom, the change colours
// against the compare's own lines, and names that must stay text.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "export/html_page.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

using test::runTolvan;
using Lines = std::vector<std::string>;

TEST(HtmlText, JsonStringsCannotCloseTheScriptElement) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"plain.txt", "\"plain.txt\""},
        {"x<script>alert(1)<", "\"x\\u003cscript\\u003ealert(1)\\u003c\""},
        {"</script><img src=x onerror=alert(1)>", "\"\\u003c/script\\u003e\\u003cimg src=x onerror=alert(1)\\u003e\""},
        {"a\"b\\c&d", "\"a\\\"b\\\\c\\u0026d\""},
        {"tab\there\x01", "\"tab\\u0009here\\u0001\""},
        {"line\xE2\x80\xA8sep", "\"line\\u2028sep\""},
    };
    for (const auto& c : cases) {
        // The function appends to its argument, so each case needs a string of its own.
        std::string out;
        html::appendJsonString(out, c.in);
        EXPECT_EQ(out, c.want) << c.in;
    }
}

// Each byte that cannot be decoded gets its own U+FFFD, not one for the whole run: the cut E2 82
// gives two, the overlong C0 AF two and the surrogate ED A0 80 three. Well-formed sequences,
// four-byte ones included, pass through unchanged.
TEST(HtmlText, BytesThatAreNoUtf8ShowAReplacement) {
    const struct {
        std::string in, want;
    } cases[] = {
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFFname", "bad\xEF\xBF\xBDname"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"over\xC0\xAFlong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},
        {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF0\x9F\x99\x82", "\xF0\x9F\x99\x82"},
    };
    for (const auto& c : cases) EXPECT_EQ(html::validUtf8(c.in), c.want) << c.in;
}

// The text carries no zone and is read as UTC, so the result does not depend on the zone of the
// machine. The epoch itself is 0, which is why a month 13 or a blank date answers -1.
TEST(HtmlText, DatesCountAsUtc) {
    EXPECT_EQ(html::secondsOf("1970-01-01 00:00:00"), 0);
    EXPECT_EQ(html::secondsOf("2024-07-04 15:07:42"), test::utcTime(2024, 7, 4, 15, 7, 42));
    EXPECT_EQ(html::secondsOf("2000-02-29 23:59:59"), test::utcTime(2000, 2, 29, 23, 59, 59));
    EXPECT_EQ(html::secondsOf("2024-13-01 00:00:00"), -1);
    EXPECT_EQ(html::secondsOf("    -  -     :  :  "), -1);
}

// A file's directories get rows before the file does, so adding x.txt alone makes the root, C:, t,
// a and x.txt. The columns run in the order in which the rows were made, and one index means the
// same entry in all of them.
TEST(HtmlTree, ColumnsHoldEachEntryOnceUnderItsDirectories) {
    html::PageTree tree;
    html::EntryFacts file;
    file.size = 10;
    file.when = 100;
    file.attrs = "a";
    tree.add("C:\\t\\a\\", "x.txt", file);
    html::EntryFacts dir;
    dir.dir = true;
    dir.when = 50;
    // This add fills in the row that is there: a gets its date and the listed flag, and the count
    // stays at seven.
    tree.add("C:\\t\\", "a", dir);  // made before as x.txt's directory
    file.size = 5;
    tree.add("C:\\t\\b\\", "y.txt", file);
    tree.add("C:\\t\\", "..", dir);  // no row
    EXPECT_EQ(tree.size(), 7u);      // root, C:, t, a, x.txt, b, y.txt
    const std::string json = tree.json("tree", "title", {"line"});
    EXPECT_NE(json.find("\"n\":[\"\",\"C:\",\"t\",\"a\",\"x.txt\",\"b\",\"y.txt\"]"), std::string::npos) << json;
    // A parent is stored as the number of rows to go back. Directory b is row 5 and its parent t
    // is row 2, which gives 3; y.txt in row 6 lies in b and gives 1. The root has 0.
    EXPECT_NE(json.find("\"p\":[0,1,1,1,1,3,1]"), std::string::npos) << json;
    EXPECT_NE(json.find("\"s\":[0,0,0,0,10,0,5]"), std::string::npos) << json;
    // Dates are kept as distances from the earliest one. With 50 as the base, a has 0 and the two
    // files of date 100 have 50; -1 marks a row without a date, such as b, which was made only as
    // part of a path.
    EXPECT_NE(json.find("\"t0\":50"), std::string::npos) << json;
    EXPECT_NE(json.find("\"t\":[-1,-1,-1,0,50,-1,50]"), std::string::npos) << json;
    // Directories on a path only: kDir; listed ones kListed, with the
    // attribute table's index above the flags.
    EXPECT_NE(json.find("\"f\":[1,1,1,3,1026,1,1026]"), std::string::npos) << json;
    EXPECT_EQ(json.find("\"c\":"), std::string::npos);
}

// --- The page in the browser -------------------------------------------------

struct Item {
    // One drawn rectangle, filled from an "item" line of the driver. The phase tells which picture
    // it belongs to: 0 is the page as opened, and later ones follow the actions asked of the
    // driver. The depth counts from the directory in view, so the same file can have another depth
    // after a zoom.
    int phase = 0, depth = 0;
    std::string kind;
    bool changed = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::string fill, path;
    double area() const { return (x1 - x0) * (y1 - y0); }
};

struct Drawing {
    bool skipped = false;
    std::string why;
    double width = 0, height = 0;
    std::vector<long> rects;  // per phase
    std::vector<Item> items;
    Lines errors, text, tip;
    // Stays -1 when the driver prints no such line, so a test that expects 0 fails instead of
    // passing for want of an answer.
    long alerted = -1;
    // Keeps the order in which the driver printed the items; the zoom test relies on it when it
    // compares two pictures index by index.
    std::vector<Item> phase(int p) const {
        std::vector<Item> out;
        for (const Item& i : items)
            if (i.phase == p) out.push_back(i);
        return out;
    }
};

// An empty last field is lost, since getline yields nothing after a final tab: "text" plus a tab
// gives one field, not two. That is why draw() checks the size before it takes f[1]. An empty line
// gives no fields at all.
std::vector<std::string> tabs(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    std::string part;
    while (std::getline(in, part, '\t')) f.push_back(part);
    return f;
}

// Opens the page in headless Chromium; `shot` names the screenshot in the
// build directory.
Drawing draw(const std::string& page, const std::string& shot, const Lines& extra = {}) {
    Drawing d;
    Lines args = {std::string(TOLVAN_SOURCE_DIR) + "/tests/export/page_driver.py", page,
                  std::string(TOLVAN_BUILD_DIR) + "/" + shot};
    args.insert(args.end(), extra.begin(), extra.end());
    test::RunResult r = test::runProgram("/usr/bin/python3", args);
    // Exit status 3 or a missing Python module means that the browser test cannot run here, and
    // the caller skips. Any other failure status counts as a failed test.
    if (r.status == 3 || (r.status != 0 && r.err.find("No module named") != std::string::npos)) {
        d.skipped = true;
        d.why = r.err;
        return d;
    }
    // ASSERT_EQ does not compile in a function that returns a value, so a failure is recorded here
    // and the lines that did arrive are still read.
    EXPECT_EQ(r.status, 0) << r.err;
    // The first field names the kind of line. A line of an unknown kind, or a view, rects, alerted
    // or item line with the wrong number of fields, is passed over, so what it would have set
    // keeps its default.
    for (const std::string& line : r.outLines()) {
        std::vector<std::string> f = tabs(line);
        if (f.empty()) continue;
        if (f[0] == "view" && f.size() == 3) {
            d.width = std::stod(f[1]);
            d.height = std::stod(f[2]);
        } else if (f[0] == "rects" && f.size() == 2) {
            d.rects.push_back(std::stol(f[1]));
        } else if (f[0] == "alerted" && f.size() == 2) {
            d.alerted = std::stol(f[1]);
        } else if (f[0] == "error") {
            d.errors.push_back(line);
        } else if (f[0] == "text") {
            d.text.push_back(f.size() > 1 ? f[1] : "");
        } else if (f[0] == "tip") {
            d.tip.push_back(f.size() > 1 ? f[1] : "");
        } else if (f[0] == "item" && f.size() == 11) {
            Item i;
            i.phase = std::stoi(f[1]);
            i.depth = std::stoi(f[2]);
            i.kind = f[3];
            i.changed = f[4] == "1";
            i.x0 = std::stod(f[5]);
            i.y0 = std::stod(f[6]);
            i.x1 = std::stod(f[7]);
            i.y1 = std::stod(f[8]);
            i.fill = f[9];
            i.path = f[10];
            d.items.push_back(i);
        }
    }
    return d;
}

// A macro because GTEST_SKIP returns from the function it stands in: it must leave the test body
// itself, and in a helper it would end only the helper.
#define SKIP_WITHOUT_BROWSER(d) \
    if ((d).skipped) GTEST_SKIP() << "no headless Chromium with chromedriver and python3-selenium: " << (d).why

// Compares whole lines; where part of a line is enough, the tests search with find instead.
bool hasLine(const Lines& lines, const std::string& want) {
    for (const std::string& l : lines)
        if (l == want) return true;
    return false;
}

class HtmlPageE2E : public ::testing::Test {
  protected:
    // Two spellings of one file: prog() for the arguments given to tolvan, host() for what the
    // test and the browser open themselves.
    std::string prog(const std::string& rel) { return test::progPath(t_.join(rel)); }
    std::string host(const std::string& rel) { return t_.join(rel); }
    test::TempDir t_;
};

// Top-level directories of 6,000, 3,000 and 1,000 bytes and a file of
// 2,000: each one's rectangle covers its share of the view; a click on
// big\ zooms in, the path above the map zooms out, the colour choice
// recolours.
TEST_F(HtmlPageE2E, TreemapAreasAreSharesOfTheBytesAndAClickZooms) {
    t_.file("t/big/a.bin", std::string(3000, 'a'));
    t_.file("t/big/b.bin", std::string(2000, 'b'));
    t_.file("t/big/deep/c.txt", std::string(1000, 'c'));
    t_.file("t/mid/d.txt", std::string(3000, 'd'));
    t_.file("t/small/e.c", std::string(600, 'e'));
    t_.file("t/small/f.h", std::string(400, 'f'));
    t_.file("t/top.bin", std::string(2000, 'g'));
    // These two dates must be the extremes for the colour check below. The other files carry the
    // time of the run, which has to lie between them.
    test::setMtime(t_.join("t/big/a.bin"), test::utcTime(2005, 1, 1));
    test::setMtime(t_.join("t/top.bin"), test::utcTime(2030, 1, 1));
    test::RunResult r = runTolvan({"/Dir:" + prog("t"), "/s", "/Fcrc:y", "/Html:" + prog("page.html")}, t_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = test::readHostFile(host("page.html"));
    EXPECT_EQ(page.find("http:"), page.find("http://www.w3.org/2000/svg")) << "nothing but the SVG namespace";
    EXPECT_EQ(page.find("src="), std::string::npos);
    // The policy blocks every load and lets only a script with the stated hash run, so script text
    // and hash have to change together.
    EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-"),
              std::string::npos);
    EXPECT_NE(page.find("Mike Bostock"), std::string::npos) << "d3-hierarchy's licence notice";

    // Item paths are this base plus the relative name; a directory's path ends in a backslash, a
    // file's does not.
    const std::string base = prog("t") + "\\";
    // The click, the crumb and the colour choice each add a phase after the opening picture, which
    // makes four; the hover only fills the tip lines.
    Drawing d = draw(host("page.html"), "html-tree.png",
                     {"--click", base + "big\\", "--crumb", "t", "--colour", "age", "--hover", base + "big\\a.bin"});
    SKIP_WITHOUT_BROWSER(d);
    EXPECT_EQ(d.errors, Lines{});
    EXPECT_EQ(d.alerted, 0);
    ASSERT_EQ(d.rects.size(), 4u);
    std::vector<Item> first = d.phase(0);
    EXPECT_EQ(d.rects[0], long(first.size())) << "one rect per laid-out entry";
    const double view = d.width * d.height;
    ASSERT_GT(view, 0);
    const std::map<std::string, double> share = {
        {base + "big\\", 0.5}, {base + "mid\\", 0.25}, {base + "small\\", 1.0 / 12}, {base + "top.bin", 1.0 / 6}};
    std::set<std::string> seen;
    for (const Item& i : first) {
        // Deeper items lie inside these and would count the same bytes again.
        if (i.depth != 1) continue;
        auto it = share.find(i.path);
        ASSERT_NE(it, share.end()) << i.path;
        EXPECT_NEAR(i.area() / view, it->second, 0.01) << i.path;
        seen.insert(i.path);
    }
    // The loop checks only what was drawn; this catches an entry that has no rectangle.
    EXPECT_EQ(seen.size(), share.size());
    // Files nest in their directories.
    for (const Item& i : first)
        if (i.path == base + "big\\a.bin") {
            EXPECT_EQ(i.depth, 2);
        }

    // After the click big\ fills the view: its entries cover it.
    std::vector<Item> zoomed = d.phase(1);
    EXPECT_EQ(d.rects[1], long(zoomed.size()));
    double covered = 0;
    for (const Item& i : zoomed) {
        EXPECT_EQ(i.path.rfind(base + "big\\", 0), 0u) << i.path;
        if (i.depth == 1) covered += i.area();
    }
    EXPECT_NEAR(covered / view, 1.0, 0.001);
    // The path above the map zooms out again to the same picture.
    std::vector<Item> out = d.phase(2);
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(out.size(), first.size());
    for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].path, first[k].path);
        EXPECT_NEAR(out[k].area(), first[k].area(), 0.01) << out[k].path;
    }
    // Coloured by age, every file gets a hue of its date: the newest red,
    // the oldest blue.
    std::map<std::string, std::string> fill;
    for (const Item& i : d.phase(3))
        if (i.kind == "file") {
            EXPECT_NE(i.fill.find(",70%,58%)"), std::string::npos) << i.path << " " << i.fill;
            fill[i.path] = i.fill;
        }
    EXPECT_EQ(fill[base + "top.bin"], "hsl(0,70%,58%)");
    EXPECT_EQ(fill[base + "big\\a.bin"], "hsl(240,70%,58%)");
    EXPECT_TRUE(hasLine(d.tip, base + "big\\a.bin")) << "hover names the entry in full";
    // 3,000 / 1,024 is 2.93, shown with one decimal.
    EXPECT_TRUE(hasLine(d.tip, "size   3,000 bytes (2.9 KiB)"));
    bool crc = false;
    // The label with its blanks takes 7 characters and the value 8, hence 15.
    for (const std::string& l : d.tip) crc = crc || (l.rfind("CRC    ", 0) == 0 && l.size() == 15);
    EXPECT_TRUE(crc) << "the CRC of /Fcrc:y";
    EXPECT_TRUE(hasLine(d.text, "Largest files"));
    // The directories are big, deep, mid and small, and t itself as the fifth.
    EXPECT_TRUE(hasLine(d.text, "7 files, 5 directories, 12,000 bytes"));
}

TEST_F(HtmlPageE2E, APageThatCannotBeWrittenEndsTheRunWithItsMessage) {
    t_.file("t/a.txt", "a");
    // The directories above the page do not exist, and the run must fail rather than make them.
    const std::string page = prog("no/such/dir/page.html");
    test::RunResult r = runTolvan({"/Dir:" + prog("t"), "/Vn:0", "/Ve:0", "/Html:" + page}, t_.path());
    EXPECT_EQ(r.status, 175);
    ASSERT_FALSE(r.errLines().empty());
    EXPECT_EQ(r.errLines()[0], "TOLVAN175:(/Html:) the page '" + page + "' cannot be created");
}

// Many small files: those too small to see are one "other" rectangle of
// their directory, which comes apart when the directory is zoomed.
TEST_F(HtmlPageE2E, SmallEntriesAreOneOtherRectangleUntilZoomed) {
    // The bytes add up to 404,400, so a 10-byte file has about 0.0025% of the opening view. Zoomed
    // into many\, which holds 4,400 bytes, it has about 0.23%, enough for a rectangle of its own.
    t_.file("t/huge.bin", std::string(400000, 'h'));
    for (int i = 0; i < 40; ++i) t_.file("t/many/f" + std::to_string(i) + ".txt", std::string(10, 'x'));
    t_.file("t/many/big.txt", std::string(4000, 'b'));
    test::RunResult r = runTolvan({"/Dir:" + prog("t"), "/s", "/Html:" + prog("page.html")}, t_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string many = prog("t") + "\\many\\";
    Drawing d = draw(host("page.html"), "html-other.png", {"--click", many});
    SKIP_WITHOUT_BROWSER(d);
    EXPECT_EQ(d.errors, Lines{});
    auto count = [](const std::vector<Item>& items, const std::string& kind) {
        long n = 0;
        for (const Item& i : items) n += i.kind == kind;
        return n;
    };
    std::vector<Item> before = d.phase(0), after = d.phase(1);
    EXPECT_EQ(count(before, "file"), 2) << "huge.bin and big.txt";
    EXPECT_GE(count(before, "other"), 1);
    // The 40 small files and big.txt.
    EXPECT_EQ(count(after, "file"), 41);
    EXPECT_EQ(count(after, "other"), 0);
}

TEST_F(HtmlPageE2E, OddNamesAreTextAndRunNothing) {
    // A file name cannot hold a slash, so the closing tags are written with a backslash, which the
    // page shows as a slash.
    const std::vector<std::string> names = {"<img src=x onerror=alert(1)>", "x<script>alert(1)<",
                                            "<\\script><script>alert(2)<\\script>", "bad\xFFname.txt"};
    // Sizes of 100 to 400 bytes give even the smallest file a tenth of the map, so none is folded
    // into an "other" rectangle.
    for (size_t i = 0; i < names.size(); ++i) t_.file("t/" + names[i], std::string(100 * (i + 1), 'z'));
    test::RunResult r = runTolvan({"/Dir:" + prog("t"), "/s", "/Html:" + prog("page.html")}, t_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = test::readHostFile(host("page.html"));
    EXPECT_EQ(page.find("<img"), std::string::npos);
    // The page has a script element of its own, so the search has to include the start of the
    // name's payload.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_EQ(page.find("\xFF"), std::string::npos);
    Drawing d = draw(host("page.html"), "html-odd-names.png");
    SKIP_WITHOUT_BROWSER(d);
    EXPECT_EQ(d.errors, Lines{});
    EXPECT_EQ(d.alerted, 0);
    const std::string base = prog("t") + "\\";
    std::set<std::string> paths;
    for (const Item& i : d.phase(0)) paths.insert(i.path);
    // A '\\' in a name shows as '/', which makes this one "</script>..." on the page.
    for (const std::string& n : {names[0], names[1], std::string("</script><script>alert(2)</script>"),
                                 std::string("bad\xEF\xBF\xBDname.txt")})
        EXPECT_EQ(paths.count(base + n), 1u) << n;
    bool listed = false;
    // The list line holds more than the path, so a substring is looked for.
    for (const std::string& l : d.text) listed = listed || l.find(base + names[0]) != std::string::npos;
    EXPECT_TRUE(listed) << "the largest-files list shows the name as text";
}

// The change page of two snapshots colours exactly what the compare lists,
// and its totals are the compare's to> lines.
TEST_F(HtmlPageE2E, ChangePageColoursWhatTheCompareReports) {
    const long long when = test::utcTime(2024, 7, 4, 15, 7, 42);
    t_.file("t/a.txt", "hello");
    t_.file("t/gone.txt", "to be deleted");
    t_.file("t/same.txt", "same");
    t_.file("t/sub/b.txt", "0123456789");
    t_.file("t/sub/keep.txt", std::string(50, 'k'));
    // The directories come last, because making files inside them moves their dates.
    for (const char* f : {"t/a.txt", "t/gone.txt", "t/same.txt", "t/sub/b.txt", "t/sub/keep.txt", "t/sub", "t"})
        test::setMtime(t_.join(f), when);
    const std::string list =
        "/List:/Lxlo:DTAZBSCRHF/Lfa8/Lfd2/Lft2/Lfz1/Lfb1/Lfs2/Lfc1/Lfr2/Lfn3/Lfh8/Lff1/Lxpo:NX/oJ/Lrrs0/Lrgt0/Lrsl1"
        "/Lrtbeg:++*@@@BegForDiffing@@@*/Lrtend:++*@@@EndForDiffing@@@*";
    auto snapshot = [&](const std::string& name) {
        test::RunResult r = runTolvan({"/Dir:" + prog("t"), "/s", list, "/Fcrc:y", "/Of:" + prog(name)}, t_.path());
        EXPECT_EQ(r.status, 0) << r.err;
    };
    snapshot("old");
    // The size grows from 5 to 12 bytes while the date is set back to the old one; same.txt below
    // is the reverse case, with only its date moved by a day.
    t_.file("t/a.txt", "hello world!");
    test::setMtime(t_.join("t/a.txt"), when);
    test::setMtime(t_.join("t/same.txt"), when + 86400);
    std::filesystem::remove(t_.join("t/gone.txt"));
    t_.file("t/sub/new.txt", "n");
    test::setMtime(t_.join("t/sub/new.txt"), when);
    // Adding and removing files changed the dates of both directories. They are set back after the
    // last such step, or the compare could list the directories as changed too.
    for (const char* f : {"t/sub", "t"}) test::setMtime(t_.join(f), when);
    snapshot("new");
    test::RunResult r = runTolvan({"/Sscm", "/Ssnf:" + prog("new"), "/Sspf:" + prog("old"), "/Vn:0", "/Ve:0",
                                   "/List:/Lxlo:XSPUF/Lff1/Lfp3/Lrto1/Lrll0", "/Html:" + prog("changes.html")},
                                  t_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The names the compare lists, and its totals.
    std::set<std::string> reported;
    Lines totals;
    for (const std::string& l : r.outLines()) {
        if (l.rfind("to>", 0) == 0)
            totals.push_back(l);
        else if (l.find(" n>") != std::string::npos || l.find(" p>") != std::string::npos)
            reported.insert(l.substr(l.rfind(' ') + 1));
    }
    // Checked against fixed names first, so that the comparison with the page below cannot pass on
    // two empty sets.
    ASSERT_EQ(reported, (std::set<std::string>{"a.txt", "gone.txt", "same.txt", "sub\\new.txt"})) << r.out;

    Drawing d = draw(host("changes.html"), "html-changes.png");
    SKIP_WITHOUT_BROWSER(d);
    EXPECT_EQ(d.errors, Lines{});
    const std::string base = prog("t") + "\\";
    std::set<std::string> coloured, files;
    // The default colouring is by change.
    for (const Item& i : d.phase(0)) {
        // Such a rectangle stands for several entries and has no name to compare.
        if (i.kind == "other") continue;
        files.insert(i.path.substr(base.size()));
        // Unchanged entries are grey (files) or light grey (directories).
        const bool grey = i.fill == "#d7dde3" || i.fill == "#eeeeee";
        if (!grey) coloured.insert(i.path.substr(base.size()));
        // The item's own flag and its colour have to agree, entry by entry.
        EXPECT_EQ(i.changed, !grey) << i.path << " " << i.fill;
    }
    EXPECT_EQ(coloured, reported);
    EXPECT_EQ(files, (std::set<std::string>{"a.txt", "gone.txt", "same.txt", "sub\\", "sub\\b.txt", "sub\\keep.txt",
                                            "sub\\new.txt"}));
    for (const std::string& t : totals) EXPECT_TRUE(hasLine(d.text, t)) << t;
    // The net change of the directory in view is the compare's delta total.
    std::string delta;
    // Takes the last word of the compare's delta line. Here a.txt adds 7 bytes, new.txt adds 1 and
    // gone.txt takes away 13, a net loss of 5; same.txt counts as changed but moves no bytes.
    for (const std::string& t : totals)
        if (t.find("totalDeltaBytes=") != std::string::npos) delta = t.substr(t.find_last_of(' ') + 1);
    ASSERT_FALSE(delta.empty()) << r.out;
    bool net = false;
    for (const std::string& l : d.text)
        net = net || l.find("net " + delta + " bytes, 1 added, 1 deleted, 2 changed") != std::string::npos;
    EXPECT_TRUE(net) << delta;
}

}  // namespace
}  // namespace tolvan
