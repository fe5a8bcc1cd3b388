// The commands whose handlers exist. Each subsystem adds its ids here when
// its handlers arrive; until then its menu items, keys and toolbar buttons
// are shown greyed and do nothing.
#include <algorithm>
#include <array>

#include "resources/CommandTable.h"

namespace resources {

namespace {

// Sorted.
constexpr std::array<int, 0> kAvailable{};

}  // namespace

bool IsAvailable(int id) { return std::binary_search(kAvailable.begin(), kAvailable.end(), id); }

}  // namespace resources
