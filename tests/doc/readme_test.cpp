// The README's examples run as written and print what it shows. Every
// bash block of README.md is tagged: "run" and "install" blocks are
// executed in order, in a temporary directory and with a temporary home
// (so `--prefix ~/.local` installs there, and the installed tolvan is the
// one on the PATH); "setup" blocks, which install system packages, and
// "timed" ones, whose output depends on how long a run takes, are only
// checked for their syntax. A `text` block right after a run block is
// what that block prints (standard output and error as they come): its
// lines in order, where a line `...` stands for any number of lines left
// out. Dates, times and free space differ from run to run and are masked
// on both sides, and the examples' directory stands for the home of the
// README's user, `C:\home\ann`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvan::test;

struct Block {
    std::string kind;  // run, install, setup, timed
    int line = 0;      // line of the opening fence
    std::string text;
    bool hasShown = false;  // a text block follows
    int shownLine = 0;
    std::vector<std::string> shown;
};

// The tagged blocks in README order, each with the text block that shows
// its output; an untagged shell block is an error.
std::vector<Block> readmeBlocks(std::vector<std::string>& errors) {
    std::ifstream in(TOLVAN_SOURCE_DIR "/README.md");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::regex tag(R"(^<!-- test: (run|install|setup|timed) -->$)");
    const std::regex shellFence(R"(^```(bash|sh|shell|console)\b.*)");
    std::vector<Block> blocks;
    std::string pending;
    // Whether only blank lines stand between the last shell block and here.
    bool afterShell = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, tag)) {
            pending = m[1];
            afterShell = false;
            continue;
        }
        if (lines[i].rfind("```", 0) != 0) {
            if (!lines[i].empty()) {
                pending.clear();
                afterShell = false;
            }
            continue;
        }
        const bool shell = std::regex_match(lines[i], shellFence);
        const int fence = int(i + 1);
        std::vector<std::string> body;
        for (++i; i < lines.size() && lines[i] != "```"; ++i) body.push_back(lines[i]);
        if (shell && pending.empty()) errors.push_back("line " + std::to_string(fence) + ": untagged shell block");
        if (!pending.empty() && !shell)
            errors.push_back("line " + std::to_string(fence) + ": tag on a non-shell block");
        if (!shell && afterShell && lines[fence - 1] == "```text") {
            Block& b = blocks.back();
            b.hasShown = true;
            b.shownLine = fence;
            b.shown = body;
        }
        afterShell = false;
        if (shell && !pending.empty()) {
            Block b{pending, fence, "", false, 0, {}};
            for (const std::string& l : body) b.text += l + "\n";
            blocks.push_back(b);
            afterShell = true;
        }
        pending.clear();
    }
    return blocks;
}

