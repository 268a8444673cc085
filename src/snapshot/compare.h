// The compare engine: one comparison walks the data lines of a request
// list of the new snapshot and of the previous one in step, like a merge,
// and reports entries found only in the new list (added), only in the
// previous one (deleted), or in both with a compared field changed.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "os/os.h"
#include "records/list_request.h"
#include "snapshot/delta_output.h"

namespace tolvan {

// Positions of the change text, one per compared field.
inline constexpr const char* kChangeOrder = "SCAZBDK";

// /Lxuff: as a mask in S C A Z B D K order: 1 the field must have changed,
// -1 it must not, 0 either, 2 at least one of the 2-positions must have.
using VisibilityMask = std::array<int, 7>;
VisibilityMask visibilityMask(std::string_view lxuff);
bool maskAccepts(const VisibilityMask& mask, std::string_view changeText);

// /Lxcf: as the set of compared field letters: "DAZBSCK" less every letter
// written after a '-'.
std::string compareSet(std::string_view lxcf);

// What the field comparison reads of the request.
struct FieldCompareOptions {
    std::string set = "DAZBSCK";
    std::string miscFlags;     // /Lxmf:
    std::string ignoredAttrs;  // /Lxxao:, lower case
    std::string xxbo, xxco, xxzo;
};

// The seven-character change text of an entry found in both lists (blanks
// where nothing changed). Sets negativeSize when both sizes are the same
// negative status, which the caller must not compare.
struct ChangeSides {
    const SnapLine &newLine, &prevLine;    // the data lines of both lists
    int newTag = 0, prevTag = 0;           // their files' tag columns
    size_t newBranch = 0, prevBranch = 0;  // the branch lengths of their keys
};
std::string changeText(const ChangeSides& sides, const FieldCompareOptions& o, bool& negativeSize);

// What a comparison saw of one entry, for a caller that draws the whole
// tree (the /Html: page): every entry of both lists passes, reported or not.
struct CompareSeen {
    DeltaKind kind = DeltaKind::Changed;  // Added, Deleted, or Changed for an entry in both lists
    bool reported = false;                // the comparison lists it
    const SnapLine& line;                 // its data line (of the previous file when deleted)
    std::string_view change;              // the change text of an entry in both lists
    const SnapFile* file = nullptr;       // the file of `line`
    size_t branch = 0;                    // the branch length of that file's key
    SizeDelta delta = 0;                  // the size delta of a reported entry
};
using CompareSink = std::function<void(const CompareSeen&)>;

// One comparison of the new key's list with the previous key's list,
// written to `out` with the layout letters; counts into `totals`. Only the
// first comparison of a request lists code lines and headings. Each entry
// goes to `sink` when one is given. Returns 0.
struct CompareInput {
    const ListRequest& request;
    const std::string& fields;  // the request's field settings
    std::string_view layout;    // the effective layout letters
    std::string_view newKey = {}, prevKey = {};
    bool first = true;                  // the request's first comparison
    const CompareSink* sink = nullptr;  // sees every entry, when given
};
int compareLists(const CompareInput& in, SnapTotals& totals, os::OutStream& out);

}  // namespace tolvan
