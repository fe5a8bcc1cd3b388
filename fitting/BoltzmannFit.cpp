/*
 * Fits a Boltzmann curve by passing its sum of squared residuals to the fit loop. The constructor
 * copies the points and derives start values, or records a refusal. Each run continues from the
 * current params_, so a fresh fit needs start_ copied back first.
 */
#include "fitting/BoltzmannFit.h"

#include <algorithm>
#include <cmath>

namespace {

// The objective's answer to an offset above 1.
constexpr double kRefused = 1e30;
constexpr double kSmallestOffset = 0.0001;

}  // namespace

BoltzmannFit::BoltzmannFit(int n, const double* x, const double* y, double* out, double step)
    : step_(std::fabs(step)), out_(out) {
  // refusal_ keeps its initial text here, so Usable() stays false.
  if (n <= 0) return;
  x_.assign(x, x + n);
  y_.assign(y, y + n);
  const auto [xMin, xMax] = std::minmax_element(x_.begin(), x_.end());
  const auto [yMin, yMax] = std::minmax_element(y_.begin(), y_.end());
  const bool maxLarger = std::fabs(*yMin) < std::fabs(*yMax);
  const double f = maxLarger ? *yMax : *yMin;
  const double e = maxLarger ? *yMin : *yMax;
  const double g = std::fabs(*xMin) < std::fabs(*xMax) ? *xMax : *xMin;
  if (f == 0.0) {
    refusal_ = "all y values are 0";
    return;
  }
  if (g == 0.0) {
    refusal_ = "all x values are 0";
    return;
  }
  refusal_.clear();
  // As |e| <= |f|, the ratio cannot exceed 1, which Objective would refuse; y from -2 to 10 gives
  // -0.2, raised to 0.0001.
  const double c = std::max(e / f, kSmallestOffset);
  double vHalf = (*xMax + *xMin) / 2.0;
  // For x from -50 to 50 the midpoint 0 becomes (-50 + 75) / 2.5 = 10.
  if (std::fabs(vHalf / g) < 0.1) vHalf = (*xMin + 1.5 * *xMax) / 2.5;
  const double k = (y_.back() - y_.front()) * (f - e) > 0.0 ? -g : g;
  params_ = {f, c, vHalf, k};
  start_ = params_;
}

double BoltzmannFit::Value(double x, const double* p) {
  return p[0] * ((1.0 - p[1]) / (1.0 + std::exp((x - p[2]) / p[3])) + p[1]);
}

double BoltzmannFit::Objective(const double* p) {
  if (p[1] > 1.0) return kRefused;
  double sum = 0.0;
  for (std::size_t i = 0; i < x_.size(); ++i) {
    const double d = Value(x_[i], p) - y_[i];
    sum += d * d;
  }
  return sum;
}

LoopFit::Prompt BoltzmannFit::PromptFor(int i) const {
  static const char* const kNames[kParameters] = {"max", "offset", "Vhalf", "k"};
  return {kNames[std::clamp(i, 0, kParameters - 1)], false};
}

double BoltzmannFit::Run(FitLoopIo& io) {
  RunFitLoop(*this, params_.data(), maxIterations, step_, io);
  if (out_) std::copy(params_.begin(), params_.end(), out_);
  return Objective(params_.data());
}

double BoltzmannFit::RunBothSlopeSigns(int iterations, FitLoopIo& io) {
  maxIterations = iterations;
  params_ = start_;
  const double first = Run(io);
  params_ = start_;
  params_[3] = -start_[3];
  const double second = Run(io);
  // The second run has overwritten params_ and the caller's output, so a lower first run is
  // repeated from start_, making a third loop on io.
  if (first < second) {
    params_ = start_;
    Run(io);
    return first;
  }
  return second;
}
