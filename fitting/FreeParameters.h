// The free parameters of the parameter array: fits that work on A[] hand
// the optimiser only the elements whose fit flag is set, in increasing
// index, and write the optimised values back into the same places.
#pragma once

#include <array>

class VudSettings;

// For i = 0..m (inclusive, m at most 127) in increasing order, appends A[i]
// to out when flags[i] is nonzero. Returns the number appended.
int PackFreeParameters(const std::array<double, 128>& a, const std::array<int, 128>& flags, double* out, int m);
// The inverse: in[0], in[1], ... into the flagged A[i], i = 0..m. Returns
// the number read.
int UnpackFreeParameters(std::array<double, 128>& a, const std::array<int, 128>& flags, const double* in, int m);

// The same on the settings' A and AFit.
int PackFreeParameters(const VudSettings& settings, double* out, int m);
int UnpackFreeParameters(VudSettings& settings, const double* in, int m);
