/*
 * Decides whether a difference between two snapshots is listed, and turns it into an output line.
 * makeDeltaFilter parses the limits; filterDelta works out the size change and percentage of an
 * entry, applies the limits and counts the entry if it passes; formatDeltaLine writes the
 * resulting Delta by the layout letters and adds to the running totals. The filter must run before
 * the formatter, which takes its numbers from the filled Delta. Fields are cut from fixed columns,
 * and the path text starts seven columns after the file's tag column.
 */
#include "snapshot/delta_output.h"

#include <cmath>

#include "base/messages.h"
#include "base/option_values.h"
#include "base/run_state.h"
#include "base/text.h"
#include "report/entry_line.h"

namespace tolvan {

namespace {

// Columns from..to (inclusive) of a line; shorter when the line ends first.
std::string_view cols(std::string_view line, size_t from, size_t to) {
    if (from >= line.size()) return {};
    return line.substr(from, to - from + 1);
}

// The digits of `s` as a number; one past 64 bits stays at the largest.
uint64_t digitsValue(std::string_view s) {
    uint64_t v = 0;
    for (char c : s)
        if (c >= '0' && c <= '9') {
            const uint64_t d = uint64_t(c - '0');
            // The limit is tested by division before multiplying, since v * 10 + d could already
            // have wrapped around. Once at the largest value, v stays there.
            v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
        }
    return v;
}

// "lo,hi" with hi '$' for none, as the range checker normalises it.
template <class T>
void parseRange(std::string_view text, T& lo, bool& hiOn, T& hi) {
    size_t sep = text.find(',');
    std::string_view a = text.substr(0, sep);
    std::string_view b = sep == std::string_view::npos ? std::string_view("$") : text.substr(sep + 1);
    lo = T(digitsValue(a));
    // "10", "10," and "10,$" all mean 10 with no upper limit; "10,20" sets both ends. Without an
    // upper limit hi is 0 and must not be consulted.
    hiOn = b != "$" && !b.empty();
    hi = hiOn ? T(digitsValue(b)) : T(0);
}

// The directory suffix of a directory line with M in the layout.
std::string dirSuffix(std::string_view spec, char lfm) {
    // Adds what the path still lacks. With lfm '2', "sub" gets `\.\`, `sub\` gets `.\`, and
    // `sub\.\` gets nothing; with other values the result ends in a plain `\`.
    if (spec.ends_with('\\')) {
        bool dotBefore = spec.size() >= 2 && spec[spec.size() - 2] == '.';
        return lfm == '2' && !dotBefore ? ".\\" : "";
    }
    std::string s = "\\";
    if (lfm == '2' && !spec.ends_with('.')) s += ".\\";
    return s;
}

}  // namespace

DeltaFilter makeDeltaFilter(std::string_view srds, std::string_view srdp, std::string_view srdd) {
    DeltaFilter f;
    if (!srds.empty() && !iequals(srds, "ALL")) {
        f.sizeOn = true;
        parseRange(srds, f.sizeLo, f.sizeHiOn, f.sizeHi);
    }
    if (!srdp.empty() && !iequals(srdp, "OFF")) {
        f.pctOn = true;
        // Two commas mean that a minimum size change stands before the range: "1000,5,20" asks for
        // at least 1000 bytes and 5 to 20 percent. With one comma or none the text is the range
        // alone.
        size_t first = srdp.find(',');
        if (first != std::string_view::npos && srdp.find(',', first + 1) != std::string_view::npos) {
            f.pctMinDelta = digitsValue(srdp.substr(0, first));
            srdp.remove_prefix(first + 1);
        }
        parseRange(srdp, f.pctLo, f.pctHiOn, f.pctHi);
    }
    // filterDelta reacts to '-' and '+' here, so '*' lets both directions through.
    f.direction = srdd.empty() ? '*' : srdd[0];
    return f;
}

std::string deltaText(SizeDelta v) {
    // Negating in the unsigned type keeps the most negative value from overflowing. The buffer
    // holds the 39 digits of a 128-bit number and a sign, filled from its end backwards.
    unsigned __int128 m = v < 0 ? 0 - (unsigned __int128)(v) : (unsigned __int128)(v);
    char buf[41];
    char* p = buf + sizeof buf;
    do {
        *--p = char('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    if (v < 0) *--p = '-';
    return std::string(p, size_t(buf + sizeof buf - p));
}

std::string signedGrouped(SizeDelta v, int width) {
    std::string digits = deltaText(v);
    if (v < 0) digits.erase(0, 1);
    std::string text(1, v < 0 ? '-' : v == 0 ? ' ' : '+');
    // The first group takes the digits left over from threes, or three when none are left over, so
    // that no comma follows the sign: 1234567 gives "+1,234,567" and 123456 gives "+123,456". Zero
    // has a blank for its sign, and text wider than `width` is not cut.
    const size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    text += digits.substr(0, lead);
    for (size_t p = lead; p < digits.size(); p += 3) text += ',' + digits.substr(p, 3);
    if (text.size() < size_t(width)) text.insert(0, size_t(width) - text.size(), ' ');
    return text;
}

// The order of the cases matters: the equal and the emptied sizes are settled first, and the test
// for a previous size of 0 keeps the division from dividing by zero. Growth from 50 to 75 gives 50
// and "( 50.0%)".
void percentage(SizeDelta delta, uint64_t newSize, const DeltaFilter& f, Delta& d) {
    const SizeDelta prev = SizeDelta(newSize) - delta;
    if (delta == 0) {
        d.pctText = "(    0%)";
        d.pct = 0;
    } else if (newSize == 0) {
        d.pctText = "( -100%)";
        d.pct = -100;
    } else if (prev == 0) {
        d.pctText = "(BIGCHG)";
        // Growth from nothing has no percentage, so it takes the lower limit itself and cannot
        // fail that test.
        d.pct = f.pctLo;
    } else {
        // Exact for every size below 2^53; past it a close value, as a
        // percentage needs.
        d.pct = double(delta) / double(prev) * 100;
        // The text is meant to stay eight characters wide. A value such as -99.96 would round to
        // the nine characters of "(-100.0%)", and anything from 100000 percent up is too wide as
        // well. These corrections touch the text alone; d.pct keeps its exact value for the
        // filter.
        d.pctText = d.pct >= 100 ? strf("(%5.0f%%)", d.pct) : strf("(%5.1f%%)", d.pct);
        // A change never shows as none: the smallest one is 0.1%.
        if (d.pctText == "( -0.0%)" || d.pctText == "(  0.0%)")
            d.pctText[5] = '1';
        else if (d.pctText == "(-100.0%)")
            d.pctText = "(-99.9%)";
        if (d.pctText.size() > 8) d.pctText = "(BIGCHG)";
    }
}

// The kind is read from the punctuation: '+' in "(+file)", '-' in "(-file)", and no '(' at all in
// a change text. An lxut without A, D or C lets nothing through.
bool uniqueTypeFilter(std::string_view lxut, std::string_view typeText, long* count) {
    bool has = lxut.find('A') != std::string_view::npos && typeText.find('+') != std::string_view::npos;
    has = has || (lxut.find('D') != std::string_view::npos && typeText.find('-') != std::string_view::npos);
    has = has || (lxut.find('C') != std::string_view::npos && typeText.find('(') == std::string_view::npos);
    if (has && count) ++*count;
    return has;
}

bool filterDelta(const DeltaFilter& f, std::string_view lxut, const DeltaEntry& e, Delta& out) {
    const DeltaKind kind = e.kind;
    const std::string_view typeText = e.typeText;
    out = Delta{};
    out.kind = kind;
    if (kind == DeltaKind::PrevRecord) {
        out.pctText = "(   ***)";
        uniqueTypeFilter(lxut, typeText, nullptr);
        return true;
    }
    // Signed copies, because subtracting the unsigned sizes would wrap around when a file shrinks.
    const SizeDelta n = e.newSize, p = e.prevSize;
    switch (kind) {
    case DeltaKind::Added:
        out.delta = n;
        out.newSize = e.newSize;
        break;
    case DeltaKind::Deleted:
        out.delta = -p;
        out.newSize = 0;
        break;
    default:
        out.delta = n - p;
        out.newSize = e.newSize;
        break;
    }
    const std::string key(e.keyText);
    const std::string deltaDigits = deltaText(out.delta);
    if (ovc(Opt::Ve) >= '7' && ovc(Opt::Ve) <= '9') outLine("Ve> size=%12s %s", deltaDigits.c_str(), key.c_str());
    if (kind == DeltaKind::Added) {
        out.pctText = "(   new)";
        out.pct = 100;
    } else if (kind == DeltaKind::Deleted) {
        out.pctText = "(   del)";
        out.pct = -100;
    } else {
        percentage(out.delta, out.newSize, f, out);
    }
    if (run().debugTrace) {
        io().stdOut->printf("size:%s %s\n", deltaDigits.c_str(), key.c_str());
        io().stdOut->printf("percentage:%s\n", out.pctText.c_str());
        io().stdOut->printf("per:%6.4f %5s %s\n", out.pct, deltaDigits.c_str(), out.pctText.c_str());
    }
    const unsigned __int128 ad = out.delta < 0 ? 0 - (unsigned __int128)(out.delta) : (unsigned __int128)(out.delta);
    const double ap = std::fabs(out.pct);
    bool failSize = f.sizeOn && (ad < f.sizeLo || (f.sizeHiOn && ad > f.sizeHi));
    bool failPct = f.pctOn && (ad < f.pctMinDelta || ap < f.pctLo || (f.pctHiOn && ap > f.pctHi));
    // With both limits on, passing either one is enough: with at least 1000 bytes or 10 percent
    // asked for, a change of 2000 bytes at 1 percent is shown. With one limit on, that one
    // decides.
    bool hide = f.sizeOn && f.pctOn ? failSize && failPct : failSize || failPct;
    if (hide) return false;
    // A delta of 0 passes in either direction.
    if (f.direction == '-' && out.delta > 0) return false;
    if (f.direction == '+' && out.delta < 0) return false;
    // Has to stay last, since it raises the counter: entries hidden by the tests above must not be
    // counted.
    return uniqueTypeFilter(lxut, typeText, e.count);
}

std::string snapFileName(std::string_view line, int tagColumn, size_t branchLength) {
    size_t from = size_t(tagColumn) + 7 + branchLength;
    std::string_view rel = from < line.size() ? line.substr(from) : std::string_view();
    while (rel.ends_with(' ')) rel.remove_suffix(1);
    // A directory written with its flag (sub\ or sub\.\) is named by
    // what stands before the flag.
    if (rel.ends_with("\\.\\"))
        rel.remove_suffix(3);
    else if (rel.ends_with('\\'))
        rel.remove_suffix(1);
    // The last component starts after the last `\`, or after the last ':' when there is no `\`, so
    // `dir\sub\.\` gives "sub" and "C:file" gives "file".
    size_t cut = rel.rfind('\\');
    if (cut == std::string_view::npos) cut = rel.rfind(':');
    if (cut != std::string_view::npos) rel.remove_prefix(cut + 1);
    return trimSpaces('T', rel);
}

void formatDeltaLine(os::OutStream& out, SnapTotals& totals, const DeltaLineSettings& s, const DeltaLineEntry& e) {
    const std::string_view line = e.line.text;
    const SnapFile& file = e.file;
    const Delta& d = e.delta;
    const size_t tag = size_t(file.tagColumn);
    std::string_view rel = tag + 7 < line.size() ? line.substr(tag + 7) : std::string_view();
    bool isDir = line.size() > 31 && line[31] == 'd';
    std::string suffix = isDir && s.layout.find('M') != std::string::npos ? dirSuffix(rel, s.lfm) : std::string();
    // The number is taken for now and stored in totals.seq further down, once the line turns out
    // to have text.
    const long number = totals.seq + 1;
    std::string text = " ";
    auto piece = [&text](std::string_view p) {
        text += p;
        text += ' ';
    };
    for (char letter : s.layout) {
        switch (letter) {
        case 'X': {
            // An lfx digit narrows the field: '3' gives six columns. A number that needs more room
            // is still printed in full.
            int width = 9 - (s.lfx >= '0' && s.lfx <= '9' ? s.lfx - '0' : 0);
            piece(strf("%*ld", width, number));
            break;
        }
        case 'D': piece(cols(line, 0, 9)); break;
        case 'T': piece(cols(line, 11, 18)); break;
        case 'S': piece(e.line.sizeField()); break;
        case 'P': {
            std::string p;
            // lfp '1' leaves the size change alone, '2' the percentage alone, and other values
            // give both. The *** filler is 15 wide like the number, so the columns stay aligned.
            if (s.lfp != '2')
                p += d.kind == DeltaKind::PrevRecord ? std::string("            ***") : signedGrouped(d.delta, 15);
            if (s.lfp != '1') p += d.pctText;
            piece(p);
            break;
        }
        case 'C': piece(cols(line, 81, 88)); break;
        case 'Z': piece(cols(line, 46, 55)); break;
        case 'B': piece(cols(line, 57, 64)); break;
        case 'A':
            if (s.lfa == '1' || s.lfa == '8') {
                piece(cols(line, 20, 44));
            } else if (s.lfa == '3') {
                std::string a;
                for (size_t c : {30u, 32u, 33u, 34u}) a += c < line.size() ? line[c] : ' ';
                piece(a);
            } else if (s.lfa == '7') {
                piece(cols(line, 20, 27));
            }
            break;
        case 'U': {
            // Blanks become dots, so the field stays one word: a changed size and date on the new
            // side read "n>S....D.".
            std::string t = strf("%-7s", std::string(e.typeText).c_str());
            for (char& c : t)
                if (c == ' ') c = '.';
            piece(std::string(1, e.side) + ">" + t);
            break;
        }
        case 'R': piece(cols(line, 90, 98)); break;
        case 'N': {
            std::string name = snapFileName(line, file.tagColumn, e.branchLength) + suffix;
            std::string field;
            if (displayColumns(name) > 30)
                appendCut(field, name, 30, '*');
            else
                appendPadded(field, name, 30);
            piece(field);
            break;
        }
        case 'H': piece(cols(line, tag, tag + 5)); break;
        case 'F':
            if (s.lff == '1')
                piece(std::string(rel) + suffix);
            else
                piece(snapBasePath(file, line) + std::string(rel) + suffix);
            break;
        default: break;  // M only switches the directory suffix on
        }
    }
    // Drops the blank that the text began with, and then the one that piece left after the last
    // field. A layout that yields no field ends up empty and uses no number.
    text.erase(0, 1);
    if (text.size() > 1 && text.back() == ' ') text.pop_back();
    if (!text.empty()) totals.seq = number;
    fileLineIfAny(out, "%s", text.c_str());
    // The line for the previous side belongs to a change already added up by its new line, so it
    // adds nothing here. A deleted entry counts in deltaBytes but not in addChgBytes.
    if (d.kind != DeltaKind::PrevRecord) totals.deltaBytes += d.delta;
    if (d.kind == DeltaKind::Added || d.kind == DeltaKind::Changed) totals.addChgBytes += d.newSize;
}

std::string snapHeadings(const std::string& fields, std::string_view layout) {
    return headingLineSnapshot(fields, layout);
}

}  // namespace tolvan
