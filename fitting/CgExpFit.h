// The plain exponential fit of one or more traces with the rates found by
// conjugate-gradient descent (ConjugateGradientMinimiser, numerical
// gradient) instead of the simplex: the model, the start rates and the
// outputs are those of MultiExpFit (the last nFit of N points), the
// amplitudes and offset still come from the linear solve. There is no
// interactive loop: no iteration display and no keys, only the STOP button,
// asked by the minimiser once per iteration.
//
// The minimiser's numerical gradient steps by a fixed amount in the units
// of its parameters, far more than a rate per sample is. So it varies each
// rate in units of its start rate (1 at the start), and a step of that
// size is a relative change of the rate.
#pragma once

#include <cstdint>
#include <vector>

#include "fitting/ConjugateGradientMinimiser.h"
#include "fitting/MultiExpFits.h"

class CgExpFit : public MultiExpFit {
 public:
  // The value of a point with a negative rate; the line searches treat it
  // as a very high function value.
  static constexpr double kNegativeRateValue = 1e20;

  CgExpFit(int n, int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
           std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
           FitLoopIo& io);

  double Objective(const double* x) override;

  // Runs the descent (its own iteration limits; maxIter is not used) and
  // then evaluates the best point once more, so that the curves and
  // coefficients belong to it. The outputs are MultiExpFit's. A failed
  // descent is not reported: the last point is the result. Returns the
  // objective at that point (0 for a fit that is not Valid).
  double Run(int maxIter) override;

  const ConjugateGradientMinimiser& Minimiser() const { return minimiser_; }

 private:
  static void Value(double* f, const double* x, void* fit);
  // Rates of the minimiser's scaled point into rates_.
  const double* Rates(const double* scaled);

  ConjugateGradientMinimiser minimiser_;
  std::vector<double> unit_;
  std::vector<double> rates_;
};
