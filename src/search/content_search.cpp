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

namespace {

constexpr long long kProgressStep = 10000000;  // bytes between progress marks
constexpr long kBinaryProbe = 512;             // bytes read by the binary test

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
    global().activityText = text;
}

// The /Lasfw: texts of one condition (binary, long line).
struct FlagTexts {
    const char* cont;   // L, Y: %c letter, running number, path
    const char* skip;   // S
    const char* fatal;  // A, message 144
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

// The lines of a file as a line reader of `maxLine` + 1 characters gives
// them (a longer line comes in pieces, each a line), read in large blocks
// and scanned with memchr and memmem rather than byte by byte. With each
// piece it tells where the first match of the key, and the first zero
// byte, at or after the piece's start lie in the block, so that a piece
// costs next to nothing when neither is in it.
class PieceReader {
  public:
    PieceReader(os::InFile& f, size_t maxLine, std::string_view key, bool exact, std::vector<char>& block,
                std::vector<char>& upper)
        : f_(&f), pieceMax_(maxLine + 1), key_(key), exact_(exact), buf_(block), upper_(upper) {
        size_t size = std::max<size_t>(size_t(1) << 20, 4 * (pieceMax_ + 1));
        if (buf_.size() < size) buf_.resize(size);
        if (!exact_ && upper_.size() < buf_.size()) upper_.resize(buf_.size());
        data_ = buf_.data();
        upperData_ = upper_.data();
    }
    // The pieces of a file's whole data, already in memory.
    PieceReader(std::string_view data, size_t maxLine, std::string_view key, bool exact, std::vector<char>& block,
                std::vector<char>& upper)
        : pieceMax_(maxLine + 1), key_(key), exact_(exact), buf_(block), upper_(upper) {
        data_ = data.data();
        end_ = data.size();
        eof_ = true;
        if (!exact_) {
            if (upper_.size() < end_) upper_.resize(end_);
            for (size_t i = 0; i < end_; ++i) upper_[i] = upperAscii(data_[i]);
            upperData_ = upper_.data();
        }
    }
    // The file's first `n` bytes (fewer when it is shorter), before the
    // first piece is taken.
    std::string_view head(size_t n) {
        if (end_ < n && !eof_) fill();
        return std::string_view(data_, std::min(n, end_));
    }
    // The next piece, valid until the next call; false at the end (error()
    // tells a read error).
    bool next(std::string_view& piece) {
        if (at_ >= end_ || (!eof_ && end_ - at_ < pieceMax_ && std::memchr(data_ + at_, '\n', end_ - at_) == nullptr))
            fill();
        if (at_ >= end_) return false;
        const char* base = data_;
        size_t room = std::min(pieceMax_, end_ - at_);
        const void* nl = std::memchr(base + at_, '\n', room);
        size_t len = nl ? size_t(static_cast<const char*>(nl) - (base + at_)) + 1 : room;
        piece = std::string_view(base + at_, len);
        start_ = at_;
        at_ += len;
        offset_ += int64_t(len);
        return true;
    }
    // The piece's length up to its first zero byte.
    size_t textLength(size_t pieceLength) {
        if (zeroFrom_ == kNone || start_ < zeroFrom_ || start_ > zero_) {
            zero_ = findZero(start_);
            zeroFrom_ = start_;
        }
        return zero_ < start_ + pieceLength ? zero_ - start_ : pieceLength;
    }
    // True when the key occurs in the piece's first `length` bytes
    // (upper-cased unless exact). The first match at or after the piece's
    // start decides: any later one ends later.
    bool matches(size_t length) {
        if (matchFrom_ == kNone || start_ < matchFrom_ || start_ > match_) {
            match_ = findKey(start_);
            matchFrom_ = start_;
        }
        return match_ + key_.size() <= start_ + length;
    }
    int64_t offset() const { return offset_; }  // file position behind the last piece
    bool error() const { return error_; }

  private:
    static constexpr size_t kNone = size_t(-1);
    static constexpr size_t kFar = size_t(-1) / 4;  // "no match in the block"

