// Request summaries and grand totals: consecutive entries of a report are
// grouped by directory or by request; a group gets a heading line and a
// total line, a request with several groups a request total, and the
// report ends with the grand total.
#pragma once

#include <cstring>

#include <string>
#include <string_view>

#include "records/found_list.h"
#include "records/list_context.h"
#include "report/formatters.h"
#include "base/run.h"

namespace tolvan {

struct SumCounters {
    long files = 0, dirs = 0;
    SizeSum sizes = 0;
    double eaSizes = 0;
};

// Where the EA and file sums of a total line stand, worked out from the
// report's column heading line.
struct SumLayout {
    bool ea = false, file = false;  // which sums are shown
    bool eaFirst = true;            // heading order
    bool sideBySide = false;        // /Lxmf:S
    int eaCol = 0, fileCol = 0;
    int eaWidth = 10, eaTrip = 8;
    bool eaCommas = false, eaCompact = false;
    bool fileCommas = false;
};

// The summary builder's state for the report being written.
struct SummaryState {
    SumCounters group, request;
    std::string headSep, reqKindLabel, headPrefix;
    SumLayout layout;
    long groupNumber = 0;
    int groupsInRequest = 0;
    bool groupOpen = false;
    const FileEntry* groupFirst = nullptr;  // first entry of the open group
    std::string groupLabel;                 // bracket label of the open group's heading
    std::string prevDirKey, prevReqKey;
    // What the last keys were made of: an entry with the same directory
    // text, short-hand code and relative-path offset has the same keys.
    struct KeySource {
        const char* dir = nullptr;
        uint16_t relOffset = 0;
        char shCode[3] = {};
        char wcLetter = 0;
        bool same(const FileEntry& e) const {
            return dir != nullptr && e.pDirName == dir && e.relOffset == relOffset &&
                   std::memcmp(e.shCode, shCode, sizeof shCode) == 0 && e.wcLetter == wcLetter;
        }
        void take(const FileEntry& e) {
            dir = e.pDirName;
            relOffset = e.relOffset;
            std::memcpy(shCode, e.shCode, sizeof shCode);
            wcLetter = e.wcLetter;
        }
    } keySource;
    bool totalLineWritten = false;  // some t> or T> line
};
// The run's SummaryState (base/run.h).
inline SummaryState& summaries() { return currentRun().summaries.get(); }

// Directory summaries and request-type summaries. final: 0 for an entry,
// 1 to close the groups and write the totals, 2 for the grand total only.
void dirSummary(bool marker, bool firstEntry, int final, const FileEntry* entry, ListContext& ctx);
void reqSummary(bool marker, bool firstEntry, int final, const FileEntry* entry, ListContext& ctx);

// Which total line to write.
struct TotalLine {
    std::string_view prefix;  // "s>", "t>", "T>", "GT>", ">D>" ...
    std::string_view label;
    int kind = 0;          // 0 group, 1 request (T>), 2 grand total, 3 label only (>D>, >d>)
    bool last = false;     // the report's last line of totals
    bool reqKind = false;  // the request-type label is added
};
// One total line of these counters.
void summaryLine(const TotalLine& total, const SumLayout& layout, const SumCounters& counters, const ListContext& ctx);

// The EA-size sum in five columns (999, 1.2k, 12k, 1.2M, 12M).
std::string compactEaSize(double value);
// The drive letter and colon, or the \\server\share prefix, of a path.
std::string drivePrefix(std::string_view path);
// Works out the column layout of total lines from the heading line.
SumLayout sumLayoutOf(std::string_view heading, const ListContext& ctx);

}  // namespace tolvan
