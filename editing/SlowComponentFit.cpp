/*
 * Fits a current with activation and two-component inactivation to a window of samples by simplex,
 * and derives the slow component's share of the area. Init must come first, as it sets the start
 * values, the free flags and the sample interval. Fit packs the free parameters into unbounded
 * values, lets the simplex vary them, and unpacks each trial into the working record to evaluate
 * it. The data and curve pointers are kept after Fit but not owned.
 */
#include "editing/SlowComponentFit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "fitting/CurveValue.h"

namespace {

// Infinite at 0 and 1, so the callers first keep r strictly between them.
double Logit(double r) { return std::log(r / (1.0 - r)); }

// e / (1 + e) with e = exp(v), without overflowing for large v.
double Logistic(double v) {
  if (v >= 0.0) return 1.0 / (1.0 + std::exp(-v));
  const double e = std::exp(v);
  return e / (1.0 + e);
}

double Fraction(double x) { return std::clamp(std::fabs(x), 1e-10, 0.9999999999); }

}  // namespace

void SlowComponentFit::Init(const double* A, bool autoInit, const int* fitFlags, double dt, double scale, double step,
                            double m) {
  p_[kIMax] = A[kIMax];
  p_[kTauFast] = std::max(A[kTauFast] / 1000.0, 1e-6);
  // Relies on tau fast being limited already, as the limit of Cs below relies on Cf.
  p_[kTauSlow] = std::max(A[kTauSlow] / 1000.0, p_[kTauFast] + 1e-6);
  p_[kCf] = std::min(std::max(A[kCf], 1e-30), 1.0);
  p_[kCs] = std::min(std::max(A[kCs], 1e-30), 1.0 - p_[kCf]);
  p_[kTauAct] = std::max(A[kTauAct] / 1000.0, 1e-7);
  p_[kAAct] = std::min(std::max(A[kAAct], 1e-7), 0.9999999);
  freeCount_ = 0;
  for (int i = 0; i < kParameters; ++i) {
    free_[static_cast<std::size_t>(i)] = fitFlags[i] != 0;
    if (fitFlags[i] != 0) ++freeCount_;
  }
  autoInit_ = autoInit;
  dt_ = dt;
  scale_ = scale;
  step_ = step;
  m_ = m;
}

int SlowComponentFit::PackFree(double* v) const {
  const auto& p = p_;
  int k = 0;
  if (free_[kIMax]) v[k++] = p[kIMax];
  // With tau slow free, tau fast is a plain logarithm and tau slow follows as the gap above it.
  // With tau slow fixed, tau fast is a fraction of it and cannot pass it: 1 ms of 10 ms gives
  // Logit(0.1) = -2.2.
  if (free_[kTauFast])
    v[k++] = free_[kTauSlow] ? std::log(p[kTauFast]) : Logit(Fraction(p[kTauFast] / p[kTauSlow]));
  if (free_[kTauSlow]) v[k++] = std::log(std::max(p[kTauSlow] - p[kTauFast], 1e-10));
  if (free_[kCf]) v[k++] = Logit(Fraction(p[kCf]));
  if (free_[kCs]) {
    // Cs is coded as its share of what Cf leaves, so that the plateau cannot become negative. Cf
    // 0.4 and Cs 0.54 give 0.54 / 0.6 = 0.9, and Logit(0.9) = 2.2.
    const double room = std::max(1.0 - p[kCf], 2e-10);
    v[k++] = Logit(std::min(std::max(std::fabs(p[kCs]), 1e-10), room - 1e-10) / room);
  }
  if (free_[kTauAct]) v[k++] = std::log(std::fabs(p[kTauAct]));
  if (free_[kAAct]) v[k++] = Logit(Fraction(p[kAAct]));
  return k;
}

int SlowComponentFit::UnpackFree(double* p, const double* v) const {
  // Values are taken in the order PackFree wrote them. Tau fast must come before tau slow and Cf
  // before Cs, because the later one is built on the new value of the earlier.
  int k = 0;
  if (free_[kIMax]) p[kIMax] = v[k++];
  if (free_[kTauFast]) {
    p[kTauFast] = free_[kTauSlow] ? std::exp(v[k]) : p[kTauSlow] * Logistic(v[k]);
    ++k;
  }
  if (free_[kTauSlow]) p[kTauSlow] = p[kTauFast] + std::exp(v[k++]);
  if (free_[kCf]) p[kCf] = Logistic(v[k++]);
  if (free_[kCs]) p[kCs] = (1.0 - p[kCf]) * Logistic(v[k++]);
  if (free_[kTauAct]) p[kTauAct] = std::exp(v[k++]);
  if (free_[kAAct]) p[kAAct] = Logistic(v[k++]);
  return k;
}

