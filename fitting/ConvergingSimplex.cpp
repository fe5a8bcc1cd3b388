#include "fitting/ConvergingSimplex.h"

#include <algorithm>

bool ConvergingSimplex::Start(double step, const double* x, int n) {
  step_ = step;
  restarted_ = false;
  hasBest_ = false;
  n_ = 0;
  if (!simplex_.Init(step, x, n)) return false;
  n_ = n;
  std::copy(x, x + n, best_.begin());
  return true;
}

bool ConvergingSimplex::Step(double* x, double value) {
  if (n_ == 0) return false;
  // Strict: a NaN value never becomes the best.
  if (!hasBest_ || value < bestValue_) {
    bestValue_ = value;
    std::copy(x, x + n_, best_.begin());
    hasBest_ = true;
  }
  simplex_.Step(x, value);
  if (!simplex_.Converged(ftol_, xtol_)) return false;
  if (restarted_) return true;
  restarted_ = true;
  std::copy(best_.begin(), best_.begin() + n_, x);
  simplex_.Init(step_, x, n_);
  return false;
}

void ConvergingSimplex::Restart(double* x) {
  if (n_ == 0) return;
  CopyBest(x);
  simplex_.Init(step_, x, n_);
  restarted_ = false;
  hasBest_ = false;
}

void ConvergingSimplex::CopyBest(double* x) const {
  if (hasBest_) std::copy(best_.begin(), best_.begin() + n_, x);
}
