// Placeholder until the content search is written: every file is admitted
// with a count of 1.
#include "search/content_search.h"

namespace tolvan {

long schFile(RequestState&, const std::string&, bool) { return 1; }

}  // namespace tolvan
