// The escape pass of list-valued options ('#' escapes the next character,
// unescaped ';' separates items, a leading '@' marks an include file) and
// its inverse.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Returns the value with escape marks (0x01 separators, 0x03 escaped '/',
// 0x04 include mark, 0x05 '+', 0x06 '$'); errors end the run with
// messageNumber.
std::string escapePass(std::string_view value, std::string_view optionName, std::string_view escapable,
                       int messageNumber, std::string_view extra);
// '#' -> "##", '@' -> "#@", ';' inside double quotes -> "#;".
std::string escapetize(std::string_view text);

}  // namespace tolvan
