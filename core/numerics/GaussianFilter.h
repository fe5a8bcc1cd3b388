// The digital Gaussian low-pass: non-causal (symmetric kernel) and causal
// (one-sided kernel with the side weights doubled), for double and int samples.
//
// fc is the corner frequency in cycles per sample (cut-off in Hz times the
// sample interval in s). The kernel's standard deviation is 0.1325 / fc
// samples. Before its first sample the trace is taken to hold that sample's
// value, after its last sample the last one's, so a level held at either end
// comes out at that level. Output may be the input array.
#pragma once

#include <cstdint>

// Returns the half width m of the kernel. Unless widthOnly is set, filters n
// samples, stores m + 1 in *weightCount (when not null) and copies the weights
// w[0..m] into `weights` (when not null; it must hold max(limit, 2) values).
// `limit` caps the kernel at limit - 1 taps on each side. An fc that is not
// positive leaves the samples as they are (the output receives a copy, m = 0).
int GaussianFilter(bool causal, double fc, const double* in, double* out, int n, int* weightCount, int limit,
                   double* weights, bool widthOnly);

// The same for int samples; each result is truncated toward zero.
int GaussianFilterInt(bool causal, double fc, const int32_t* in, int32_t* out, int n, int* weightCount,
                      int limit, double* weights, bool widthOnly);

// Non-causal with the standard limit of 1000 coefficients.
int GaussianFilterDefault(double fc, const double* in, double* out, int n, bool widthOnly);

// Non-causal with the caller's limit and weight outputs.
int GaussianFilterArray(double fc, const double* in, double* out, int n, int* weightCount, int limit,
                        double* weights, bool widthOnly);

// Gaussian smoothing of a function tabulated at n points from `first` to
// `last`; sigma is in abscissa units.
void GaussianSmoothTable(double sigma, double first, double last, const double* in, double* out, int n);
