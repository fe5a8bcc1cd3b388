// A simplex run for callers that evaluate the objective themselves: it
// hands out the next point to evaluate, keeps the best point evaluated so
// far, and decides when the run has ended by the same watch as
// MinimiseBySimplex (SimplexWatch: a restart from the best point when the
// simplex first shrinks, the end when a restart gains nothing).
//
//   ConvergingSimplex run(ftol, xtol);
//   run.Start(step, x, n);
//   FitEnd end = FitEnd::IterationLimit;
//   for (int i = 0;; ++i) {
//     if (run.Step(x, objective(x))) { end = run.End(); break; }
//     if (stop()) { end = FitEnd::Stopped; break; }
//     if (i >= limit) break;
//   }
//   run.CopyBest(x);
#pragma once

#include <array>

#include "fitting/FitEnd.h"
#include "fitting/Simplex.h"

class ConvergingSimplex {
 public:
  // ftol and xtol as SimplexWatch reads them.
  ConvergingSimplex(double ftol, double xtol) : tolerances_{ftol, xtol} {}

  // A fresh simplex around x, the best value forgotten. False when n is
  // outside what the simplex holds (Step then hands out nothing new).
  bool Start(double step, const double* x, int n);
  // Takes the value of x (the point handed out last) and writes the next
  // point to evaluate into x. True when the run has ended (End says how);
  // x is then left as it was.
  bool Step(double* x, double value);
  // Converged, or Stalled at a step of the objective; valid once Step has
  // returned true.
  FitEnd End() const { return watch_.End(); }
  // The working point becomes the best one and the simplex starts again
  // around it (the user's restart key).
  void Restart(double* x);

  void CopyBest(double* x) const;
  const double* Best() const { return best_.data(); }
  double BestValue() const { return bestValue_; }
  bool HasBest() const { return hasBest_; }
  int Parameters() const { return n_; }

 private:
  Simplex simplex_;
  SimplexTolerances tolerances_;
  SimplexWatch watch_;
  double step_ = 0.0;
  int n_ = 0;
  bool hasBest_ = false;
  double bestValue_ = 0.0;
  std::array<double, Simplex::kMaxParameters> best_{};
};
