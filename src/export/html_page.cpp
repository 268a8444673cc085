/*
 * Collects entries into the rows of a PageTree, renders these as one JSON object and wraps that in
 * a self-contained HTML page. PageTree::add finds or creates the directory rows through dirNode
 * and newRow, then setFacts fills in the entry's own values; the row index ties all columns
 * together. PageTree::json reads the columns without changing them, so it comes after the last
 * add. The page text is head, JSON and tail in that order, since the head ends inside the script
 * element that holds the data and the tail closes it.
 */
#include "export/html_page.h"

#include <cstdio>
#include <memory>

#include "export/html_assets.h"
#include "os/os.h"

namespace tolvan::html {

namespace {

void appendNumber(std::string& out, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    out += buf;
}

void appendInt(std::string& out, long long v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%lld", v);
    out += buf;
}

// Length of the well-formed UTF-8 sequence at `p` (0 when it is none).
size_t sequenceLength(std::string_view s, size_t p) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(p);
    if (c < 0x80) return 1;
    // Other lead bytes give 0: 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin
    // overlong forms, and 0xF5 upwards would pass U+10FFFF.
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || p + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(p + i) & 0xC0) != 0x80) return 0;
    // No overlong forms, no surrogates, nothing above U+10FFFF.
    if (c == 0xE0 && b(p + 1) < 0xA0) return 0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (c == 0xED && b(p + 1) > 0x9F) return 0;
    if (c == 0xF0 && b(p + 1) < 0x90) return 0;
    // F4 90 80 80 would be U+110000, one past the last code point.
    if (c == 0xF4 && b(p + 1) > 0x8F) return 0;
    return n;
}

}  // namespace

// Reads the numbers at fixed positions; the separators are not looked at and text after the 19th
// character is ignored. A date before 1970 gives a negative number, which PageTree::json treats as
// unknown.
long long secondsOf(std::string_view t) {
    if (t.size() < 19) return -1;
    auto num = [&](size_t at, size_t len, int& out) {
        out = 0;
        for (size_t i = at; i < at + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            out = out * 10 + (t[i] - '0');
        }
        return true;
    };
    int y, m, d, hh, mm, ss;
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d) || !num(11, 2, hh) || !num(14, 2, mm) || !num(17, 2, ss))
        return -1;
    if (m < 1 || m > 12 || d < 1 || d > 31) return -1;
    // Days from the civil date (proleptic Gregorian calendar).
    const int yy = y - (m <= 2);
    // Years are counted from March, which puts the leap day last, in eras of 400 years or 146097
    // days. Taking off 399 first makes the division round down for a negative year: yy = -1 gives
    // era -1, not 0.
    const int era = (yy >= 0 ? yy : yy - 399) / 400;
    const int yoe = yy - era * 400;
    // Day of the March-based year, from 0: 1 March gives 0 and 29 February gives 337 + 28 = 365.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the number of days from 1 March of year 0 to 1 January 1970, so that 1970-01-01
    // comes out as day 0.
    const long long days = static_cast<long long>(era) * 146097 + doe - 719468;
    return days * 86400 + hh * 3600 + mm * 60 + ss;
}

