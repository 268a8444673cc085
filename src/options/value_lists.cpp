#include "options/value_lists.h"

namespace tolvan {}  // namespace tolvan
