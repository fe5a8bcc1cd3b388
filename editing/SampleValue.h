// Storing a computed value as a sample. Every command that changes sample
// values by arithmetic (scalings, sums of traces, averages, leak and
// capacity corrections, fits written back) stores its result truncated
// toward zero, as the recordings' own programs did, except that a result
// within rounding noise of a whole number is that number: 100 - 195 x 0.1,
// worked out as 80.5 - 0.5000000000001, must store 80, not 79.
//
// A plain conversion of NaN or of a value beyond 32 bits is undefined, so no
// value reaches one unchecked: commands whose factor or addend could push a
// sample out of range ask FitsInSample for every result first and refuse
// the whole change when one does not fit; ToSample itself never converts
// such a value (it holds it at the nearest end of the range, NaN at 0).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/numerics/SampleConversion.h"

// True when trunc(value) lies in the int32 range; false for NaN and infinities.
inline bool FitsInSample(long double value) {
  return value > -2147483649.0L && value < 2147483648.0L;
}

// trunc(value) as a sample, a whole number blurred by rounding taken whole.
inline std::int32_t ToSample(long double value) {
  if (value != value) return 0;
  if (value >= 2147483647.0L) return INT32_MAX;
  if (value <= -2147483648.0L) return INT32_MIN;
  const long double nearest = std::roundl(value);
  if (std::fabs(value - nearest) <= numerics::SnapTolerance(static_cast<double>(std::fabs(value))))
    return static_cast<std::int32_t>(nearest);
  return static_cast<std::int32_t>(value);
}

// The factor that brings samples stored in steps of `from` into steps of
// `to`, so that a trace of another gain is added or subtracted in its own
// current; 1 where either is no usable scale.
inline double SampleUnitRatio(double from, double to) {
  const double ratio = from / to;
  return from != 0.0 && to != 0.0 && std::isfinite(ratio) ? ratio : 1.0;
}
