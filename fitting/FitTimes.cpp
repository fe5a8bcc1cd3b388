#include "fitting/FitTimes.h"

#include <algorithm>
#include <cmath>

namespace {

// Points between two exact exponentials on evenly spaced times.
constexpr int kRun = 16;

}  // namespace

void ExpSeriesStartRates(int count, int nFit, double* rates, int shift) {
  // nFit/5 in floating point: a short window still starts at a finite rate.
  double tau = nFit / 5.0;
  for (int s = 0; s < shift; ++s) tau /= 5.0;
  for (int i = 0; i < count; ++i, tau /= 5.0) rates[i] = 1.0 / tau;
}

void ExpSpreadStartRates(int count, int nFit, double firstTime, double* rates) {
  // Two samples resolve a time constant; exp(-t/tau) stays well inside
  // the doubles at the first fitted time t, with its square in the normal
  // matrix (e^-100 = 4e-44).
  constexpr double kFastestStart = 2.0;
  constexpr double kLargestExponent = 100.0;
  if (count < 1) return;
  const double fastest = std::max(kFastestStart, std::fabs(firstTime) / kLargestExponent);
  const double slowest = std::max(nFit / 5.0, 2.0 * fastest);
  const double divisor = count > 1 ? std::pow(slowest / fastest, 1.0 / (count - 1)) : 1.0;
  double tau = slowest;
  for (int i = 0; i < count; ++i, tau /= divisor) rates[i] = 1.0 / tau;
}

FitTimes::FitTimes(const double* t, int first, int count)
    : t_(t && count > 0 ? t + first : nullptr), count_(t && count > 0 ? count : 0) {
  if (count_ < 2) return;
  spacing_ = t_[1] - t_[0];
  even_ = std::isfinite(spacing_);
  for (int i = 2; even_ && i < count_; ++i) even_ = t_[i] == t_[0] + i * spacing_;
}

void FitTimes::Exponential(double rate, double* out) const {
  if (!even_) {
    for (int i = 0; i < count_; ++i) out[i] = std::exp(-rate * t_[i]);
    return;
  }
  const double step = std::exp(-rate * spacing_);
  for (int start = 0; start < count_; start += kRun) {
    const int end = start + kRun < count_ ? start + kRun : count_;
    double v = std::exp(-rate * t_[start]);
    out[start] = v;
    for (int i = start + 1; i < end; ++i) out[i] = v *= step;
  }
}

double FitTimes::ExponentialSum(double rate) const {
  // exp(-rate t0) (1 - q^count) / (1 - q) with q = exp(-rate spacing),
  // written with expm1 so that a slow rate (q near 1) keeps its digits.
  const double step = -rate * spacing_;
  const double series = step == 0.0 ? count_ : std::expm1(step * count_) / std::expm1(step);
  return std::exp(-rate * t_[0]) * series;
}

double FitTimes::WeightedSum(double rate, const double* y) const {
  // Chain c sums y[kChains m + c] q^(kChains m) by Horner's scheme from the
  // last point back; independent chains keep the multiplier busy. The
  // chains are then joined with q^c.
  constexpr int kChains = 8;
  const double q = std::exp(-rate * spacing_);
  double qs[kChains + 1];
  qs[0] = 1.0;
  for (int c = 1; c <= kChains; ++c) qs[c] = qs[c - 1] * q;
  const double stride = qs[kChains];
  double chain[kChains] = {};
  const int whole = count_ / kChains * kChains;
  for (int i = count_ - 1; i >= whole; --i) chain[i - whole] = y[i];
  for (int i = whole - kChains; i >= 0; i -= kChains)
    for (int c = 0; c < kChains; ++c) chain[c] = chain[c] * stride + y[i + c];
  double sum = 0.0;
  for (int c = kChains - 1; c >= 0; --c) sum += qs[c] * chain[c];
  return std::exp(-rate * t_[0]) * sum;
}
