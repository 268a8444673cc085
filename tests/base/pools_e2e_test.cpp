// The main pool's bound in a real run: a tree that needs more than
// tolvanMem allows ends the run with message 117 and the line that names
// the limit reached.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "support/tree_support.h"

namespace tolvan {
namespace {

TEST(MainPoolBound, RunEndsWith117AndTheLimitReached) {
    test::TempDir tmp;
    // 9,000 directories whose paths are about 2,000 characters long on
    // average: more than 20 MB of directory texts.
    for (int chain = 0; chain < 600; ++chain) {
        std::string path = tmp.path() + "/c" + std::to_string(chain);
        for (int depth = 0; depth < 15; ++depth) path += "/" + std::to_string(10 + depth) + std::string(240, 'y');
        std::filesystem::create_directories(path);
    }
    test::RunResult r = test::runTolvan({test::progPath(tmp.path()), "/s"}, tmp.path(), {"tolvanMem=20"});
    EXPECT_EQ(r.status, 117) << r.err;
    const auto lines = r.errLines();
    ASSERT_GE(lines.size(), 2u) << r.err;
    EXPECT_EQ(lines[0], "TOLVAN117:you probably ran out of memory; dosetmem  intMalloc rc = 87");
    EXPECT_EQ(lines[1], "tolvanMem limit of 20 MB reached");
    // By descriptors: path-based removal is slow at this depth.
    for (int chain = 0; chain < 600; ++chain) test::removeTree(tmp.path() + "/c" + std::to_string(chain));
}

}  // namespace
}  // namespace tolvan
