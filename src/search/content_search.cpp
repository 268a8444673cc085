#include "search/content_search.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/pools.h"
#include "base/run_state.h"
#include "base/text.h"
#include "entry/entry_details.h"
#include "options/value_lists.h"
#include "records/gather_state.h"

namespace tolvan {

SearchState searchState;

namespace {

constexpr long long kProgressStep = 10000000;   // bytes between progress marks
constexpr long kBinaryProbe = 512;              // bytes read by the binary test

// The "from" and "to" tables of the printable form.
struct PrintableTable {
    std::string from, to;
    PrintableTable() : from(256, '\0'), to(256, '.') {
        for (int i = 0; i < 256; ++i) from[size_t(i)] = char(i);
        from[0] = char(1);
        to[9] = '\t';
        to[10] = '\n';
        for (int i = 32; i <= 128; ++i) to[size_t(i)] = char(i);
        to[13] = '.';
    }
};

const PrintableTable& printableTable() {
    static const PrintableTable table;
    return table;
}

char upperLetterOpt(Opt o) {
    const std::string& v = ov2(o);
    return upperAscii(v.empty() ? ovc(o) : v[0]);
}

void setActivity(const std::string& text) {
    MutexHold hold;
    global.activityText = text;
}

// The /Lasfw: texts of one condition (binary, long line).
struct FlagTexts {
    const char* cont;    // L, Y: %c letter, running number, path
    const char* skip;    // S
    const char* fatal;   // A, message 144
};
constexpr FlagTexts kBinaryTexts{
    "TOLVAN166: /Lasfw:%c (BinaryDetected*Continuing):(%5d) %s\n",
    "TOLVAN166: /Lasfw:S (BinaryDetected*Skipping..):(%5d) %s\n",
    "/Lasfw:BinaryDetected:(%5d) %s\n",
};
constexpr FlagTexts kLongLineTexts{
    "TOLVAN166: /Lasfw:%c (LineLenTooLong Continuing):(%5d) %s\n",
    "TOLVAN166: /Lasfw:S  (LineLenTooLong Skipping..):(%5d) %s\n",
    "/Lasfw:LineLenTooLong:(%5d) %s\n",
};

// Acts on /Lasfw: for a file just flagged; true when the file is skipped.
// `closeFile` runs before the file is given up.
template <class Close>
bool flaggedVerdict(const FlagTexts& t, RequestState& rs, const std::string& path, Close closeFile) {
    char letter = upperLetterOpt(Opt::Lasfw);
    int running = rs.schWarnFiles + global.schWarnTotal;
    switch (letter) {
    case 'T':
    case 'Z':
        closeFile();
        return true;
    case 'S':
        warnMsg(1, t.skip, running, path.c_str());
        closeFile();
        return true;
    case 'A':
        closeFile();
        fatalMsg(144, t.fatal, running, path.c_str());
    case '0':
        return false;
    default:   // L, Y
        warnMsg(1, t.cont, letter, running, path.c_str());
        return false;
    }
}

void printHits(const SchHitList& hits) {
    for (const char* n = hits.head; n != nullptr; n = SchHitList::next(n)) {
        const char* t = SchHitList::text(n);
        size_t len = std::strlen(t);
        if (len > 0 && t[len - 1] == '\n')
            outPrintf("%s", t);
        else
            outLine("%s", t);
    }
}

// One search string of an item: its text after '/' and the case letter.
struct ItemPart {
    std::string_view text;   // with '/' and the case letter
    std::string_view needle;
    char caseLetter = 'I';
};

ItemPart splitPart(std::string_view part) {
    ItemPart p;
    p.text = part;
    if (part.size() >= 2 && part[0] == '/') {
        p.caseLetter = part[1];
        p.needle = part.substr(2);
    } else {
        p.needle = part;
    }
    return p;
}

}  // namespace

std::string schItemDisplay(std::string_view item) {
    std::string out;
    for (char c : item) {
        if (c == ';' || c == '+' || c == '$') {
            out += '#';
            out += c;
        } else if (c == '\x05') {
            out += '+';
        } else if (c == '\x06') {
            out += '$';
        } else {
            out += c;
        }
    }
    return out;
}

char* SchHitList::next(const char* node) {
    char* n;
    std::memcpy(&n, node, sizeof n);
    return n;
}

std::string printableLine(size_t length, std::string_view line) {
    const PrintableTable& t = printableTable();
    length = std::min(length, line.size());
    if (length == 0) return {};
    return translate(length, line, t.to, t.from);
}

int addSchStrSpec(SchHitList& list, std::string_view text) {
    if (list.head != nullptr && list.tail == nullptr) gatherAssertFailed("*ptr != 0", "addSchStrSpec", __LINE__);
    char* node = static_cast<char*>(mallocSchStr(text.size() + 9));
    if (node == nullptr) return 1;
    char* none = nullptr;
    std::memcpy(node, &none, sizeof none);
    char* dest = node + sizeof(char*);
    std::memcpy(dest, text.data(), text.size());
    dest[text.size()] = '\0';
    if (list.head == nullptr)
        list.head = node;
    else
        std::memcpy(list.tail, &node, sizeof node);
    list.tail = node;
    return 0;
}

int schScanFile(int item, int strNum, std::string_view needle, const std::string& path, char caseLetter,
                bool lineNumbers, bool countOnly, SchHitList& hits, int& hitCount, RequestState& rs,
                const os::EntryRef& ref) {
    SearchState& st = searchState;
    const bool first = item == 1 && strNum == 1;
    if (first) {
        st.flaggedFile = false;
        st.longLineSeen = false;
    }
    const bool exact = caseLetter == 'C' || caseLetter == 'c';
    const std::string key = exact ? std::string(needle) : toUpper(needle);

    // Reading leaves the file's times as they were unless /Mf2:5 says
    // that a moved access time may stay.
    const bool keepTimes = ov(Opt::Mf2).find('5') == std::string::npos;
    os::InFile f;
    if (openForReading(f, path, ref, keepTimes) != 0) {
        warnMsg(1, "TOLVAN153: (during /Sch:) ErrorOpeningFileSkipping:%s\n", path.c_str());
        return 1;
    }
    auto closeFile = [&]() { f.close(); };

    if (first) {
        char head[kBinaryProbe];
        if (f.read(head, sizeof head) == kBinaryProbe) {
            int odd = 0;
            for (char c : head) {
                unsigned char b = static_cast<unsigned char>(c);
                if (b < 9 || b > 128) ++odd;
            }
            if (odd > 3) {
                st.flaggedFile = true;
                rs.schWarnFiles += 1;
                if (flaggedVerdict(kBinaryTexts, rs, path, closeFile)) return 1;
            }
        }
    }
    closeFile();

    if (openForReading(f, path, ref, keepTimes) != 0) {
        warnMsg(1, "TOLVAN153: (during /Sch: pt2) ErrorOpeningFileSkipping:%s\n", path.c_str());
        return 1;
    }
    setActivity(strf("schStr%d,%d:( starting) %s", item, strNum, path.c_str()));

    const size_t maxLine = size_t(optionValues.schml);
    // Room for /Schml: + 1 characters and the terminator: a longer line
    // comes in pieces, each counted as a line.
    std::vector<char> buf(maxLine + 2);
    std::string cmp;
    long long lineOffset = 0, byteTotal = 0, progressMark = 1;
    long lineNo = 0;
    long got;
    while ((got = f.readLine(buf.data(), buf.size())) > 0) {
        size_t len = strnlen(buf.data(), size_t(got));
        std::string_view raw(buf.data(), len);

        byteTotal += static_cast<long long>(len);
        if (byteTotal / kProgressStep >= progressMark) {
            progressMark = byteTotal / kProgressStep + 1;
            setActivity(strf("schStr%d,%d:(%9lld) %s", item, strNum, byteTotal, path.c_str()));
        }

        ++lineNo;
        cmp.assign(raw);
        if (!exact)
            for (char& c : cmp) c = upperAscii(c);

        if (first && !st.longLineSeen && len > maxLine) {
            st.longLineSeen = true;
            if (st.flaggedFile) rs.schWarnFiles -= 1;   // one file counts once
            st.flaggedFile = true;
            rs.schWarnFiles += 1;
            if (flaggedVerdict(kLongLineTexts, rs, path, closeFile)) return 1;
        }

        if (cmp.find(key) != std::string::npos) {
            if (countOnly) {
                ++hitCount;
            } else {
                std::string shown = printableLine(len, raw);
                std::string stored = !lineNumbers      ? shown
                                     : st.flaggedFile ? strf("$%8lld %s", lineOffset + 1, shown.c_str())
                                                      : strf("%9ld %s", lineNo, shown.c_str());
                if (addSchStrSpec(hits, stored) == 0) {
                    ++hitCount;
                } else {
                    char letter = upperLetterOpt(Opt::Lasmw);
                    auto running = [&]() { return rs.schMemWarnFiles + global.schMemWarnTotal; };
                    if (letter == 'A') {
                        rs.schMemWarnFiles += 1;
                        closeFile();
                        fatalMsg(145, " /Lasmw:A (MaxTemStrStoreExceeded   ):(%5d) %s\n", running(), path.c_str());
                    }
                    if (first) rs.schMemWarnFiles += 1;
                    if (letter == 'S') {
                        warnMsg(1, "TOLVAN167: /Lasmw:S (MaxTemStrStoreMetSkipping):(%5d) %s\n", running(),
                                path.c_str());
                        closeFile();
                        return 1;
                    }
                    if (letter != 'I')
                        warnMsg(1, "TOLVAN167: /Lasmw:%c (MaxTemStrStoreMetNextFile):(%5d) %s\n", letter,
                                running(), path.c_str());
                    if (first) ++hitCount;
                    closeFile();
                    return 0;
                }
            }
        }
        lineOffset = f.tell();
    }
    if (got < 0) {
        warnMsg(1, "TOLVAN153: (during /Sch:) ErrorReadingFileSkipping:'%s' (line=%ld) found=%d\n", path.c_str(),
                lineNo, hitCount);
        closeFile();
        return 1;
    }
    closeFile();
    return 0;
}

long schFile(RequestState& rs, const std::string& path, bool countOnly, const os::EntryRef& ref) {
    SearchState& st = searchState;
    st.schFilesSearched += 1;
    if (rs.entrySize <= 0) return 0;
    // Only the data of regular files is searched: never through a link,
    // never a pipe, socket or device.
    if (ref.valid() && os::entryKind(ref) != os::EntryKind::Regular) return 0;
    const double size = rs.entrySize;
    st.schBytesSifted += size;

    const std::vector<std::string>& items = optLists.schItems;
    const char scho = ovc(Opt::Scho);
    long best = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const int itemNo = int(i) + 1;
        const std::string_view item = items[i];
        size_t op = item.find('\x05');
        if (op == std::string_view::npos) op = item.find('\x06');
        const char opByte = op == std::string_view::npos ? '\0' : item[op];

        SchHitList first, second;
        int s = 0, r = 0;
        resetSchPool();

        ItemPart p1 = splitPart(opByte ? item.substr(0, op) : item);
        ItemPart p2 = opByte ? splitPart(item.substr(op + 1)) : ItemPart{};
        int rc = schScanFile(itemNo, 1, p1.needle, path, p1.caseLetter, true, countOnly, first, s, rs, ref);
        if (opByte) rc |= schScanFile(itemNo, 2, p2.needle, path, p2.caseLetter, true, countOnly, second, r, rs, ref);
        if (rc != 0) {
            st.schBytesSifted -= size;
            return 0;
        }

        bool matches;
        int v;
        if (opByte == '\x05') {
            matches = s > 0 && r > 0;
            v = std::min(s, r);
        } else if (opByte == '\x06') {
            matches = s + r > 0;
            v = std::max(s, r);
        } else {
            matches = s > 0;
            v = s;
        }
        if (!matches) continue;
        best = std::max(best, long(v));
        if (scho <= '0') continue;

        // The field widens by the '#' added to the item's text.
        const std::string shown = schItemDisplay(item);
        const int width = optLists.schItemWidth + int(shown.size() - item.size());
        std::string suffix = items.size() > 1 ? strf("(%2d)", itemNo) : std::string();
        outLine("[%4d %*s%s] %s", v, width, shown.c_str(), suffix.c_str(), path.c_str());
        if (scho == '2') {
            int w = int(std::max(p1.text.size(), p2.text.size()));
            w = std::min(w, width);
            if (s > 0) {
                if (opByte) outLine(" [%7d %*s]", s, w, std::string(p1.text).c_str());
                printHits(first);
            }
            if (r > 0) {
                outLine(" [%7d %*s]", r, w, std::string(p2.text).c_str());
                printHits(second);
            }
            outLine("%s", "");
        }
    }
    return best;
}

}  // namespace tolvan
