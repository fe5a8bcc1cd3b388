// The fitted or idealised trace of one entry, in sample units of the
// entry's current channel, starting at sample `start` of the entry.
#pragma once

#include <cstdint>
#include <vector>

struct FitCurve {
  std::int16_t present = 0;
  std::int32_t start = 0;
  std::vector<std::int32_t> values;  // the count is values.size()

  int Count() const { return static_cast<int>(values.size()); }

  bool operator==(const FitCurve&) const = default;
};
