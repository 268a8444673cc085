// Placeholder until list processing is written.
#include "report/list_processing.h"

namespace tolvan {
void processLists() {}
}  // namespace tolvan
