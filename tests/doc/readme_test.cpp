// The README's examples run as written. Every bash block of README.md is
// tagged: "run" and "install" blocks are executed in order, in a temporary
// directory and with a temporary home (so `--prefix ~/.local` installs
// there, and the installed tolvan is the one on the PATH); "setup" blocks,
// which install system packages, are only checked for their syntax.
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
};

// The tagged blocks in README order; an untagged shell block is an error.
std::vector<Block> readmeBlocks(std::vector<std::string>& errors) {
    std::ifstream in(TOLVAN_SOURCE_DIR "/README.md");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const std::regex tag(R"(^<!-- test: (run|install|setup|timed) -->$)");
    const std::regex shellFence(R"(^```(bash|sh|shell|console)\b.*)");
    std::vector<Block> blocks;
    std::string pending;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (std::regex_match(lines[i], m, tag)) {
            pending = m[1];
            continue;
        }
        if (lines[i].rfind("```", 0) != 0) {
            if (!lines[i].empty()) pending.clear();
            continue;
        }
        const bool shell = std::regex_match(lines[i], shellFence);
        Block b{pending, int(i + 1), ""};
        for (++i; i < lines.size() && lines[i] != "```"; ++i) b.text += lines[i] + "\n";
        if (shell && pending.empty()) errors.push_back("line " + std::to_string(b.line) + ": untagged shell block");
        if (!pending.empty() && !shell)
            errors.push_back("line " + std::to_string(b.line) + ": tag on a non-shell block");
        if (shell && !pending.empty()) blocks.push_back(b);
        pending.clear();
    }
    return blocks;
}

TEST(Readme, EveryShellBlockIsTagged) {
    std::vector<std::string> errors;
    const std::vector<Block> blocks = readmeBlocks(errors);
    EXPECT_EQ(errors, std::vector<std::string>{});
    int run = 0, install = 0, setup = 0;
    for (const Block& b : blocks) (b.kind == "run" ? run : b.kind == "install" ? install : setup)++;
    EXPECT_EQ(install, 1);
    EXPECT_GE(run, 8);
    EXPECT_GE(setup, 2);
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
    bool installed = false;
    int n = 0;
    for (const Block& b : blocks) {
        const std::string script = tmp.file("block" + std::to_string(++n) + ".sh", b.text);
        // Setup blocks are what a fresh machine runs once; timed ones depend
        // on how long a run takes: both are only checked for their syntax.
        const bool execute = b.kind == "run" || b.kind == "install";
        std::vector<std::string> args =
            execute ? std::vector<std::string>{"-e", "-o", "pipefail", script} : std::vector<std::string>{"-n", script};
        RunResult r = runProgram("/bin/bash", args, work, env);
        EXPECT_EQ(r.status, 0) << "README line " << b.line << " (" << b.kind << "):\n"
                               << b.text << "--- stdout:\n"
                               << r.out << "--- stderr:\n"
                               << r.err;
        if (b.kind == "install") {
            installed = true;
            ASSERT_TRUE(fs::exists(home + "/.local/bin/tolvan")) << "the install block installed no tolvan";
        }
        if (b.kind == "run") {
            EXPECT_TRUE(installed) << "README line " << b.line << " runs before the install";
            EXPECT_FALSE(r.out.empty()) << "README line " << b.line << " printed nothing";
        }
    }
}

}  // namespace
