// A computed model value stored into an integer fit curve or sample:
// truncated toward zero, held within +-2140000000 so that it can never wrap,
// and 0 for a value that is not a number.
#pragma once

#include <cmath>
#include <cstdint>

inline constexpr double kCurveValueLimit = 2.14e9;
inline constexpr std::int32_t kCurveValueClamp = 2140000000;

inline std::int32_t ClampedCurveValue(double value) {
  if (std::isnan(value)) return 0;
  if (value > kCurveValueLimit) return kCurveValueClamp;
  if (value < -kCurveValueLimit) return -kCurveValueClamp;
  return static_cast<std::int32_t>(value);
}
