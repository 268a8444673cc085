// Directory search one entry at a time (find first / find next), with the
// original pattern rules.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "os/dir_refs.h"
#include "os/entry_info.h"

namespace tolvan::os {

// A directory search in progress (find first / find next / find close).
// Closing happens when the object goes away.
class DirSearch {
  public:
    DirSearch();
    ~DirSearch();
    DirSearch(DirSearch&&) noexcept;
    DirSearch& operator=(DirSearch&&) noexcept;
    DirSearch(const DirSearch&) = delete;
    DirSearch& operator=(const DirSearch&) = delete;

    // Starts a search for a program-side path whose last component is the
    // pattern. Returns 0 with the first entry in `out`; 18 when nothing
    // matches, 2 for an empty pattern, 3 for a missing directory (or a file,
    // a UNC path, an unmapped drive), 5 for an unreadable one, 31
    // (kListingFailed) for one that could not be read (error() tells why). Entries come
    // `.` and `..` first, then by upper-cased name; links are never
    // followed; entries with hidden, system or directory bits outside the
    // mask are left out.
    int findFirst(std::string_view searchPath, uint32_t attrMask, FileInfo& out);
    // The same in a known directory: the walk descends this way, so that
    // every entry is reached by its stored name.
    int findFirst(DirRef dir, std::string_view pattern, uint32_t attrMask, FileInfo& out);
    // Next entry: 0, or 18 when there are no more.
    int findNext(FileInfo& out);
    void close();

    // The directory being searched (kNoDir before a successful start).
    DirRef dir() const;
    // The entry last returned: its name as stored on disk (valid while the
    // search lives), and, when it is a directory, that directory.
    std::string_view storedName() const;
    EntryRef entry() const { return {dir(), storedName()}; }
    // The data of the entry last returned when it was read ahead for the
    // content search (see setReadAheadContent); taken once.
    std::shared_ptr<const std::string> takeContent();
    DirRef childDir() const;
    // Entries that matched but could not be examined (their facts could not
    // be read: no search permission, an I/O error; not those that went away
    // meanwhile), and the errno of the first of them.
    int unexamined() const;
    int unexaminedError() const;
    // Those entries by name (program-side) with the errno of each.
    struct Unexamined {
        std::string name;
        int error = 0;
    };
    const std::vector<Unexamined>& unexaminedEntries() const;
    // The errno of the last start that failed with 3, 5 or kListingFailed
    // (0 when it is not known).
    int error() const { return error_; }

    struct State;

  private:
    std::unique_ptr<State> state_;
    int error_ = 0;
};

// Forgets the listings kept for reuse: the next search reads the
// directory again.
void forgetListings();

// The directory a typed program path names (through links, as typed paths
// are resolved): 0, 3 or 5.
int findDirectory(std::string_view programDir, DirRef& out);

// True when `name` matches `pattern` by the original rules, without regard
// to case: `*` any run, `?` any one character (nothing at the end of a name
// or before a `.`), `*.*` every name, a pattern ending in `.` names without
// an extension.
bool matchPattern(std::string_view pattern, std::string_view name);

}  // namespace tolvan::os
