#include "gather/admission.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "base/messages.h"
#include "base/progress.h"
#include "base/option_values.h"
#include "base/out_files.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "entry/entry_details.h"
#include "gather/walk.h"
#include "records/found_list.h"
#include "records/gather_state.h"
#include "search/content_search.h"
#include "base/run.h"

namespace tolvan {

namespace {

constexpr size_t kDirBuckets = 8137;
constexpr uint32_t kDirIndexStart = 8;  // slots of a directory's name index, a power of two

// A stored name, found through its directory's index. The name text starts
// right after the short-hand code, not at the node's aligned size: one such
// node is kept per admitted entry.
struct NameNode {
    NameNode* next;  // next name of the same directory
    char shCode[5];  // request that admitted it
    // The name text follows, then its terminator, the top marker byte, a
    // byte that tells whether the stored name follows (1) and, if so, the
    // stored name with its terminator.
    char* name();
};
constexpr size_t kNameAt = offsetof(NameNode, shCode) + sizeof(NameNode::shCode);
inline char* NameNode::name() { return reinterpret_cast<char*>(this) + kNameAt; }

// One stored name: the node's address, with the top 16 bits of its hash
// in the address's unused top bits so that most probes that miss never
// touch the node. 0 marks a free slot.
using NameSlot = uintptr_t;
constexpr unsigned kTagShift = 48;
constexpr uintptr_t kAddressMask = (uintptr_t(1) << kTagShift) - 1;

struct DirNode {
    DirNode* next;  // bucket chain
    NameNode* first;
    NameNode* last;
    int32_t count1, count2;  // pNumEntries points at count2
    uint32_t len;
    // Its names' index (open addressing, grown at half load), one of its
    // table's index arrays: consecutive entries share their directory, so
    // its lookups stay in a few cache lines instead of one large table.
    uint32_t slotCount;  // a power of two; 0: not indexed
    uint32_t slotUsed;
    uint32_t arrayAt;  // its place in Table::indexArrays
    NameSlot* slots;
    // The directory text follows, then its terminator and the 14-byte stamp.
    char* text() { return reinterpret_cast<char*>(this + 1); }
};

// Directory and name tables. Directories hang in kDirBuckets chains; each
// directory's names sit in an index of their own, keyed by name, so that a
// lookup stays one probe on average however many names share a directory
// or a character sum.
struct Table {
    std::vector<DirNode*> dirHead, dirTail;
    DirNode* lastDir = nullptr;  // consecutive entries share their directory
    // The directories' name indexes; empty once given back.
    std::vector<std::unique_ptr<NameSlot[]>> indexArrays;
    bool indexed = true;
    // False once a node address needs the top bits itself: slots then
    // hold plain addresses.
    bool tagged = true;
};

}  // namespace

// The run holds this record (base/run.h), so it has a name outside the file.
struct AdmissionState {
    Table tables;          // the run's tables
    Table probe;           // the directory probe's private tables
    char* slab = nullptr;  // aligned pool blocks
    size_t slabLeft = 0;
};

namespace {

AdmissionState& adm() { return currentRun().admission.get(); }

void initTable(Table& t, size_t dirs) {
    t.dirHead.assign(dirs, nullptr);
    t.dirTail.assign(dirs, nullptr);
    t.lastDir = nullptr;
    t.indexArrays.clear();
    t.indexed = true;
    t.tagged = true;
}

// printf's "%*d" (blank-padded, minus sign in front) appended by hand: the
// preview line is written for every entry.
void appendDec(std::string& out, long long v, int width) {
    char buf[24];
    char* q = buf + sizeof buf;
    unsigned long long u = v < 0 ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
        *--q = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--q = '-';
    size_t len = size_t(buf + sizeof buf - q);
    if (len < size_t(width)) out.append(size_t(width) - len, ' ');
    out.append(q, len);
}

// printf's "%08X".
void appendHex8(std::string& out, uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 7; i >= 0; --i) out += digits[(v >> (4 * i)) & 0xF];
}

// ASCII lower-case letters of eight bytes folded to upper case at once.
inline uint64_t foldUpper8(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const uint64_t seven = x & ~high;
    const uint64_t atLeastA = seven + ones * (0x80 - 'a');
    const uint64_t pastZ = seven + ones * (0x80 - 'z' - 1);
    const uint64_t lower = atLeastA & ~pastZ & ~x & high;
    return x & ~(lower >> 2);
}

// Case-blind hash, eight bytes at a time: names that differ only in case
// share a hash, and the comparisons tell them apart.
uint64_t hashText(std::string_view s, uint64_t h = 1469598103934665603ull) {
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    const char* p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ foldUpper8(w)) * k;
        h ^= h >> 32;
    }
    uint64_t w = 0;
    std::memcpy(&w, p, n);
    h = (h ^ foldUpper8(w) ^ (uint64_t(s.size()) << 56)) * k;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

