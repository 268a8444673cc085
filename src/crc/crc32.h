// Standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement). Long runs are folded with carry-less
// multiplication where the processor has it; the table method takes the
// rest and serves processors without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvan {

// Continues a running (uncomplemented) value over n bytes. Start with
// 0xFFFFFFFF and complement the result at the end.
uint32_t crc32Update(uint32_t running, const void* data, size_t n);

// The running value moved past n bytes, for joining pieces:
// crc32Update(r, B) == crc32Shift(r, |B|) ^ crc32Update(0, B), so
// pieces summed apart (each from 0) are joined in order by
// running = crc32Shift(running, piece length) ^ piece value.
uint32_t crc32Shift(uint32_t running, uint64_t n);

// The finished CRC-32 of a whole text.
inline uint32_t crc32Of(std::string_view bytes) { return ~crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }

// The methods on their own, for checks: the table method (eight bytes a
// step) always; the folding method with 128-bit products only when
// crc32HasClmul() is true, the one with 256-bit products only when
// crc32HasWideClmul() is true (each leaves to the next smaller one what
// it cannot fold).
uint32_t crc32UpdateTable(uint32_t running, const void* data, size_t n);
uint32_t crc32UpdateClmul(uint32_t running, const void* data, size_t n);
uint32_t crc32UpdateWide(uint32_t running, const void* data, size_t n);
bool crc32HasClmul();
bool crc32HasWideClmul();

}  // namespace tolvan
