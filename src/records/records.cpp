// The run-wide records that several subsystems share.
#include "records/dir_request.h"
#include "records/gather_state.h"
#include "records/list_request.h"
#include "records/symbol_state.h"

namespace tolvan {}  // namespace tolvan
