// The fitted or idealised trace of one entry, in sample units of the
// entry's current channel, starting at sample `start` of the entry.
#pragma once

#include <cstdint>
#include <vector>

// What `present` holds: 0 no curve, else what kind of curve. Both kinds
// are "present" (nonzero) to every reader; the analysis pane shows the
// results of a fit only beside a fitted curve.
inline constexpr std::int16_t kFitCurveFitted = 1;
inline constexpr std::int16_t kFitCurveIdealised = 2;

struct FitCurve {
  std::int16_t present = 0;
  std::int32_t start = 0;
  std::vector<std::int32_t> values;  // the count is values.size()

  int Count() const { return static_cast<int>(values.size()); }
  bool Idealised() const { return present == kFitCurveIdealised; }

  bool operator==(const FitCurve&) const = default;
};
