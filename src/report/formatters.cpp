/*
 * Turns an entry's date and time text, attribute bits and numbers into the column texts of a
 * report. An option digit picks the form of a date, time or attribute field, and the field comes
 * back empty when that digit is '0' or the layout lacks its letter. Directory stamps are first
 * rendered into the same date and time texts that files use, so both kinds share one formatting
 * path. Numbers are grouped from their decimal text, not from an integer, which lets 128-bit sums
 * take the same route. Masking comes last and keeps the length, so columns still line up.
 */
#include "report/formatters.h"

#include <string>

#include "base/messages.h"
#include "base/run_state.h"
#include "base/text.h"

namespace tolvan {

namespace {

// Two-digit (or four-digit) decimal field of a column text; non-digits count
// as 0, so a damaged column never reads past its text.
int digitsAt(std::string_view text, size_t pos, size_t len) {
    // A non-digit is skipped and adds no decimal place: " 7" gives 7 and "1x" gives 1.
    int v = 0;
    for (size_t i = pos; i < pos + len && i < text.size(); ++i)
        if (text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i] - '0');
    return v;
}

// A blank stands in for a character past the end, so a short date still fills its column.
char charAt(std::string_view text, size_t pos) { return pos < text.size() ? text[pos] : ' '; }

const char* monthName(int month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The fallback has three letters like the real names, so the date keeps its width.
    return (month >= 1 && month <= 12) ? names[month - 1] : "xxx";
}

// printf's "%*s": right-aligned in `width` columns, left-aligned in
// -width columns, never cut.
std::string padded(std::string_view text, int width) {
    // Text stops at the first NUL, as it would for printf's %s.
    text = text.substr(0, text.find('\0'));
    // Widened before negating, because the lowest int has no positive counterpart.
    size_t w = width < 0 ? size_t(-(long long)width) : size_t(width);
    if (text.size() >= w) return std::string(text);
    std::string r;
    r.reserve(w);
    if (width < 0) {
        r.append(text);
        r.append(w - text.size(), ' ');
    } else {
        r.append(w - text.size(), ' ');
        r.append(text);
    }
    return r;
}

// printf's "%*d" (zeros: "%0*d") appended by hand: dates and times are
// formatted for every listed entry.
void appendInt(std::string& out, int v, int width, bool zeros) {
    char buf[16];
    char* q = buf + sizeof buf;
    // Negating as unsigned is defined even for the lowest int, where -v would overflow.
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    do {
        *--q = char('0' + u % 10);
        u /= 10;
    } while (u != 0);
    const size_t len = size_t(buf + sizeof buf - q) + (v < 0 ? 1 : 0);
    // The comparison comes first because the unsigned subtraction would wrap when the number is
    // wider than the field.
    const size_t pad = size_t(width) > len ? size_t(width) - len : 0;
    // Blanks go before the sign and zeros after it: -5 in width 4 gives "  -5" or "-005".
    if (!zeros) out.append(pad, ' ');
    if (v < 0) out += '-';
    if (zeros) out.append(pad, '0');
    out.append(q, size_t(buf + sizeof buf - q));
}

bool inLayout(std::string_view layout, char letter) { return layout.find(letter) != std::string_view::npos; }

std::string maskIf(std::string text, bool masked) {
    if (masked) text.assign(text.size(), '*');
    return text;
}

// Mark character of /Lfa5: the file's own hidden/system bits, upper case
// (or X) when the entry lies below a hidden or system directory.
char markChar(uint32_t attr, char traverse) {
    bool sys = (attr & 0x04) != 0, hid = (attr & 0x02) != 0;
    bool below = traverse == 'h' || traverse == 's' || traverse == 'b';
    if (sys && hid) return below ? 'B' : 'b';
    if (sys) return below ? 'S' : 's';
    if (hid) return below ? 'H' : 'h';
    // With neither bit set the directory decides: '-' when traverse is not h, s or b, 'X' for 'b'
    // and 'x' for 'h' or 's'.
    if (!below) return '-';
    return traverse == 'b' ? 'X' : 'x';
}

}  // namespace

