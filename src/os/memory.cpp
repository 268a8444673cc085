// Reserved address ranges committed piece by piece.
#include "os/memory.h"

#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "os/layer.h"

namespace tolvan::os {

ReservedRange::~ReservedRange() { release(); }

// Gives up any earlier range first, so a failed call, even one with zero bytes, leaves the object
// empty.
int ReservedRange::reserve(size_t bytes) {
    release();
    if (bytes == 0) return kInvalidParameter;
    // PROT_NONE with MAP_NORESERVE claims addresses only: touching a page faults until commit
    // opens it.
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 8;  // not enough memory
    base_ = static_cast<char*>(p);
    size_ = bytes;
    return kOk;
}

int ReservedRange::commit(size_t offset, size_t bytes) {
    // Subtracting instead of adding offset and bytes keeps a huge size from wrapping past the
    // check.
    if (!base_ || offset > size_ || bytes > size_ - offset) return kInvalidParameter;
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    // mprotect needs a page-aligned start, while the kernel rounds the length up itself. With
    // 4096-byte pages, offset 5000 and 100 bytes give start 4096 and end 5100, which opens 4096 to
    // 8191.
    size_t start = offset / page * page;
    size_t end = offset + bytes;
    if (::mprotect(base_ + start, end - start, PROT_READ | PROT_WRITE) != 0) return 8;
    return kOk;
}

void ReservedRange::release() {
    if (base_) ::munmap(base_, size_);
    // Clearing both fields makes a second release, or the destructor after it, do nothing.
    base_ = nullptr;
    size_ = 0;
}

namespace {

// A file that cannot be opened gives empty text, which the callers take as no limit.
std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// memory.max of one cgroup directory: 0 for "max" or no file.
uint64_t cgroupLimitAt(const std::string& dir) {
    std::string text = fileText(dir + "/memory.max");
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

// Finds the cgroup v2 line: "0::/a/b" gives "/a/b". The result points into `text`, which must
// outlive it.
std::string_view cgroupPathOf(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (line.starts_with("0::")) return line.substr(3);
        at = end + 1;
    }
    return {};
}

unsigned processorsFrom(unsigned affinity, const std::vector<std::string>& cpuMaxTexts) {
    unsigned n = affinity == 0 ? 1 : affinity;
    for (const std::string& text : cpuMaxTexts) {
        if (text.empty() || text[0] < '0' || text[0] > '9') continue;  // "max": no quota
        char* end = nullptr;
        unsigned long long quota = std::strtoull(text.c_str(), &end, 10);
        // Parsing resumes where the quota's digits ended. A missing period reads as 0 and the text
        // is skipped.
        unsigned long long period = std::strtoull(end, nullptr, 10);
        if (quota == 0 || period == 0) continue;
        // Rounds up, so a partial processor counts as one: "150000 100000" gives 2. The result
        // never drops below 1.
        unsigned long long q = (quota + period - 1) / period;
        if (q < n) n = unsigned(q);
    }
    return n;
}

unsigned usableProcessors() {
    // Worked out once, on the first call; later changes of affinity or quota are not seen.
    static const unsigned count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        unsigned affinity = 0;
        if (::sched_getaffinity(0, sizeof set, &set) == 0) affinity = unsigned(CPU_COUNT(&set));
        if (affinity == 0) affinity = unsigned(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
        std::vector<std::string> quotas;
        std::string cgroupText = fileText("/proc/self/cgroup");
        std::string path(cgroupPathOf(cgroupText));
        if (!path.empty() && path[0] == '/') {
            for (;;) {
                quotas.push_back(fileText("/sys/fs/cgroup" + (path == "/" ? std::string() : path) + "/cpu.max"));
                if (path.size() <= 1) break;
                size_t slash = path.rfind('/');
                // Steps to the parent, since its quota binds too: "/a/b", "/a", "/", then the loop
                // ends.
                path.resize(slash == 0 ? 1 : slash);
            }
        }
        return processorsFrom(affinity, quotas);
    }();
    return count;
}

void fitAllocatorToAddressSpace() {
    struct rlimit rl;
    // Each further malloc arena reserves address space of its own, which a limited process can ill
    // afford.
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) ::mallopt(M_ARENA_MAX, 1);
}

MemoryLimits memoryLimits() {
    MemoryLimits m;
    struct sysinfo si;
    // totalram counts units of mem_unit bytes; widening first avoids overflow where long is 32
    // bits.
    if (::sysinfo(&si) == 0) m.physical = uint64_t(si.totalram) * si.mem_unit;
    struct rlimit rl;
    if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) m.addressSpace = rl.rlim_cur;
    std::string cgroupText = fileText("/proc/self/cgroup");
    std::string path(cgroupPathOf(cgroupText));
    if (!path.empty() && path[0] == '/') {
        // A parent's limit binds too: the least along the path.
        for (;;) {
            uint64_t limit = cgroupLimitAt("/sys/fs/cgroup" + path);
            // Zero stands for no limit on both sides, so it never wins as the least.
            if (limit != 0 && (m.cgroupMax == 0 || limit < m.cgroupMax)) m.cgroupMax = limit;
            if (path.size() <= 1) break;
            size_t slash = path.rfind('/');
            path.resize(slash == 0 ? 1 : slash);
        }
    }
    return m;
}

// Asks glibc to hand free heap pages back to the system; live allocations are untouched.
void returnFreeHeap() { malloc_trim(0); }

}  // namespace tolvan::os
