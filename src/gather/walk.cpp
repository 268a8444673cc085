#include "gather/walk.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "base/messages.h"
#include "base/progress.h"
#include "base/run_state.h"
#include "base/text.h"
#include "entry/entry_details.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "search/content_search.h"
#include "base/run.h"

namespace tolvan {

// The run holds this record (base/run.h), so it has a name outside the file.
// Run-wide walk state.
struct WalkState {
    int findLevel = 0;  // 0 undecided, 1 large level, 2 standard level
    int topMarker = 0;  // 1 listing a start directory, 2 it also gave entries
    long countAtDirStart = 0;
};

namespace {

WalkState& walkState() { return currentRun().walkState.get(); }

constexpr uint32_t kSearchAttrs = 0x37;

// A directory needs kWalkDirs and anything else needs kWalkFiles.
bool entryTypePasses(uint32_t attributes, int flags) {
    return (attributes & os::kAttrDirectory) ? (flags & kWalkDirs) != 0 : (flags & kWalkFiles) != 0;
}

// First search of a listing; decides the information level once. A known
// directory is searched by its reference, a typed one by its path.
int findFirstEntry(os::DirSearch& search, os::DirRef dirRef, const std::string& path, std::string_view pattern,
                   os::FileInfo& out) {
    auto first = [&] {
        return dirRef != os::kNoDir ? search.findFirst(dirRef, pattern, kSearchAttrs, out)
                                    : search.findFirst(path, kSearchAttrs, out);
    };
    int rc = first();
    if (walkState().findLevel == 0) {
        if (rc == os::kInvalidLevel) {
            walkState().findLevel = 2;
            rc = first();
        } else if (rc == 0) {
            walkState().findLevel = 1;
        }
    }
    return rc;
}

// A typed directory text made absolute and spelled as stored on disk: the
// walk builds every full name below it from this text. (The layer has no
// UNC shares.)
void spellAsStored(std::string& dir) {
    if (dir.size() >= 2 && dir[0] == '\\' && dir[1] == '\\') return;
    std::string full;
    // If the name cannot be resolved, the text stays as typed and the search that follows reports
    // its own result.
    if (os::queryFullName(dir, full) != 0) return;
    // The trailing backslash is required, since entry names are appended to this text directly.
    if (full.empty() || full.back() != '\\') full += '\\';
    dir = std::move(full);
}

// A directory that cannot be listed, or whose entries cannot be examined,
// is said once: what lies below it is missing from the inventory.
void warnUnlisted(const std::string& dir, int err) {
    warnMsg(1, "TOLVAN173: directory can NOT be listed (%s):%s\n", std::strerror(err), dir.c_str());
}

// A listing that failed for want of descriptors or memory (after the layer
// gave up what it could) ends the run: what follows would be lost too.
void failedListing(const std::string& dir, int err) {
    if (err == EMFILE || err == ENFILE)
        fatalMsg(181, "no file descriptor left (%s) -- raise the limit (ulimit -n):%s\n", std::strerror(err),
                 dir.c_str());
    if (err == ENOMEM) fatalMsg(117, "your out of memory!! err4 listing:%s\n", dir.c_str());
    warnUnlisted(dir, err);
}

// The entries of a listed directory whose facts could not be read. When
// none could be examined for want of search permission, the directory is
// said once; otherwise each entry is named with its reason.
void warnUnexamined(const std::string& dir, const os::DirSearch& search) {
    const int first = search.unexaminedError();
    if (first == EACCES || first == EPERM) {
        warnUnlisted(dir, first);
        return;
    }
    for (const os::DirSearch::Unexamined& u : search.unexaminedEntries())
        warnMsg(1, "TOLVAN182: entry can NOT be examined (%s):%s%s\n", std::strerror(u.error), dir.c_str(),
                u.name.c_str());
}

}  // namespace

// A plain loop: asked for every entry, and find_first_of costs a library
// call per character.
bool hasWildcard(std::string_view text) {
    for (char c : text)
        if (c == '*' || c == '?') return true;
    return false;
}

// Cuts after the last backslash: "C:\SRC\*.C" gives "C:\SRC\" and "*.C", and a text without a
// backslash gives an empty directory. `path` must not view `dir`, which is overwritten before the
// name is read.
void splitDirName(std::string_view path, std::string& dir, std::string& name) {
    size_t cut = path.rfind('\\');
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    dir.assign(path.substr(0, cut));
    name.assign(path.substr(cut));
}

// Counts the backslashes after the drive or share, so "C:\" is 1 and "C:\SRC\" is 2. Whether the
// text ends in a backslash therefore changes the level. For "\\srv\share\x\" counting starts at
// the backslash after the share and gives 2, the same as "C:\x\".
int pathLevel(std::string_view path) {
    size_t from = 0;
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        size_t s = path.find('\\', 2);
        // An empty server or share name ends the run, which is why walkDir does not ask for the
        // level of a probe.
        if (path.size() == 2 || s == 2) fatalMsg(125, "fatal err1 line:%d\n", __LINE__);
        if (s == std::string_view::npos || s + 1 >= path.size() || path[s + 1] == '\\')
            fatalMsg(125, "fatal err2 line:%d f:%s\n", __LINE__, std::string(path).c_str());
        size_t e = path.find('\\', s + 1);
        if (e == std::string_view::npos) return 0;
        from = e;
    } else if (path.size() >= 2 && path[1] == ':') {
        from = 2;
    }
    int n = 0;
    for (size_t i = from; i < path.size(); ++i)
        if (path[i] == '\\') ++n;
    return n;
}

