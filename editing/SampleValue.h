// Storing a computed value as a sample (numerics::ToSample, also known here
// by its plain name). A plain conversion of NaN or of a value beyond 32 bits
// is undefined, so no value reaches one unchecked: commands whose factor or
// addend could push a sample out of range ask FitsInSample for every result
// first and refuse the whole change when one does not fit; ToSample itself
// never converts such a value (it holds it at the nearest end of the range,
// NaN at 0).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/numerics/SampleConversion.h"

// True when trunc(value) lies in the int32 range; false for NaN and infinities.
inline bool FitsInSample(long double value) {
  return value > -2147483649.0L && value < 2147483648.0L;
}

using numerics::ToSample;

// The factor that brings samples stored in steps of `from` into steps of
// `to`, so that a trace of another gain is added or subtracted in its own
// current; 1 where either is no usable scale.
inline double SampleUnitRatio(double from, double to) {
  const double ratio = from / to;
  return from != 0.0 && to != 0.0 && std::isfinite(ratio) ? ratio : 1.0;
}
