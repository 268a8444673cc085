#include "order/sort.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "crc/crc_pass.h"
#include "gather/found_list.h"
#include "gather/gather_state.h"
#include "run/messages.h"
#include "run/os_services.h"
#include "run/run_state.h"
#include "run/text.h"

namespace tolvan {

namespace {

struct Key {
    int sign;      // +1 ascending, -1 descending
    char letter;
};

std::vector<Key> parseKeys(std::string_view keyText) {
    std::vector<Key> keys;
    for (size_t i = 0; i + 1 < keyText.size(); i += 2)
        keys.push_back({keyText[i] == '-' ? -1 : 1, keyText[i + 1]});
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

inline int cmpColumn(const char* ra, const char* rb, size_t pos, size_t len) {
    int r = std::memcmp(ra + pos, rb + pos, len);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Everything a comparison needs beyond the fixed record columns, worked
// out once per sort: the path-ordered text of every entry's directory and
// name, and where its parts begin.
class Sorter {
public:
    explicit Sorter(std::string_view keyText) : keys_(parseKeys(keyText)) {
        long n = found.count;
        recs_.resize(size_t(n));
        isDir_.resize(size_t(n));
        for (long i = 0; i < n; ++i) {
            recs_[size_t(i)] = found.la[i]->record;
            isDir_[size_t(i)] = recIsDir(found.la[i]->record);
        }
        if (usesAny(keys_, "P")) {
            schCount_.resize(size_t(n));
            for (long i = 0; i < n; ++i) schCount_[size_t(i)] = recSchCount(recs_[size_t(i)]);
        }
        if (usesAny(keys_, "NEJrFfGgIi12L")) buildPaths(n);
    }

    int compare(long a, long b) const {
        for (const Key& k : keys_) {
            int r = compareKey(k, a, b);
            if (r != 0) return r;
        }
        return 0;
    }

private:
    struct Span {
        uint32_t off = 0;      // start in text_
        uint32_t dirLen = 0;   // directory part (with its final '\')
        uint32_t len = 0;      // directory plus name
        uint32_t noPrefix = 0; // start of the path after "x:" or "\\server\share"
        uint32_t rel = 0;      // relative-path offset, at most dirLen
        uint32_t ext = 0;      // start of the extension in the name (len when none)
        uint32_t lPrefix = 0;  // drive letter (1) or the "\\server\share" length
        bool unc = false;
    };

    void buildPaths(long n) {
        int uncFailure = 0;   // fatal text number for a malformed UNC prefix
        for (const Key& k : keys_) {
            if (uncFailure) break;
            switch (k.letter) {
            case 'F': uncFailure = 1; break;
            case 'G': uncFailure = 3; break;
            case 'I': uncFailure = 5; break;
            case 'L': uncFailure = 7; break;
            default: break;
            }
        }
        spans_.resize(size_t(n));
        size_t total = 0;
        for (long i = 0; i < n; ++i)
            total += std::strlen(found.la[i]->pDirName) + std::strlen(found.la[i]->pName);
        text_.reserve(total);
        for (long i = 0; i < n; ++i) {
            const FileEntry* e = found.la[i];
            Span& s = spans_[size_t(i)];
            s.off = uint32_t(text_.size());
            std::string_view dir(e->pDirName), name(e->pName);
            for (char c : dir) text_.push_back(pathChar(c));
            for (char c : name) text_.push_back(pathChar(c));
            s.dirLen = uint32_t(dir.size());
            s.len = uint32_t(dir.size() + name.size());
            size_t dot = name.rfind('.');
            s.ext = dot == std::string_view::npos ? s.len : uint32_t(dir.size() + dot);
            int rel = recRelOffset(e->record);
            s.rel = uint32_t(std::clamp(rel, 0, int(dir.size())));
            if (dir.size() >= 2 && dir[0] == '\\' && dir[1] == '\\') {
                s.unc = true;
                size_t p = dir.find('\\', 2);
                size_t q = p == std::string_view::npos ? p : dir.find('\\', p + 1);
                if (p == 2 || q == std::string_view::npos || q == p + 1) {
                    if (uncFailure) fatalMsg(125, "fatal err%d line:%d\n", uncFailure, __LINE__);
                    q = dir.size();   // not compared by a prefix key
                }
                s.noPrefix = uint32_t(q);
                s.lPrefix = uint32_t(q);
            } else {
                s.noPrefix = dir.size() >= 2 && dir[1] == ':' ? 2 : 0;
                s.lPrefix = dir.empty() ? 0 : 1;
            }
        }
    }

    const char* at(long i, uint32_t from) const { return text_.data() + spans_[size_t(i)].off + from; }

    int cmpRange(long a, uint32_t fa, uint32_t ta, long b, uint32_t fb, uint32_t tb) const {
        return cmpBytes(at(a, fa), ta - fa, at(b, fb), tb - fb);
    }

    int grouping(long a, long b) const {
        bool da = isDir_[size_t(a)], db = isDir_[size_t(b)];
        if (da == db) return 0;
        return da ? -1 : 1;
    }

    // Result with the sign applied: < 0 when a comes first.
    int compareKey(const Key& k, long a, long b) const {
        const char* ra = recs_[size_t(a)];
        const char* rb = recs_[size_t(b)];
        switch (k.letter) {
        case 'D': return k.sign * cmpColumn(ra, rb, col::date, 19);
        case 'S': return k.sign * cmpColumn(ra, rb, col::size, col::sizeLen);
        case 'Z': return k.sign * cmpColumn(ra, rb, col::eaSize, col::eaSizeLen);
        case 'R': return k.sign * cmpColumn(ra, rb, col::refNum, col::refNumLen);
        case 'B': return k.sign * cmpColumn(ra, rb, col::eaCrc, col::eaCrcLen);
        case 'C': return k.sign * cmpColumn(ra, rb, col::fileCrc, col::fileCrcLen);
        case 'Y': return k.sign * cmpColumn(ra, rb, col::size, 22);
        case 'W': return k.sign * cmpColumn(ra, rb, col::shCode, 5);
        case 'P': {
            int pa = schCount_[size_t(a)], pb = schCount_[size_t(b)];
            return k.sign * (pa < pb ? -1 : (pa > pb ? 1 : 0));
        }
        case '3': return k.sign * grouping(a, b);
        default: break;
        }
        const Span& sa = spans_[size_t(a)];
        const Span& sb = spans_[size_t(b)];
        switch (k.letter) {
        case 'N': return k.sign * cmpRange(a, sa.dirLen, sa.len, b, sb.dirLen, sb.len);
        case 'E': return k.sign * cmpRange(a, sa.ext, sa.len, b, sb.ext, sb.len);
        // Path keys: ascending whatever the sign.
        case 'J':
        case 'r': return cmpRange(a, sa.rel, sa.len, b, sb.rel, sb.len);
        case 'F': return cmpRange(a, sa.noPrefix, sa.len, b, sb.noPrefix, sb.len);
        case 'f': return cmpRange(a, 0, sa.len, b, 0, sb.len);
        case 'I': return cmpRange(a, sa.noPrefix, sa.dirLen, b, sb.noPrefix, sb.dirLen);
        case 'i': return cmpRange(a, 0, sa.dirLen, b, 0, sb.dirLen);
        case '2': return cmpRange(a, sa.rel, sa.dirLen, b, sb.rel, sb.dirLen);
        case 'G':
        case 'g':
        case '1': {
            int r = k.letter == 'G'   ? cmpRange(a, sa.noPrefix, sa.dirLen, b, sb.noPrefix, sb.dirLen)
                    : k.letter == 'g' ? cmpRange(a, 0, sa.dirLen, b, 0, sb.dirLen)
                                      : cmpRange(a, sa.rel, sa.dirLen, b, sb.rel, sb.dirLen);
            return r != 0 ? r : k.sign * grouping(a, b);
        }
        case 'L': {
            // UNC shares after every drive letter with '+', before them with '-'.
            if (sa.unc != sb.unc) return k.sign * (sa.unc ? 1 : -1);
            uint32_t len = std::max(sa.lPrefix, sb.lPrefix);
            return cmpRange(a, 0, std::min(len, sa.dirLen), b, 0, std::min(len, sb.dirLen));
        }
        default: return 0;   // letters without a key (A) are ignored
        }
    }

    std::vector<Key> keys_;
    std::vector<const char*> recs_;
    std::vector<char> isDir_;
    std::vector<int> schCount_;
    std::vector<char> text_;
    std::vector<Span> spans_;
};

void setActivity(const std::string& text) {
    MutexHold hold;
    global.activityText = text;
}

bool arraysReady() { return found.la && found.list; }

void debugLine(const char* label, const std::string& text) {
    if (!run.debugTrace) return;
    io.stdOut->printf("%s=%s\n", label, text.c_str());
    io.stdOut->flush();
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
    if (has('X') && g) g->letter = '3';
    else if (has('R') && g) g->letter = '1';
    else if (has('R')) prepend(1, '2');
    else if (!has('X') && !has('R') && !g) prepend(1, 'I');
    debugLine("Anparms", keysText(keys));

    if (global.multiRequest) {
        if (has('N')) {
            prepend(1, 'W');
            if (has('L')) prepend(1, 'L');
            else if (has('U')) prepend(-1, 'L');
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
    long n = found.count;
    if (n < 1) return 0;
    if (!arraysReady()) setUpEntryArrays();
    n = found.count;
    for (long i = 0; i < n; ++i) found.list[i] = int32_t(i);

    std::string saved;
    {
        MutexHold hold;
        saved = global.activityText;
    }
    if (!iequals(keyText, "*OFF")) {
        Sorter sorter(keyText);
        // Pacing as a gap-halving sort would do it: 1 ms every 10000 steps,
        // 2 ms per pass over the list when it is long, and the progress text
        // every 500000 steps.
        uint64_t steps = 0;
        const uint64_t pass = uint64_t(n);
        auto before = [&](int32_t a, int32_t b) {
            ++steps;
            if (steps % 10000 == 0) os::sleepMs(1);
            if (n > 2500 && steps % pass == 0) os::sleepMs(2);
            if (steps % 500000 == 0) setActivity(strf("%8u sortIteration %s", unsigned(steps), saved.c_str()));
            return sorter.compare(a, b) < 0;
        };
        std::sort(found.list, found.list + n, before);
    }
    setActivity(strf("outputPhase ...%s", saved.c_str()));
    return int(os::now() - start);
}

int compareEntries(std::string_view keyText, long a, long b) {
    if (a < 0 || b < 0 || a >= found.count || b >= found.count || !found.la) return 0;
    return Sorter(keyText).compare(a, b);
}

}  // namespace tolvan
