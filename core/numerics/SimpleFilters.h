// The small filters beside the Gaussian: first-order recursive smoothing, the
// low-pass through the discrete Fourier transform, and the mean helpers.
// Output may be the input array.
#pragma once

#include "core/util/IntArrays.h"

#include <cstdint>

// y[0] = x[0], y[i] = a x[i] + (1 - a) y[i-1] with a = 1 / (x + 1); x >= 0 in samples.
void RcFilter(double x, const double* in, double* out, int n);

// Fourth-order low-pass applied to the Fourier coefficients of the trace less
// its mean. fc outside (0, 1) or n < 2 leaves the output alone; when fc n < 1
// (no coefficient below the corner) the output receives the trace unchanged.
void DftLowPassFilter(double fc, const int32_t* in, int32_t* out, int n);

// Mean of n values; 0 when n <= 0.
double MeanOfDoubles(const double* values, int n);


