// Character widths from the C library's wcwidth under the environment's
// locale, which is used here alone (the program's own locale stays "C").
#include "os/display_width.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <locale.h>

namespace tolvan::os {

namespace {

struct Display {
    locale_t locale = nullptr;
    bool utf8 = false;
};

const Display& display() {
    static const Display d = [] {
        Display r;
        r.locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
        if (r.locale) {
            const char* set = ::nl_langinfo_l(CODESET, r.locale);
            r.utf8 = set && std::strcmp(set, "UTF-8") == 0;
        }
        return r;
    }();
    return d;
}

// The code point of a well-formed UTF-8 sequence at s[at], with its length;
// 0 bytes when the sequence is not well formed.
size_t decode(std::string_view s, size_t at, char32_t& cp) {
    const unsigned char b = static_cast<unsigned char>(s[at]);
    size_t n;
    char32_t min;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4, cp = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + n > s.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[at + i]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

bool utf8Display() { return display().utf8; }

CharSpan charAt(std::string_view s, size_t at) {
    const unsigned char b = static_cast<unsigned char>(s[at]);
    if (b < 0x80) return {1, 1};
    char32_t cp = 0;
    const size_t n = decode(s, at, cp);
    if (n == 0) return {1, 1};
    // Elsewhere a byte is a column, but a UTF-8 character still goes whole.
    if (!display().utf8) return {n, n};
    const locale_t previous = ::uselocale(display().locale);
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    ::uselocale(previous);
    // A character the locale does not know is shown as one replacement.
    return {n, w < 0 ? 1 : size_t(w)};
}

}  // namespace tolvan::os
