// Entry admission: the checks an entry passes before it joins the found
// list (time stamp, ranges, exclusions, read access, uniqueness, content
// search), the preview record, and the store of directory and name texts in
// two hash tables (each directory and each name kept once).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "os/dir_refs.h"
#include "records/found_list.h"
#include "records/request_state.h"

namespace tolvan {

// The 14-position attribute mask in the letter order ADHRSTCOEVLPN#:
// 1 must have, -1 must not have, 2 at least one of the group, 0 don't care.
struct AttrMask {
    int v[14] = {};
};
// Must-have / must-not / group rule; T to N are ignored, '#' is any bit
// outside 0x37.
bool attrMaskPasses(const AttrMask& mask, bool groupFlag, uint32_t attributes);

// True when a "yyyy-mm-dd" date is not a real day (February 29 exists in
// years divisible by 4 other than 2100).
bool badTimeStamp(std::string_view date);

// True when an /Xr1: item list excludes the path (items /Yme/, /PREFIX/...,
// /DIRPREFIX/..., else a suffix; case ignored).
bool excludedByList(const std::vector<std::string>& items, std::string_view path, bool isDir);

// An entry's name as the name tables take it.
struct EntryName {
    std::string_view path;    // the entry's program path
    std::string_view shCode;  // the request that admits it
    int topLevel = 0;         // the top marker kept after the name
    bool probeTable = false;  // the directory probe's private tables, not the run's
    // How the layer reaches the entry: a new directory node keeps its
    // directory, and a name that hides control characters keeps its stored
    // name beside it.
    os::EntryRef ref = {};
};
// Where a name is kept.
struct StoredName {
    const char* dirText = nullptr;  // the directory text, stored once
    const char* name = nullptr;
    int32_t* numEntries = nullptr;  // the directory's entry count
    bool newDir = false;            // its directory was stored with it
    char dupShCode[5] = {};         // already stored: the request that stored it
};
// Directories and names are kept once each, compared as spelled.
// Looks the name up: 2 new, 3 already stored.
int findEntryName(const EntryName& n, StoredName& out);
// Stores it: 0 stored, 3 already stored.
int storeEntryName(const EntryName& n, StoredName& out);
// Clears both hash tables (start of a run) and the private probe chains.
void resetFileSpecTables();
void clearProbeChains();
// Gives back the index of stored names once the gathering is over (the
// names themselves stay); a later store builds it again from the
// directory chains.
void releaseNameIndex();

// An entry the walk offers to admission.
struct Offer {
    const std::string& path;  // its program path
    FileEntry& fields;        // its entry's facts: a found entry is a copy of them
    os::EntryRef ref = {};    // how the layer reaches it
    int topMarker = 0;        // 1 listing a start directory, 2 it also gave entries
    char traverse = '-';      // the traverse mark its directory passes on
    bool probe = false;       // a directory probe's hit, kept apart
};
// Admits or refuses one entry for the request. Admitted entries raise
// walkCount. Always returns 0.
int admitEntry(const Offer& offer, RequestState& rs, long& walkCount);

// A block of pool memory aligned for any record.
void* poolAligned(size_t size);

}  // namespace tolvan
