/*
 * Drives a simplex one evaluation at a time: Start sets it up, then Step takes the value at x and
 * overwrites x with the next point, so the best point is copied aside before the simplex moves on.
 */
#include "fitting/ConvergingSimplex.h"

#include <algorithm>

bool ConvergingSimplex::Start(double step, const double* x, int n) {
  step_ = step;
  hasBest_ = false;
  // Stays 0 when Init refuses, which makes Step and Restart do nothing.
  n_ = 0;
  watch_ = SimplexWatch(tolerances_);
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
  switch (watch_.Check(simplex_, bestValue_)) {
    case SimplexWatch::Next::Go:
      return false;
    case SimplexWatch::Next::Restart:
      std::copy(best_.begin(), best_.begin() + n_, x);
      simplex_.Init(step_, x, n_);
      // The best point's value is known: hand out the next vertex.
      simplex_.Step(x, bestValue_);
      return false;
    case SimplexWatch::Next::End:
      break;
  }
  return true;
}

void ConvergingSimplex::Restart(double* x) {
  if (n_ == 0) return;
  // Has to come before Start, which forgets the best value.
  CopyBest(x);
  Start(step_, x, n_);
}

void ConvergingSimplex::CopyBest(double* x) const {
  if (hasBest_) std::copy(best_.begin(), best_.begin() + n_, x);
}
