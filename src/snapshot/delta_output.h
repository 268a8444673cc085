// Output side of a snapshot comparison: the size delta and percentage of a
// reported entry, the delta filters of /Lxsrds:, /Lxsrdp: and /Lxsrdd:,
// the unique-type filter of /Lxut:, the delta line built from the layout
// letters, its column headings, and the totals of one /List: request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/os.h"
#include "snapshot/snap_reader.h"

namespace tolvan {

// A size delta or a total of sizes: 128 bits, so that deltas of 64-bit
// sizes and their sums are exact.
using SizeDelta = __int128;
// Decimal digits of a delta, '-' in front of a negative one.
std::string deltaText(SizeDelta v);
// A delta grouped by three with its sign ('+', '-', a blank for 0),
// right-aligned in `width` columns; a wider one is written whole.
std::string signedGrouped(SizeDelta v, int width);

// Totals of one /List: request over all its comparisons.
struct SnapTotals {
    long seq = 0;  // sequence number of written lines
    long added = 0, deleted = 0, changed = 0;
    long changedLines = 0;  // changed lines printed, previous-change records included
    long attrOnly = 0, dateOnly = 0, caseOnly = 0;
    long attrOnlyPrev = 0, dateOnlyPrev = 0, caseOnlyPrev = 0;  // lines with previous-change records
    SizeDelta deltaBytes = 0;
    SizeDelta addChgBytes = 0;  // sizes of added and changed entries
};

// The delta filters of one comparison.
struct DeltaFilter {
    bool sizeOn = false;
    uint64_t sizeLo = 0;  // bytes
    bool sizeHiOn = false;
    uint64_t sizeHi = 0;
    bool pctOn = false;
    uint64_t pctMinDelta = 0;  // bytes
    double pctLo = 0;          // percent
    bool pctHiOn = false;
    double pctHi = 0;
    char direction = '*';  // '*' all, '-' negative or zero, '+' positive or zero
};
// From the normalised /Lxsrds: ("ALL" or "lo,hi"), /Lxsrdp: ("OFF",
// "lo,hi" or "min,lo,hi"; hi may be '$') and /Lxsrdd: values.
DeltaFilter makeDeltaFilter(std::string_view srds, std::string_view srdp, std::string_view srdd);

enum class DeltaKind { Added, Deleted, Changed, PrevRecord };

// Size delta and percentage of one reported entry.
struct Delta {
    DeltaKind kind = DeltaKind::Changed;
    SizeDelta delta = 0;
    uint64_t newSize = 0;
    double pct = 0;
    std::string pctText;  // "(   new)", "( 50.0%)", "(BIGCHG)" ...
};

// Percentage text and value of a changed entry.
void percentage(SizeDelta delta, uint64_t newSize, const DeltaFilter& f, Delta& d);

// True when /Lxut: admits the type or change text; a match adds one to
// *count when count is given.
bool uniqueTypeFilter(std::string_view lxut, std::string_view typeText, long* count);

// Computes the delta of an entry (the new and previous sizes; `keyText`
// names it in traces), applies the delta
// filters and /Lxut: and counts a shown entry into *count. A previous-change
// record is never hidden nor counted. True to show.
struct DeltaEntry {
    DeltaKind kind = DeltaKind::Changed;
    std::string_view typeText = {};      // the type ("(+file)") or change text
    uint64_t newSize = 0, prevSize = 0;  // the sizes of both sides
    std::string_view keyText = {};
    long* count = nullptr;  // counts a shown entry, when given
};
bool filterDelta(const DeltaFilter& f, std::string_view lxut, const DeltaEntry& e, Delta& out);

// What a delta line needs of the request's settings.
struct DeltaLineSettings {
    std::string layout;  // effective layout letters
    char lfx = '3', lff = '3', lfp = '1', lfm = '1', lfa = '8';
};

// The file name of a data line: its relative path (after the
// branch) after the last '\' or ':', trailing blanks and a directory flag
// ("\" or "\.\") removed.
std::string snapFileName(std::string_view line, int tagColumn, size_t branchLength);

// Builds the line of one reported entry (side 'n' or 'p'), writes it when
// it is not empty and adds its delta and size to the totals.
struct DeltaLineEntry {
    char side;                  // 'n' or 'p'
    std::string_view typeText;  // the type ("(+file)") or change text
    const SnapLine& line;       // the entry's data line
    const SnapFile& file;       // the file of `line`
    size_t branchLength;        // the branch length of that file's key
    const Delta& delta;
};
void formatDeltaLine(os::OutStream& out, SnapTotals& totals, const DeltaLineSettings& s, const DeltaLineEntry& e);

// The column-heading line of a layout.
std::string snapHeadings(const std::string& fields, std::string_view layout);

}  // namespace tolvan
