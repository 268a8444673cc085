// The two memory pools of a run: the main pool, from which large arrays
// (intMalloc) and, through malloc1, every list node and copied text are
// taken, and the search-string pool used by the content search. Both are
// reserved once and committed a megabyte at a time; nothing is given back
// before the run ends, the search pool is reset as a whole.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvan {

constexpr size_t kMeg = 1048576;

struct PoolStats {
    unsigned mainMegs = 0;  // M
    unsigned schMegs = 0;   // S
    bool highMemory = false;
    unsigned mallocedMegs = 0;  // committed in the main pool
    unsigned maxTemSchMem = 0;  // committed in the search pool
};
const PoolStats& poolStats();

// The most megabytes the main pool may take: the least of physical memory,
// the cgroup's memory limit and the address-space limit (0 for none), less
// an eighth of it, 50,000,000 bytes and the search pool for stacks, buffers
// and the heap. 1024 when none of the three is known.
long mainPoolBoundMegs(unsigned long long physical, unsigned long long cgroupMax, unsigned long long addressSpace,
                       unsigned schMegs);

// Sizes and reserves both pools from tolvanSchMem and tolvanMem (messages
// 122 and 126 on failure); the main pool's default and bound are
// mainPoolBoundMegs of the run's system facts. `probeHighMemory` stands in for the any-address
// probe; tests pass false to exercise the bounded path.
void setUpPools(bool probeHighMemory = true);
// Releases both pools.
void releasePools();

// Next `size` bytes of the main pool, unaligned, not zeroed.
void* intMalloc(size_t size);
// A block from the main pool's 1 MB chunks; nullptr for size 0.
void* malloc1(size_t size);
// A block from the search-string pool; nullptr for 0 or when spent.
void* mallocSchStr(size_t size);
// Resets the search-string pool.
void resetSchPool();

// Copies count bytes of src to dest and terminates; a negative count ends
// the run with status 125.
char* m0cpy(int tag, char* dest, const char* src, int count);

}  // namespace tolvan
