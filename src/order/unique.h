// Unique files between directory trees and the possible-duplicates report.
#pragma once

#include <string>
#include <string_view>

#include "records/list_context.h"

namespace tolvan {

// Sorts for matching and fills the unique-mark table found.Uq; returns the
// seconds spent sorting.
int getUniqFilesInL2(std::string_view uniqSetting, std::string_view attrSetting,
                     std::string_view primaryOrder);
void writePossibleDups(os::OutStream& out, const std::string& fields, const std::string& label,
                       ListContext& ctx);

}  // namespace tolvan
