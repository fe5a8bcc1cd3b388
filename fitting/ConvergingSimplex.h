// A simplex run that ends when it has converged, and says how it ended.
// It keeps the best point evaluated so far; when the simplex has shrunk
// within the tolerances it starts once more around its best point (a
// simplex can collapse onto a line and stop short of the minimum), and
// only a second collapse there counts as converged.
//
//   ConvergingSimplex run(ftol, xtol);
//   run.Start(step, x, n);
//   FitEnd end = FitEnd::IterationLimit;
//   for (int i = 0;; ++i) {
//     if (run.Step(x, objective(x))) { end = FitEnd::Converged; break; }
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
  // ftol and xtol as Simplex::Converged reads them.
  ConvergingSimplex(double ftol, double xtol) : ftol_(ftol), xtol_(xtol) {}

  // A fresh simplex around x, the best value forgotten. False when n is
  // outside what the simplex holds (Step then hands out nothing new).
  bool Start(double step, const double* x, int n);
  // Takes the value of x (the point handed out last) and writes the next
  // point to evaluate into x. True when the run has converged; x is then
  // left as it was.
  bool Step(double* x, double value);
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
  double ftol_;
  double xtol_;
  double step_ = 0.0;
  int n_ = 0;
  bool restarted_ = false;
  bool hasBest_ = false;
  double bestValue_ = 0.0;
  std::array<double, Simplex::kMaxParameters> best_{};
};
