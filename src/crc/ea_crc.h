// The CRC of a file's extended attributes, for the EA CRC column.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// The 8-digit CRC of the file's EA image, or "-1" when the EAs cannot be
// read.
std::string eaCrc(std::string_view path, long eaSize, long long fileSize);

}  // namespace tolvan