// Letters are applied from left to right, so a later F, D or B replaces what an earlier one chose.
// Unknown letters are ignored.
int listingFlags(std::string_view letters) {
    int f = 0x0D;
    for (char ch : letters) {
        switch (upperAscii(ch)) {
        case 'S': f |= kWalkDescend; break;
        case 'O': f |= kWalkNoRecord; break;
        case 'L': f |= kWalkL; break;
        case 'F': f = (f & ~(kWalkDirs | kWalkFiles)) | kWalkFiles; break;
        case 'D': f = (f | kWalkDirs) & ~kWalkFiles; break;
        case 'B': f |= kWalkDirs | kWalkFiles; break;
        case 'M': f |= kWalkNoDot; break;
        default: break;
        }
    }
    return f;
}

// Reads the text built by attrMaskText: "*-+" becomes 0, -1, 1. Characters after the fourteenth
// are ignored, and groupFlag tells whether a '$' was met.
AttrMask attrMaskOf(std::string_view text, bool& groupFlag) {
    AttrMask m;
    groupFlag = false;
    for (size_t i = 0; i < text.size() && i < 14; ++i) {
        switch (text[i]) {
        case '+': m.v[i] = 1; break;
        case '-': m.v[i] = -1; break;
        case '$':
            m.v[i] = 2;
            groupFlag = true;
            break;
        default: m.v[i] = 0;
        }
    }
    return m;
}

// Returns 1 if the subdirectory is to be entered and 0 if its branch is skipped. A plain directory
// passes on its parent's character, so everything plain below a hidden directory still carries
// 'h'. A hidden or system directory that is entered replaces the inherited character and does not
// combine with it.
int branchTraverseChar(bool hidden, bool system, int mode, char inherited, char& out) {
    out = inherited;
    if (!hidden && !system) return 1;
    switch (mode) {
    case 2:
        if (hidden) return 0;
        // Only a system directory can get here, since plain and hidden ones have already returned.
        out = 's';
        return 1;
    case 4:
        if (system) return 0;
        out = 'h';
        return 1;
    case 6: return 0;
    default: out = (hidden && system) ? 'b' : hidden ? 'h' : 's'; return 1;
    }
}

