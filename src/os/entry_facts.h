// Facts of entries that only the exports need (exact times, owner, mode,
// inode, link count, allocated size), taken for many entries at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/dir_refs.h"

namespace tolvan::os {

struct TimeNs {
    int64_t sec = 0;
    uint32_t nsec = 0;
    bool known = false;
};

struct EntryFacts {
    bool ok = false;
    TimeNs write, access, creation;
    uint32_t uid = 0, gid = 0, mode = 0;
    uint64_t ino = 0, dev = 0, nlink = 0;
    uint64_t size = 0;
    uint64_t allocated = 0;  // blocks of 512 bytes
};

// One entry: by directory and stored name, or, without a directory, by its
// program-side path `path`. A final link is not followed.
struct FactsRequest {
    EntryRef ref;
    std::string path;
};

// The facts of every request, in order, on a few worker threads.
std::vector<EntryFacts> entryFacts(const std::vector<FactsRequest>& requests);

// ISO 8601 local time with nanoseconds and the offset from UTC
// ("2024-05-06T07:08:10.123456789+02:00").
std::string isoLocalTime(const TimeNs& t);

}  // namespace tolvan::os
