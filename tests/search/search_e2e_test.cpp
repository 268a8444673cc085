// The real program searching files made in a temporary directory: the
// summary lines and stored hits, the admitted entries with their counts,
// the warnings and the search record lines.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace tolvan {
namespace {

using Lines = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, std::string>>;

// One finished run. Its methods cut the captured output into parts by marker lines, so file
// contents used in the tests must not produce those markers themselves.
struct SearchRun {
    test::RunResult r;
    std::string root;  // program-side directory, no trailing '\'
    // Summary and hit lines: after the "searching" line up to the listing's
    // directory line, trailing empty lines dropped.
    Lines summary() const {
        Lines out;
        // Within a round the end marker is tested first, then the line is stored, then the start
        // marker is tested, which keeps both marker lines out of the result. The gt> test ends the
        // part in runs that list no directory. Empty lines between two files' hits stay; only
        // those at the end are dropped.
        bool in = false;
        for (const std::string& l : r.outLines()) {
            if (l.find(":> ") != std::string::npos || l.rfind("gt>", 0) == 0) break;
            if (in) out.push_back(l);
            if (l.rfind("searching for entries in", 0) == 0) in = true;
        }
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    }
    // "count name" of every listed entry (the /Lfp field and the name).
    Lines admitted() const {
        Lines out;
        // Turns true at the first directory heading, after that line has been passed over, and the
        // first t>> line ends the part.
        bool in = false;
        for (const std::string& l : r.outLines()) {
            if (l.rfind("t>>", 0) == 0) break;
            if (in) {
                std::istringstream s(l);
                std::vector<std::string> w;
                for (std::string x; s >> x;) w.push_back(x);
                // Takes the last two words, the count and the name, whatever columns come before
                // them. File names in these tests therefore must not contain blanks; empty lines
                // have too few words and drop out.
                if (w.size() >= 2) out.push_back(w[w.size() - 2] + " " + w.back());
            }
            if (l.find(":> ") != std::string::npos) in = true;
        }
        return out;
    }
    // Messages, less the "no files found" one of runs that admit nothing.
    Lines errs() const {
        Lines out;
        // Only TOLVAN155 is dropped; any other message stays and makes a test fail that expects
        // none.
        for (const std::string& l : r.errLines())
            if (l.rfind("TOLVAN155:", 0) != 0) out.push_back(l);
        return out;
    }
    Lines lines(const std::string& prefix) const {
        Lines out;
        for (const std::string& l : r.outLines())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

// Makes the files, runs the program on their directory and returns the captured text. The
// temporary directory belongs to this call, so tests can look only at the output and at the root
// path, not at the files.
SearchRun search(const Files& files, std::vector<std::string> args, const std::vector<std::string>& env = {}) {
    test::TempDir t;
    for (const auto& [name, content] : files) t.file(name, content);
    SearchRun run;
    run.root = test::progPath(t.path());
    args.insert(args.begin(), "/Dir:" + run.root + "\\");
    // /Lfp1 adds the count column that admitted() reads, so every search needs it.
    args.insert(args.end(), {"/Lfp1", "/Vn:0", "/Ve:0"});
    run.r = test::runTolvan(args, t.path(), env);
    return run;
}

std::string rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Summary lines with the directory filled in for "@".
Lines withRoot(Lines lines, const std::string& root) {
    // Replaces until no @ is left, starting over at the front each time, so the root itself must
    // not contain an @ or the loop would not end.
    for (std::string& l : lines)
        for (size_t p; (p = l.find('@')) != std::string::npos;) l.replace(p, 1, root);
    return lines;
}

TEST(SearchE2E, SummariesCountsAndAdmission) {
    const std::string plusFile = "aa bb\naa bb\naa bb\nbb\nbb\nzz\n";  // aa on 3 lines, bb on 5
    struct Case {
        const char* what;
        Files files;
        std::vector<std::string> args;
        Lines summary;
        Lines admitted;
    };
    // With aa on 3 lines and bb on 5, aa+bb gives the smaller count 3 and aa$bb the larger 5;
    // aa+cc comes to 0, so the file is neither summarized nor listed. A semicolon separates items,
    // each with its own summary line and its number in parentheses, and the listing shows the
    // largest item value. Item texts are right-aligned to the longest: /Iaa gets two more blanks
    // beside /Izzzz.
    const Case cases[] = {
        {"both strings: the smaller count",
         {{"f.txt", plusFile}},
         {"/Sch:aa+bb"},
         {"[   3 /Iaa+/Ibb] @\\f.txt"},
         {"3 f.txt"}},
        {"either string: the larger count",
         {{"f.txt", plusFile}},
         {"/Sch:aa$bb"},
         {"[   5 /Iaa$/Ibb] @\\f.txt"},
         {"5 f.txt"}},
        {"both strings, second absent", {{"f.txt", plusFile}}, {"/Sch:aa+cc"}, {}, {}},
        {"only the second item matches",
         {{"f.txt", plusFile}},
         {"/Sch:zzzz;aa"},
         {"[   3   /Iaa( 2)] @\\f.txt"},
         {"3 f.txt"}},
        {"largest item value wins",
         {{"f.txt", plusFile}},
         {"/Sch:bb;aa"},
         {"[   5 /Ibb( 1)] @\\f.txt", "[   3 /Iaa( 2)] @\\f.txt"},
         {"5 f.txt"}},
        {"a line with the string twice counts once",
         {{"f.txt", "beta beta\nx\n"}},
         {"/Sch:beta"},
         {"[   1 /Ibeta] @\\f.txt"},
         {"1 f.txt"}},
        {"case-sensitive and not",
         {{"f.txt", "beta\nBeta\nBETA\n"}},
         {"/Sch:/CBeta;BETA"},
         {"[   1 /CBeta( 1)] @\\f.txt", "[   3 /IBETA( 2)] @\\f.txt"},
         {"3 f.txt"}},
        {"escaped operator shown with # and right-aligned",
         {{"f.txt", "a+b\n"}},
         {"/Sch:a#+b;xyzxyzxyz"},
         {"[   1       /Ia#+b( 1)] @\\f.txt"},
         {"1 f.txt"}},
        {"files without hits and empty files are left out",
         {{"a.txt", "beta\n"}, {"e.txt", ""}, {"n.txt", "nothing\n"}},
         {"/Sch:beta"},
         {"[   1 /Ibeta] @\\a.txt"},
         {"1 a.txt"}},
        {"/Scho:0 admits without summaries", {{"f.txt", plusFile}}, {"/Sch:aa", "/Scho:0"}, {}, {"3 f.txt"}},
        {"/Scho:2 details of both strings",
         {{"f.txt", plusFile}},
         {"/Sch:zz$aa", "/Scho:2"},
         {"[   3 /Izz$/Iaa] @\\f.txt", " [      1 /Izz]", "        6 zz", " [      3 /Iaa]", "        1 aa bb",
          "        2 aa bb", "        3 aa bb"},
         {"3 f.txt"}},
        {"/Scho:2 single string, printable form, last line without line feed",
         {{"f.txt", std::string("\x01\x02go\x07\r\nnone\ngo", 14)}},
         {"/Sch:go", "/Scho:2"},
         {"[   2 /Igo] @\\f.txt", "        1 ..go..", "        3 go"},
         {"2 f.txt"}},
    };
    for (const Case& c : cases) {
        // The root is known only after the run, so the @ in the expected lines is filled in
        // afterwards.
        SearchRun run = search(c.files, c.args);
        ASSERT_EQ(run.r.status, 0) << c.what << "\n" << run.r.err;
        EXPECT_EQ(run.summary(), withRoot(c.summary, run.root)) << c.what;
        EXPECT_EQ(run.admitted(), c.admitted) << c.what;
        // None of these searches may print a warning, not even those that find nothing.
        EXPECT_EQ(run.errs(), Lines{}) << c.what;
    }
}

TEST(SearchE2E, SearchedFilesAndSiftedBytes) {
    // The empty file is counted but never read; the skipped binary file
    // is counted and its size taken off again.
    Files files = {{"a.txt", "beta\n"}, {"b.bin", std::string(600, '\x01')}, {"e.txt", ""}, {"n.txt", "nope\n"}};
    // The 600 control bytes are above the 512 from which a file can be judged binary, so /Lasfw:S
    // skips b.bin. That leaves a.txt and n.txt with 5 bytes each, 10 in all, while all four files
    // count as searched.
    SearchRun run = search(files, {"/Sch:beta", "/Lrns4", "/Lasfw:S"});
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.lines("ns>"),
              (Lines{"ns>   entries Searched:                 4", "ns> bytes Sift4Sch Str:                10 bytes"}));
    EXPECT_EQ(run.admitted(), Lines{"1 a.txt"});
}

TEST(SearchE2E, DirectoriesWithoutHitsLeaveTheFoundCount) {
    // The dot of a subdirectory without hits is refused by the search, so
    // it does not count as an empty directory's dot: one entry was found,
    // and /Lanf:A does not end the run.
    SearchRun run = search({{"a.txt", "beta\n"}, {"sub/b.txt", "none\n"}, {"sub/deeper/c.txt", "none\n"}},
                           {"/Sch:beta", "/s", "/Foo:1", "/Lanf:A"});
    ASSERT_EQ(run.r.status, 0) << run.r.err;
    EXPECT_EQ(run.r.errLines(), Lines{});
    // The line goes on with the time of the run, so only its first 34 characters are compared: the
    // count and the first two digits of the year.
    Lines tot = run.lines("TotFound:");
    ASSERT_EQ(tot.size(), 1u);
    EXPECT_EQ(tot[0].substr(0, 34), "TotFound:       1 uniqEntries @ 20");
}

// 520 control bytes, then a line with the string at byte offset 521.
const std::string kBinary = std::string(520, '\x01') + "\nbeta\n";

TEST(SearchE2E, BinaryAndLongLineFiles) {
    // A hit in a binary or long-lined file is shown with $ and its byte position counted from 1
    // instead of its line number. Here beta follows 80 + 1 bytes and shows as 82; in kBinary it
    // follows 520 + 1 and shows as 522; in shortControl it follows 100 + 1 and shows as 102.
    const std::string x80 = std::string(80, 'x') + "\nbeta\n";
    const std::string x79 = std::string(79, 'x') + "\nbeta\n";
    const std::string shortControl = std::string(100, '\x02') + "\nbeta\n";  // under 512 bytes
    struct Case {
        const char* what;
        Files files;
        std::vector<std::string> args;
        Lines summary, admitted, err;
        int status;
    };
    // L and Y warn and search on, and 0 searches on silently. S skips with a warning per file, T
    // skips and reports one count for the request, Z skips silently. A file that is both binary
    // and long-lined gets two warnings with the same number, so the next file has number 2. The
    // line feed counts towards /Schml: 80 + 1 bytes exceed 80, 79 + 1 do not.
    const Case cases[] = {
        {"binary, /Lasfw:L: byte offsets",
         {{"b.bin", kBinary}},
         {"/Sch:beta", "/Scho:2"},
         {"[   1 /Ibeta] @\\b.bin", "$     522 beta"},
         {"1 b.bin"},
         {"TOLVAN166: /Lasfw:L (BinaryDetected*Continuing):(    1) @\\b.bin"},
         0},
        {"binary, /Lasfw:Y",
         {{"b.bin", kBinary}},
         {"/Sch:beta", "/Lasfw:y"},
         {"[   1 /Ibeta] @\\b.bin"},
         {"1 b.bin"},
         {"TOLVAN166: /Lasfw:Y (BinaryDetected*Continuing):(    1) @\\b.bin"},
         0},
        {"binary, /Lasfw:0: silent",
         {{"b.bin", kBinary}},
         {"/Sch:beta", "/Scho:2", "/Lasfw:0"},
         {"[   1 /Ibeta] @\\b.bin", "$     522 beta"},
         {"1 b.bin"},
         {},
         0},
        {"binary, /Lasfw:S",
         {{"b.bin", kBinary}, {"t.txt", "beta\n"}},
         {"/Sch:beta", "/Lasfw:S"},
         {"[   1 /Ibeta] @\\t.txt"},
         {"1 t.txt"},
         {"TOLVAN166: /Lasfw:S (BinaryDetected*Skipping..):(    1) @\\b.bin"},
         0},
        {"binary, /Lasfw:T: counted per request",
         {{"b.bin", kBinary}, {"c.bin", kBinary}},
         {"/Sch:beta", "/Lasfw:T"},
         {},
         {},
         {"TOLVAN166: /Lasfw:T filesSkipped:(    2)"},
         0},
        {"binary, /Lasfw:Z: silent skip", {{"b.bin", kBinary}}, {"/Sch:beta", "/Lasfw:Z"}, {}, {}, {}, 0},
        {"short file of control bytes is not binary",
         {{"s.txt", shortControl}},
         {"/Sch:beta", "/Scho:2"},
         {"[   1 /Ibeta] @\\s.txt", "        2 beta"},
         {"1 s.txt"},
         {},
         0},
        {"short file, its long line still caught",
         {{"s.txt", shortControl}},
         {"/Sch:beta", "/Scho:2", "/Schml:80"},
         {"[   1 /Ibeta] @\\s.txt", "$     102 beta"},
         {"1 s.txt"},
         {"TOLVAN166: /Lasfw:L (LineLenTooLong Continuing):(    1) @\\s.txt"},
         0},
        {"80 characters and a line feed are too long for /Schml:80, 79 are not",
         {{"a79.txt", x79}, {"b80.txt", x80}},
         {"/Sch:beta", "/Scho:2", "/Schml:80"},
         {"[   1 /Ibeta] @\\a79.txt", "        2 beta", "", "[   1 /Ibeta] @\\b80.txt", "$      82 beta"},
         {"1 a79.txt", "1 b80.txt"},
         {"TOLVAN166: /Lasfw:L (LineLenTooLong Continuing):(    1) @\\b80.txt"},
         0},
        {"long line, /Lasfw:S; the running number goes on",
         {{"a.bin", kBinary}, {"b80.txt", x80}},
         {"/Sch:beta", "/Schml:80", "/Lasfw:S"},
         {},
         {},
         {"TOLVAN166: /Lasfw:S (BinaryDetected*Skipping..):(    1) @\\a.bin",
          "TOLVAN166: /Lasfw:S  (LineLenTooLong Skipping..):(    2) @\\b80.txt"},
         0},
        {"binary and long-lined counts once",
         {{"b.bin", kBinary}, {"c.txt", x80}},
         {"/Sch:beta", "/Schml:80"},
         {"[   1 /Ibeta] @\\b.bin", "[   1 /Ibeta] @\\c.txt"},
         {"1 b.bin", "1 c.txt"},
         {"TOLVAN166: /Lasfw:L (BinaryDetected*Continuing):(    1) @\\b.bin",
          "TOLVAN166: /Lasfw:L (LineLenTooLong Continuing):(    1) @\\b.bin",
          "TOLVAN166: /Lasfw:L (LineLenTooLong Continuing):(    2) @\\c.txt"},
         0},
    };
    for (const Case& c : cases) {
        SearchRun run = search(c.files, c.args);
        // Also checks that neither a skipped file nor a warning changes the exit status, which is
        // 0 in each case.
        ASSERT_EQ(run.r.status, c.status) << c.what << "\n" << run.r.err;
        EXPECT_EQ(run.summary(), withRoot(c.summary, run.root)) << c.what;
        EXPECT_EQ(run.admitted(), c.admitted) << c.what;
        EXPECT_EQ(run.errs(), withRoot(c.err, run.root)) << c.what;
    }
}

TEST(SearchE2E, BinaryFileWithLasfwAEndsTheRun) {
    // /Lasfw:A ends the run with status 144 as soon as a binary file is met, although that file
    // contains the string.
    SearchRun run = search({{"b.bin", kBinary}}, {"/Sch:beta", "/Lasfw:A"});
    EXPECT_EQ(run.r.status, 144);
    EXPECT_NE(run.r.err.find("TOLVAN144:/Lasfw:BinaryDetected:(    1) " + run.root + "\\b.bin"), std::string::npos)
        << run.r.err;
    // The 90 characters exceed the limit of 80. The file does not contain the string at all, so
    // the long line alone ends the run, with the same status.
    run = search({{"l.txt", std::string(90, 'x') + "\n"}}, {"/Sch:beta", "/Lasfw:A", "/Schml:80"});
    EXPECT_EQ(run.r.status, 144);
    EXPECT_NE(run.r.err.find("TOLVAN144:/Lasfw:LineLenTooLong:(    1) " + run.root + "\\l.txt"), std::string::npos)
        << run.r.err;
}

// With a 1 MB search pool: lines of 1000 bytes, each node holding "%9d ",
// the line and 9 bytes more, so the pool holds kFit hits.
constexpr int kNode = 10 + 1001 + 9;
// kNode is 10 + 1001 + 9 = 1020 bytes, and 1048576 / 1020 gives 1028 whole nodes with 16 bytes
// left over.
constexpr int kFit = 1048576 / kNode;
// 4 + 996 characters and the line feed make the 1001 bytes counted in kNode; another length would
// make kFit wrong.
const std::string kHitLine = "beta" + std::string(996, 'y') + "\n";
// Passed to the program as its environment; it sets the pool to the 1 MB that kFit is worked out
// from.
const std::vector<std::string> kSmallPool = {"tolvanSchMem=1"};

TEST(SearchE2E, SearchPoolExhaustion) {
    // Fifty lines more than the pool holds, so that storing the hits must fail before the end of
    // the file: 1078 lines against 1028 nodes.
    const std::string many = rep(kHitLine, kFit + 50);
    struct Case {
        const char* what;
        Files files;
        std::vector<std::string> args;
        Lines summaryHead, admitted, err;
        int status;
    };
    const Case cases[] = {
        {"/Lasmw:I keeps the hits found",
         {{"m.txt", many}},
         {"/Sch:beta", "/Lasmw:I", "/Scho:0"},
         {},
         {std::to_string(kFit + 1) + " m.txt"},
         {},
         0},
        {"/Lasmw:L warns and goes on",
         {{"m.txt", many}, {"n.txt", "beta\n"}},
         {"/Sch:beta", "/Scho:0"},
         {},
         {std::to_string(kFit + 1) + " m.txt", "1 n.txt"},
         {"TOLVAN167: /Lasmw:L (MaxTemStrStoreMetNextFile):(    1) @\\m.txt"},
         0},
        {"/Lasmw:S skips the file",
         {{"m.txt", many}},
         {"/Sch:beta", "/Lasmw:S", "/Scho:0"},
         {},
         {},
         {"TOLVAN167: /Lasmw:S (MaxTemStrStoreMetSkipping):(    1) @\\m.txt"},
         0},
        {"a skip on item 2 excludes what item 1 found",
         {{"m.txt", "gamma\n" + many}},
         {"/Sch:gamma;beta", "/Lasmw:S", "/Scho:2"},
         {"[   1 /Igamma( 1)] @\\m.txt", "        1 gamma"},
         {},
         {"TOLVAN167: /Lasmw:S (MaxTemStrStoreMetSkipping):(    0) @\\m.txt"},
         0},
        {"counting only needs no pool",
         {{"m.txt", many}},
         {"/Sch:beta", "/Lasmw:S", "/Scho:1"},
         {"[" + std::to_string(kFit + 50) + " /Ibeta] @\\m.txt"},
         {std::to_string(kFit + 50) + " m.txt"},
         {},
         0},
    };
    for (const Case& c : cases) {
        // The small pool applies to all cases, also to the one that is expected not to touch it.
        SearchRun run = search(c.files, c.args, kSmallPool);
        ASSERT_EQ(run.r.status, c.status) << c.what << "\n" << run.r.err;
        EXPECT_EQ(run.summary(), withRoot(c.summaryHead, run.root)) << c.what;
        EXPECT_EQ(run.admitted(), c.admitted) << c.what;
        EXPECT_EQ(run.errs(), withRoot(c.err, run.root)) << c.what;
    }

    // The stored lines shown are those that fit.
    SearchRun run = search({{"m.txt", many}}, {"/Sch:beta", "/Lasmw:I", "/Scho:2"}, kSmallPool);
    Lines s = run.summary();
    // One summary line and kFit hit lines. The hit that did not fit is counted in the listing but
    // has no text to show.
    ASSERT_EQ(s.size(), size_t(kFit + 1));
    EXPECT_EQ(s[1], "        1 " + kHitLine.substr(0, 1000));
    // The line number is right-aligned to nine places and followed by a blank: 1028 has four
    // digits and needs five blanks. The text is compared without its line feed, which ended the
    // output line.
    EXPECT_EQ(s.back(), std::string(kFit < 10000 ? 5 : 4, ' ') + std::to_string(kFit) + " " + kHitLine.substr(0, 1000));

    // /Lasmw:A ends the run when the pool is full, with status 145 where the binary and long-line
    // checks give 144.
    run = search({{"m.txt", many}}, {"/Sch:beta", "/Lasmw:A", "/Scho:0"}, kSmallPool);
    EXPECT_EQ(run.r.status, 145);
    EXPECT_NE(run.r.err.find(" /Lasmw:A (MaxTemStrStoreExceeded   ):(    1) " + run.root + "\\m.txt"),
              std::string::npos)
        << run.r.err;
}

TEST(SearchE2E, LastAccessTimeKept) {
    const long long old = test::utcTime(2020, 3, 4, 5, 6, 8);
    // Runs one search with the extra switches on a new file in its own directory and returns the
    // access time afterwards, so the second call cannot see traces of the first.
    auto accessAfter = [&](std::vector<std::string> extra) {
        test::TempDir t;
        std::string f = t.file("f.txt", "beta\n");
        // Has to set the access time along with the modification time, since the checks below
        // expect the old value for both.
        test::setMtime(f, old);
        std::vector<std::string> args = {"/Dir:" + test::progPath(t.path()) + "\\", "/Sch:beta", "/Vn:0", "/Ve:0"};
        args.insert(args.end(), extra.begin(), extra.end());
        test::RunResult r = test::runTolvan(args, t.path());
        EXPECT_EQ(r.status, 0) << r.err;
        struct stat st {};
        // stat reads the times without opening the file, so the check does not move what it
        // measures.
        EXPECT_EQ(::stat(f.c_str(), &st), 0);
        // The search must leave the modification time alone as well.
        EXPECT_EQ(st.st_mtime, old);
        return (long long)st.st_atime;
    };
    EXPECT_EQ(accessAfter({}), old);
    // The file is read without moving its access time (relatime would move
    // it: it is not newer than the modification time), so /Mf2:5, which
    // only lets a moved time stay, changes nothing here.
    EXPECT_EQ(accessAfter({"/Mf2:5"}), old);
}

}  // namespace
}  // namespace tolvan
