#include "crc/crc32.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TOLVAN_CRC_CLMUL 1
#endif

namespace tolvan {

namespace {

// Table k gives the effect of a byte followed by k zero bytes, so eight
// bytes are folded with eight look-ups and no per-byte dependency chain.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = makeTables();

inline uint32_t load32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

#ifdef TOLVAN_CRC_CLMUL
// One 128-bit lane folded 16 bytes ahead onto the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold16(__m128i acc, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The constants are x^k mod P in bit-reflected form: a pair
// {x^(8d+32), x^(8d-32)} folds a 128-bit lane d bytes ahead; k5 = x^64
// folds 64 bits into 32, and mu and P' drive the Barrett reduction to the
// final 32 bits.
alignas(16) constexpr uint64_t kFold128[2] = {0x01e88ef372ull, 0x014a7fe880ull};
alignas(16) constexpr uint64_t kFold64[2] = {0x0154442bd4ull, 0x01c6e41596ull};
alignas(16) constexpr uint64_t kFold32[2] = {0x00f1da05aaull, 0x015a546366ull};
alignas(16) constexpr uint64_t kFold16[2] = {0x01751997d0ull, 0x00ccaa009eull};
alignas(16) constexpr uint64_t kFold64to32[2] = {0x0163cd6124ull, 0};
alignas(16) constexpr uint64_t kBarrett[2] = {0x01db710641ull, 0x01f7011641ull};

__attribute__((target("pclmul,sse4.1"))) inline __m128i constants(const uint64_t (&k)[2]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(k));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i load16(const unsigned char* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// Folds one 128-bit value, standing for the bytes before p, over the rest
// (a multiple of 16 bytes) and reduces it to the running value.
__attribute__((target("pclmul,sse4.1"), always_inline)) inline uint32_t finishClmul(__m128i x1, const unsigned char* p,
                                                                                    size_t n) {
    __m128i k = constants(kFold16);
    while (n >= 16) {
        x1 = fold16(x1, k, load16(p));
        p += 16;
        n -= 16;
    }

    // 128 bits to 64.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64to32));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2);

    // Barrett reduction to 32 bits.
    k = constants(kBarrett);
    x2 = _mm_and_si128(x1, mask32);
    x2 = _mm_clmulepi64_si128(x2, k, 0x10);
    x2 = _mm_and_si128(x2, mask32);
    x2 = _mm_clmulepi64_si128(x2, k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return uint32_t(_mm_extract_epi32(x1, 1));
}

// Folds a multiple of 16 bytes, at least 64, with carry-less products:
// four 128-bit lanes 64 bytes a step, then one.
__attribute__((target("pclmul,sse4.1"))) uint32_t foldClmul(uint32_t crc, const unsigned char* p, size_t n) {
    __m128i x1 = load16(p), x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    __m128i k = constants(kFold64);
    p += 64;
    n -= 64;

    while (n >= 64) {
        __m128i y1 = _mm_clmulepi64_si128(x1, k, 0x00), y2 = _mm_clmulepi64_si128(x2, k, 0x00);
        __m128i y3 = _mm_clmulepi64_si128(x3, k, 0x00), y4 = _mm_clmulepi64_si128(x4, k, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, y1), load16(p));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, y2), load16(p + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, y3), load16(p + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, y4), load16(p + 48));
        p += 64;
        n -= 64;
    }

    k = constants(kFold16);
    x1 = fold16(x1, k, x2);
    x1 = fold16(x1, k, x3);
    x1 = fold16(x1, k, x4);
    return finishClmul(x1, p, n);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i loadWide(const unsigned char* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

// Two 128-bit lanes each folded onto the 128-bit lane `k` stands for.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i fold32(__m256i acc, __m256i k, __m256i next) {
    __m256i lo = _mm256_clmulepi64_epi128(acc, k, 0x00);
    __m256i hi = _mm256_clmulepi64_epi128(acc, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) inline __m256i constants256(const uint64_t (&k)[2]) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(k)));
}

