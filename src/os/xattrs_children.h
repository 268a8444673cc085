// Extended attributes as the EA image, the child process (no shell), and
// the copy of a file with its EAs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "os/dir_refs.h"

namespace tolvan::os {

// Extended attributes: the EA image of a file (4-byte total length, then
// per EA flag, name length, value length, name, zero byte, value).
// Returns 0 (a file without EAs gives the 4-byte image), or non-zero when the
// EAs cannot be read.
// A path beginning with `/` is a host path, used as it is.
int readEaImage(std::string_view path, std::string& image);

// Runs a program synchronously with an argument vector (no shell); the
// child's standard error goes to /dev/null. Returns 0 when it ran.
int runProgram(const std::vector<std::string>& argv);

// Copies data, user xattrs and times; fails when the xattrs cannot be
// copied. Returns 0 or an error code.
int copyWithEas(std::string_view from, std::string_view to);
// The same from an entry of a walked directory (never through a link).
int copyWithEas(const EntryRef& from, std::string_view to);

}  // namespace tolvan::os
