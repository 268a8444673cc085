// Reserved address ranges committed a megabyte at a time.
#pragma once

#include <cstddef>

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

}  // namespace tolvan::os
