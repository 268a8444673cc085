// The /List: parser: the value of /List: turned into one ListRequest per
// report in listRequests, in normal and in snapshot-compare mode.
#pragma once

#include "records/list_request.h"

namespace tolvan {

// Parse the /List: value into listRequests (messages 110, 112).
void parseListRequests();
void parseListRequestsSsc();

}  // namespace tolvan