// The same with 256-bit carry-less products: four 256-bit lanes 128 bytes
// a step, folded into one, then into one 128-bit lane. At least 128 bytes,
// a multiple of 16.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse4.1"))) uint32_t foldWide(uint32_t crc, const unsigned char* p,
                                                                           size_t n) {
    __m256i x1 = loadWide(p), x2 = loadWide(p + 32), x3 = loadWide(p + 64), x4 = loadWide(p + 96);
    x1 = _mm256_xor_si256(x1, _mm256_castsi128_si256(_mm_cvtsi32_si128(int(crc))));
    __m256i k = constants256(kFold128);
    p += 128;
    n -= 128;

    while (n >= 128) {
        x1 = fold32(x1, k, loadWide(p));
        x2 = fold32(x2, k, loadWide(p + 32));
        x3 = fold32(x3, k, loadWide(p + 64));
        x4 = fold32(x4, k, loadWide(p + 96));
        p += 128;
        n -= 128;
    }

    // Four lanes into two (64 bytes apart), into one (32 bytes), into 128
    // bits (16 bytes).
    k = constants256(kFold64);
    x1 = fold32(x1, k, x3);
    x2 = fold32(x2, k, x4);
    k = constants256(kFold32);
    x1 = fold32(x1, k, x2);
    const __m128i k16 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold16));
    return finishClmul(fold16(_mm256_castsi256_si128(x1), k16, _mm256_extracti128_si256(x1, 1)), p, n);
}

// Folds the whole 16-byte blocks of the data with `fold` when there are at
// least `least` bytes; p and n are left at the rest.
template <class Fold>
uint32_t foldBlocks(uint32_t crc, const unsigned char*& p, size_t& n, size_t least, Fold fold) {
    if (n < least) return crc;
    const size_t folded = n & ~size_t(15);
    crc = fold(crc, p, folded);
    p += folded;
    n -= folded;
    return crc;
}
#endif

}  // namespace

uint32_t crc32UpdateTable(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    const auto& t = kTables;
    while (n >= 8) {
        uint32_t lo = crc ^ load32(p);
        uint32_t hi = load32(p + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

bool crc32HasClmul() {
#ifdef TOLVAN_CRC_CLMUL
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return has;
#else
    return false;
#endif
}

bool crc32HasWideClmul() {
#ifdef TOLVAN_CRC_CLMUL
    // The avx2 check includes the system's saving of the 256-bit registers.
    static const bool has = [] {
        __builtin_cpu_init();
        return crc32HasClmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
    }();
    return has;
#else
    return false;
#endif
}

uint32_t crc32UpdateWide(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
#ifdef TOLVAN_CRC_CLMUL
    crc = foldBlocks(crc, p, n, 128, foldWide);
#endif
    return crc32UpdateClmul(crc, p, n);
}

uint32_t crc32UpdateClmul(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
#ifdef TOLVAN_CRC_CLMUL
    crc = foldBlocks(crc, p, n, 64, foldClmul);
#endif
    return crc32UpdateTable(crc, p, n);
}

namespace {

// a * b modulo the polynomial, bits reflected (x^0 is the top bit).
uint32_t multModP(uint32_t a, uint32_t b) {
    uint32_t m = 1u << 31, p = 0;
    for (;;) {
        if (a & m) {
            p ^= b;
            if ((a & (m - 1)) == 0) break;
        }
        m >>= 1;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return p;
}

// x^(2^k) modulo the polynomial for k = 0..31 (the powers repeat after 32).
const std::array<uint32_t, 32>& powersOfX() {
    static const std::array<uint32_t, 32> table = [] {
        std::array<uint32_t, 32> t{};
        uint32_t p = 1u << 30;  // x^1
        for (uint32_t& v : t) {
            v = p;
            p = multModP(p, p);
        }
        return t;
    }();
    return table;
}

}  // namespace

uint32_t crc32Shift(uint32_t running, uint64_t n) {
    // x^(8n): the bits of n pick x^(2^(k+3)).
    const auto& x2n = powersOfX();
    uint32_t p = 1u << 31;  // x^0
    for (unsigned k = 3; n != 0; n >>= 1, ++k)
        if (n & 1) p = multModP(x2n[k & 31], p);
    return multModP(p, running);
}

uint32_t crc32Update(uint32_t crc, const void* data, size_t n) {
    // Below a few blocks the set-up of the folding costs more than it saves.
    if (n >= 128 && crc32HasWideClmul()) return crc32UpdateWide(crc, data, n);
    if (n >= 128 && crc32HasClmul()) return crc32UpdateClmul(crc, data, n);
    return crc32UpdateTable(crc, data, n);
}

}  // namespace tolvan
