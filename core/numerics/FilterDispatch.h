// The digital filter of the settings, applied to a trace: what the main
// frame's FilterInts and FilterDoubles do with the live settings record.
#pragma once

#include <cstdint>

// The widest Gaussian kernel the dispatch builds ("Max no. of coeffs"): a
// larger limit is taken as this one. 100000 weights and their ring are a
// few megabytes; a kernel limited only by a settings value could ask for
// gigabytes at a small cut-off.
inline constexpr int kMaxGaussianCoefficients = 100000;

// The settings fields the dispatch reads.
struct DigitalFilterSettings {
  int kind = 0;               // 0 "Gaussian", 1 "Gaussian causal", 2 "Bessel", 3 "Butterworth" (runs as 0)
  int order = 8;              // Bessel order, 1..10
  int coefficientLimit = 1000;  // "Max no. of coeffs" of the Gaussian kernel, 1..kMaxGaussianCoefficients
};

// fc = cut-off in Hz times the sample interval in s. Output may be the input.
void FilterInts(const DigitalFilterSettings& settings, double fc, const int32_t* in, int32_t* out, int n);
void FilterDoubles(const DigitalFilterSettings& settings, double fc, const double* in, double* out, int n);

// For a model curve whose first sample may already lie past a step: ahead of
// that sample the filter sees `before`, the level the curve left at the step
// (for the Gaussian forms, where the first sample is that level, this is the
// plain filter). A
// recorded trace has no such step at its start; its filter holds the first
// sample. Output may be the input.
void FilterIntsAfterLevel(const DigitalFilterSettings& settings, double fc, int32_t before, const int32_t* in,
                          int32_t* out, int n);
void FilterDoublesAfterLevel(const DigitalFilterSettings& settings, double fc, double before, const double* in,
                             double* out, int n);

// How many samples before and after a stretch the filter of the settings
// reads to compute that stretch: filtered together with that much of the
// trace around it, a piece comes out as the same piece of the whole trace
// filtered. The recursive Bessel filter depends on every earlier sample.
struct FilterReach {
  int before = 0;
  int after = 0;
};
FilterReach FilterReachOf(const DigitalFilterSettings& settings, double fc);

// Recursive Bessel low-pass of the given order (1..10) with its corner at fc.
// Where it cannot filter (n <= order, or fc not inside (0, 0.5)) the output
// receives the input unchanged.
void BesselFilter(double fc, const double* in, double* out, int n, int order);
void BesselFilterInt(double fc, const int32_t* in, int32_t* out, int n, int order);