    void fill() {
        if (!f_) return;
        size_t left = end_ - at_;
        std::memmove(buf_.data(), buf_.data() + at_, left);
        if (!exact_) std::memmove(upper_.data(), upper_.data() + at_, left);
        at_ = start_ = 0;
        end_ = left;
        matchFrom_ = zeroFrom_ = kNone;
        while (!eof_ && end_ < buf_.size()) {
            const size_t want = buf_.size() - end_;
            long got = f_->read(buf_.data() + end_, want);
            if (got <= 0) {
                error_ = got < 0;
                eof_ = true;
                break;
            }
            if (!exact_)
                for (size_t i = end_; i < end_ + size_t(got); ++i) upper_[i] = upperAscii(buf_[i]);
            end_ += size_t(got);
            // The read stops short only at the end of the file.
            if (size_t(got) < want) eof_ = true;
        }
    }
    size_t findZero(size_t from) const {
        const void* p = std::memchr(data_ + from, '\0', end_ - from);
        return p ? size_t(static_cast<const char*>(p) - data_) : kFar;
    }
    size_t findKey(size_t from) const {
        const char* hay = exact_ ? data_ : upperData_;
        const void* p = ::memmem(hay + from, end_ - from, key_.data(), key_.size());
        return p ? size_t(static_cast<const char*>(p) - hay) : kFar;
    }

