#include "noise/LineFrequency.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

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
  SubtractSine(n, sine, work, dt, samples);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += work[i] * work[i];
  return sum;
}

double TraceScaledSineAmplitude(std::span<const std::int32_t> samples) {
  if (samples.empty()) return 1.0;
  double mean = 0.0;
  for (std::int32_t v : samples) mean += v;
  mean /= static_cast<double>(samples.size());
  double squares = 0.0;
  for (std::int32_t v : samples) squares += (v - mean) * (v - mean);
  const double sd = std::sqrt(squares / static_cast<double>(samples.size()));
  return std::max(std::sqrt(2.0) * sd, 1.0);
}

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
      if (stop()) {
        fit.stopped = true;
        return false;
      }
      if (v < fit.value) {
        fit.value = v;
        fit.best = FromVector(p);
        onBest(v, fit.best);
      }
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

LineFilterCoefficients MakeLineFilter(double f0, double bandwidth, double dt) {
  const double R = 1.0 - 3.0 * bandwidth * dt;
  const double w = 2.0 * std::numbers::pi * f0 * dt;
  const double c = std::cos(w);
  const double K = (1.0 - 2.0 * R * c + R * R) / (2.0 - 2.0 * c);
  return {K, -2.0 * K * c, K, 2.0 * R * c, -R * R};
}

void ApplyLineFilter(std::span<std::int32_t> samples, const LineFilterCoefficients& c) {
  const std::size_t n = samples.size();
  if (n < 3) return;
  double y2 = samples[0];  // y[k-2]
  double y1 = samples[1];  // y[k-1]
  double x2 = samples[0];
  double x1 = samples[1];
  for (std::size_t k = 2; k < n; ++k) {
    const double x = samples[k];
    const double y = c.a0 * x + c.a1 * x1 + c.a2 * x2 + c.b1 * y1 + c.b2 * y2;
    samples[k] = ToSample(y);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
  }
}
