/*
 * Appends pieces of JSON to a string the caller owns: text, base64 and whole numbers. Text goes
 * out in one of two ways, which share the escapes that JSON demands. appendJsonText tests the
 * whole string first and turns anything that is not UTF-8 into an object with base64, while
 * appendRawJsonText copies such bytes as they are.
 */
#include "export/json_text.h"

#include <charconv>

namespace tolvan {

bool validUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
            // The value is needed for the range checks below.
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and code points above U+10FFFF.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string base64(std::string_view b) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((b.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < b.size(); i += 3) {
        // The casts to uint8_t stop a byte from 0x80 up from being sign-extended over its
        // neighbours.
        uint32_t v = uint32_t(uint8_t(b[i])) << 16 | uint32_t(uint8_t(b[i + 1])) << 8 | uint8_t(b[i + 2]);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left; the missing bits are zero and '=' fills the group to four
    // characters. "a" gives "YQ==".
    if (i < b.size()) {
        uint32_t v = uint32_t(uint8_t(b[i])) << 16;
        if (i + 1 < b.size()) v |= uint32_t(uint8_t(b[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < b.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

namespace {

const char kHex[] = "0123456789abcdef";

// Writes two hex digits after the fixed zeros, so `c` must be below 0x100.
void appendU(std::string& out, unsigned c) {
    out += "\\u00";
    out += kHex[(c >> 4) & 15];
    out += kHex[c & 15];
}

// Escapes of the characters JSON requires; true when `c` was written.
bool appendRequired(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\n': out += "\\n"; return true;
    case '\t': out += "\\t"; return true;
    case '\r': out += "\\r"; return true;
    case '\b': out += "\\b"; return true;
    case '\f': out += "\\f"; return true;
    default: break;
    }
    if (c < 0x20) {
        appendU(out, c);
        return true;
    }
    return false;
}

}  // namespace

// A reader can tell the two forms apart by type, string or object: the single byte FF becomes
// {"bytes":"/w=="}.
void appendJsonText(std::string& out, std::string_view s) {
    if (!validUtf8(s)) {
        out += "{\"bytes\":\"";
        out += base64(s);
        out += "\"}";
        return;
    }
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Comes first, so that a line break gets its short form \n and the later tests see just
        // what JSON itself would allow.
        if (appendRequired(out, c)) continue;
        if (c == '<' || c == '>' || c == '&' || c == 0x7F) {
            appendU(out, c);
        } else if (c == 0xE2 && i + 2 < s.size() && uint8_t(s[i + 1]) == 0x80 &&
                   (uint8_t(s[i + 2]) == 0xA8 || uint8_t(s[i + 2]) == 0xA9)) {
            out += uint8_t(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// The text is not checked, so a name in another encoding keeps its exact bytes and the output is
// then not valid UTF-8 either.
void appendRawJsonText(std::string& out, std::string_view s) {
    out += '"';
    for (char ch : s)
        if (!appendRequired(out, static_cast<unsigned char>(ch))) out += ch;
    out += '"';
}

void appendNumber(std::string& out, uint64_t value) {
    char buf[24];
    // to_chars writes no closing NUL, hence the append up to r.ptr. The largest value has 20
    // digits, so 24 characters suffice and the error code need not be tested.
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void appendSigned(std::string& out, int64_t value) {
    // The longest value, the smallest int64_t, takes 19 digits and a sign.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace tolvan
