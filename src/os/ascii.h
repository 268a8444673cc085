// ASCII case handling and splitting at a separator: the few text routines
// that the system layer itself needs, shared with the rest of the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tolvan {

inline char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
bool iequals(std::string_view a, std::string_view b);

// The pieces of s between the separator characters, empty ones included
// ("a;;b;" gives "a", "", "b", ""). They point into s.
std::vector<std::string_view> splitAt(std::string_view s, char sep);

}  // namespace tolvan
