// Removal of mains pick-up (the line frequency) from stored traces: the sine
// model, the per-entry sine fit of "Remove Freq" and the recursive notch
// filter. Samples are the stored 32-bit integers; a sine's amplitude is in
// the same units, its phase (rad) is that at sample index 0 of the entry.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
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
// The residual sum of squares about the residual's mean after SubtractSine
// into `work`: the sine is judged with the best offset fitted beside it, so
// that a sine over a part of a cycle cannot score by cancelling a
// trace's offset.
double SineResidualSquares(int n, double dt, const SineWave& sine, double* work, const std::int32_t* samples);

// The variance about the mean of value(i) over i = 0..n-1 (0 for n < 1),
// summed about value(0) so that a large offset costs no digits.
template <class Value>
double VarianceOf(int n, Value&& value) {
  if (n < 1) return 0.0;
  const double origin = value(0);
  double sum = 0.0, squares = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = value(i) - origin;
    sum += d;
    squares += d * d;
  }
  const double mean = sum / n;
  return std::max(squares / n - mean * mean, 0.0);
}

// "<lead>entry 3: it was left as it was" or "<lead>entries 3, 5: they were
// left as they were" for 0-based entries; empty for none.
std::string EntriesLeftMessage(const std::string& lead, const std::vector<int>& entries);

// A sine on the scale of the trace, to start from by eye: sqrt(2) times the
// samples' standard deviation (the amplitude of a trace that is nothing but
// pick-up), at least one unit.
double TraceScaledSineAmplitude(std::span<const std::int32_t> samples);

// --- Remove Freq ---

// The amplitude (sample units) of the sine of `frequency` (Hz) that the
// samples hold: least squares of an offset and the sine at that frequency,
// what the spectrum's line at it says. 0 when it cannot be told.
double LineAmplitude(std::span<const std::int32_t> samples, double dt, double frequency);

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
// The same, but only when the stored result has a smaller variance than
// the samples have now; false, changing nothing, otherwise.
bool SubtractSineIfVarianceFalls(std::span<std::int32_t> samples, const SineWave& sine, double dt,
                                 std::vector<double>& work);
// Why Remove Freq left these entries (0-based) as they were; empty for none.
std::string NoSineLowersVarianceMessage(const std::vector<int>& entries);

// --- recursive filter ---

// y[k] = a0 x[k] + a1 x[k-1] + a2 x[k-2] + b1 y[k-1] + b2 y[k-2].
struct LineFilterCoefficients {
  double a0 = 1.0;
  double a1 = 0.0;
  double a2 = 0.0;
  double b1 = 0.0;
  double b2 = 0.0;
};
// The notch at f0 (Hz) whose -3 dB width is `bandwidth` (Hz), with gain 1
// far from f0 on both sides: g = 1 / (1 + tan(pi BW dt)), w = 2 pi f0 dt;
// a0 = a2 = g, a1 = -2g cos w, b1 = 2g cos w, b2 = 1 - 2g. Stable for every
// bandwidth below half the sampling rate (LineFilterRefusal checks it).
LineFilterCoefficients MakeLineFilter(double f0, double bandwidth, double dt);
// Why the notch cannot be made for these values (f0 and the bandwidth
// must lie below half the sampling rate), or empty.
std::string LineFilterRefusal(double f0, double bandwidth, double dt);
// One pass over the samples in place: the first two stay, every other
// becomes trunc(y[k]) (saturated); fewer than three samples stay unchanged.
void ApplyLineFilter(std::span<std::int32_t> samples, const LineFilterCoefficients& c);
