// Reserved address ranges committed a megabyte at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvan::os {

// A reserved address range committed a megabyte at a time.
class ReservedRange {
  public:
    ReservedRange() = default;
    ~ReservedRange();
    ReservedRange(const ReservedRange&) = delete;
    ReservedRange& operator=(const ReservedRange&) = delete;
    int reserve(size_t bytes);  // 0 or an error code
    int commit(size_t offset, size_t bytes);
    void release();
    char* base() const { return base_; }
    size_t size() const { return size_; }

  private:
    char* base_ = nullptr;
    size_t size_ = 0;
};

// The memory limits the machine sets for this process, in bytes; 0 where
// there is none: physical memory, the least memory.max of the process's
// cgroup (v2) and its parents, and RLIMIT_AS.
struct MemoryLimits {
    uint64_t physical = 0;
    uint64_t cgroupMax = 0;
    uint64_t addressSpace = 0;
};
MemoryLimits memoryLimits();

// Under an address-space limit (RLIMIT_AS) the allocator keeps one arena
// for all threads: an arena of its own for each worker reserves 64 MiB of
// the limit (twice that while it is made), which the memory pools count
// on, and a run with workers would end for want of address space long
// before it ran out of memory.
void fitAllocatorToAddressSpace();

// Processors the run may use: the processors of its affinity mask, and no
// more than the quota of the cpu.max of its cgroup and its parents
// (quota / period rounded up) where one is set; at least 1.
unsigned usableProcessors();
// The same from given figures: the affinity count and the cpu.max texts
// ("max 100000", "150000 100000"; empty when there is none).
unsigned processorsFrom(unsigned affinity, const std::vector<std::string>& cpuMaxTexts);

// The cgroup v2 path of the process from the text of /proc/self/cgroup
// (its "0::" line), "" when there is none.
std::string_view cgroupPathOf(std::string_view procSelfCgroup);

// Gives the heap's free pages back to the system, those of the worker
// threads' arenas too (what they freed after a gathering would stay
// resident until reused).
void returnFreeHeap();

}  // namespace tolvan::os