uint64_t nameHash(std::string_view name) { return hashText(name); }

NameNode* nodeOf(const Table& t, NameSlot slot) {
    return reinterpret_cast<NameNode*>(t.tagged ? slot & kAddressMask : slot);
}

// True when the slot may hold a node of hash h (always, untagged).
bool tagMatches(const Table& t, NameSlot slot, uint64_t h) {
    return !t.tagged || (slot >> kTagShift) == (h >> kTagShift);
}

void placeName(const Table& t, DirNode* d, NameNode* node, uint64_t h) {
    size_t mask = d->slotCount - 1;
    size_t i = size_t(h) & mask;
    while (d->slots[i] != 0) i = (i + 1) & mask;
    const uintptr_t address = reinterpret_cast<uintptr_t>(node);
    d->slots[i] = t.tagged ? address | uintptr_t(h >> kTagShift) << kTagShift : address;
}

// Places every name of a directory again in an index of `size` slots,
// taking them along its name chain.
void rebuildNames(Table& t, DirNode* d, uint32_t size) {
    auto fresh = std::make_unique<NameSlot[]>(size);  // zero: free
    if (d->slotCount == 0) {
        d->arrayAt = uint32_t(t.indexArrays.size());
        t.indexArrays.push_back(nullptr);
    }
    d->slots = fresh.get();
    d->slotCount = size;
    t.indexArrays[d->arrayAt] = std::move(fresh);
    for (NameNode* n = d->first; n; n = n->next) placeName(t, d, n, nameHash(n->name()));
}

void addName(Table& t, DirNode* d, NameNode* node, uint64_t h) {
    if (t.tagged && (reinterpret_cast<uintptr_t>(node) & ~kAddressMask) != 0) {
        // An address with its top bits in use: no tags from now on.
        for (DirNode* head : t.dirHead)
            for (DirNode* e = head; e; e = e->next)
                for (uint32_t i = 0; i < e->slotCount; ++i) e->slots[i] &= kAddressMask;
        t.tagged = false;
    }
    // The new node is not in the chain yet: a rebuilt index takes the
    // others, then the node is placed.
    if ((d->slotUsed + 1) * 2 > d->slotCount) rebuildNames(t, d, d->slotCount ? d->slotCount * 2 : kDirIndexStart);
    placeName(t, d, node, h);
    d->slotUsed += 1;
}

bool mf2Has(char c) { return ov(Opt::Mf2).find(c) != std::string::npos; }

[[noreturn]] void storeAssertion(int line) {
    io().stdErr->printf("Assertion failed: %s, function %s, file %s, line %d.\n",
                        "mallocFileSpec(topLevel, tmpSlot,0, fileSpec, &newNode->pDirName, &newNode->pName, "
                        "&newNode->pNumEntries, 0,cuft->shCode,&newDir) == 0",
                        "addLinkedList", "tolvan", line);
    io().stdErr->flush();
    os::exitNow(3);
}

int daysInMonth(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2) return (year % 4 == 0 && year != 2100) ? 29 : 28;
    return days[month - 1];
}

int digits(std::string_view s, size_t pos, size_t len) {
    int v = 0;
    for (size_t i = pos; i < pos + len && i < s.size(); ++i)
        if (s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i] - '0');
    return v;
}

}  // namespace

