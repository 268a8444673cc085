// The possible-duplicates report (*DUPS-ASC, *DUPS-DES): groups of files
// of one size and CRC in the report's order, with their savings.
#pragma once

#include <string>

#include "os/os.h"
#include "records/list_context.h"

namespace tolvan {

void writePossibleDups(os::OutStream& out, const std::string& fields, const std::string& label, ListContext& ctx);

}  // namespace tolvan
