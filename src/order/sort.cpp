#include "order/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/messages.h"
#include "base/progress.h"
#include "base/run_state.h"
#include "base/text.h"
#include "os/os.h"
#include "records/found_list.h"
#include "records/gather_state.h"

namespace tolvan {

namespace {

struct Key {
    int sign;  // +1 ascending, -1 descending
    char letter;
};

std::vector<Key> parseKeys(std::string_view keyText) {
    std::vector<Key> keys;
    for (size_t i = 0; i + 1 < keyText.size(); i += 2) keys.push_back({keyText[i] == '-' ? -1 : 1, keyText[i + 1]});
    return keys;
}

bool usesAny(const std::vector<Key>& keys, std::string_view letters) {
    for (const Key& k : keys)
        if (letters.find(k.letter) != std::string_view::npos) return true;
    return false;
}

// Path order: upper-case a-z and turn '\' into 0x01, so that a directory's
// contents come before a sibling whose name goes on with any printable
// character.
inline char pathChar(char c) {
    if (c == '\\') return '\x01';
    return upperAscii(c);
}

inline int cmpBytes(const char* a, size_t la, const char* b, size_t lb) {
    int r = std::memcmp(a, b, std::min(la, lb));
    if (r != 0) return r < 0 ? -1 : 1;
    return la < lb ? -1 : (la > lb ? 1 : 0);
}

template <typename T>
inline int cmp3(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

inline uint32_t stampOf(const FileEntry& e) { return (uint32_t(e.date) << 16) | e.time; }

// The short-hand code column and the wildcard letter, as their texts order.
inline int cmpRequest(const FileEntry& a, const FileEntry& b) {
    int r = std::memcmp(a.shCode, b.shCode, 3);
    if (r != 0) return r < 0 ? -1 : 1;
    return cmp3(static_cast<unsigned char>(a.wcLetter), static_cast<unsigned char>(b.wcLetter));
}

// A path-ordered text in two pieces (a part of the directory key, then a
// part of the entry's name), compared as if the pieces were joined. The
// directory part is already in path order; the name part is put in path
// order as it is read.
struct TwoPart {
    const char* p1;
    size_t n1;
    const char* p2;
    size_t n2;
};

int cmpTwoPart(TwoPart a, TwoPart b) {
    const char* pa = a.p1;
    size_t na = a.n1;
    bool secondA = false;
    const char* pb = b.p1;
    size_t nb = b.n1;
    bool secondB = false;
    for (;;) {
        if (na == 0 && !secondA) {
            pa = a.p2, na = a.n2, secondA = true;
            continue;
        }
        if (nb == 0 && !secondB) {
            pb = b.p2, nb = b.n2, secondB = true;
            continue;
        }
        if (na == 0 || nb == 0) return na == nb ? 0 : (na == 0 ? -1 : 1);
        size_t k = std::min(na, nb);
        if (!secondA && !secondB) {
            int r = std::memcmp(pa, pb, k);
            if (r != 0) return r < 0 ? -1 : 1;
        } else {
            for (size_t i = 0; i < k; ++i) {
                auto ca = static_cast<unsigned char>(secondA ? pathChar(pa[i]) : pa[i]);
                auto cb = static_cast<unsigned char>(secondB ? pathChar(pb[i]) : pb[i]);
                if (ca != cb) return ca < cb ? -1 : 1;
            }
        }
        pa += k, na -= k;
        pb += k, nb -= k;
    }
}

// Two names in path order, read as they are stored.
int cmpNames(const char* a, size_t na, const char* b, size_t nb) {
    size_t k = std::min(na, nb);
    for (size_t i = 0; i < k; ++i) {
        auto ca = static_cast<unsigned char>(pathChar(a[i]));
        auto cb = static_cast<unsigned char>(pathChar(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

// Everything a comparison needs beyond the entries' fields, worked out
// once per sort. Directories are shared between entries, so the
// path-ordered key of each distinct directory text is built once; every
// entry keeps 12 bytes: the first eight bytes of its path-ordered name
// (most name comparisons end there), its directory and whether it is
// one. The rest of a name is read from the entry itself.
class Sorter {
  public:
    explicit Sorter(std::string_view keyText) : keys_(parseKeys(keyText)) {
        long n = found().count;
        kinds_.resize(size_t(n));
        for (long i = 0; i < n; ++i) kinds_[size_t(i)] = isDirEntry(rec(i)) ? 1 : 0;
        if (usesAny(keys_, "NEJrFfGgIi12L")) buildPaths(n);
    }

    // The first key orders by the directory alone: one directory's entries
    // stand together in the sorted list.
    bool byDirectoryFirst() const {
        return !keys_.empty() && std::string_view("iIgG12").find(keys_[0].letter) != std::string_view::npos;
    }

    int compare(long a, long b) const {
        for (const Key& k : keys_) {
            int r = compareKey(k, a, b);
            if (r != 0) return r;
        }
        return 0;
    }

  private:
    struct Dir {
        uint32_t off = 0;       // start of its key in dirText_
        uint32_t len = 0;       // with the final '\'
        uint32_t noPrefix = 0;  // start of the path after "x:" or "\\server\share"
        uint32_t lPrefix = 0;   // drive letter (1) or the "\\server\share" length
        bool unc = false;
    };
    // An entry as the comparisons see it: its name key (the first eight
    // path-ordered bytes, the first one highest, zeros past the end) and
    // its directory's index times two, plus one for a directory.
    struct Entry {
        uint64_t key;
        uint32_t dirAndKind;
        uint32_t dir() const { return dirAndKind >> 1; }
        bool isDir() const { return (dirAndKind & 1) != 0; }
    };
    Entry entry(long i) const { return {nameKeys_.empty() ? 0 : nameKeys_[size_t(i)], kinds_[size_t(i)]}; }

    static int uncFailureText(const std::vector<Key>& keys) {
        for (const Key& k : keys) {
            switch (k.letter) {
            case 'F': return 1;
            case 'G': return 3;
            case 'I': return 5;
            case 'L': return 7;
            default: break;
            }
        }
        return 0;
    }

    uint32_t addDir(std::string_view dir, int uncFailure) {
        Dir d;
        d.off = uint32_t(dirText_.size());
        d.len = uint32_t(dir.size());
        for (char c : dir) dirText_.push_back(pathChar(c));
        if (dir.size() >= 2 && dir[0] == '\\' && dir[1] == '\\') {
            d.unc = true;
            size_t p = dir.find('\\', 2);
            size_t q = p == std::string_view::npos ? p : dir.find('\\', p + 1);
            if (p == 2 || q == std::string_view::npos || q == p + 1) {
                if (uncFailure) fatalMsg(125, "fatal err%d line:%d\n", uncFailure, __LINE__);
                q = dir.size();  // not compared by a prefix key
            }
            d.noPrefix = uint32_t(q);
            d.lPrefix = uint32_t(q);
        } else {
            d.noPrefix = dir.size() >= 2 && dir[1] == ':' ? 2 : 0;
            d.lPrefix = dir.empty() ? 0 : 1;
        }
        dirs_.push_back(d);
        return uint32_t(dirs_.size() - 1);
    }

    void buildPaths(long n) {
        int uncFailure = uncFailureText(keys_);
        // Directory texts by their stored address; runs of entries of one
        // directory need no look-up at all.
        std::unordered_map<const char*, uint32_t> dirIndex;
        std::vector<const char*> dirTexts;  // in index order
        size_t textBytes = 0;
        const char* lastDir = nullptr;
        uint32_t lastIndex = 0;
        nameKeys_.resize(size_t(n));
        for (long i = 0; i < n; ++i) {
            const FileEntry& e = rec(i);
            if (e.pDirName != lastDir || i == 0) {
                auto [it, added] = dirIndex.try_emplace(e.pDirName, uint32_t(dirTexts.size()));
                if (added) {
                    dirTexts.push_back(e.pDirName);
                    textBytes += std::strlen(e.pDirName);
                }
                lastDir = e.pDirName;
                lastIndex = it->second;
            }
            kinds_[size_t(i)] = (lastIndex << 1) | (kinds_[size_t(i)] & 1);
            uint64_t key = 0;
            const char* name = e.pName;
            for (size_t k = 0; k < 8 && name[k] != '\0'; ++k)
                key |= uint64_t(static_cast<unsigned char>(pathChar(name[k]))) << (56 - 8 * k);
            nameKeys_[size_t(i)] = key;
        }
        // The directory keys in one block of their exact size, made once
        // the index by address is gone.
        std::unordered_map<const char*, uint32_t>().swap(dirIndex);
        dirText_.reserve(textBytes);
        dirs_.reserve(dirTexts.size());
        for (const char* d : dirTexts) addDir(d, uncFailure);
    }

    const char* dirAt(const Entry& s, uint32_t from) const { return dirText_.data() + dirs_[s.dir()].off + from; }
    static const char* nameOf(long i) { return rec(i).pName; }
    // The relative-path offset, at most the directory length.
    uint32_t relOf(long i, const Entry& s) const {
        return uint32_t(std::clamp(int(rec(i).relOffset), 0, int(dirs_[s.dir()].len)));
    }

    int cmpName(long a, const Entry& sa, long b, const Entry& sb) const {
        if (sa.key != sb.key) return sa.key < sb.key ? -1 : 1;
        // Equal keys with a last byte 0: two equal names shorter than eight.
        if ((sa.key & 0xFF) == 0) return 0;
        const char* na = nameOf(a) + 8;
        const char* nb = nameOf(b) + 8;
        return cmpNames(na, std::strlen(na), nb, std::strlen(nb));
    }
    // The extension of a name: from its last '.', else empty.
    static std::string_view extOf(const char* name) {
        std::string_view n(name);
        size_t dot = n.rfind('.');
        return dot == std::string_view::npos ? std::string_view() : n.substr(dot);
    }
    // Directory key from `from` to `to`.
    int cmpDir(const Entry& a, uint32_t fa, uint32_t ta, const Entry& b, uint32_t fb, uint32_t tb) const {
        if (a.dir() == b.dir() && fa == fb && ta == tb) return 0;
        return cmpBytes(dirAt(a, fa), ta - fa, dirAt(b, fb), tb - fb);
    }
    // Directory key from `from` on, followed by the whole name.
    int cmpPath(long a, const Entry& sa, uint32_t fa, long b, const Entry& sb, uint32_t fb) const {
        const Dir& da = dirs_[sa.dir()];
        const Dir& db = dirs_[sb.dir()];
        if (sa.dir() == sb.dir() && fa == fb) return cmpName(a, sa, b, sb);
        return cmpTwoPart({dirAt(sa, fa), da.len - fa, nameOf(a), std::strlen(nameOf(a))},
                          {dirAt(sb, fb), db.len - fb, nameOf(b), std::strlen(nameOf(b))});
    }

    int grouping(const Entry& a, const Entry& b) const {
        if (a.isDir() == b.isDir()) return 0;
        return a.isDir() ? -1 : 1;
    }

    // Result with the sign applied: < 0 when a comes first.
    int compareKey(const Key& k, long a, long b) const {
        const Entry sa = entry(a);
        const Entry sb = entry(b);
        switch (k.letter) {
        case 'D': return k.sign * cmp3(stampOf(rec(a)), stampOf(rec(b)));
        case 'S': return k.sign * cmp3(rec(a).size, rec(b).size);
        case 'Z': return k.sign * cmp3(decimalTextOrderKey(rec(a).eaSize), decimalTextOrderKey(rec(b).eaSize));
        case 'R': return k.sign * cmp3(decimalTextOrderKey(rec(a).refNum), decimalTextOrderKey(rec(b).refNum));
        case 'B':
            return k.sign *
                   cmp3(crcOrderKey(rec(a).eaCrc, rec(a).eaCrcCode), crcOrderKey(rec(b).eaCrc, rec(b).eaCrcCode));
        case 'C': return k.sign * cmp3(crcKey(rec(a)), crcKey(rec(b)));
        case 'Y': {
            int r = cmp3(rec(a).size, rec(b).size);
            return k.sign * (r != 0 ? r : cmp3(crcKey(rec(a)), crcKey(rec(b))));
        }
        case 'W': return k.sign * cmpRequest(rec(a), rec(b));
        case 'P': return k.sign * cmp3(rec(a).schCount, rec(b).schCount);
        case '3': return k.sign * grouping(sa, sb);
        default: break;
        }
        const Dir& da = dirs_[sa.dir()];
        const Dir& db = dirs_[sb.dir()];
        switch (k.letter) {
        case 'N': return k.sign * cmpName(a, sa, b, sb);
        case 'E': {
            std::string_view ea = extOf(nameOf(a)), eb = extOf(nameOf(b));
            return k.sign * cmpNames(ea.data(), ea.size(), eb.data(), eb.size());
        }
        // Whole paths follow the sign.
        case 'J':
        case 'r': return k.sign * cmpPath(a, sa, relOf(a, sa), b, sb, relOf(b, sb));
        case 'F': return k.sign * cmpPath(a, sa, da.noPrefix, b, sb, db.noPrefix);
        case 'f': return k.sign * cmpPath(a, sa, 0, b, sb, 0);
        // Directory paths: ascending whatever the sign.
        case 'I': return cmpDir(sa, da.noPrefix, da.len, sb, db.noPrefix, db.len);
        case 'i': return cmpDir(sa, 0, da.len, sb, 0, db.len);
        case '2': return cmpDir(sa, relOf(a, sa), da.len, sb, relOf(b, sb), db.len);
        case 'G':
        case 'g':
        case '1': {
            int r = k.letter == 'G'   ? cmpDir(sa, da.noPrefix, da.len, sb, db.noPrefix, db.len)
                    : k.letter == 'g' ? cmpDir(sa, 0, da.len, sb, 0, db.len)
                                      : cmpDir(sa, relOf(a, sa), da.len, sb, relOf(b, sb), db.len);
            return r != 0 ? r : k.sign * grouping(sa, sb);
        }
        case 'L': {
            // UNC shares after every drive letter with '+', before them with '-'.
            if (da.unc != db.unc) return k.sign * (da.unc ? 1 : -1);
            uint32_t len = std::max(da.lPrefix, db.lPrefix);
            return cmpDir(sa, 0, std::min(len, da.len), sb, 0, std::min(len, db.len));
        }
        default: return 0;  // letters without a key (A) are ignored
        }
    }

    static const FileEntry& rec(long i) { return found().at(i); }
    static uint64_t crcKey(const FileEntry& e) { return crcOrderKey(e.fileCrc, e.fileCrcCode); }

    std::vector<Key> keys_;
    std::vector<Dir> dirs_;
    std::vector<char> dirText_;
    std::vector<uint64_t> nameKeys_;
    std::vector<uint32_t> kinds_;
};

void setActivity(const std::string& text) {
    MutexHold hold;
    global().activityText = text;
}

bool arraysReady() { return found().list != nullptr; }

void debugLine(const char* label, const std::string& text) {
    if (!run().debugTrace) return;
    io().stdOut->printf("%s=%s\n", label, text.c_str());
    io().stdOut->flush();
}

std::string keysText(const std::vector<Key>& keys) {
    std::string s;
    for (const Key& k : keys) {
        s += k.sign < 0 ? '-' : '+';
        s += k.letter;
    }
    return s;
}

bool isPathGroupLetter(char c) { return c == 'G' || c == 'I' || c == '1' || c == '2' || c == '3'; }

}  // namespace

std::string buildSortKeys(std::string_view order, std::string_view primaryOrder) {
    debugLine("************* sort called with", std::string(order));
    if (iequals(primaryOrder, "*OFF")) return "*OFF";
    std::string o = toUpper(order);
    std::string p = toUpper(primaryOrder);
    auto has = [&](char c) { return p.find(c) != std::string::npos; };

    std::vector<Key> keys;
    bool minus = false;
    for (char c : o) {
        if (c == '-') {
            minus = true;
            continue;
        }
        keys.push_back({minus ? -1 : 1, c});
        minus = false;
    }
    debugLine("1sortparms", keysText(keys));

    auto firstOf = [&](char letter) -> Key* {
        for (Key& k : keys)
            if (k.letter == letter) return &k;
        return nullptr;
    };
    auto prepend = [&](int sign, char letter) { keys.insert(keys.begin(), Key{sign, letter}); };
    auto lastIsPathGroup = [&]() { return !keys.empty() && isPathGroupLetter(keys.back().letter); };

    Key* g = firstOf('G');
    if (has('X') && g)
        g->letter = '3';
    else if (has('R') && g)
        g->letter = '1';
    else if (has('R'))
        prepend(1, '2');
    else if (!has('X') && !has('R') && !g)
        prepend(1, 'I');
    debugLine("Anparms", keysText(keys));

    if (global().multiRequest) {
        if (has('N')) {
            prepend(1, 'W');
            if (has('L'))
                prepend(1, 'L');
            else if (has('U'))
                prepend(-1, 'L');
        } else if (has('D')) {
            prepend(has('U') ? -1 : 1, 'L');
        }
        if (lastIsPathGroup()) keys.push_back({1, 'N'});
        if (!has('N')) keys.push_back({1, 'W'});
    } else {
        if (lastIsPathGroup()) keys.push_back({1, 'N'});
        for (auto [from, to] : {std::pair{'G', 'g'}, std::pair{'F', 'f'}, std::pair{'I', 'i'}})
            if (Key* k = firstOf(from)) k->letter = to;
    }
    std::string text = keysText(keys);
    debugLine("nparms", text);
    return text;
}

int sortEntries(std::string_view keyText) {
    std::time_t start = os::now();
    long n = found().count;
    if (n < 1) return 0;
    if (!arraysReady()) setUpEntryArrays();
    n = found().count;
    for (long i = 0; i < n; ++i) found().list[i] = int32_t(i);

    std::string saved;
    {
        MutexHold hold;
        saved = global().activityText;
    }
    if (!iequals(keyText, "*OFF")) {
        Sorter sorter(keyText);
        // The progress text every 500000 steps (no pacing sleeps: the
        // scheduler is preemptive and the monitor a thread of its own).
        uint64_t steps = 0;
        auto before = [&](int32_t a, int32_t b) {
            ++steps;
            if (steps % 8192 == 0) progressSort(n);
            if (steps % 500000 == 0) setActivity(strf("%8u sortIteration %s", unsigned(steps), saved.c_str()));
            // Entries the keys tie (names that differ only in case among
            // them) keep their found-list order.
            int c = sorter.compare(a, b);
            return c != 0 ? c < 0 : a < b;
        };
        int32_t* list = found().list;
        // The walk finds entries directory by directory: where the first key
        // orders by directory, each directory's entries are sorted on their
        // own (many small sorts instead of one large one), and the list is
        // sorted whole only when they do not follow each other in order.
        // The ties break by position, so the order is total and both ways
        // give the same list.
        if (sorter.byDirectoryFirst()) {
            long start = 0;
            for (long i = 1; i <= n; ++i) {
                if (i < n && found().at(i).pDirName == found().at(i - 1).pDirName) continue;
                std::sort(list + start, list + i, before);
                start = i;
            }
        }
        if (!std::is_sorted(list, list + n, before)) std::sort(list, list + n, before);
    }
    setActivity(strf("outputPhase ...%s", saved.c_str()));
    return int(os::now() - start);
}

int compareEntries(std::string_view keyText, long a, long b) {
    if (a < 0 || b < 0 || a >= found().count || b >= found().count) return 0;
    return Sorter(keyText).compare(a, b);
}

}  // namespace tolvan
