/*
 * ASCII-only case folding, comparison and splitting: bytes outside a-z and A-Z pass through
 * unchanged, whatever the locale.
 */
#include "os/ascii.h"

namespace tolvan {

std::string toUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upperAscii(c);
    return out;
}

std::string toLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lowerAscii(c);
    return out;
}

std::vector<std::string_view> splitAt(std::string_view s, char sep) {
    std::vector<std::string_view> pieces;
    size_t from = 0;
    // Each step resumes one past the separator, so the last piece, pushed after the loop, may be
    // empty; an empty s gives one empty piece.
    for (size_t at; (at = s.find(sep, from)) != std::string_view::npos; from = at + 1)
        pieces.push_back(s.substr(from, at - from));
    pieces.push_back(s.substr(from));
    return pieces;
}

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

}  // namespace tolvan
