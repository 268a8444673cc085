// List processing: every report written in request order.
#pragma once

namespace tolvan {

void processLists();

}  // namespace tolvan
