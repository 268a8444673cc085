#include "options/value_lists.h"

namespace tolvan {
OptionLists optLists;
}  // namespace tolvan
