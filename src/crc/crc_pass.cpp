// Placeholder until the CRC pass is written.
#include "crc/crc_pass.h"

namespace tolvan {
CrcState crcState;
int crcPass() { return 0; }
uint32_t crc32Update(uint32_t running, const void*, size_t) { return running; }
}  // namespace tolvan