    os::InFile* f_ = nullptr;  // nothing when the data is in memory
    size_t pieceMax_;
    std::string_view key_;
    bool exact_;
    std::vector<char>& buf_;
    std::vector<char>& upper_;
    const char* data_ = nullptr;       // the bytes scanned: the block, or the data in memory
    const char* upperData_ = nullptr;  // their upper-cased copy
    size_t at_ = 0, end_ = 0, start_ = 0;
    size_t matchFrom_ = kNone, match_ = 0, zeroFrom_ = kNone, zero_ = 0;
    bool eof_ = false, error_ = false;
    int64_t offset_ = 0;
};

// Acts on /Lasfw: for a file just flagged; true when the file is skipped.
// `closeFile` runs before the file is given up.
template <class Close>
bool flaggedVerdict(const FlagTexts& t, RequestState& rs, const std::string& path, Close closeFile) {
    char letter = upperLetterOpt(Opt::Lasfw);
    int running = rs.schWarnFiles + global().schWarnTotal;
    switch (letter) {
    case 'T':
    case 'Z': closeFile(); return true;
    case 'S':
        warnMsg(1, t.skip, running, path.c_str());
        closeFile();
        return true;
    case 'A': closeFile(); fatalMsg(144, t.fatal, running, path.c_str());
    case '0': return false;
    default:  // L, Y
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
    std::string_view text;  // with '/' and the case letter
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

int schScanFile(os::InFile& f, const std::string& path, const os::EntryRef& ref, const SchScanRequest& q,
                SchHitList& hits, int& hitCount, RequestState& rs) {
    const int item = q.item, strNum = q.strNum;
    const std::string_view needle = q.needle;
    const char caseLetter = q.caseLetter;
    const bool lineNumbers = q.lineNumbers, countOnly = q.countOnly, keepTimes = q.keepTimes;
    SearchState& st = searchState();
    const bool first = item == 1 && strNum == 1;
    if (first) {
        st.flaggedFile = false;
        st.longLineSeen = false;
    }
    const bool exact = caseLetter == 'C' || caseLetter == 'c';
    const std::string key = exact ? std::string(needle) : toUpper(needle);

    // The data the walk's workers read, else the file: the file opened by
    // an earlier scan is read again from its start.
    const std::string* data = st.prefetched.get();
    if (!data && (!f.isOpen() || (f.tell() != 0 && !f.rewind()))) {
        f.close();
        if (openForReading(f, path, ref, keepTimes) != 0) {
            warnMsg(1, "TOLVAN153: (during /Sch:) ErrorOpeningFileSkipping:%s\n", path.c_str());
            return 1;
        }
    }
    auto closeFile = [&]() { f.close(); };

    const size_t maxLine = size_t(optionValues().schml);
    // Pieces of /Schml: + 1 characters at most: a longer line comes in
    // pieces, each counted as a line; a zero byte ends what a piece holds.
    PieceReader pieces = data ? PieceReader(std::string_view(*data), maxLine, key, exact, st.block, st.upperBlock)
                              : PieceReader(f, maxLine, key, exact, st.block, st.upperBlock);

    if (first) {
        // The binary test looks at the first 512 bytes once.
        std::string_view head = pieces.head(kBinaryProbe);
        if (head.size() == kBinaryProbe) {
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
    setActivity(strf("schStr%d,%d:( starting) %s", item, strNum, path.c_str()));
    long long lineOffset = 0, byteTotal = 0, progressMark = 1;
    long lineNo = 0;
    std::string_view piece;
    while (pieces.next(piece)) {
        const size_t len = pieces.textLength(piece.size());
        std::string_view raw = piece.substr(0, len);

        byteTotal += static_cast<long long>(len);
        if (byteTotal / kProgressStep >= progressMark) {
            progressMark = byteTotal / kProgressStep + 1;
            setActivity(strf("schStr%d,%d:(%9lld) %s", item, strNum, byteTotal, path.c_str()));
        }

        ++lineNo;
        if (first && !st.longLineSeen && len > maxLine) {
            st.longLineSeen = true;
            if (st.flaggedFile) rs.schWarnFiles -= 1;  // one file counts once
            st.flaggedFile = true;
            rs.schWarnFiles += 1;
            if (flaggedVerdict(kLongLineTexts, rs, path, closeFile)) return 1;
        }

        if (pieces.matches(len)) {
            if (countOnly) {
                ++hitCount;
            } else {
                std::string shown = printableLine(len, raw);
                std::string stored = !lineNumbers     ? shown
                                     : st.flaggedFile ? strf("$%8lld %s", lineOffset + 1, shown.c_str())
                                                      : strf("%9ld %s", lineNo, shown.c_str());
                if (addSchStrSpec(hits, stored) == 0) {
                    ++hitCount;
                } else {
                    char letter = upperLetterOpt(Opt::Lasmw);
                    auto running = [&]() { return rs.schMemWarnFiles + global().schMemWarnTotal; };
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
                        warnMsg(1, "TOLVAN167: /Lasmw:%c (MaxTemStrStoreMetNextFile):(%5d) %s\n", letter, running(),
                                path.c_str());
                    if (first) ++hitCount;
                    closeFile();
                    return 0;
                }
            }
        }
        lineOffset = pieces.offset();
    }
    const long got = pieces.error() ? -1 : 0;
    if (got < 0) {
        warnMsg(1, "TOLVAN153: (during /Sch:) ErrorReadingFileSkipping:'%s' (line=%ld) found=%d\n", path.c_str(),
                lineNo, hitCount);
        closeFile();
        return 1;
    }
    return 0;  // left open for the next scan
}

long schFile(RequestState& rs, const std::string& path, bool countOnly, const os::EntryRef& ref) {
    SearchState& st = searchState();
    st.schFilesSearched += 1;
    if (rs.entrySize <= 0) return 0;
    // Only the data of regular files is searched: never through a link,
    // never a pipe, socket or device.
    // Reading leaves the file's times as they were unless /Mf2:5 says
    // that a moved access time may stay.
    const bool keepTimes = ov(Opt::Mf2).find('5') == std::string::npos;
    os::InFile f;  // one open serves every scan of the file
    if (ref.valid() && !st.prefetched) {
        os::EntryKind kind;
        f.open(ref, keepTimes, &kind);
        if (kind != os::EntryKind::Regular) return 0;
    }
    const double size = rs.entrySize;
    st.schBytesSifted += size;

    const std::vector<std::string>& items = optLists().schItems;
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
        const SchScanRequest q1{itemNo, 1, p1.needle, p1.caseLetter, true, countOnly, keepTimes};
        int rc = schScanFile(f, path, ref, q1, first, s, rs);
        if (opByte) {
            const SchScanRequest q2{itemNo, 2, p2.needle, p2.caseLetter, true, countOnly, keepTimes};
            rc |= schScanFile(f, path, ref, q2, second, r, rs);
        }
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
        const int width = optLists().schItemWidth + int(shown.size() - item.size());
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
