/*
 * Fits a sine to one stretch of samples, measures it or subtracts it, and separately runs a
 * second-order recursive notch over samples. The fit path rests on SubtractSine:
 * SineResidualSquares turns its residual into the score that the simplex in FitRemoveFreqSine
 * lowers, and the two subtracting functions store the same residual as integers. LineAmplitude
 * needs no iteration, because at a fixed frequency the problem is linear. For the notch, the
 * values should pass LineFilterRefusal before MakeLineFilter turns them into the coefficients that
 * ApplyLineFilter takes.
 */
#include "noise/LineFrequency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "core/util/NumberText.h"
#include "editing/SampleValue.h"
#include "fitting/Simplex.h"

namespace {

constexpr double kNoFitYet = 1e200;
constexpr double kFirstStageStep = 0.5;
constexpr double kFrequencyStageStep = 0.1;

SineWave FromVector(const std::array<double, 3>& p) { return {p[0], p[1], p[2]}; }
std::array<double, 3> ToVector(const SineWave& s) { return {s.amplitude, s.phase, s.frequency}; }

}  // namespace

double SineWave::At(long long i, double dt) const {
  return amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) * dt + phase);
}

double SubtractSine(int n, const SineWave& sine, double* out, double dt, const std::int32_t* samples) {
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    out[i] = samples[i] - sine.At(i, dt);
    sum += out[i];
  }
  return n > 0 ? sum / n : 0.0;
}

double SineResidualSquares(int n, double dt, const SineWave& sine, double* work, const std::int32_t* samples) {
  const double mean = SubtractSine(n, sine, work, dt, samples);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += (work[i] - mean) * (work[i] - mean);
  return sum;
}

std::string EntriesLeftMessage(const std::string& lead, const std::vector<int>& entries) {
  if (entries.empty()) return {};
  std::string list;
  for (std::size_t k = 0; k < entries.size(); ++k) list += (k ? ", " : "") + std::to_string(entries[k] + 1);
  const bool one = entries.size() == 1;
  // The text ends without a full stop because the callers append their own ending.
  return lead + (one ? "entry " : "entries ") + list + ": " + (one ? "it was left as it was" : "they were left as they were");
}

double TraceScaledSineAmplitude(std::span<const std::int32_t> samples) {
  if (samples.empty()) return 1.0;
  double mean = 0.0;
  for (std::int32_t v : samples) mean += v;
  mean /= static_cast<double>(samples.size());
  double squares = 0.0;
  for (std::int32_t v : samples) squares += (v - mean) * (v - mean);
  const double sd = std::sqrt(squares / static_cast<double>(samples.size()));
  // A sine of amplitude A has a standard deviation of A / sqrt(2), so a deviation of 70.7 gives
  // back about 100. A flat trace gives 1 rather than 0.
  return std::max(std::sqrt(2.0) * sd, 1.0);
}

double LineAmplitude(std::span<const std::int32_t> samples, double dt, double frequency) {
  const std::size_t n = samples.size();
  // Three unknowns need at least three samples; the negated comparisons also turn away NaN.
  if (n < 3 || !(dt > 0.0) || !(frequency > 0.0)) return 0.0;
  // Least squares of offset + b sin + c cos: the normal equations, about
  // the first sample so that a large offset costs no digits.
  const double w = 2.0 * std::numbers::pi * frequency * dt;
  const double origin = samples[0];
  double ss = 0, sc = 0, cc = 0, s1 = 0, c1 = 0, ys = 0, yc = 0, y1 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double si = std::sin(w * static_cast<double>(i)), ci = std::cos(w * static_cast<double>(i));
    const double y = samples[i] - origin;
    ss += si * si;
    sc += si * ci;
    cc += ci * ci;
    s1 += si;
    c1 += ci;
    ys += y * si;
    yc += y * ci;
    y1 += y;
  }
  const double count = static_cast<double>(n);
  // Rows (b, c, offset): [ss sc s1; sc cc c1; s1 c1 n] x = [ys; yc; y1].
  auto det = [](double a, double b, double c, double d, double e, double f, double g, double h, double k) {
    return a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  };
  const double d = det(ss, sc, s1, sc, cc, c1, s1, c1, count);
  // A determinant of 0 means that sine, cosine and offset cannot be told apart at these samples.
  if (!(std::fabs(d) > 0.0) || !std::isfinite(d)) return 0.0;
  // Cramer's rule: the right-hand side replaces the b column, then the c column. The offset is
  // part of the system but its value is not needed, so it is not solved for.
  const double b = det(ys, sc, s1, yc, cc, c1, y1, c1, count) / d;
  const double c = det(ss, ys, s1, sc, yc, c1, s1, y1, count) / d;
  // b sin + c cos is one sine of amplitude sqrt(b² + c²), whatever its phase: 3 and 4 give 5.
  const double amplitude = std::hypot(b, c);
  return std::isfinite(amplitude) ? amplitude : 0.0;
}

