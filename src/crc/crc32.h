// Standard CRC-32 (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement), computed eight bytes at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvan {

// Continues a running (uncomplemented) value over n bytes. Start with
// 0xFFFFFFFF and complement the result at the end.
uint32_t crc32Update(uint32_t running, const void* data, size_t n);

// The finished CRC-32 of a whole text.
inline uint32_t crc32Of(std::string_view bytes) {
    return ~crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

}  // namespace tolvan
