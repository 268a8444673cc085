// Host paths as a user types them out of habit ("/usr/share", "./notes"):
// whether one names an existing entry, and the program path to write
// instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::os {

// For a text that begins with "/" or "./" and names an existing entry of
// the host (links followed), the program path of that entry, made absolute
// against the working directory with "." and ".." removed; nullopt
// otherwise.
std::optional<std::string> typedHostPath(std::string_view text);

}  // namespace tolvan::os
