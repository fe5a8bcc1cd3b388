// A Boltzmann curve fitted to (x, y) pairs by the simplex, for activation
// and inactivation curves:
//
//   y = A ((1 - c) / (1 + exp((x - Vhalf) / k)) + c)
//
// with the parameters (A, c, Vhalf, k). c above 1 is refused by the
// objective (1e30); c below 0 is allowed. The start values come from the
// data (see the constructor); Run is the interactive fit loop (keys s, r,
// i with "max", "offset", "Vhalf", "k"). The object copies its points, so
// a copy can be run or evaluated on its own.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fitting/FitLoop.h"

class BoltzmannFit : public LoopFit {
 public:
  static constexpr int kParameters = 4;
  using Parameters = std::array<double, kParameters>;

  // An object without points, to be assigned later.
  BoltzmannFit() = default;
  // Start values from the n points, with |step| as the simplex step. `out`
  // (may be null) receives the best parameters after every run.
  //   f = the y extreme of larger magnitude, e = the other; A = f,
  //   c = max(e / f, 0.0001); g = the x extreme of larger magnitude;
  //   Vhalf = (xmin + xmax) / 2, or (xmin + 1.5 xmax) / 2.5 when that is
  //   within 0.1 g of 0; k = -g when y rises from the first to the last
  //   point in the direction of f - e, else g.
  // Without usable start values (no point, all y 0, all x 0) the object
  // is not Usable() and says why in Refusal().
  BoltzmannFit(int n, const double* x, const double* y, double* out, double step);

  static double Value(double x, const double* params);

  bool Usable() const { return refusal_.empty(); }
  const std::string& Refusal() const { return refusal_; }

  // The loop from the current parameters with the iteration limit; the best
  // point goes into the parameters and into `out`, and the objective there
  // is returned.
  double Run(FitLoopIo& io);
  // Runs from the start values and from them with k negated and keeps the
  // better run (the first one on a tie goes to the second run); returns the
  // smaller objective.
  double RunBothSlopeSigns(int maxIterations, FitLoopIo& io);

  int Dimension() const override { return Usable() && !x_.empty() ? kParameters : 0; }
  double Objective(const double* params) override;
  Prompt PromptFor(int i) const override;

  const Parameters& Params() const { return params_; }
  const Parameters& StartValues() const { return start_; }
  void SetParams(const Parameters& p) { params_ = p; }
  int maxIterations = 0;

 private:
  double step_ = 0.0;
  Parameters params_{};
  Parameters start_{};
  std::vector<double> x_;
  std::vector<double> y_;
  double* out_ = nullptr;
  std::string refusal_ = "no points";
};
