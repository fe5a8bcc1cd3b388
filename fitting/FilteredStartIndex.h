// What the filtered exponential fits share: the start index of the
// response, a parameter the simplex varies as a real number, and their
// refusal of more parameters than the simplex holds.
#pragma once

#include <cmath>
#include <optional>

// The integer part of a start-index parameter; none for a value that no
// sample index can be.
inline std::optional<int> TruncatedIndex(double x) {
  if (!(std::fabs(x) < 2e9)) return std::nullopt;
  return static_cast<int>(x);
}

inline constexpr const char* kTooManyFilteredParams = "Too many params in fit filtered";
