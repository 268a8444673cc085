#include "crc/ea_crc.h"

namespace tolvan {

// Placeholder until the EA utility is run from here: no image is produced,
// so every EA CRC is reported as unreadable.
std::string eaCrc(std::string_view, long, long long) { return "-1"; }

}  // namespace tolvan