int visitEntry(WalkContext& c, DirVisit& visit, const os::FileInfo& e, const os::EntryRef& ref) {
    const std::string_view dir = visit.dir;
    const int level = visit.level, flags = visit.flags;
    const char traverse = visit.traverse;
    int& dotState = visit.dotState;
    DotSave& save = visit.save;
    const std::string& name = e.name;
    if (name == "..") return 0;
    if (c.literalQ && name != "?") return 0;
    bool isDot = name == ".";
    bool haveDotInfo = false;
    if (c.literalDot) {
        if (!isDot || !isOwnDotEntry(dir, name, c.fullName)) return 0;
    } else if (isDot && dotState == 0) {
        if (attrMaskPasses(c.mask, c.groupFlag, e.attributes) && entryTypePasses(e.attributes, flags)) {
            save.rec = e;
            if (dotEntryInfo(dir, save.fullName, save.rec, ref.dir) == 0) {
                dotState = 1;
                haveDotInfo = true;
            }
        }
    } else if (isDot && dotState == 2) {
        haveDotInfo = true;
    }
    if (isDot && !(flags & kWalkNoDot) && dotState != 2 && !c.literalDot) return 0;

    const os::FileInfo* rec = &e;
    os::FileInfo dotRec;
    if (isDot && haveDotInfo) rec = &save.rec;
    if (!attrMaskPasses(c.mask, c.groupFlag, rec->attributes) || !entryTypePasses(rec->attributes, flags)) return 0;

    if (isDot) {
        if (haveDotInfo) {
            c.fullName = save.fullName;
        } else {
            dotRec = e;
            if (dotEntryInfo(dir, c.fullName, dotRec, ref.dir) != 0) return 0;
            rec = &dotRec;
        }
    } else if (ref.dir != os::kNoDir) {
        // The walk's directory text is spelled as stored: its entries' full
        // names need no query.
        c.fullName.assign(dir);
        c.fullName += name;
    } else {
        c.nameBuf.assign(dir);
        c.nameBuf += name;
        if (fullNameOf(4, c.nameBuf, c.fullName) != 0) return 0;
    }

    long ea;
    if (rec->eaError != 0) {
        // Unknown rather than none: the CRC pass and the listing show -1.
        warnMsg(1, "TOLVAN183: extended attributes can NOT be read (%s); EA size unknown:%s\n",
                std::strerror(rec->eaError), c.fullName.c_str());
        ea = -1;
    } else if (rec->eaListSize == 4)
        ea = 0;
    else if (rec->eaListSize < 0xFFFF)
        ea = long(rec->eaListSize / 2);
    else
        ea = exactEaSize(c.fullName, isDot ? os::EntryRef{} : ref);

    RequestState& rs = *c.cuft;
    c.attrOut = rec->attributes;
    double size = double(rec->size);
    FileEntry& f = c.entry;
    f = FileEntry();
    f.date = rec->lastWrite.date;
    if (!(flags & kWalkNoRecord)) {
        f.time = rec->lastWrite.time;
        f.eaSize = int32_t(ea);
        f.size = rec->size;
        f.attributes = uint16_t(rec->attributes);
        f.refNum = int32_t(c.walkCount + global().runEntryTotal + 1);
        f.relOffset = uint16_t(std::clamp(rs.relPathOffset, 0, 0xFFFF));
        setShCode(f, rs.reqCode);
        f.wcLetter = rs.wcLetter;
        f.level = int16_t(level);
        f.relLevel = int16_t(level - c.startLevel + 1);
        f.traverse = static_cast<unsigned char>(traverse);
    }
    rs.entrySize = size;
    rs.entryEaSize = int32_t(ea);
    rs.entryAttr = rec->attributes;
    ColumnText date = dateText(f);
    std::memcpy(rs.entryDate, date.s, 10);
    rs.entryDate[10] = '\0';

    os::EntryRef stored = ref;
    if (isDot) stored.name = ".";
    return admitEntry({c.fullName, c.entry, stored, walkState().topMarker, traverse, c.probe}, rs, c.walkCount);
}

int walkDir(WalkContext& c, const std::string& searchPath, int flags, char traverse, os::DirRef dirRef) {
    std::string dir, pattern;
    splitDirName(searchPath, dir, pattern);
    if (dirRef == os::kNoDir) spellAsStored(dir);
    walkState().countAtDirStart = c.walkCount;
    long atStart = c.walkCount;

    // A probe has no depth limit and no level: it also meets texts such as
    // "\\server\" whose level cannot be computed.
    int level = 0;
    if (!c.probe) {
        level = pathLevel(dir);
        if (level > c.depthLimit) return 0;
        if (level > global().maxLevelSeen) {
            MutexHold hold;
            global().maxLevelSeen = level;
            global().maxLevelPath = dir;
        }
    }
    if (flags & kWalkStart) walkState().topMarker = 1;
    if (c.literalDot || c.literalQ == 1) flags &= ~kWalkDescend;

    std::string path = searchPath;
    if ((flags & kWalkStart) && (flags & kWalkDescend)) {
        if (walkDir(c, searchPath, flags & ~(kWalkStart | kWalkDescend), traverse, dirRef) != 0) return 1;
        c.pattern = pattern;
        path = dir + "*.*";
        flags &= ~kWalkStart;
    }

    os::DirSearch search;
    os::FileInfo e;
    // A descending search lists every subdirectory; a listing search the pattern.
    std::string_view pat = (flags & kWalkDescend) ? std::string_view("*.*") : std::string_view(pattern);
    if (flags & kWalkDescend) {
        int rc = findFirstEntry(search, dirRef, path, pat, e);
        // The subdirectories to enter, in order. Every entry is visited: a
        // name holding `*` or `?` is a name like any other here.
        struct Sub {
            os::DirRef dir;
            std::string name;
            char traverse;
        };
        std::vector<Sub> subs;
        while (rc == 0) {
            if ((e.attributes & os::kAttrDirectory) && e.name != "." && e.name != "..") {
                char t;
                if (branchTraverseChar((e.attributes & os::kAttrHidden) != 0, (e.attributes & os::kAttrSystem) != 0,
                                       c.branchSkip, traverse, t))
                    subs.push_back({search.childDir(), e.name, t});
            }
            rc = search.findNext(e);
        }
        // The listing is let go before descending: a deep tree must not
        // hold a descriptor per level.
        search.close();
        std::string sub;
        for (const Sub& s : subs) {
            sub.assign(dir);
            sub += s.name;
            sub += '\\';
            size_t base = sub.size();
            sub += c.pattern;
            if (walkDir(c, sub, flags & ~kWalkDescend, s.traverse, s.dir) != 0) return 1;
            sub.resize(base);
            sub += "*.*";
            if (walkDir(c, sub, flags, s.traverse, s.dir) != 0) return 1;
        }
        walkState().topMarker = 0;
        return 0;
    }

    DirVisit visit;
    visit.dir = dir;
    visit.level = level;
    visit.traverse = traverse;
    visit.flags = flags;
    int rc = findFirstEntry(search, dirRef, path, pat, e);
    const os::DirRef listed = search.dir();
    if (rc == 0) {
        while (true) {
            PrefetchedContent content(search.takeContent());
            visitEntry(c, visit, e, search.entry());
            if (search.findNext(e) != 0) break;
        }
        if (!c.probe) {
            MutexHold hold;
            global().recFindFile += 1;
            global().activityText = "finding " + path;
        }
        if (!c.probe) progressDirectory(path);
    }
    if (!c.probe) {
        if (rc == os::kAccessDenied)
            warnUnlisted(dir, EACCES);
        else if (rc == os::kListingFailed)
            failedListing(dir, search.error());
        else if (search.unexamined() > 0)
            warnUnexamined(dir, search);
    }
    search.close();
    if (!(flags & kWalkNoDot) && visit.dotState == 1) {
        bool nothing = c.walkCount == atStart;
        if (nothing || walkState().topMarker) {
            if (walkState().topMarker && !nothing) walkState().topMarker = 2;
            const bool emptyDirDot = !walkState().topMarker && nothing;
            visit.dotState = 2;
            os::FileInfo rec = visit.save.rec;
            const long before = c.walkCount;
            visitEntry(c, visit, rec, os::EntryRef{listed, "."});
            // The found count leaves out the dots of empty directories; a
            // dot that a filter refused (content search, dates) was never
            // counted, so it is not taken off either.
            if (emptyDirDot && c.walkCount > before) *c.foundCountCell += 1;
        }
    }
    walkState().topMarker = 0;
    return 0;
}

