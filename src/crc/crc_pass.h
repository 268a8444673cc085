// The CRC pass over the found list: file CRC-32 values or their status
// codes, the EA CRC column, and the per-entry arrays.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crc/crc32.h"
#include "os/dir_refs.h"
#include "base/run.h"

namespace tolvan {

struct CrcState {
    long bigFileCount = 0;    // entries of 2,147,483,648 bytes or more
    long crcEntriesDone = 0;  // monitor: entries processed so far
    char crcSizeClass = ' ';  // monitor: size class of the file being read
    double crcFraction = 0;   // monitor: fraction of it done
    int crcPassSeconds = 0;
    char* readBuffer = nullptr;     // 4 MB stream buffer when /Fcrc:Y
    std::vector<char> spareBuffer;  // read chunk when there is no readBuffer
    int aheadThreads = -1;          // workers computing file CRCs ahead: -1 by machine, 0 none
};
// The run's CrcState (base/run.h).
inline CrcState& crcState() { return currentRun().crcState.get(); }

// Fills the file CRC and EA CRC of every entry of the run's found list,
// counts big files and sets up the list's order arrays. Returns 0.
int crcPass(Run& run);

// " %08lX" with the CRC of the first `size` bytes of a file, or a text
// beginning with '*' ("*error in crc32file", "*error in crc32file;
// size:%d read:%d").
// A walked entry is read through its reference.
// `bytesRead` (when given) receives the bytes the file gave.
std::string crc32file(std::string_view path, uint32_t size, const os::EntryRef& ref = {},
                      uint64_t* bytesRead = nullptr);
// As crc32file, but an error ends the run (message 120); gives 8 digits.
std::string crc32fileStrict(std::string_view path, uint32_t size);

}  // namespace tolvan
