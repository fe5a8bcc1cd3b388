// The running open probability of a patch with a known number of identical
// channels: the current above the baseline over the current of all channels
// open, smoothed by a centred moving average. Results are stored as samples
// of 1/4000 (a scale of 0.00025 shows them as probabilities).
#pragma once

#include <cstdint>
#include <span>

struct RunningOpenParams {
  double baseline = 0.0;     // pA
  double unitCurrent = 1.0;  // pA, one open channel
  int channelCount = 2;
  double averagingMs = 200.0;
};

// Sample units of the result: sample = trunc(probability * units), units
// at least this many.
inline constexpr double kOpenProbabilityUnits = 4000.0;
inline constexpr double kOpenProbabilityScale = 1.0 / kOpenProbabilityUnits;

// The sample units of a probability of 1 for traces of pAPerUnit: those of
// the current of all channels open, so that the probabilities are drawn as
// large as that current at the same display gain (a recording kept in
// 32-bit samples would otherwise show them flat); at least
// kOpenProbabilityUnits, and small enough that a probability of 4 fits.
double OpenProbabilityUnits(double pAPerUnit, const RunningOpenParams& params);

// The window length in samples for a sample interval dt (s); 0 or less is unusable.
int RunningAverageLength(double averagingMs, double dt);

// The window of sample i: navg samples centred on it (from i - (navg - 1) / 2
// to i + navg / 2), cut to the trace. At the ends it holds the samples of
// the trace it reaches, never fewer than half a window (or the whole trace),
// so that no value is a mean of samples the trace does not have.
struct RunningWindow {
  long long first = 0;
  long long last = -1;
};
RunningWindow RunningWindowAt(long long i, long long samples, int navg);

// Replaces the samples (scaled by pAPerUnit) by their running open
// probability over a window of navg (> 0) samples, in `units` per 1: each
// sample the mean over its RunningWindowAt. False, with the samples as they
// were, when a result does not fit in a sample.
bool RunningOpenProbability(std::span<std::int32_t> samples, int navg, double pAPerUnit,
                            const RunningOpenParams& params, double units = kOpenProbabilityUnits);