WalkResult runWalk(const WalkRequest& w, RequestState& rs) {
    WalkResult result;
    const int literalQMode = w.literalQMode, literalDotMode = w.literalDotMode;
    const int depthLimit = w.depthLimit, branchSkipMode = w.branchSkipMode;
    const bool probe = w.probe || rs.kind == 1;
    if (probe) {
        rs.filtersActive = false;
        rs.shCode = "000";
        clearProbeChains();
        probeHits().clear();
    } else {
        rs.filtersActive = (rs.exclusions && !rs.exclusions->empty()) || rs.sizeActive || rs.eaActive || !rs.datesAll ||
                           rs.noReadMode != 0 || !rs.searchText.empty();
        rs.nonUniqueCount = 0;
        rs.schWarnFiles = rs.schMemWarnFiles = 0;
        rs.shCode = strf("%3s%c", rs.reqCode.c_str(), rs.wcLetter);
    }

    std::string path = w.searchPath;
    if (!path.empty() && path.back() == '\\') {
        path += literalDotMode ? "?" : "*.*";
    } else if (literalDotMode) {
        if (!hasWildcard(path)) path += "\\?";
    } else if (!probe && path.size() >= 2 && path.ends_with("\\.")) {
        path.pop_back();
        path += "*.*";
    }

    WalkContext c;
    c.cuft = &rs;
    c.probe = probe;
    c.startLevel = w.startLevel;
    c.foundCountCell = &result.emptyDirDots;
    c.literalQ = literalQMode;
    c.literalDot = literalDotMode;
    c.depthLimit = depthLimit;
    c.branchSkip = branchSkipMode;
    c.mask = attrMaskOf(w.attrMaskText, c.groupFlag);
    int flags = listingFlags(w.typeLetters);

    // A descending walk has its directories read ahead, by the walk's own
    // rules of depth and of branches it skips.
    if (!probe && !literalQMode && !literalDotMode && (flags & kWalkDescend)) {
        std::string dir, pattern;
        splitDirName(path, dir, pattern);
        os::DirRef root = os::kNoDir;
        if (os::findDirectory(dir, root) == os::kOk) {
            uint32_t skip = (branchSkipMode & 2 ? os::kAttrHidden : 0u) | (branchSkipMode & 4 ? os::kAttrSystem : 0u);
            os::readAheadTree(root, depthLimit - pathLevel(dir), skip);
        }
    }
    int rc = 0;
    try {
        rc = walkDir(c, path, flags, '-', os::kNoDir);
    } catch (const std::bad_alloc&) {
        // The memory left (an address-space limit) does not hold the walk.
        fatalMsg(117, "your out of memory!! err5 walk:%s\n", path.c_str());
    }
    if (probe) clearProbeChains();
    result.admitted = c.walkCount;
    result.status = rc == 1 ? 1 : 0;
    return result;
}

}  // namespace tolvan
