// The binary under low descriptor limits (prlimit --nofile=N): every entry
// of a deep tree of 5,000 entries is listed, however few descriptors the
// process may have, down to 16.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

// Six files and three subdirectories per directory, depth first, twelve
// levels deep, until `entries` entries are made.
void buildDeepTree(const std::string& dir, int depth, int& left) {
    ::mkdir(dir.c_str(), 0755);
    for (int i = 0; i < 6 && left > 0; ++i, --left) std::ofstream(dir + "/f" + std::to_string(i) + ".txt") << i;
    for (int j = 0; j < 3 && left > 0 && depth < 12; ++j) {
        --left;
        buildDeepTree(dir + "/d" + std::to_string(j), depth + 1, left);
    }
}

std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines = test::splitLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(DescriptorLimit, EveryLimitFrom16ListsTheWholeTree) {
    test::TempDir t;
    const std::string root = t.join("deep");
    int left = 5000;
    buildDeepTree(root, 0, left);
    const test::HostCount host = test::countHost(root);
    ASSERT_EQ(5001, host.dirs + host.others);  // the root and 5,000 entries
    // Every entry by its program path, directories with their separator,
    // and the root's own line.
    std::vector<std::string> expected{test::progPath(root) + "\\.\\"};
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        expected.push_back(test::progPath(e.path().string()) + (e.is_directory() ? "\\" : ""));
    std::sort(expected.begin(), expected.end());
    for (int n : {16, 24, 32, 64, 128}) {
        // Workers wanted: how many run follows the limit (none at 16 and 24).
        for (const char* ahead : {"tolvanReadAhead=8", "tolvanReadAhead=64"}) {
            test::RunResult r = test::runProgram(
                "/usr/bin/prlimit", {"--nofile=" + std::to_string(n), TOLVAN_BINARY, test::progPath(root), "/s", "/b"},
                "", {ahead});
            EXPECT_EQ(0, r.status) << n << " " << ahead << r.err;
            EXPECT_EQ("", r.err) << n << " " << ahead;
            EXPECT_EQ(size_t(host.dirs + host.others), r.outLines().size()) << n << " " << ahead;
            EXPECT_EQ(expected, sortedLines(r.out)) << n << " " << ahead;
        }
    }
}

}  // namespace
}  // namespace tolvan
