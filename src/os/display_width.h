// How many columns a character takes where the user reads the output: in a
// UTF-8 locale what wcwidth says (a CJK character 2, a combining mark 0),
// elsewhere one per byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace tolvan::os {

// True when the locale of the environment (LC_ALL, LC_CTYPE, LANG) uses
// UTF-8; decided once.
bool utf8Display();

// The character that starts at s[at]: its length in bytes and its columns.
// A byte that starts no valid UTF-8 sequence is one byte of one column;
// where the locale is not UTF-8 a valid sequence takes a column per byte.
struct CharSpan {
    size_t bytes;
    size_t columns;
};
CharSpan charAt(std::string_view s, size_t at);

}  // namespace tolvan::os
