#include "crc/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tolvan {
namespace {

// One table look-up per byte, straight from the definition.
uint32_t bytewiseCrc(const std::string& s) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        // The low bit leaves first, so the CRC-32 polynomial is used in its reflected form and the
        // register shifts right.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    // The register starts as all ones and is inverted at the end; with no bytes that gives 0, as
    // KnownValues lists for the empty text.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : s) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string pseudoRandom(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        // Unsigned overflow wraps, so a seed repeats the same bytes on each run. The top byte is
        // taken because the low bits of such a generator have short periods.
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    return s;
}

TEST(Crc32, KnownValues) {
    const std::pair<std::string, uint32_t> cases[] = {
        {"", 0x00000000u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const auto& [text, crc] : cases) EXPECT_EQ(crc32Of(text), crc) << text.size();
}

using Method = uint32_t (*)(uint32_t, const void*, size_t);

// Every method that can run here, under its name.
std::vector<std::pair<const char*, Method>> methods() {
    std::vector<std::pair<const char*, Method>> m = {{"table", crc32UpdateTable}, {"chosen", crc32Update}};
    if (crc32HasClmul()) m.push_back({"clmul", crc32UpdateClmul});
    if (crc32HasWideClmul()) m.push_back({"wide", crc32UpdateWide});
    return m;
}

TEST(Crc32, EveryMethodMatchesBytewiseReferenceAtAllLengthsAndAlignments) {
    std::string data = pseudoRandom(4 * 1048576 + 77, 7);
    for (const auto& method : methods()) {
        const char* name = method.first;
        const Method update = method.second;
        auto crcOf = [&](size_t start, size_t len) { return ~update(0xFFFFFFFFu, data.data() + start, len); };
        // Lengths around the 16-, 64- and 128-byte blocks of the foldings,
        // at every offset within a 32-byte line.
        for (size_t start = 0; start < 33; ++start)
            for (size_t len = 0; len < 600; ++len)
                ASSERT_EQ(crcOf(start, len), bytewiseCrc(data.substr(start, len)))
                    << name << " " << start << " " << len;
        for (size_t len : {size_t(1023), size_t(4096), size_t(65536 + 5), size_t(1048576), data.size() - 3})
            ASSERT_EQ(crcOf(3, len), bytewiseCrc(data.substr(3, len))) << name << " " << len;
    }
}

TEST(Crc32, EveryMethodHandlesUniformData) {
    // Runs of zeros and ones are where a wrong folding constant still
    // cancels on random data least often.
    for (char fill : {'\0', '\xFF', 'a'}) {
        std::string data(100000, fill);
        for (const auto& [name, update] : methods())
            EXPECT_EQ(~update(0xFFFFFFFFu, data.data(), data.size()), bytewiseCrc(data)) << name << " " << int(fill);
    }
}

TEST(Crc32, ContinuesAcrossPieces) {
    std::string data = pseudoRandom(100000, 99);
    for (const auto& [name, update] : methods())
        for (size_t cut :
             {size_t(0), size_t(1), size_t(7), size_t(8), size_t(63), size_t(64), size_t(4099), size_t(99999)}) {
            uint32_t running = update(0xFFFFFFFFu, data.data(), cut);
            running = update(running, data.data() + cut, data.size() - cut);
            EXPECT_EQ(~running, bytewiseCrc(data)) << name << " " << cut;
        }
}

// Pieces of a file of a few megabytes summed apart, each from 0, and
// joined in order give zlib's CRC of the whole file (python3's zlib as the
// oracle), however the file is cut.
TEST(Crc32, PiecesSummedApartJoinToZlibsValue) {
    test::TempDir t;
    const std::string data = pseudoRandom(5 * 1048576 + 12345, 7);
    const std::string path = t.file("data.bin", data);
    test::RunResult r = test::runProgram(
        "/usr/bin/python3", {"-c", "import sys,zlib;print('%08X' % zlib.crc32(open(sys.argv[1],'rb').read()))", path});
    if (r.status != 0) GTEST_SKIP() << "python3 with zlib is not at hand";
    char want[16];
    std::snprintf(want, sizeof want, "%08X\n", bytewiseCrc(data));
    ASSERT_EQ(r.out, want);
    for (size_t pieces : {1, 2, 3, 7, 8, 64}) {
        const size_t per = (data.size() + pieces - 1) / pieces;
        uint32_t running = 0xFFFFFFFFu;
        for (size_t from = 0; from < data.size(); from += per) {
            size_t n = std::min(per, data.size() - from);
            running = crc32Shift(running, n) ^ crc32Update(0, data.data() + from, n);
        }
        char got[16];
        std::snprintf(got, sizeof got, "%08X\n", ~running);
        EXPECT_EQ(std::string(got), r.out) << pieces << " pieces";
    }
}

// Moving past n bytes at once equals moving in two halves, also past the
// 32 powers of x the shift keeps (pieces of gigabytes).
TEST(Crc32, ShiftsCompose) {
    for (uint64_t n : {1ULL, 1000ULL, 1ULL << 20, 1ULL << 28, 1ULL << 29, 1ULL << 31, 3ULL << 31, 1ULL << 40}) {
        uint32_t r = 0x12345678u;
        EXPECT_EQ(crc32Shift(r, n), crc32Shift(crc32Shift(r, n / 2), n - n / 2)) << n;
    }
    // Past one byte, as the update itself moves a value over a zero byte.
    const char zero = 0;
    EXPECT_EQ(crc32Shift(0xCAFEBABEu, 1), crc32Update(0xCAFEBABEu, &zero, 1));
}

}  // namespace
}  // namespace tolvan
