// Placeholder until directory requests are written.
#include "gather/dir_requests.h"

namespace tolvan {
std::vector<DirRequest> dirRequests;
void processDir() {}
}  // namespace tolvan
