// Reserved address ranges committed piece by piece.
#include "os/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include "os/layer.h"

namespace tolvan::os {

ReservedRange::~ReservedRange() { release(); }

int ReservedRange::reserve(size_t bytes) {
    release();
    if (bytes == 0) return kInvalidParameter;
    void* p = ::mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return 8;  // not enough memory
    base_ = static_cast<char*>(p);
    size_ = bytes;
    return kOk;
}

int ReservedRange::commit(size_t offset, size_t bytes) {
    if (!base_ || offset > size_ || bytes > size_ - offset) return kInvalidParameter;
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t start = offset / page * page;
    size_t end = offset + bytes;
    if (::mprotect(base_ + start, end - start, PROT_READ | PROT_WRITE) != 0) return 8;
    return kOk;
}

void ReservedRange::release() {
    if (base_) ::munmap(base_, size_);
    base_ = nullptr;
    size_ = 0;
}

}  // namespace tolvan::os
