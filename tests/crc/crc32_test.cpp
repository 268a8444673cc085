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

using Method = uint32_t (*)(uint32_t, const void*, size_t);

// Every method that can run here, under its name.
std::vector<std::pair<const char*, Method>> methods() {
    std::vector<std::pair<const char*, Method>> m = {{"table", crc32UpdateTable}, {"chosen", crc32Update}};
    if (crc32HasClmul()) m.push_back({"clmul", crc32UpdateClmul});
    return m;
}

TEST(Crc32, EveryMethodMatchesBytewiseReferenceAtAllLengthsAndAlignments) {
    std::string data = pseudoRandom(4 * 1048576 + 77, 7);
    for (const auto& method : methods()) {
        const char* name = method.first;
        const Method update = method.second;
        auto crcOf = [&](size_t start, size_t len) { return ~update(0xFFFFFFFFu, data.data() + start, len); };
        // Lengths around the 16- and 64-byte blocks of the folding, at every
        // offset within a 16-byte line.
        for (size_t start = 0; start < 17; ++start)
            for (size_t len = 0; len < 300; ++len)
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

}  // namespace
}  // namespace tolvan