void* poolAligned(size_t size) {
    constexpr size_t kAlign = alignof(void*) > alignof(double) ? alignof(void*) : alignof(double);
    constexpr size_t kSlab = 64 * 1024;
    size = (size + kAlign - 1) & ~(kAlign - 1);
    auto alignUp = [](char* p) {
        auto v = reinterpret_cast<uintptr_t>(p);
        return reinterpret_cast<char*>((v + kAlign - 1) & ~uintptr_t(kAlign - 1));
    };
    if (size > kSlab / 4) return alignUp(static_cast<char*>(malloc1(size + kAlign)));
    if (size > adm().slabLeft) {
        adm().slab = alignUp(static_cast<char*>(malloc1(kSlab + kAlign)));
        adm().slabLeft = kSlab;
    }
    char* p = adm().slab;
    adm().slab += size;
    adm().slabLeft -= size;
    return p;
}

void resetFileSpecTables() {
    initTable(adm().tables, kDirBuckets);
    initTable(adm().probe, 1);
    adm().slab = nullptr;
    adm().slabLeft = 0;
}

void clearProbeChains() { initTable(adm().probe, 1); }

void releaseNameIndex() {
    Table& t = adm().tables;
    for (DirNode* head : t.dirHead)
        for (DirNode* d = head; d; d = d->next) {
            d->slotCount = d->slotUsed = 0;
            d->slots = nullptr;
        }
    std::vector<std::unique_ptr<NameSlot[]>>().swap(t.indexArrays);
    t.indexed = false;
}

namespace {
// The indexes of a table whose indexes were given back, built from its
// directories' name chains.
void rebuildNameIndex(Table& t) {
    for (DirNode* head : t.dirHead)
        for (DirNode* d = head; d; d = d->next) {
            uint32_t count = 0;
            for (NameNode* n = d->first; n; n = n->next) ++count;
            if (count == 0) continue;
            uint32_t size = kDirIndexStart;
            while ((count + 1) * 2 > size) size *= 2;
            rebuildNames(t, d, size);
            d->slotUsed = count;
        }
    t.indexed = true;
}
}  // namespace

bool attrMaskPasses(const AttrMask& mask, bool groupFlag, uint32_t a) {
    // Positions A D H R S and '#' with their tests.
    struct Pos {
        int index;
        bool present;
    };
    const Pos tests[6] = {{0, (a & 0x20) != 0}, {1, (a & 0x10) != 0}, {2, (a & 0x02) != 0},
                          {3, (a & 0x01) != 0}, {4, (a & 0x04) != 0}, {13, (a & ~uint32_t(0x37)) != 0}};
    for (const Pos& t : tests) {
        int m = mask.v[t.index];
        if (m == -1 && t.present) return false;
        if (m == 1 && !t.present) return false;
    }
    if (!groupFlag) return true;
    for (const Pos& t : tests)
        if (mask.v[t.index] == 2 && t.present) return true;
    return false;
}

bool badTimeStamp(std::string_view date) {
    int year = digits(date, 0, 4), month = digits(date, 5, 2), day = digits(date, 8, 2);
    if (month < 1 || month > 12 || day == 0) return true;
    return day > daysInMonth(year, month);
}

bool excludedByList(const std::vector<std::string>& items, std::string_view path, bool isDir) {
    for (const std::string& item : items) {
        if (iequals(item, "/Yme/")) {
            if (iendsWith(path, "\\?")) return true;
        } else if (istartsWith(item, "/PREFIX/")) {
            if (istartsWith(path, std::string_view(item).substr(8))) return true;
        } else if (istartsWith(item, "/DIRPREFIX/")) {
            std::string_view t = std::string_view(item).substr(11);
            if (istartsWith(path, t)) return true;
            // The directory entry itself (its path has no trailing '\').
            if (isDir && !t.empty() && t.back() == '\\' && iequals(path, t.substr(0, t.size() - 1))) return true;
        } else if (iendsWith(path, item)) {
            return true;
        }
    }
    return false;
}

namespace {
// Two entries shown alike are the same only when their stored names agree
// too (two names with different control characters are both shown with `?`).
bool sameStoredName(NameNode* node, std::string_view stored) {
    const char* t = node->name();
    size_t len = std::strlen(t);
    bool hasStored = t[len + 2] == 1;
    if (!hasStored) return stored.empty();
    return !stored.empty() && stored == std::string_view(t + len + 3);
}
}  // namespace

