// Stimulus segment lengths in samples. Durations come from the protocol of
// a file, so a length is kept finite and far inside 64 bits whatever the
// file says: sums of many lengths, and indices formed from them, cannot
// overflow, and a length beyond any trace simply reaches past its end.
#pragma once

#include <algorithm>
#include <cmath>

// trunc(x); 0 for what is no number; at most +-1e15.
inline long long TruncSamples(double x) {
  if (std::isnan(x)) return 0;
  return static_cast<long long>(std::trunc(std::clamp(x, -1e15, 1e15)));
}

// A duration (s) in samples of dt: truncated, or rounded to the nearest
// whole sample; 0 for a sample interval that is no interval.
inline long long DurationSamples(double duration, double dt, bool rounded) {
  if (!(dt > 0.0)) return 0;
  return TruncSamples(duration / dt + (rounded ? 0.5 : 0.0));
}
