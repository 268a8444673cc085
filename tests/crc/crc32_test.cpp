#include "crc/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvan {
namespace {

// One table look-up per byte, straight from the definition.
uint32_t bytewiseCrc(const std::string& s) {
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : s) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string pseudoRandom(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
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

TEST(Crc32, LargeBufferMatchesBytewiseReference) {
    std::string data = pseudoRandom(1048576 + 13, 7);
    EXPECT_EQ(crc32Of(data), bytewiseCrc(data));
    // Every alignment and tail length of the eight-byte steps.
    for (size_t start = 0; start < 9; ++start)
        for (size_t len = 0; len < 40; ++len) {
            std::string piece = data.substr(start, len);
            ASSERT_EQ(crc32Of(piece), bytewiseCrc(piece)) << start << " " << len;
        }
}

TEST(Crc32, ContinuesAcrossPieces) {
    std::string data = pseudoRandom(100000, 99);
    for (size_t cut : {size_t(0), size_t(1), size_t(7), size_t(8), size_t(4099), size_t(99999)}) {
        uint32_t running = crc32Update(0xFFFFFFFFu, data.data(), cut);
        running = crc32Update(running, data.data() + cut, data.size() - cut);
        EXPECT_EQ(~running, bytewiseCrc(data)) << cut;
    }
}

}  // namespace
}  // namespace tolvan
