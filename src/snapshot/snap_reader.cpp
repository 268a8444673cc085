/*
 * Reads snapshot files line by line and yields parsed lines, sort keys and base paths for a
 * comparison. snapFindKeyline places the file behind a marker, snapReadCodes then gathers the code
 * lines and stops at the first data line of the request key, and snapReadLine with its filter
 * hands out the data lines after it. SnapFile carries the state between these calls, so their
 * order matters: snapBasePath relies on the codes and the tag column that snapReadCodes has
 * stored. Fields are found at fixed columns, which is why snapParseLine first moves back whatever
 * a wide size has pushed right.
 */
#include "snapshot/snap_reader.h"

#include <algorithm>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"

namespace tolvan {

namespace {

constexpr size_t kReadBuffer = 8192;
// Far above the longest line a report holds; a longer one is not a line of
// a report, and keeping it whole would cost its size in memory.
constexpr size_t kMaxLine = size_t(1) << 20;

bool allBlanks(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Splits a request key at its first comma; a comma in front counts as none.
void splitKey(std::string_view key, std::string_view& code, std::string_view& branch) {
    // The key "1a,sub" gives code "1a" and branch "sub"; ",sub" stays whole as the code and has no
    // branch.
    size_t comma = key.find(',');
    if (comma == std::string_view::npos || comma == 0) {
        code = key;
        branch = {};
    } else {
        code = key.substr(0, comma);
        branch = key.substr(comma + 1);
    }
}

}  // namespace

bool snapEndOfData(std::string_view line) { return line == kEndMarker || line.starts_with("gt>"); }

void SnapFile::reset(const std::string& p) {
    lineCount = 0;
    path = p;
    in.close();
    codes.clear();
    firstLine = SnapLine{};
    tagColumn = 100;
}

namespace {

// A request tag "<" code ">" and a blank at column t: the code right-aligned
// in four characters.
bool tagAt(std::string_view line, size_t t) {
    // The tag takes columns t to t+5 and the blank t+6, as in "<  1a> ". Blanks may stand only in
    // front of the code: "<1a  >" is refused, because its trailing blanks fail the letter-or-digit
    // test below.
    if (line.size() < t + 7 || line[t] != '<' || line[t + 5] != '>' || line[t + 6] != ' ') return false;
    std::string_view code = line.substr(t + 1, 4);
    size_t first = code.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    for (char c : code.substr(first))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

}  // namespace

int tagColumnOf(std::string_view line) {
    if (tagAt(line, 100)) return 100;
    if (tagAt(line, 132)) return 132;
    return line.size() > 1 && line.find('/', 1) != std::string_view::npos ? 132 : 100;
}

namespace {
constexpr size_t kSizeFrom = 66, kSizeWidth = 14;
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a size field wider than its 14 columns (a blank before it,
// digits from its first column through the column behind it, at most 20
// and within 64 bits), or 0.
size_t wideSizeEnd(std::string_view line, uint64_t& value) {
    // The field covers columns 66 to 79, so a digit in column 80 shows that the size ran over.
    // Without that digit the line is left to the ordinary parse.
    const size_t end = kSizeFrom + kSizeWidth;  // the blank after a field that fits
    if (line.size() <= end || line[kSizeFrom - 1] != ' ' || !isDigit(line[kSizeFrom]) || !isDigit(line[end])) return 0;
    size_t last = kSizeFrom;
    while (last < line.size() && isDigit(line[last])) ++last;
    if (last - kSizeFrom > 20) return 0;
    uint64_t v = 0;
    for (size_t i = kSizeFrom; i < last; ++i) {
        uint64_t d = uint64_t(line[i] - '0');
        // Tests before multiplying, so v cannot wrap. For 18446744073709551615 the last step has v
        // = 1844674407370955161 and d = 5, which just passes; a last digit of 6 lowers the bound
        // by one and the field is refused.
        if (v > (UINT64_MAX - d) / 10) return 0;
        v = v * 10 + d;
    }
    value = v;
    return last;
}
}  // namespace

void snapParseLine(std::string_view line, SnapLine& out) {
    uint64_t v = 0;
    if (size_t last = wideSizeEnd(line, v)) {
        // A 16-digit size ends before column 82, so the text from 82 on moves back to 80 and a tag
        // at 102 returns to 100. The replacement text has to be exactly 14 characters long for
        // this to hold.
        out.text.assign(line.substr(0, kSizeFrom));
        out.text.append(kWideSizeField);
        out.text.append(line.substr(last));
        out.size = v;
        out.wideSize = true;
        return;
    }
    out.text.assign(line);
    out.wideSize = false;
    v = 0;
    // At most 14 digits are read here, so v cannot overflow. Characters other than digits are
    // passed over, and a line that ends before the field gives 0.
    if (line.size() > kSizeFrom)
        for (char c : line.substr(kSizeFrom, kSizeWidth))
            if (isDigit(c)) v = v * 10 + uint64_t(c - '0');
    out.size = v;
}

SnapLine snapLineOf(std::string_view line) {
    SnapLine l;
    snapParseLine(line, l);
    return l;
}

namespace {
std::string_view sizeColumns(const std::string& text) {
    // The length test is needed because substr throws when its start lies beyond the end of the
    // text.
    return kSizeFrom < text.size() ? std::string_view(text).substr(kSizeFrom, kSizeWidth) : std::string_view();
}
}  // namespace

std::string SnapLine::sizeField() const { return wideSize ? std::to_string(size) : std::string(sizeColumns(text)); }

bool SnapLine::sameSizeField(const SnapLine& other) const {
    // Two narrow fields are compared as text, not by number, since the statuses "-2" and "2" both
    // parse to 2. A wide field never equals a narrow one.
    if (wideSize || other.wideSize) return wideSize == other.wideSize && size == other.size;
    return sizeColumns(text) == sizeColumns(other.text);
}

bool SnapLine::negativeSize() const { return !wideSize && text.size() > 78 && text[78] == '-'; }

bool snapReadLine(bool filter, std::string_view key, SnapFile& f, SnapLine& out) {
    char buf[kReadBuffer];
    std::string whole;
    for (;;) {
        // Counted before the read, so an error message names the line being read. A line that
        // arrives in pieces counts once.
        ++f.lineCount;
        long n = f.in.readLine(buf, sizeof buf);
        if (n < 0) fatalMsg(1, "TOLVAN147: ErrorReadingFile:'%s' (line=%d)\n", f.path.c_str(), f.lineCount);
        if (n == 0) return false;
        std::string_view line(buf, size_t(n));
        // A line longer than the buffer arrives in pieces: it is put together
        // (deep paths make long lines, and every entry takes part), up to
        // kMaxLine; the rest of a longer one is read past and the line is
        // skipped with a warning.
        if (!line.ends_with('\n') && size_t(n) == sizeof buf - 1) {
            whole.assign(line);
            bool tooLong = false;
            for (;;) {
                n = f.in.readLine(buf, sizeof buf);
                if (n < 0) fatalMsg(1, "TOLVAN147: ErrorReadingFile:'%s' (line=%d)\n", f.path.c_str(), f.lineCount);
                if (n == 0) break;
                // A piece that does not fill the buffer is the last one even without a newline, as
                // at the end of a file.
                const bool ends = buf[n - 1] == '\n' || size_t(n) != sizeof buf - 1;
                // The two extra bytes leave room for CR LF. Once the limit is passed, the
                // remaining pieces are still read but dropped, so that the next read starts at a
                // new line.
                if (!tooLong && whole.size() + size_t(n) > kMaxLine + 2) {
                    tooLong = true;
                    whole = std::string();
                }
                if (!tooLong) whole.append(buf, size_t(n));
                if (ends) break;
            }
            if (tooLong) {
                warnMsg(1, "TOLVAN184: line %d of snapshot file '%s' is longer than %zu bytes and is skipped\n",
                        f.lineCount, f.path.c_str(), kMaxLine);
                continue;
            }
            line = whole;
        }
        // The LF has to go first to bring a CR to the end. A CR left in place would make the exact
        // comparison with the end marker fail.
        if (line.ends_with('\n')) line.remove_suffix(1);
        if (line.ends_with('\r')) line.remove_suffix(1);  // files written with CR LF
        if (line.empty() || allBlanks(line)) continue;
        snapParseLine(line, out);
        // The filter looks at the parsed text, not the raw line, because a wide size would put the
        // tag at the wrong column. A refused line has already overwritten `out`.
        if (filter && !snapEndOfData(out.text) && !snapKeyMatch(key, out.text)) continue;
        return true;
    }
}

bool snapReadLine(bool filter, std::string_view key, SnapFile& f, std::string& out) {
    SnapLine line;
    if (!snapReadLine(filter, key, f, line)) return false;
    out = std::move(line.text);
    return true;
}

void snapFindKeyline(SnapFile& f, std::string_view marker) {
    std::string line;
    while (snapReadLine(false, {}, f, line))
        if (trimSpaces('B', line) == marker) return;
    fatalMsg(1, "exiting: couldn't find keyline with:'%s' in file:'%s'", std::string(marker).c_str(), f.path.c_str());
}

bool snapReadCodes(std::string_view key, SnapFile& f, const char* optionName, bool listCodes, os::OutStream& out) {
    if (run().debugTrace) io().stdOut->printf("branch:%sZ\n", std::string(key).c_str());
    SnapLine raw;
    // Read without the filter, since code lines carry no request tag and would be dropped. Data
    // lines of other requests are passed over. With an empty key, the first line that is not a
    // code line is taken.
    while (snapReadLine(false, {}, f, raw)) {
        std::string line = trimSpaces('B', raw.text);
        if (line.empty()) continue;
        if (istartsWith(line, "sl> ++[")) {
            size_t close = line.find(']');
            if (close == std::string::npos) fatalMsg(1, "malformed 'sl> ++['");
            if (f.codes.size() >= kMaxCodes) fatalMsg(113, "too many ShortHandCodes limit is: %s\n", "20000");
            // Three characters after ']' are skipped and two are cut from the end. A line with
            // code "  1a" and path C:\d\* is thus stored as "1a=C:\d\*", the form snapBasePath
            // searches.
            std::string path = close + 4 <= line.size() ? line.substr(close + 4) : std::string();
            path.resize(path.size() >= 2 ? path.size() - 2 : 0);  // the closing quote and '>'
            std::string entry = trimSpaces('B', line.substr(7, close - 7) + "=" + path);
            if (run().debugTrace) {
                io().stdOut->printf("%s=SS:%s\n", f.path.c_str(), line.c_str());
                io().stdOut->printf("codes:%s\n", entry.c_str());
            }
            f.codes.push_back(std::move(entry));
            if (listCodes) fileLine(out, "%s%s", optionName, line.c_str());
            continue;
        }
        if (snapKeyMatch(key, line)) {
            // Blanks in front move its columns: it is parsed again as trimmed.
            if (raw.text.starts_with(line)) {
                // Only trailing blanks differ here, so the first parse stands. Parsing again would
                // lose a wide size, whose digits are no longer in the text.
                raw.text.resize(line.size());
                f.firstLine = std::move(raw);
            } else {
                snapParseLine(line, f.firstLine);
            }
            // One column is kept for the whole file; snapBasePath expects the tag of any line it
            // is given at this place.
            f.tagColumn = tagColumnOf(f.firstLine.text);
            return true;
        }
    }
    return false;
}

bool snapKeyMatch(std::string_view key, std::string_view line) {
    if (key.empty()) return true;
    std::string_view code, branch;
    splitKey(key, code, branch);
    // Pads the code as the file does: "1a" becomes "<  1a>". The code is compared with case, the
    // branch below without. The branch is a plain prefix, so "sub" also admits "subway\x".
    std::string tag = strf("<%4s> ", std::string(code).c_str()).substr(0, 6);
    size_t t = size_t(tagColumnOf(line));
    if (line.size() < t + 6 || line.substr(t, 6) != tag) return false;
    if (branch.empty()) return true;
    std::string_view rest = line.size() > t + 7 ? line.substr(t + 7) : std::string_view();
    return istartsWith(rest, branch);
}

namespace {
std::string_view keyText(std::string_view line, int tagColumn, size_t skip) {
    size_t from = size_t(tagColumn) + 7;
    if (from >= line.size()) return {};
    std::string_view rest = line.substr(from);
    // The skip is limited to the length of the path, so a path shorter than the branch gives an
    // empty key instead of an exception.
    return rest.substr(std::min(skip, rest.size()));
}

// Byte 1 sorts below the blank and all printable characters, so "a\z" comes before "a b" and the
// contents of a directory stay together.
char keyChar(char c) { return c == '\\' ? '\x01' : upperAscii(c); }
}  // namespace

std::string snapKey(std::string_view line, int tagColumn) {
    std::string key;
    snapKeyInto(line, tagColumn, 0, key);
    return key;
}

void snapKeyInto(std::string_view line, int tagColumn, size_t skip, std::string& key) {
    key.assign(keyText(line, tagColumn, skip));
    for (char& c : key) c = keyChar(c);
}

bool snapKeyIs(std::string_view line, int tagColumn, size_t skip, std::string_view key) {
    std::string_view text = keyText(line, tagColumn, skip);
    // Folding replaces byte for byte, so different lengths already rule out a match. `key` has to
    // be folded beforehand, as snapKeyInto does; only the line's side is folded here.
    if (text.size() != key.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (keyChar(text[i]) != key[i]) return false;
    return true;
}

std::string snapBasePath(const SnapFile& f, std::string_view line) {
    size_t t = size_t(f.tagColumn);
    if (line.size() <= t || line[t] != '<')
        fatalMsg(125, "fatal err10b line:%d '%s'\n", 14061, std::string(line).c_str());
    size_t close = line.find('>', t + 1);
    std::string code = trimSpaces('B', line.substr(t + 1, close == std::string_view::npos ? line.npos : close - t - 1));
    // The code must be followed by '=': code 1a is not the start of 1aa.
    const std::string* entry = nullptr;
    // The first entry wins when a code occurs twice.
    for (const std::string& e : f.codes)
        if (e.size() > code.size() && e.compare(0, code.size(), code) == 0 && e[code.size()] == '=') {
            entry = &e;
            break;
        }
    if (!entry) fatalMsg(125, "fatal error1; probably illegal format of /Ssnf: or /Sspf: files\n");
    std::string base = entry->substr(code.size() + 1);
    // Cuts a file mask off the path: "C:\d\*" becomes "C:\d\". A path whose only backslash is its
    // first character ends the run, just like one without any.
    size_t last = base.rfind('\\');
    if (last == std::string::npos || last == 0) fatalMsg(125, "fatal err10a line:%d\n", 14087);
    base.resize(last + 1);
    return base;
}

size_t snapBranchLength(std::string_view key) {
    std::string_view code, branch;
    splitKey(key, code, branch);
    return trimSpaces('L', branch).size();
}

}  // namespace tolvan
