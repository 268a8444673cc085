// The found list in the order of the last sort, read front to back: what
// the report stage takes its entries from. It asks for nothing but the next
// entry, so that a later source (a merge of sorted runs made by several
// processes, or of runs spilled to disk) can stand in for the one array
// without the report changing.
#pragma once

#include "records/found_list.h"

namespace tolvan {

class SortedEntries {
  public:
    explicit SortedEntries(const FoundState& found) : found_(found) {}
    // The next entry in sort order; nullptr after the last.
    const FileEntry* next() {
        if (!found_.list || pos_ >= found_.count) return nullptr;
        return &found_.at(found_.list[pos_++]);
    }

  private:
    const FoundState& found_;
    long pos_ = 0;
};

}  // namespace tolvan