double SlowComponentFit::Model(const double* p, int i) const {
  const double plateau = 1.0 - p[kCf] - p[kCs];
  const double t = i * dt_;
  const double activation = std::pow(1.0 - p[kAAct] * std::exp(-t / p[kTauAct]), m_);
  const double inactivation = p[kCf] * std::exp(-t / p[kTauFast]) + p[kCs] * std::exp(-t / p[kTauSlow]) + plateau;
  return p[kIMax] * activation * inactivation / scale_;
}

double SlowComponentFit::SumOfSquares(const double* p) {
  long double sum = 0.0L;
  for (int i = 0; i < n_; ++i) {
    const double y = Model(p, i);
    // The curve is filled for the skipped points too; they are left out of the sum alone.
    if (curve_) curve_[i] = ClampedCurveValue(y);
    if (i < skip_) continue;
    const double d = y - data_[i];
    sum += static_cast<long double>(d) * d;
  }
  sum_ = static_cast<double>(sum);
  return sum_;
}

void SlowComponentFit::AutomaticStart() {
  const double span = n_ * dt_;
  if (free_[kIMax]) {
    // The peak keeps its sign, so an inward current starts with a negative IMax. llabs works in 64
    // bits, where the most negative sample has an absolute value.
    std::int32_t peak = 0;
    for (int i = std::max(skip_, 0); i < n_; ++i)
      if (std::llabs(data_[i]) > std::llabs(peak)) peak = data_[i];
    p_[kIMax] = peak * scale_;
  }
  if (free_[kTauFast]) p_[kTauFast] = std::max(span / 50.0, 1e-6);
  if (free_[kTauSlow]) p_[kTauSlow] = std::max(span / 10.0, p_[kTauFast] + 1e-6);
  if (free_[kCf]) p_[kCf] = 0.4;
  if (free_[kCs]) p_[kCs] = 0.9 * (1.0 - p_[kCf]);
  if (free_[kTauAct]) p_[kTauAct] = std::max(span / 50.0, 1e-7);
  if (free_[kAAct]) p_[kAAct] = 0.8;
}

void SlowComponentFit::Fit(const std::int32_t* data, std::int32_t* curve, int n, int skip, int maxIter, double* A,
                           const std::function<bool()>& stop) {
  data_ = data;
  curve_ = curve;
  n_ = std::max(n, 0);
  skip_ = std::max(skip, 0);
  if (autoInit_) AutomaticStart();

  // Holds the fixed parameters while the trials overwrite p_, whose last trial need not be the
  // best one.
  std::array<double, kParameters> result = p_;
  end_ = FitEnd::Converged;
  if (freeCount_ > 0) {
    std::array<double, kParameters> v{};
    PackFree(v.data());
    const auto objective = [this](const double* x) {
      UnpackFree(p_.data(), x);
      return SumOfSquares(p_.data());
    };
    const auto stopped = [&stop] { return stop && stop(); };
    end_ = MinimiseBySimplex(simplex_, v.data(), freeCount_, step_, maxIter, objective, stopped).end;
    UnpackFree(result.data(), v.data());
  }
  p_ = result;
  // Evaluated once more so that the curve and the sum belong to the result and not to the last
  // trial.
  SumOfSquares(p_.data());
  for (int i = 0; i < kParameters; ++i) A[i] = p_[static_cast<std::size_t>(i)];
  // With Cs 0.54, Cf 0.4 and taus of 5 and 1 ms this is 2.7 / 3.1 = 0.87.
  A[kAr] = p_[kCs] * p_[kTauSlow] / (p_[kCs] * p_[kTauSlow] + p_[kCf] * p_[kTauFast]);
  A[kTauFast] *= 1000.0;
  A[kTauSlow] *= 1000.0;
  A[kTauAct] *= 1000.0;
}
