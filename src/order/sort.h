// The sort engine: the key text from /o and /Lxpo:, and the order index
// sorted with it over the found list.
#pragma once

#include <string>
#include <string_view>

namespace tolvan {

// Key text (signed one-letter keys, or "*OFF") from the /o value and the
// primary order; reads global.multiRequest.
std::string buildSortKeys(std::string_view order, std::string_view primaryOrder);
// Fills found.list (the order index) over the found list; returns whole seconds.
int sortEntries(std::string_view keyText);

// Compares two found-list positions under a key text: < 0 when a comes
// first, > 0 when b does, 0 when they are equal. Builds its own keys, so
// meant for single comparisons (tests, checks), not for sorting.
int compareEntries(std::string_view keyText, long a, long b);

}  // namespace tolvan