// For "2024-03-07", form 1 gives " 3-07-24", form 2 the text itself, form 4 "20240307", and an
// unlisted digit " 7Mar24". Form 5 depends on the run's current year.
std::string fmtDate(std::string_view d, char lfd, std::string_view layout, bool masked) {
    if (lfd == '0' || !inLayout(layout, 'D')) return {};
    int year = digitsAt(d, 0, 4), month = digitsAt(d, 5, 2), day = digitsAt(d, 8, 2);
    std::string r;
    r.reserve(10);
    auto yyyymmdd = [&] {
        appendInt(r, year, 4, false);
        appendInt(r, month, 2, true);
        appendInt(r, day, 2, true);
    };
    switch (lfd) {
    case '1':
        appendInt(r, month, 2, false);
        r += '-';
        r += charAt(d, 8);
        r += charAt(d, 9);
        r += '-';
        r += charAt(d, 2);
        r += charAt(d, 3);
        break;
    case '2': r = std::string(d.substr(0, 10)); break;
    case '4': yyyymmdd(); break;
    case '5':
        if (year == run().currentYear) {
            // Four blanks replace the year, so both branches fill eight columns.
            r = "    ";
            appendInt(r, month, 2, true);
            appendInt(r, day, 2, true);
        } else {
            yyyymmdd();
        }
        break;
    default:
        appendInt(r, day, 2, false);
        r += monthName(month);
        r += charAt(d, 2);
        r += charAt(d, 3);
        break;
    }
    return maskIf(std::move(r), masked);
}

std::string fmtTime(std::string_view t, char lft, std::string_view layout, bool masked) {
    if (lft == '0' || !inLayout(layout, 'T')) return {};
    std::string r;
    if (lft == '2') {
        r = std::string(t.substr(0, 8));
    } else {
        // The 12-hour form serves each digit other than '0' and '2'. Hours 0 and 12 both show as
        // 12: "00:05:00" gives "12:05a" and "13:07:59" gives " 1:07p".
        int h = digitsAt(t, 0, 2), m = digitsAt(t, 3, 2);
        char ap = h >= 12 ? 'p' : 'a';
        int h12 = h % 12 == 0 ? 12 : h % 12;
        r.reserve(6);
        appendInt(r, h12, 2, false);
        r += ':';
        appendInt(r, m, 2, true);
        r += ap;
    }
    return maskIf(std::move(r), masked);
}

std::string fmtAttrib(uint32_t attr, char traverse, long eaSize, char lfa, std::string_view layout, bool masked) {
    if (lfa == '0' || !inLayout(layout, 'A')) return {};
    bool other = false;
    // Forms 1 and 3 index this text up to position 4, so attrLetters has to return at least five
    // letters. The `other` flag matters to form 4 alone, which shows it as '!'.
    std::string L = attrLetters(attr, &other);
    char z = eaSizeClass(eaSize);
    std::string r;
    switch (lfa) {
    case '1': r = {traverse, L[0], L[2], L[3], L[4], z}; break;
    case '2': r = std::string(1, traverse) + L.substr(0, 5) + z; break;
    case '3': r = {L[0], L[2], L[3], L[4]}; break;
    case '4': {
        bool sys = (attr & 0x04) != 0, hid = (attr & 0x02) != 0;
        char x = sys && hid ? 'b' : sys ? 's' : hid ? 'h' : '-';
        r = {traverse, x, other ? '!' : '-', z};
        break;
    }
    case '5': r = {markChar(attr, traverse), z}; break;
    case '6': r = std::string(1, traverse) + L + z; break;
    case '7': r = strf("%08x", attr); break;
    case '8': r = strf("%08x:", attr) + traverse + L + z; break;
    default: return {};
    }
    return maskIf(std::move(r), masked);
}

std::string decimalText(SizeSum value) {
    // The largest 128-bit value has 39 digits, so 40 bytes are enough. The do-while form makes
    // zero come out as "0".
    char buf[40];
    char* p = buf + sizeof buf;
    do {
        *--p = char('0' + int(value % 10));
        value /= 10;
    } while (value != 0);
    return std::string(p, size_t(buf + sizeof buf - p));
}

// `trip` is a digit count, and digits are cut off, not rounded. With trip 11, "123456789012" has
// 12 digits, loses six and becomes "123,456_M". With trip 9, "1234567890" loses three and becomes
// "1,234,567_K".
std::string commaNum(std::string_view text, int trip, int width) {
    size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return padded(text, width);
    std::string digits(text.substr(i));
    int n = int(digits.size());
    std::string suffix;
    if (n > 11 && n > trip) {
        digits.resize(digits.size() - 6);
        suffix = "_M";
    } else if (n > trip) {
        // A trip point below 3 may leave no digit at all.
        digits.resize(digits.size() > 3 ? digits.size() - 3 : 0);
        suffix = "_K";
    }
    if (digits.size() < 4) {
        int w = width - int(suffix.size());
        // The suffix is added after padding, so its length comes off the width first. A negative
        // result is raised to 0 because padded would take it as left alignment.
        return padded(digits, w < 0 ? 0 : w) + suffix;
    }
    std::string grouped;
    size_t lead = digits.size() % 3;
    // A length divisible by three starts with a full group; otherwise "123456" would begin with a
    // comma.
    if (lead == 0) lead = 3;
    grouped = digits.substr(0, lead);
    for (size_t p = lead; p < digits.size(); p += 3) grouped += ',' + digits.substr(p, 3);
    grouped += suffix;
    return padded(grouped, width);
}

