// Directories by reference: every directory the layer has met gets a number
// that stays valid for the whole run. A walk descends through these
// numbers instead of path texts, so that every entry is reached by its exact
// stored name however deep it lies and whatever its name holds (names that
// differ only in case, wildcard or control characters). Files are opened
// relative to their directory's descriptor; the layer keeps a bounded set
// of such descriptors open and reopens an evicted one from its parent
// chain, checking that it is still the same directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvan::os {

using DirRef = uint32_t;
inline constexpr DirRef kNoDir = 0;

// An entry of a known directory, by its name as stored on disk.
struct EntryRef {
    DirRef dir = kNoDir;
    std::string_view name;
    bool valid() const { return dir != kNoDir && !name.empty(); }
};

// The host path of a directory (for diagnostics and for the child process;
// it may be longer than the system's path limit).
std::string hostPathOf(DirRef dir);

// Most directory descriptors kept open at once (at least 4). Tests lower it
// to exercise reopening.
void setOpenDirLimit(size_t limit);
// Directory descriptors open now.
size_t openDirCount();

}  // namespace tolvan::os
