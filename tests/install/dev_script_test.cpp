// ./dev checks the tools a command needs one by one; run by an ordinary
// user on a machine that lacks them, it names the one sudo line to run and
// starts nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvan::test;

// Runs ./dev as an ordinary user (65534 when the test runs as root) with a
// PATH that holds only the basic tools the script itself uses, so that
// every build tool is missing.
RunResult devAsUser(const std::string& command) {
    static TempDir bin;
    for (const char* tool : {"bash", "dirname", "nproc", "sort", "id", "grep", "sed"}) {
        const fs::path link = fs::path(bin.path()) / tool;
        if (!fs::exists(link)) fs::create_symlink(fs::path("/usr/bin") / tool, link);
    }
    // A copy the user can read wherever the clone lies (/root is private).
    fs::copy_file(TOLVAN_SOURCE_DIR "/dev", bin.path() + "/dev", fs::copy_options::overwrite_existing);
    fs::permissions(bin.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(bin.path() + "/dev", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> env = {"PATH=" + bin.path(), "-CXX"};
    if (!isRoot()) return runProgram(bin.path() + "/bash", {bin.path() + "/dev", command}, "/", env);
    return runProgram(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", "--", bin.path() + "/bash", bin.path() + "/dev", command},
        "/", env);
}

TEST(DevScript, OrdinaryUserIsToldTheOneInstallLine) {
    struct Case {
        const char* command;
        std::string line;
    };
    const std::string gtest = fs::exists("/usr/include/gtest/gtest.h") ? "" : " libgtest-dev";
    const std::string d3 =
        fs::exists("/usr/share/nodejs/d3-hierarchy/dist/d3-hierarchy.min.js") ? "" : " node-d3-hierarchy";
    const std::string selenium =
        fs::exists("/usr/lib/python3/dist-packages/selenium/__init__.py") ? "" : " python3-selenium";
    const Case cases[] = {
        {"run", "    sudo apt-get install cmake g++ make ninja-build" + d3},
        {"test", "    sudo apt-get install attr chromium chromium-driver cmake fish g++ gdu groff-base jq" + gtest +
                     " make man-db ncdu ninja-build" + d3 + " python3-jsonschema" + selenium + " zsh"},
    };
    for (const Case& c : cases) {
        RunResult r = devAsUser(c.command);
        EXPECT_EQ(r.status, 1) << c.command << r.err;
        EXPECT_EQ(r.errLines(), (std::vector<std::string>{"dev: missing packages; install them with:", c.line}))
            << c.command;
        EXPECT_EQ(r.out, "") << c.command;
    }
}

TEST(DevScript, UnknownCommandShowsTheUsage) {
    RunResult r = runProgram("/bin/bash", {TOLVAN_SOURCE_DIR "/dev", "nosuch"});
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.errLines().empty());
    EXPECT_NE(r.err.find("./dev run [OPTIONS...]"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("./dev test"), std::string::npos) << r.err;
}

}  // namespace