// The number is grouped in width 1, so no blanks fall between sign and digits; the full width is
// applied once the sign is in front. "-1234" gives "-1,234", "1234" gives "+1,234" and "0" gives "
// 0".
std::string commaSigned(std::string_view text, int trip, int width) {
    size_t minus = text.find('-');
    std::string grouped;
    char sign;
    if (minus != std::string_view::npos) {
        grouped = commaNum(text.substr(minus + 1), trip, 1);
        sign = '-';
    } else {
        grouped = commaNum(text, trip, 1);
        sign = grouped.starts_with('0') ? ' ' : '+';
    }
    return strf("%*s", width, (sign + grouped).c_str());
}

std::string commaInt(long long value, int trip, int width) { return commaNum(std::to_string(value), trip, width); }

std::string fitName(std::string_view name, bool& cut) {
    cut = false;
    std::string_view part = name, ext;
    size_t dot = name.rfind('.');
    // The last dot starts the extension and stays with it: "a.tar.gz" splits into "a.tar" and
    // ".gz". The name "." is kept whole as the first part.
    if (name != "." && dot != std::string_view::npos) {
        part = name.substr(0, dot);
        ext = name.substr(dot);
    }
    // Widths in display columns, so that the next field starts in one
    // column whatever the names hold.
    std::string text;
    if (displayColumns(part) <= 20) {
        appendPadded(text, part, 20);
    } else {
        appendCut(text, part, 20, '*');
        cut = true;
    }
    if (displayColumns(ext) <= 10) {
        appendPadded(text, ext, 10);
    } else {
        appendCut(text, ext, 10, '*');
        cut = true;
    }
    return text;
}

std::string indentStr(char lfi) {
    if (lfi < '1' || lfi > '9') return {};
    // Four blanks per step, so '3' indents by 12.
    return std::string(size_t(lfi - '0') * 4, ' ');
}

std::string dirEaSize(const DirStamp& stamp) {
    return stamp.eaSize > 0 ? strf("%5d", int(stamp.eaSize)) : std::string();
}

void writeTitle(os::OutStream& out, std::string_view title) {
    if (title.empty()) return;
    size_t start = 0;
    for (;;) {
        size_t bang = title.find('!', start);
        std::string_view piece =
            title.substr(start, bang == std::string_view::npos ? std::string_view::npos : bang - start);
        // The piece is written before the loop tests for another '!', so "A!!B" gives three lines
        // with an empty one between. Passing it as an argument keeps a '%' in a title literal.
        fileLine(out, "%s", std::string(piece).c_str());
        if (bang == std::string_view::npos) break;
        start = bang + 1;
    }
}

std::string stampDateText(const DirStamp& s) {
    // The packed date has seven bits of years since 1980, four of month and five of day: 0x5867
    // gives 2024-03-07.
    return strf("%4d-%02d-%02d", 1980 + (s.date >> 9), (s.date >> 5) & 0x0F, s.date & 0x1F);
}

std::string stampTimeText(const DirStamp& s) {
    // Seconds are stored halved in five bits, so the result is an even number.
    return strf("%02d:%02d:%02d", s.time >> 11, (s.time >> 5) & 0x3F, (s.time & 0x1F) * 2);
}

std::string fmtStampDate(const DirStamp& s, char lfd, std::string_view layout) {
    // An unknown date is still formatted before it is masked, which gives the mask its width.
    // 0xFFFF unpacks to month 15, where monthName supplies its three-letter fallback.
    return fmtDate(stampDateText(s), lfd, layout, s.date == 0xFFFF);
}

std::string fmtStampTime(const DirStamp& s, char lft, std::string_view layout) {
    return fmtTime(stampTimeText(s), lft, layout, s.time == 0xFFFF);
}

std::string fmtStampAttrib(const DirStamp& s, char lfa, std::string_view layout) {
    return fmtAttrib(s.attributes, char(s.traverse & 0xFF), s.eaSize, lfa, layout, s.attributes == 0xFFFFFFFFu);
}

}  // namespace tolvan