// A line as it is compared: the examples' directory as the README's user
// sees it, dates, times and free space masked (with the blanks before
// them, which differ with their widths), no trailing blanks.
std::string masked(std::string line, const std::string& workProg, const std::string& workHost) {
    for (size_t at; (at = line.find(workProg)) != std::string::npos;)
        line.replace(at, workProg.size(), "C:\\home\\ann");
    for (size_t at; (at = line.find(workHost)) != std::string::npos;) line.replace(at, workHost.size(), "/home/ann");
    static const std::regex date(R"( *\b(\d{1,2}-\d{2}-\d{2}|\d{4}-\d{2}-\d{2}|\d{4}-[A-Z][a-z]{2}-\d{2})\b)");
    static const std::regex time(R"( *\b\d{1,2}:\d{2}(:\d{2}(\.\d+)?)?[ap]?(?![0-9A-Za-z]))");
    static const std::regex free(R"( *[\d,]+ [KMGT]?B/ *\d+% Free)");
    line = std::regex_replace(line, date, " <date>");
    line = std::regex_replace(line, time, " <time>");
    line = std::regex_replace(line, free, " <free> Free");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// A shown line `...` (blanks around it allowed) stands for lines left out.
bool isGap(const std::string& line) {
    const size_t from = line.find_first_not_of(' ');
    return from != std::string::npos && line.compare(from, line.find_last_not_of(' ') + 1 - from, "...") == 0;
}

// Whether `got` from line g on is what `shown` from line s on shows.
bool matches(const std::vector<std::string>& shown, size_t s, const std::vector<std::string>& got, size_t g) {
    if (s == shown.size()) return g == got.size();
    if (isGap(shown[s])) {
        for (size_t next = g; next <= got.size(); ++next)
            if (matches(shown, s + 1, got, next)) return true;
        return false;
    }
    return g < got.size() && shown[s] == got[g] && matches(shown, s + 1, got, g + 1);
}

std::string numbered(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += "  |" + l + "\n";
    return text;
}

TEST(Readme, EveryShellBlockIsTagged) {
    std::vector<std::string> errors;
    const std::vector<Block> blocks = readmeBlocks(errors);
    EXPECT_EQ(errors, std::vector<std::string>{});
    int run = 0, install = 0, setup = 0, shown = 0;
    for (const Block& b : blocks) {
        (b.kind == "run" ? run : b.kind == "install" ? install : setup)++;
        shown += b.hasShown;
    }
    EXPECT_EQ(install, 1);
    EXPECT_GE(run, 8);
    EXPECT_GE(setup, 2);
    EXPECT_GE(shown, 8);
}

TEST(Readme, ShownOutputsMatchWithMaskedDatesAndGaps) {
    const std::vector<std::string> shown = {"** tolvan ver 3.25 **", "  ...", "   5-06-24  7:08a -- a",
                                            "GT> ; 1 MB/ 18% Free"};
    const std::vector<std::string> got = {"** tolvan ver 3.25 **", "x", "y", "  12-21-26 10:07p -- a",
                                          "GT> ; 48,426 MB/  9% Free"};
    auto mask = [](const std::vector<std::string>& lines) {
        std::vector<std::string> r;
        for (const std::string& l : lines) r.push_back(masked(l, "C:\\w", "/w"));
        return r;
    };
    EXPECT_TRUE(matches(mask(shown), 0, mask(got), 0));
    // Every line shown must come, in its order, and nothing else.
    EXPECT_FALSE(matches(mask({"x", "y"}), 0, mask({"y", "x"}), 0));
    EXPECT_FALSE(matches(mask({"x"}), 0, mask({"x", "y"}), 0));
    EXPECT_FALSE(matches(mask({"  ...", "a 3,893 b"}), 0, mask({"a 3,894 b"}), 0));
    EXPECT_EQ(masked("in C:\\w\\demo and /w/x ", "C:\\w", "/w"), "in C:\\home\\ann\\demo and /home/ann/x");
}

TEST(Readme, ExamplesRunAsWritten) {
    std::vector<std::string> errors;
    const std::vector<Block> blocks = readmeBlocks(errors);
    KeptInstallManifest kept;  // the install block installs from the build
    TempDir tmp;
    const std::string home = tmp.dir("home");
    const std::string work = tmp.dir("work");
    // The README's commands name the build directory of the clone.
    fs::create_directory_symlink(TOLVAN_BUILD_DIR, work + "/build");
    const char* path = std::getenv("PATH");
    const std::vector<std::string> env = {
        "HOME=" + home,       "PATH=" + home + "/.local/bin:" + (path ? path : "/usr/bin:/bin"),
        "-tolvanCfg",         "-tolvanDefArgs",
        "-tolvanDefArgsSscm", "-tolvanEautil",
        "-tolvanDrives"};
    const std::string workProg = progPath(work);
    bool installed = false;
    int n = 0;
    for (const Block& b : blocks) {
        // Standard error goes where standard output goes, as on a terminal.
        const std::string script = tmp.file("block" + std::to_string(++n) + ".sh", "exec 2>&1\n" + b.text);
        const bool execute = b.kind == "run" || b.kind == "install";
        std::vector<std::string> args =
            execute ? std::vector<std::string>{"-e", "-o", "pipefail", script} : std::vector<std::string>{"-n", script};
        RunResult r = runProgram("/bin/bash", args, work, env);
        EXPECT_EQ(r.status, 0) << "README line " << b.line << " (" << b.kind << "):\n"
                               << b.text << "--- output:\n"
                               << r.out << r.err;
        if (b.kind == "install") {
            installed = true;
            ASSERT_TRUE(fs::exists(home + "/.local/bin/tolvan")) << "the install block installed no tolvan";
        }
        if (b.kind != "run") continue;
        EXPECT_TRUE(installed) << "README line " << b.line << " runs before the install";
        if (!b.hasShown) continue;
        std::vector<std::string> want, got;
        for (const std::string& l : b.shown) want.push_back(masked(l, workProg, work));
        for (const std::string& l : r.outLines()) got.push_back(masked(l, workProg, work));
        EXPECT_TRUE(matches(want, 0, got, 0))
            << "README line " << b.shownLine << " shows what line " << b.line << " does not print:\n"
            << b.text << "--- shown, masked:\n"
            << numbered(want) << "--- printed, masked:\n"
            << numbered(got);
    }
}

}  // namespace