namespace {
// Looks a name up (probeOnly) or stores it; the return codes of
// findEntryName and storeEntryName.
int nameStep(const EntryName& n, bool probeOnly, StoredName& out) {
    const int topLevel = n.topLevel;
    const bool tmpSlot = n.probeTable;
    const std::string_view fileSpec = n.path, shCode = n.shCode;
    const os::EntryRef& ref = n.ref;
    const char** pDirName = &out.dirText;
    const char** pName = &out.name;
    int32_t** pNumEntries = &out.numEntries;
    char* dupShCode = out.dupShCode;
    bool* newDir = &out.newDir;
    if (adm().tables.dirHead.empty()) resetFileSpecTables();
    *newDir = false;
    size_t cut = fileSpec.rfind('\\');
    cut = cut == std::string_view::npos ? 0 : cut + 1;
    std::string_view dir = fileSpec.substr(0, cut), name = fileSpec.substr(cut);

    if (!tmpSlot) {
        if (int(dir.size()) > global().maxDirLen) {
            global().maxDirLen = int(dir.size());
            global().maxDirText.assign(dir);
        }
        if (int(name.size()) > global().maxNameLen) {
            global().maxNameLen = int(name.size());
            global().maxNameText.assign(name);
        }
        if (int(fileSpec.size()) > global().maxPathLen) {
            global().maxPathLen = int(fileSpec.size());
            global().maxPathText.assign(fileSpec);
        }
    }

    Table& tb = tmpSlot ? adm().probe : adm().tables;
    if (!tb.indexed) rebuildNameIndex(tb);
    // Directories and names are the same only when spelled the same: the
    // walk reaches every entry by its stored name, and typed paths resolve
    // to that spelling, while names that differ only in case are different
    // entries.
    auto sameDir = [&](DirNode* d) {
        return d->len == dir.size() && std::memcmp(d->text(), dir.data(), dir.size()) == 0;
    };
    // A stored name kept beside the shown one: only when the shown name
    // hides control characters (it cannot be turned back).
    std::string_view stored;
    if (ref.dir != os::kNoDir && ref.name != "." && ref.name.size() == name.size()) {
        for (size_t i = 0; i < name.size(); ++i) {
            char s = ref.name[i], n = name[i];
            if (s != n && !(s == '\\' && n == '/')) {
                stored = ref.name;
                break;
            }
        }
    }

    auto makeName = [&](DirNode* d, uint64_t h) {
        size_t extra = stored.empty() ? 0 : stored.size() + 1;
        auto* nn = static_cast<NameNode*>(poolAligned(kNameAt + name.size() + 3 + extra));
        nn->next = nullptr;
        std::memset(nn->shCode, 0, sizeof nn->shCode);
        std::memcpy(nn->shCode, shCode.data(), std::min<size_t>(shCode.size(), 4));
        char* t = nn->name();
        std::memcpy(t, name.data(), name.size());
        t[name.size()] = '\0';
        t[name.size() + 1] = char(topLevel);
        t[name.size() + 2] = stored.empty() ? 0 : 1;
        if (!stored.empty()) {
            std::memcpy(t + name.size() + 3, stored.data(), stored.size());
            t[name.size() + 3 + stored.size()] = '\0';
        }
        addName(tb, d, nn, h);
        if (pDirName) *pDirName = d->text();
        if (pName) *pName = t;
        if (pNumEntries) *pNumEntries = &d->count2;
        return nn;
    };

    DirNode* d = nullptr;
    // The bucket is hashed only when the last directory does not answer.
    auto bucketOf = [&] { return tmpSlot ? 0 : size_t(hashText(dir) % tb.dirHead.size()); };
    if (tb.lastDir && sameDir(tb.lastDir)) {
        d = tb.lastDir;
    } else {
        for (d = tb.dirHead[bucketOf()]; d && !sameDir(d); d = d->next) {}
    }
    if (d) {
        tb.lastDir = d;
        uint64_t h = nameHash(name);
        size_t mask = size_t(d->slotCount) - 1;
        for (size_t i = size_t(h) & mask; d->slotCount != 0 && d->slots[i] != 0; i = (i + 1) & mask) {
            const NameSlot slot = d->slots[i];
            if (!tagMatches(tb, slot, h)) continue;
            NameNode* node = nodeOf(tb, slot);
            if (std::string_view(node->name()) == name && sameStoredName(node, stored)) {
                if (dupShCode) {
                    std::memcpy(dupShCode, node->shCode, 4);
                    dupShCode[4] = '\0';
                }
                return 3;
            }
        }
        if (probeOnly) return 2;
        NameNode* nn = makeName(d, h);
        d->last->next = nn;
        d->last = nn;
        d->count1 += 1;
        d->count2 += 1;
        return 0;
    }
    if (probeOnly) return 2;
    size_t dirBucket = bucketOf();
    d = static_cast<DirNode*>(poolAligned(sizeof(DirNode) + dir.size() + 1 + kDirStampSize));
    d->next = nullptr;
    d->count1 = d->count2 = 1;
    d->len = uint32_t(dir.size());
    d->slotCount = d->slotUsed = d->arrayAt = 0;
    d->slots = nullptr;
    std::memcpy(d->text(), dir.data(), dir.size());
    std::memset(d->text() + dir.size(), 0, 1 + kDirStampSize);
    // No names yet: a growing name index walks this chain.
    d->first = d->last = nullptr;
    if (tb.dirTail[dirBucket])
        tb.dirTail[dirBucket]->next = d;
    else
        tb.dirHead[dirBucket] = d;
    tb.dirTail[dirBucket] = d;
    tb.lastDir = d;
    NameNode* nn = makeName(d, nameHash(name));
    d->first = d->last = nn;
    *newDir = true;
    return 0;
}
}  // namespace

