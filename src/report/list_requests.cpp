// Placeholder until /List: parsing is written.
#include "report/list_request.h"

namespace tolvan {
std::vector<ListRequest> listRequests;
void parseListRequests() { listRequests.emplace_back(); }
void parseListRequestsSsc() { listRequests.emplace_back(); }
}  // namespace tolvan
