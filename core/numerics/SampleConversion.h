// Storing a computed value as a 32-bit sample: truncation toward zero, as
// the recordings' own programs did, except that a result within rounding
// noise of a whole number is that number (a flat trace at 1000 must not come
// back as 999 because its weights summed to 1 - 1e-16; 100 - 195 x 0.1,
// worked out as 80.5 - 0.5000000000001, must store 80, not 79). Every
// command and filter that writes samples by arithmetic stores its results
// through ToSample. Results are clamped to the sample range so that an
// overshoot at full scale cannot wrap, and NaN, which a sample cannot hold,
// becomes 0: no value reaches a conversion that would be undefined.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace numerics {

// Adding and subtracting 1.5 * 2^52 rounds any |v| < 2^51 to the nearest whole
// number; the vector loops use the same steps, so they agree bit for bit.
constexpr double kRoundingShift = 6755399441055744.0;

// How far from a whole number a result may lie and still count as it: well
// above the noise of summing a few thousand terms, far below a real fraction.
inline double SnapTolerance(double magnitude) { return 1e-9 + 1e-12 * magnitude; }

// The sample of `value`. A long double argument arrives rounded to double,
// which moves it by under 2^-53 of itself, a ten-thousandth of the
// tolerance: too little to change which sample it is.
inline int32_t ToSample(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  const double nearest = (value + kRoundingShift) - kRoundingShift;
  if (std::fabs(value - nearest) <= SnapTolerance(std::fabs(value))) return static_cast<int32_t>(nearest);
  return static_cast<int32_t>(value);
}

template <typename Sample>
inline Sample FromDouble(double value) {
  if constexpr (std::is_same_v<Sample, double>)
    return value;
  else
    return ToSample(value);
}

}  // namespace numerics
