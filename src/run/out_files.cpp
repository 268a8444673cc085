// Placeholder until the output files are written.
#include "run/out_files.h"

#include "run/messages.h"

namespace tolvan {
OutFiles outFiles;
void checkPfValue() {}
void setUpOutputs(int) {}
void writeEndBanners() {}
}  // namespace tolvan
