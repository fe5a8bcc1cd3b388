// Removal of mains pick-up (the line frequency) from stored traces: the sine
// model, the per-entry sine fit of "Remove Freq" and the recursive notch
// filter. Samples are the stored 32-bit integers; a sine's amplitude is in
// the same units, its phase (rad) is that at sample index 0 of the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// Field order = simplex parameter order, so that a simplex over the first
// two fields varies amplitude and phase only.
struct SineWave {
  double amplitude = 0.0;
  double phase = 0.0;
  double frequency = 0.0;  // Hz

  // amplitude sin(2 pi frequency i dt + phase).
  double At(long long i, double dt) const;
};

// out[i] = samples[i] - sine at i, i = 0..n-1, unrounded; returns their mean.
double SubtractSine(int n, const SineWave& sine, double* out, double dt, const std::int32_t* samples);
// The residual sum of squares after SubtractSine into `work`.
double SineResidualSquares(int n, double dt, const SineWave& sine, double* work, const std::int32_t* samples);

// A sine on the scale of the trace, to start from by eye: sqrt(2) times the
// samples' standard deviation (the amplitude of a trace that is nothing but
// pick-up), at least one unit.
double TraceScaledSineAmplitude(std::span<const std::int32_t> samples);

// --- Remove Freq ---

struct RemoveFreqOptions {
  double startAmplitude = 0.0;  // sample units
  double frequency = 50.0;      // Hz, fixed in the first stage
  // Start of the frequency stage (amplitude, phase and frequency), when on.
  bool fitFrequency = false;
  double secondFrequency = 50.0;
  int maxIter = 200;  // evaluations per stage
};

struct RemoveFreqFit {
  SineWave best;
  // The best residual sum of squares of the first stage (10^200 without
  // an evaluation): the document's last sum of squares.
  double firstStageValue = 0.0;
  double value = 0.0;
  bool stopped = false;
};

// The simplex over amplitude and phase from (start amplitude, pi/2, the
// frequency), then optionally over all three from the second frequency; a
// point of the second stage must beat the first stage's best. `onBest`
// sees every new best (value, sine); `stop` is asked after every
// evaluation and ends the fit (stopped).
RemoveFreqFit FitRemoveFreqSine(const std::int32_t* samples, int n, double dt, const RemoveFreqOptions& options,
                                std::vector<double>& work,
                                const std::function<void(double value, const SineWave& sine)>& onBest,
                                const std::function<bool()>& stop);
// Stored sample i = trunc(sample - sine at i), saturated to the sample range.
void SubtractSineFromSamples(std::span<std::int32_t> samples, const SineWave& sine, double dt,
                             std::vector<double>& work);

// --- recursive filter ---

// y[k] = a0 x[k] + a1 x[k-1] + a2 x[k-2] + b1 y[k-1] + b2 y[k-2]: gain 1 at
// 0 Hz and a zero at the mid frequency.
struct LineFilterCoefficients {
  double a0 = 1.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
};
// R = 1 - 3 BW dt, w = 2 pi f0 dt, K = (1 - 2R cos w + R^2) / (2 - 2 cos w);
// a0 = a2 = K, a1 = -2K cos w, b1 = 2R cos w, b2 = -R^2. The bandwidth is
// not checked against the sampling rate: BW dt >= 2/3 makes it unstable.
LineFilterCoefficients MakeLineFilter(double f0, double bandwidth, double dt);
// One pass over the samples in place: the first two stay, every other
// becomes trunc(y[k]) (saturated); fewer than three samples stay unchanged.
void ApplyLineFilter(std::span<std::int32_t> samples, const LineFilterCoefficients& c);
