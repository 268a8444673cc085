// The sort engine: the key text from /o and /Lxpo:, and the order index
// sorted with it over the found list.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

std::string buildSortKeys(std::string_view order, std::string_view primaryOrder);
// Fills found.list (the order index) from found.la; returns whole seconds.
int sortEntries(std::string_view keyText);

}  // namespace tolvan
