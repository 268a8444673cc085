// Unique files between directory trees: the unique marks of every entry.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Sorts for matching and fills the unique-mark table found.Uq; returns the
// seconds spent sorting.
int getUniqFilesInL2(std::string_view uniqSetting, std::string_view attrSetting, std::string_view primaryOrder);

}  // namespace tolvan
