// Conversion of filter results back to 32-bit samples: truncation toward zero,
// clamped to the sample range so that an overshoot at full scale cannot wrap
// (and NaN, which a sample cannot hold, becomes 0).
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace numerics {

inline int32_t TruncateToSample(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

template <typename Sample>
inline Sample FromDouble(double value) {
  if constexpr (std::is_same_v<Sample, double>)
    return value;
  else
    return TruncateToSample(value);
}

}  // namespace numerics