std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t p = 0; p < s.size();) {
        size_t n = sequenceLength(s, p);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so that good text right behind a bad byte survives: FF 61
            // becomes U+FFFD and "a".
            ++p;
        } else {
            out.append(s.substr(p, n));
            p += n;
        }
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view s) {
    static const char* const hex = "0123456789abcdef";
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips the last two bytes of the three-byte sequence E2 80 A8 or E2 80 A9; the loop's
            // own step passes the first.
            i += 2;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// Row 0 is the nameless root above all drives. It has parent -1, and dirNode returns it for an
// empty path.
PageTree::PageTree() {
    newRow(-1, "", true);
    flags_[0] = kDir;
}

// Appends one value to every column, which keeps them equally long; a further column needs its
// push here too. The parent row must exist already, so a parent's index is always below its
// child's.
int32_t PageTree::newRow(int32_t parent, std::string_view name, bool dir) {
    names_.emplace_back(validUtf8(name));
    parent_.push_back(parent);
    size_.push_back(0);
    delta_.push_back(0);
    when_.push_back(-1);
    flags_.push_back(dir ? kDir : 0);
    crc_.emplace_back();
    return int32_t(names_.size() - 1);
}

int32_t PageTree::dirNode(std::string_view dirPath) {
    if (dirPath.empty()) return 0;
    // Entries of one directory that follow each other are answered from the last result, without
    // building a key for the map.
    if (dirPath == lastDir_) return lastRow_;
    int32_t row;
    auto it = dirs_.find(std::string(dirPath));
    if (it != dirs_.end()) {
        row = it->second;
    } else {
        // "C:\a\b\": the parent "C:\a\" and the name "b".
        std::string_view inner = dirPath.substr(0, dirPath.size() - (dirPath.back() == '\\' ? 1 : 0));
        size_t cut = inner.rfind('\\');
        std::string_view parentPath = cut == std::string_view::npos ? std::string_view() : inner.substr(0, cut + 1);
        std::string_view name = cut == std::string_view::npos ? inner : inner.substr(cut + 1);
        // Recurses until the path is empty, so missing ancestors get their rows first: for "C:\a\"
        // on an empty tree, "C:" becomes row 1 under the root and "a" row 2.
        int32_t parent = dirNode(parentPath);
        row = newRow(parent, name, true);
        dirs_.emplace(std::string(dirPath), row);
    }
    // Set after the recursion, which has left the parent's path in these two fields.
    lastDir_.assign(dirPath);
    lastRow_ = row;
    return row;
}

void PageTree::setFacts(int32_t row, const EntryFacts& f) {
    size_[size_t(row)] = f.dir ? 0 : f.size;
    delta_[size_t(row)] = f.delta;
    when_[size_t(row)] = f.when;
    uint32_t attr = 0;
    if (!f.attrs.empty()) {
        // The index offered is the table's current size, so a new string lands in attrTable_ at
        // just that place, while a known one keeps its old index.
        auto [it, added] = attrIndex_.emplace(f.attrs, uint32_t(attrTable_.size()));
        if (added) attrTable_.push_back(f.attrs);
        // Stored one higher, leaving 0 for "no attributes". The first string in the table is thus
        // 1, or 1024 once shifted by kAttrShift.
        attr = it->second + 1;
    }
    // Replaces the flags instead of adding to them, so kDir has to be set again. The change bits
    // must stay below kAttrShift or they would run into the attribute index.
    flags_[size_t(row)] = (f.dir ? kDir : 0) | kListed | f.change | (attr << kAttrShift);
    if (!f.crc.empty()) {
        crc_[size_t(row)] = f.crc;
        anyCrc_ = true;
    }
}

void PageTree::add(std::string_view dirPath, std::string_view name, const EntryFacts& facts) {
    if (name == "..") return;
    int32_t parent = dirNode(dirPath);
    if (name == "." || name.empty()) {
        // The root stands for no real directory and takes no facts.
        if (parent != 0) setFacts(parent, facts);
        return;
    }
    if (facts.dir) {
        std::string path(dirPath);
        path.append(name);
        // The key needs the closing '\' because dirNode looks directories up in that form; without
        // it the same directory would get a second row.
        path += '\\';
        int32_t row;
        auto it = dirs_.find(path);
        // The row is already there when something below this directory was added before the
        // directory itself.
        if (it != dirs_.end()) {
            row = it->second;
        } else {
            row = newRow(parent, name, true);
            dirs_.emplace(std::move(path), row);
        }
        setFacts(row, facts);
        return;
    }
    // Files are not looked up, so adding the same file twice makes two rows.
    setFacts(newRow(parent, name, false), facts);
}

std::string PageTree::json(std::string_view mode, std::string_view title,
                           const std::vector<std::string>& totals) const {
    const size_t n = names_.size();
    std::string out;
    out.reserve(n * 40 + 4096);
    // The oldest known time becomes the base and the others are written as distances from it:
    // 1000, 1500 and unknown give t0 1000 and the column 0, 500, -1.
    long long t0 = -1;
    for (long long w : when_)
        if (w >= 0 && (t0 < 0 || w < t0)) t0 = w;
    if (t0 < 0) t0 = 0;
    out += "{\"mode\":";
    appendJsonString(out, mode);
    out += ",\"title\":";
    appendJsonString(out, validUtf8(title));
    out += ",\"totals\":[";
    for (size_t i = 0; i < totals.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, validUtf8(totals[i]));
    }
    out += "],\"d3\":";
    appendJsonString(out, assets::kD3Version);
    out += ",\"t0\":";
    appendInt(out, t0);
    out += ",\"at\":[";
    for (size_t i = 0; i < attrTable_.size(); ++i) {
        if (i) out += ',';
        appendJsonString(out, validUtf8(attrTable_[i]));
    }
    // Columns: names, parent as the distance back to the parent's row,
    // own bytes, last write from t0 (-1 unknown), flags.
    out += "],\n\"n\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        // newRow has already made the names valid UTF-8; the title, totals and attribute strings
        // are cleaned here instead.
        appendJsonString(out, names_[i]);
    }
    out += "],\n\"p\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        // Row 5 with its parent in row 3 gives 2. The root gives 0, which no other row can have.
        appendInt(out, parent_[i] < 0 ? 0 : static_cast<long long>(i) - parent_[i]);
    }
    out += "],\n\"s\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        appendNumber(out, size_[i]);
    }
    out += "],\n\"t\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        appendInt(out, when_[i] < 0 ? -1 : when_[i] - t0);
    }
    out += "],\n\"f\":[";
    for (size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        appendInt(out, flags_[i]);
    }
    out += ']';
    // The CRC column is written once any row has a CRC; rows without one then hold an empty
    // string, so that positions still match.
    if (anyCrc_) {
        out += ",\n\"c\":[";
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            appendJsonString(out, crc_[i]);
        }
        out += ']';
    }
    if (mode == "changes") {
        out += ",\n\"x\":[";
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ',';
            appendNumber(out, delta_[i]);
        }
        out += ']';
    }
    out += "}";
    return out;
}