// Both callbacks are called without a check, so neither may be empty. Afterwards `work` holds the
// residual of the last point tried, which need not be the best one.
RemoveFreqFit FitRemoveFreqSine(const std::int32_t* samples, int n, double dt, const RemoveFreqOptions& options,
                                std::vector<double>& work,
                                const std::function<void(double value, const SineWave& sine)>& onBest,
                                const std::function<bool()>& stop) {
  work.resize(static_cast<std::size_t>(std::max(n, 0)));
  RemoveFreqFit fit;
  fit.value = kNoFitYet;
  fit.best = {options.startAmplitude, std::numbers::pi / 2, options.frequency};
  // One stage: maxIter evaluations from p, keeping the best across stages.
  auto stage = [&](std::array<double, 3> p, double step, int parameters) {
    Simplex simplex;
    simplex.Init(step, p.data(), parameters);
    for (int j = 0; j < options.maxIter; ++j) {
      const double v = SineResidualSquares(n, dt, FromVector(p), work.data(), samples);
      // A stop is honoured before the comparison, so the value just computed is dropped even if it
      // is the lowest so far.
      if (stop()) {
        fit.stopped = true;
        return false;
      }
      if (v < fit.value) {
        fit.value = v;
        fit.best = FromVector(p);
        onBest(v, fit.best);
      }
      // Step replaces p with the next point to try, so a new best has to be saved before this
      // call.
      simplex.Step(p.data(), v);
    }
    return true;
  };
  if (!stage(ToVector(fit.best), kFirstStageStep, 2)) return fit;
  fit.firstStageValue = fit.value;
  if (options.fitFrequency) {
    const SineWave start{fit.best.amplitude, fit.best.phase, options.secondFrequency};
    stage(ToVector(start), kFrequencyStageStep, 3);
  }
  return fit;
}

void SubtractSineFromSamples(std::span<std::int32_t> samples, const SineWave& sine, double dt,
                             std::vector<double>& work) {
  const int n = static_cast<int>(samples.size());
  work.resize(samples.size());
  SubtractSine(n, sine, work.data(), dt, samples.data());
  for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = ToSample(work[static_cast<std::size_t>(i)]);
}

bool SubtractSineIfVarianceFalls(std::span<std::int32_t> samples, const SineWave& sine, double dt,
                                 std::vector<double>& work) {
  const int n = static_cast<int>(samples.size());
  work.resize(samples.size());
  SubtractSine(n, sine, work.data(), dt, samples.data());
  const auto stored = [&work](int i) { return static_cast<double>(ToSample(work[static_cast<std::size_t>(i)])); };
  const auto now = [&samples](int i) { return static_cast<double>(samples[static_cast<std::size_t>(i)]); };
  // The comparison uses the truncated values that would be stored, so rounding loss counts against
  // the sine. Equal variances are no gain, and an empty span (0 against 0) returns false too.
  if (!(VarianceOf(n, stored) < VarianceOf(n, now))) return false;
  for (int i = 0; i < n; ++i) samples[static_cast<std::size_t>(i)] = ToSample(work[static_cast<std::size_t>(i)]);
  return true;
}

std::string NoSineLowersVarianceMessage(const std::vector<int>& entries) {
  const std::string text = EntriesLeftMessage("No sine that lowers the variance was found for ", entries);
  return text.empty() ? text : text + ".";
}

LineFilterCoefficients MakeLineFilter(double f0, double bandwidth, double dt) {
  // The second-order notch of centre f0 and -3 dB width `bandwidth`: zeros
  // on the unit circle at f0, poles just inside them, scaled so that the
  // gain is 1 at 0 Hz and at the Nyquist frequency alike.
  const double w = 2.0 * std::numbers::pi * f0 * dt;
  const double c = std::cos(w);
  // A width below half the sampling rate keeps the tangent's argument below pi / 2, where it is
  // finite. For f0 = 50 Hz, a width of 2 Hz and dt = 0.001 s the gain is about 0.9938 and b2 about
  // -0.9875.
  const double gain = 1.0 / (1.0 + std::tan(std::numbers::pi * bandwidth * dt));
  return {gain, -2.0 * gain * c, gain, 2.0 * gain * c, 1.0 - 2.0 * gain};
}

std::string LineFilterRefusal(double f0, double bandwidth, double dt) {
  const double nyquist = dt > 0.0 ? 0.5 / dt : 0.0;
  const std::string limit = " must lie below half the sampling frequency (" + ShortNumberText(nyquist, 6) + " Hz)";
  if (!(f0 < nyquist)) return "The mid frequency" + limit;
  if (!(bandwidth < nyquist)) return "The bandwidth" + limit;
  return {};
}

void ApplyLineFilter(std::span<std::int32_t> samples, const LineFilterCoefficients& c) {
  const std::size_t n = samples.size();
  if (n < 3) return;
  // The first two samples stand in for the outputs before k = 2. The coefficients of
  // MakeLineFilter add up to 1, so a steady level at the start is carried on without a jump.
  double y2 = samples[0];  // y[k-2]
  double y1 = samples[1];  // y[k-1]
  double x2 = samples[0];
  double x1 = samples[1];
  for (std::size_t k = 2; k < n; ++k) {
    const double x = samples[k];
    const double y = c.a0 * x + c.a1 * x1 + c.a2 * x2 + c.b1 * y1 + c.b2 * y2;
    // Only the stored sample is truncated; y itself goes on unrounded into y1, so rounding errors
    // do not feed back. The input was read into x first because this line overwrites it.
    samples[k] = ToSample(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
}
