// The CRC of a large file, which the pass sums in pieces on several
// threads when the run may use two processors or more, equals the CRC of
// the whole text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "crc/crc32.h"
#include "support/test_support.h"

namespace tolvan {
namespace {

TEST(SplitCrc, LargeFileEqualsTheWholeTextsCrc) {
    test::TempDir t;
    std::string data(70 * 1048576 + 4321, '\0');
    uint32_t seed = 5;
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    t.file("big.bin", data);
    char want[16];
    std::snprintf(want, sizeof want, "%08X", crc32UpdateTable(0xFFFFFFFFu, data.data(), data.size()) ^ 0xFFFFFFFFu);
    test::RunResult r = test::runTolvan({test::progPath(t.join("big.bin")), "/Fcrc:y", "/Lrrs0", "/Lfc1"}, t.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = r.outLines();
    ASSERT_GE(lines.size(), 5u) << r.out;
    EXPECT_NE(lines[4].find(std::string("73,404,641 ") + want + " big.bin"), std::string::npos) << lines[4];
}

}  // namespace
}  // namespace tolvan
