// Return codes of the original services, as the callers test them, and
// the bits of the attribute word.
#pragma once

#include <cstdint>

namespace tolvan::os {

// Return codes of the original services.
enum : int {
    kOk = 0,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kAccessDenied = 5,
    kNoMoreFiles = 18,
    kNotReady = 21,
    kListingFailed = 31,  // a directory that could not be read (I/O error, no descriptors, no memory)
    kInvalidParameter = 87,
    kInvalidLevel = 124,
};

// Attribute word bits.
enum : uint32_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrLink = 0x0400,
};

}  // namespace tolvan::os
