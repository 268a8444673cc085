// Program paths and host paths: the mapping both ways and full names.
#pragma once

#include <string>
#include <string_view>

namespace tolvan::os {

// Fully qualified name: absolute against the current drive and directory,
// `.` and `..` resolved, doubled separators removed, existing components
// spelled as stored. Returns 0, or 3 for a path that cannot be made
// absolute (bad drive, UNC).
int queryFullName(std::string_view path, std::string& out);

// Host path of a program-side path (drive table, case-insensitive lookup,
// `/` in components shown back as `\` in host names). Empty when the drive
// is not mapped or the path is UNC.
std::string toHostPath(std::string_view programPath);
// Program-side path of an absolute host path.
std::string toProgramPath(std::string_view hostPath);

}  // namespace tolvan::os
