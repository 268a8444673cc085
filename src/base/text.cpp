/*
 * Formats, searches, converts and lays out text, keeping no state between calls. The printf-style
 * helpers all go through vstrf. The layout helpers at the end count display columns instead of
 * bytes, taking a shortcut for plain ASCII, where the two are treated as equal; padding measures
 * with displayColumns and cutting with headWithinColumns.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/messages.h"
#include "os/display_width.h"

namespace tolvan {

std::string vstrf(const char* format, va_list args) {
    char small[512];
    va_list copy;
    // The first pass uses up its argument list, so it works on a copy and leaves args intact for a
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    // n excludes the terminator, so a text of exactly 512 bytes no longer fits and takes the
    // second pass.
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n), '\0');
    // The extra byte lets the terminator land on the string's own closing null.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
    return out;
}

std::string strf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = vstrf(format, args);
    va_end(args);
    return out;
}

void strAppendF(std::string& dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    dest += vstrf(format, args);
    va_end(args);
}

bool istartsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iendsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

size_t ifind(std::string_view haystack, std::string_view needle, size_t from) {
    // An empty needle matches at from itself, as long as that is not past the end.
    if (needle.empty()) return from <= haystack.size() ? from : std::string_view::npos;
    if (haystack.size() < needle.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= haystack.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && upperAscii(haystack[i + j]) == upperAscii(needle[j])) ++j;
        if (j == needle.size()) return i;
    }
    return std::string_view::npos;
}

// Mode L trims the front, T the end and B both; another mode returns the text unchanged. Only
// blanks go, not tabs.
std::string trimSpaces(char mode, std::string_view s) {
    size_t b = 0, e = s.size();
    if (mode == 'B' || mode == 'L')
        while (b < e && s[b] == ' ') ++b;
    if (mode == 'B' || mode == 'T')
        while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

std::string lfToCrLf(std::string_view src) {
    std::string out;
    out.reserve(src.size() + 8);
    for (char c : src) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string translate(size_t count, std::string_view src, std::string_view newChars, std::string_view oldChars) {
    // A count of zero, or one beyond the text, means the whole text.
    if (count == 0 || count > src.size()) count = src.size();
    std::string out(src.substr(0, count));
    for (char& c : out) {
        size_t p = oldChars.find(c);
        // A character of oldChars with no counterpart at the same position in newChars stays as it
        // is. Nulls left after the mapping become dots.
        if (p != std::string_view::npos && p < newChars.size()) c = newChars[p];
        if (c == '\0') c = '.';
    }
    return out;
}

int textFind(std::string_view needle, std::string_view haystack) {
    if (haystack.size() > 4096 || needle.size() > 4095)
        fatalMsg(126, "fatal error please report len1=%d len2=%d\n", int(needle.size()), int(haystack.size()));
    size_t p = ifind(haystack, needle);
    return p == std::string_view::npos ? -1 : int(p);
}

long long parseLeadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    long long v = 0;
    // Long digit runs stop growing instead of overflowing.
    constexpr long long kLimit = 1000000000000000000LL;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Once v exceeds a tenth of the limit, further digits are skipped but still consumed:
        // 1234567890123456789 gives 123456789012345678.
        if (v <= kLimit / 10) v = std::min(v * 10 + (s[i] - '0'), kLimit);
        ++i;
    }
    return neg ? -v : v;
}

std::string groupedNumber(long long n) {
    // Negating in unsigned arithmetic keeps the smallest long long from overflowing.
    std::string digits =
        std::to_string(n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n));
    std::string r;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes wherever a multiple of three digits remains: in 1234567 that is before
        // index 1 and index 4, giving 1,234,567.
        if (i && (digits.size() - i) % 3 == 0) r += ',';
        r += digits[i];
    }
    return n < 0 ? "-" + r : r;
}

namespace {

bool plainAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

std::string toBase62(long n) {
    static const char d[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string s;
    // Digits come out lowest first and are put in front: 125 yields 1, then 2, so "21". The loop
    // runs at least once, so zero gives "0".
    do {
        s.insert(s.begin(), d[n % 62]);
        n /= 62;
    } while (n > 0);
    return s;
}

size_t displayColumns(std::string_view s) {
    if (plainAscii(s)) return s.size();
    size_t n = 0;
    for (size_t i = 0; i < s.size();) {
        os::CharSpan c = os::charAt(s, i);
        n += c.columns;
        i += c.bytes;
    }
    return n;
}

// Returns the bytes that fit and sets used to their columns, which may fall short of the limit
// when a wide character would straddle it.
size_t headWithinColumns(std::string_view s, size_t columns, size_t& used) {
    if (plainAscii(s)) {
        used = std::min(s.size(), columns);
        return used;
    }
    used = 0;
    size_t i = 0;
    while (i < s.size()) {
        os::CharSpan c = os::charAt(s, i);
        if (used + c.columns > columns) break;
        used += c.columns;
        i += c.bytes;
    }
    // Marks of no width stay with the character before them.
    while (i < s.size()) {
        os::CharSpan c = os::charAt(s, i);
        if (c.columns != 0) break;
        i += c.bytes;
    }
    return i;
}

// Text wider than the field is appended whole, without padding.
void appendPadded(std::string& out, std::string_view s, size_t columns) {
    out += s;
    const size_t n = displayColumns(s);
    if (n < columns) out.append(columns - n, ' ');
}

void appendCut(std::string& out, std::string_view s, size_t columns, char mark) {
    size_t used = 0;
    // One column is reserved for the mark: with four columns and mark '>', "abcdef" becomes "abc>"
    // and "ab" becomes "ab >". With zero columns the mark alone is still written.
    const size_t keep = columns > 0 ? headWithinColumns(s, columns - 1, used) : 0;
    out += s.substr(0, keep);
    if (columns > 0 && used < columns - 1) out.append(columns - 1 - used, ' ');
    out += mark;
}

}  // namespace tolvan
