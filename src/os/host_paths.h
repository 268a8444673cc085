// Host paths as a user types them out of habit ("/usr/share", "demo/",
// "../x"): whether one names an existing entry, and the program path to
// write instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvan::os {

// The program path of a host path, absolute or relative to the working
// directory, with "." and ".." removed; whether it exists is not asked.
// Empty when the working directory cannot be had.
std::string hostToProgramPath(std::string_view text);

// For a text that names an existing entry of the host (links followed),
// absolute or relative to the working directory, its program path as
// hostToProgramPath gives it; nullopt otherwise.
std::optional<std::string> typedHostPath(std::string_view text);

}  // namespace tolvan::os