int findEntryName(const EntryName& n, StoredName& out) { return nameStep(n, true, out); }

int storeEntryName(const EntryName& n, StoredName& out) { return nameStep(n, false, out); }

namespace {
// The stamp bytes of the directory node stored last (a new one).
char* newDirStampBytes() {
    DirNode* d = adm().tables.lastDir;
    return d->text() + d->len + 1;
}
}  // namespace

namespace {

// An entry offered to admission, and what each step of it reads.
struct Candidate {
    RequestState& rs;
    const std::string& path;
    FileEntry& fields;
    const os::EntryRef& ref;
    int topMarker;
    char traverse;
    bool probe;
    bool isDir;
    std::string_view date;  // the entry's date text, yyyy-mm-dd
};

// The candidate's name as the name tables take it, for the run's tables or
// the directory probe's.
EntryName nameOf(const Candidate& c, bool probeTable) { return {c.path, c.rs.shCode, c.topMarker, probeTable, c.ref}; }

// A bad time stamp is told (unless /Mf2:2); /Mf2:3 keeps only the entries
// with one.
bool timeStampPasses(const Candidate& c) {
    const std::string_view date = c.date;
    const std::string& path = c.path;
    bool bad = badTimeStamp(date);
    if (bad && !mf2Has('2'))
        warnMsg(1, "TOLVAN169: /Mf2: bad tstamp %son file:%s\n", (std::string(date) + " ").c_str(), path.c_str());
    return bad || !mf2Has('3');
}

// Sizes, EA sizes, dates, exclusions and the read probes of /Nr:.
bool filtersPass(const Candidate& c) {
    RequestState& rs = c.rs;
    const std::string& path = c.path;
    const os::EntryRef& ref = c.ref;
    const bool isDir = c.isDir;
    const std::string_view date = c.date;
    if (rs.sizeActive) {
        if (rs.entrySize < rs.sizeLow) return false;
        if (rs.sizeHighPresent && rs.entrySize > rs.sizeHigh) return false;
    }
    if (rs.eaActive) {
        if (rs.entryEaSize < rs.eaLow) return false;
        if (rs.eaHighPresent && rs.entryEaSize > rs.eaHigh) return false;
    }
    if (!rs.datesAll && rs.dateRanges) {
        bool inRange = false;
        bool firstNode = true;
        for (const std::string& r : *rs.dateRanges) {
            std::string_view t = r;
            if (firstNode && !t.empty() && static_cast<unsigned char>(t[0]) == 0xFF) t.remove_prefix(1);
            firstNode = false;
            size_t colon = t.find(':');
            std::string_view lo = t.substr(0, colon);
            std::string_view hi = colon == std::string_view::npos ? t : t.substr(colon + 1);
            if (date >= lo && date <= hi) {
                inRange = true;
                break;
            }
        }
        if (!inRange) return false;
    }
    if (rs.exclusions && excludedByList(*rs.exclusions, path, isDir)) return false;
    if (rs.noReadMode >= 1 && rs.noReadMode <= 5 && !isDir) {
        bool readable = canReadFile(path, int64_t(rs.entrySize), false, ref) == 1;
        if (!readable) {
            global().noReadCount += 1;
            int n = int(global().noReadCount);
            switch (rs.noReadMode) {
            case 1:
            case 4: warnMsg(1, "TOLVAN152: noReadAccess(%d):%s\n", n, path.c_str()); break;
            case 2: warnMsg(1, "TOLVAN152: noReadAccess(%d):excluding):%s\n", n, path.c_str()); return false;
            case 3: return false;
            default: break;
            }
        } else if (rs.noReadMode >= 4) {
            return false;
        }
    }
    if (rs.noReadMode >= 4 && isDir) return false;
    return true;
}

// A name stored before is refused, told as /Lanu: asks.
bool isUnique(const Candidate& c) {
    RequestState& rs = c.rs;
    const std::string& path = c.path;
    StoredName seen;
    if (findEntryName(nameOf(c, c.probe), seen) != 3) return true;
    const char* dup = seen.dupShCode;
    rs.nonUniqueCount += 1;
    global().nonUniqueSeen = true;
    char letter = upperAscii(ovc(Opt::Lanu));
    if (!ov2(Opt::Lanu).empty()) letter = upperAscii(ov2(Opt::Lanu)[0]);
    int count = int(rs.nonUniqueCount + global().knownNonUniq);
    if (letter == 'L' || letter == 'Y')
        warnMsg(1, "TOLVAN163: /Lanu:%c nonUniq:%8d (%s) %s\n", letter, count, dup, path.c_str());
    else if (letter == 'A')
        fatalMsg(142, " /Lanu:A nonUniq:%8d (%s) %s", count, dup, path.c_str());
    return false;
}

// The content search: files with hits only, their count kept.
bool contentMatches(const Candidate& c) {
    RequestState& rs = c.rs;
    const std::string& path = c.path;
    const os::EntryRef& ref = c.ref;
    FileEntry& fields = c.fields;
    const bool isDir = c.isDir;
    if (isDir) return false;
    long hits = schFile(rs, path, ov(Opt::Scho) == "1", ref);
    if (hits == 0) {
        resetSchPool();
        return false;
    }
    if (hits > 65535) hits = 65535;
    fields.schCount = uint16_t(hits);
    return true;
}

// The run's found count, a /Pf level asked for from outside, the progress
// line.
void countFound(const Candidate& c) {
    MutexHold hold;
    global().entriesFound += 1;
    if (global().pfRequestFlag) {
        global().pfRequestFlag = false;
        char c = global().pfRequestChar;
        if (c < '0' || c > '8') c = '1';
        optSlot(Opt::Pf) = std::string(1, c);
        outFiles().previewDigit = c;
        streamWrite(*io().pfOut, strf("*** /Pf%c ;now set due to external process\n", c));
        io().pfOut->flush();
    }
    progressEntry(double(c.rs.entrySize));
}

// The preview record of /Pf.
void writePreviewRecord(const Candidate& c) {
    RequestState& rs = c.rs;
    const std::string& path = c.path;
    const FileEntry& fields = c.fields;
    const char traverse = c.traverse;
    const bool isDir = c.isDir;
    char pf = outFiles().previewDigit;
    if (pf <= '0' || pf > '9') return;
    char marker = iendsWith(path, "\\.") ? '*' : ' ';
    const char* dirSuffix = isDir ? "\\" : "";
    const char* qSuffix = iendsWith(path, "\\?") ? "." : "";
    ColumnText stampCol = stampText(fields);
    std::string stamp(stampCol.view());
    std::string sizeCol(sizeText(fields).view());
    int ref = int(fields.refNum);
    switch (pf) {
    case '4':
    case '8': pfLine("%c/Pf%c %s%s%s", marker, pf, path.c_str(), qSuffix, dirSuffix); break;
    case '3':
    case '7': pfLine("%c/Pf%c %8d %s%s%s", marker, pf, ref, path.c_str(), qSuffix, dirSuffix); break;
    case '2':
    case '6':
        pfLine("%c/Pf%c %s %s %s%s%s", marker, pf, stamp.c_str(), sizeCol.c_str(), path.c_str(), qSuffix, dirSuffix);
        break;
    default: {
        // "%c/Pf%c %s %s %7d %08X:%c%s%s %8d %s%s%s\n", built by hand.
        char cls = eaSizeClass(rs.entryEaSize);
        std::string line;
        line.reserve(96 + path.size());
        line += marker;
        line += "/Pf";
        line += pf;
        line += ' ';
        line += stamp.c_str();
        line += ' ';
        line += sizeCol.c_str();
        line += ' ';
        appendDec(line, int(rs.entryEaSize), 7);
        line += ' ';
        appendHex8(line, unsigned(rs.entryAttr));
        line += ':';
        line += traverse;
        line += attrLetters(rs.entryAttr).c_str();
        if (cls != '\0') line += cls;
        line += ' ';
        appendDec(line, ref, 8);
        line += ' ';
        line += path.c_str();
        line += qSuffix;
        line += dirSuffix;
        line += '\n';
        streamWrite(*io().pfOut, line);
    }
    }
    if (outFiles().previewFlush) io().pfOut->flush();
}

// A directory probe's hit: kept in its private tables and the hit list.
void storeProbeHit(const Candidate& c) {
    const std::string& path = c.path;
    StoredName kept;
    if (storeEntryName(nameOf(c, true), kept) != 0) storeAssertion(__LINE__);
    probeHits().push_back(path);
}

// An admitted entry: appended to the found list, its names stored, a new
// directory's stamp written.
void storeEntry(const Candidate& c) {
    const std::string& path = c.path;
    const os::EntryRef& ref = c.ref;
    const char traverse = c.traverse;
    FileEntry& fields = c.fields;
    FileEntry* entry = &appendEntry(fields);
    StoredName kept;
    if (storeEntryName(nameOf(c, false), kept) != 0) storeAssertion(__LINE__);
    entry->pDirName = kept.dirText;
    entry->pName = kept.name;
    const bool newDir = kept.newDir;
    entry->dir = ref.dir;
    if (newDir) {
        int d, t;
        long a, ea;
        // The entry's directory: the dot entry's own, else the one it is listed in.
        dirNodeInfo(entry->pDirName, d, t, a, ea, ref.dir);
        DirStamp s;
        s.date = uint16_t(d);
        s.time = uint16_t(t);
        s.attributes = uint32_t(a);
        s.eaSize = int32_t(ea);
        s.traverse = static_cast<unsigned char>(traverse);
        writeDirStamp(newDirStampBytes(), s);
    }

    // The name as stored decides: a control character is shown as `?`
    // but is no wildcard.
    std::string_view name = std::string_view(path).substr(path.rfind('\\') + 1);
    if (ref.valid() && ref.name != "." && ref.name.size() == name.size()) name = ref.name;
    if (name.find_first_of("*?") != std::string_view::npos && !mf2Has('6'))
        warnMsg(1,
                "TOLVAN165: WARNING filename/dir entry contains wildcard character(s) detected:\"%s\"\n"
                "   This MAY also abort trying to get more filenames/directories from the affected directory\n"
                "   You may also shut warning off via /Mf2:6 but its NOT recommended, problem really should be "
                "fixed\n",
                path.c_str());
}

}  // namespace

int admitEntry(const Offer& o, RequestState& rs, long& walkCount) {
    const Candidate c{rs,
                      o.path,
                      o.fields,
                      o.ref,
                      o.topMarker,
                      o.traverse,
                      o.probe,
                      (rs.entryAttr & 0x10) != 0,
                      std::string_view(rs.entryDate, strnlen(rs.entryDate, 10))};
    // A directory probe only locates a start directory: its hit must not be
    // refused by /Mf2:3 (the start would become the drive root), and the
    // walk itself warns about the entry.
    if (!c.probe && !timeStampPasses(c)) return 0;
    if (rs.filtersActive && !filtersPass(c)) return 0;
    if (!isUnique(c)) return 0;
    if (rs.filtersActive && !rs.searchText.empty() && !contentMatches(c)) return 0;
    if (!c.probe) {
        countFound(c);
        writePreviewRecord(c);
        storeEntry(c);
    } else {
        storeProbeHit(c);
    }
    walkCount += 1;
    return 0;
}

}  // namespace tolvan
