#include "order/unique.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/messages.h"
#include "base/text.h"
#include "options/field_settings.h"
#include "order/sort.h"
#include "records/found_list.h"
#include "records/gather_state.h"

namespace tolvan {

namespace {

constexpr std::string_view kFields = "KDSCZBA";
constexpr std::string_view kBlankMark = "         ";
constexpr std::string_view kAttrMaskLetters = "ADSHRTCOEVLPN#";

// The letters of KDSCZBA left in force by the /Lxuf: value.
std::string compareSet(std::string_view setting) {
    std::string v = toUpper(setting);
    if (!v.empty() && v[0] == ':') v.erase(0, 1);
    std::string set(kFields);
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] == '-') {
            size_t at = set.find(v[i + 1]);
            if (at != std::string::npos) set.erase(at, 1);
        }
    return set;
}

// Which of the 14 attribute-letter positions take part in the A compare.
std::array<bool, 14> attributeMask(std::string_view setting) {
    std::array<bool, 14> mask;
    mask.fill(true);
    std::string v = toUpper(setting);
    for (size_t i = 0; i + 1 < v.size(); ++i)
        if (v[i] == '-' || v[i] == '*' || v[i] == '$') {
            size_t at = kAttrMaskLetters.find(v[i + 1]);
            if (at != std::string_view::npos) mask[at] = false;
        }
    return mask;
}

// A CRC field holding a status code other than -2 (not asked for) stands
// for an unknown CRC and never matches.
bool crcDiffers(uint32_t va, int8_t ca, uint32_t vb, int8_t cb) {
    if (ca != cb || va != vb) return true;
    return ca < 0 && ca != -2;
}

bool fieldDiffers(char field, const FileEntry& a, const FileEntry& b, const std::array<bool, 14>& mask) {
    switch (field) {
    case 'K': return std::strcmp(a.pName, b.pName) != 0;
    case 'D': return a.date != b.date || a.time != b.time;
    case 'S': return a.size != b.size;
    case 'C': return crcDiffers(a.fileCrc, a.fileCrcCode, b.fileCrc, b.fileCrcCode);
    case 'Z': return a.eaSize != b.eaSize;
    case 'B': return crcDiffers(a.eaCrc, a.eaCrcCode, b.eaCrc, b.eaCrcCode);
    case 'A': {
        uint32_t wa = a.attributes, wb = b.attributes;
        if (wa == wb) return false;
        std::string la = attrLetters(wa), lb = attrLetters(wb);
        for (size_t i = 0; i < mask.size(); ++i)
            if (mask[i] && la[i] != lb[i]) return true;
        return false;
    }
    default: return false;
    }
}

// Relative path: directory and name from the relative-path offset.
std::string relativeSpec(const FileEntry& e) {
    std::string_view dir(e.pDirName);
    int rel = e.relOffset;
    size_t from = rel < 0 ? 0 : std::min(size_t(rel), dir.size());
    std::string s(dir.substr(from));
    s += e.pName;
    return s;
}

std::string_view uniqueMarkOf(const FileEntry& e) {
    if (global().nReq == 1) return " ($File) ";
    if (global().nReq == 2) {
        // The request decides, not the wildcard: an entry found by any
        // wildcard of the first request is marked as the first request's.
        std::string_view request(e.shCode, col::shCodeLen);
        return std::string_view(global().firstShCode).substr(0, col::shCodeLen) == request ? " (+File) " : " (-File) ";
    }
    return " ( File) ";
}

char* slotOf(const FileEntry& e) {
    long ref = e.refNum;
    if (ref < 1 || ref > found().count) return nullptr;
    return found().Uq + (ref - 1) * 10;
}

void setSlot(const FileEntry& e, std::string_view mark) {
    if (char* s = slotOf(e)) {
        std::memcpy(s, mark.data(), 9);
        s[9] = '\0';
    }
}

}  // namespace

int getUniqFilesInL2(std::string_view uniqSetting, std::string_view attrSetting, std::string_view) {
    long n = found().count;
    if (n < 1) return 0;
    if (!found().list) setUpEntryArrays();
    n = found().count;
    setUpUniqueMarks();
    std::string set = compareSet(uniqSetting);
    std::array<bool, 14> mask = attributeMask(attrSetting);

    std::string keyText = "+r";
    for (char c : std::string_view("DSCZB"))
        if (set.find(c) != std::string::npos) keyText += std::string("+") + c;
    int seconds = sortEntries(keyText);

    for (long k = 0; k < n; ++k) {
        std::memcpy(found().Uq + k * 10, kBlankMark.data(), 9);
        found().Uq[k * 10 + 9] = '\0';
    }
    auto entryAt = [&](long pos) -> const FileEntry& { return found().at(found().list[pos]); };
    bool fewRequests = global().nReq <= 2;
    if (n == 1) {
        setSlot(entryAt(0), uniqueMarkOf(entryAt(0)));
        return seconds;
    }

    // Groups of one relative specification (without regard to case, so
    // that K sees names whose case changed between trees). A group of one
    // is unique. In a larger group every entry carries the letters of every
    // field that differs anywhere in it (the group is sorted by those
    // fields, so neighbours show every difference); a group whose entries
    // are all equal is not listed.
    std::string spec = relativeSpec(entryAt(0));
    for (long start = 0; start < n;) {
        long end = start + 1;
        std::string nextSpec;
        while (end < n && iequals(nextSpec = relativeSpec(entryAt(end)), spec)) ++end;
        if (end - start == 1) {
            setSlot(entryAt(start), fewRequests ? uniqueMarkOf(entryAt(start)) : std::string_view(" ( File) "));
        } else {
            std::string mark(kBlankMark);
            for (long k = start + 1; k < end; ++k)
                for (size_t f = 0; f < kFields.size(); ++f) {
                    char field = kFields[f];
                    if (set.find(field) != std::string::npos && fieldDiffers(field, entryAt(k - 1), entryAt(k), mask))
                        mark[f + 1] = field;
                }
            for (long k = start; k < end; ++k) setSlot(entryAt(k), mark);
        }
        spec = std::move(nextSpec);
        start = end;
    }
    return seconds;
}

}  // namespace tolvan
