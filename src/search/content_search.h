// Content search: the /Sch: items looked for in the lines of a file that
// is about to be admitted. Matching lines are counted, and unless only the
// count is wanted, kept in the search-string pool and printed with the
// item's summary line.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <string_view>

#include "os/dir_refs.h"
#include "os/files.h"
#include "records/request_state.h"
#include "base/run.h"

namespace tolvan {

// Run counters of the search (read by the ns> record lines) and the state
// of the file being searched.
struct SearchState {
    long schFilesSearched = 0;  // files handed to schFile
    double schBytesSifted = 0;  // sizes of the files searched, skipped ones taken off
    bool flaggedFile = false;   // the file is binary or has an over-long line
    bool longLineSeen = false;  // the long-line test has fired for this file
    // Read blocks (and their upper-cased copies), kept from file to file so
    // that a file costs no allocation.
    std::vector<char> block, upperBlock;
    // The whole data of the entry being admitted when the walk's workers
    // read it ahead: searched instead of the file.
    std::shared_ptr<const std::string> prefetched;
};
// The run's SearchState (base/run.h).
inline SearchState& searchState() { return currentRun().searchState.get(); }

// Hands the data of the entry about to be admitted, read ahead by the
// walk's workers (or nothing), to the content search for that admission.
class PrefetchedContent {
  public:
    explicit PrefetchedContent(std::shared_ptr<const std::string> data) { searchState().prefetched = std::move(data); }
    ~PrefetchedContent() { searchState().prefetched.reset(); }
    PrefetchedContent(const PrefetchedContent&) = delete;
    PrefetchedContent& operator=(const PrefetchedContent&) = delete;
};

// Matching lines kept in the search-string pool. Each node is the link to
// the next node followed by the NUL-terminated text, so it takes the text
// length plus 9 bytes; nodes are not aligned, the link is copied bytewise.
struct SchHitList {
    char* head = nullptr;
    char* tail = nullptr;
    void clear() { head = tail = nullptr; }
    static char* next(const char* node);
    static const char* text(const char* node) { return node + sizeof(char*); }
};

// Searches one file for every /Sch: item; returns the largest item count
// (0: no hit or the file was skipped, it is not admitted). `countOnly`
// counts matching lines without keeping them.
// `ref` is how the layer reaches a walked entry (else the path is opened).
long schFile(RequestState& rs, const std::string& path, bool countOnly, const os::EntryRef& ref = {});

// Scans one file for one search string (item from 1, string 1 or 2 of the
// item), adding one to `hitCount` per matching line and keeping the lines
// in `hits` unless `countOnly`. Returns 0 (results kept) or 1 (skip the
// file). `f` is the file as an earlier scan left it (opened here when it
// is not open); it is read from its start and left open.
struct SchScanRequest {
    int item = 1;                  // the item, from 1
    int strNum = 1;                // its string, 1 or 2
    std::string_view needle = {};  // the string looked for
    char caseLetter = 'C';         // 'C' or 'c': exact case; else any case
    bool lineNumbers = true;       // keep the lines with their numbers
    bool countOnly = false;        // count matching lines without keeping them
    bool keepTimes = false;        // leave the file's access time as it was
};
int schScanFile(os::InFile& f, const std::string& path, const os::EntryRef& ref, const SchScanRequest& q,
                SchHitList& hits, int& hitCount, RequestState& rs);

// An item as the user wrote it: '#' before literal ';', '+' and '$', the
// operator codes shown as '+' and '$'.
std::string schItemDisplay(std::string_view item);

// The printable form of the first `length` bytes of `line`: tab, line feed
// and bytes 32 to 128 are kept, every other byte becomes '.'.
std::string printableLine(size_t length, std::string_view line);

// Appends one node holding `text`; returns 0, or 1 when the pool is spent
// (the list is then unchanged).
int addSchStrSpec(SchHitList& list, std::string_view text);

}  // namespace tolvan
