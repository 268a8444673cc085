// The CRC pass over the found list: file CRC-32 values or their status
// codes, the EA CRC column, and the per-entry arrays.
#pragma once

#include <cstdint>
#include <string>

namespace tolvan {

struct CrcState {
    long bigFileCount = 0;
    long crcEntriesDone = 0;
    char crcSizeClass = ' ';
    double crcFraction = 0;
    int crcPassSeconds = 0;
    char* readBuffer = nullptr;   // 4 MB stream buffer when /Fcrc:Y
};
extern CrcState crcState;

int crcPass();
// Standard CRC-32 of a buffer, continuing from a running (uncomplemented) value.
uint32_t crc32Update(uint32_t running, const void* data, size_t n);

}  // namespace tolvan