namespace {

// The policy lets the browser run or apply inline code just when its hash matches. The hash covers
// every byte between the tags, so not even a line break may be put around kStyle here or kScript
// in pageTail.
std::string pageHead() {
    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'sha256-";
    h += assets::kScriptHash;
    h += "'; style-src 'sha256-";
    h += assets::kStyleHash;
    h += "'; img-src data:; base-uri 'none'; form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>tolvan</title>\n<style>";
    h += assets::kStyle;
    h += "</style>\n</head>\n<body>\n"
         "<header><h1 id=\"title\">tolvan</h1>"
         "<div id=\"bar\"><nav id=\"crumbs\"></nav><label>Colour <select id=\"colour\"></select></label>"
         "</div></header>\n"
         "<main><div id=\"map\"><svg id=\"svg\" xmlns=\"http://www.w3.org/2000/svg\"></svg></div>"
         "<aside id=\"side\"><div id=\"totals\"></div><div id=\"legend\"></div></aside></main>\n"
         "<div id=\"tip\" hidden></div>\n"
         "<footer><details><summary>Layout by d3-hierarchy ";
    h += assets::kD3Version;
    h += " (its licence)</summary><pre>";
    h += assets::kD3Copyright;
    h += "</pre></details></footer>\n<script type=\"application/json\" id=\"data\">";
    return h;
}

// The script stands behind the data element, which therefore exists by the time the script runs.
std::string pageTail() {
    std::string t = "</script>\n<script>";
    t += assets::kScript;
    t += "</script>\n</body>\n</html>\n";
    return t;
}

}  // namespace

std::string pageText(std::string_view json) {
    std::string page = pageHead();
    page.append(json);
    page += pageTail();
    return page;
}

std::string_view d3Version() { return assets::kD3Version; }

bool writePage(std::string_view programPath, std::string_view json, std::string& error) {
    std::unique_ptr<os::OutStream> out = os::OutStream::openReplacing(programPath);
    if (!out) {
        error = "cannot be created";
        return false;
    }
    out->setBufferSize(size_t(1) << 20);
    // The chain stops at the first failure. The result of close counts as well, so an error
    // reported there also discards the output and returns false.
    if (!out->write(pageHead()) || !out->write(json) || !out->write(pageTail()) || !out->close()) {
        out->discard();
        error = "cannot be written";
        return false;
    }
    return true;
}

}  // namespace tolvan::html
