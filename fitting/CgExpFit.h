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
// size is a relative change of the rate. Its gradient tolerance is an
// absolute one, so it sees the objective relative to its start value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "fitting/ConjugateGradientMinimiser.h"
#include "fitting/MultiExpFit.h"

class CgExpFit : public MultiExpFit {
 public:
  // The value of a point with a negative rate; the line searches treat it
  // as a very high function value.
  static constexpr double kNegativeRateValue = 1e20;
  // New starts of a descent whose line search failed.
  static constexpr int kRestarts = 5;
  // A new start that lowers the objective by less than this part has
  // found nothing more.
  static constexpr double kGain = 1e-10;
  // The largest gradient of the relative objective, with respect to the
  // relative rates, that such a point may have.
  static constexpr double kFlatGradient = 1e-6;
  // Iterations of the minimiser that must lower the objective by kGain
  // together, or the descent has stalled.
  static constexpr int kCreep = 50;
  // A start rate with fewer e-folds than this over the window has run out
  // towards a slope.
  static constexpr double kSlowStart = 0.01;
  // The samples that the minimiser's evaluations of one fit may pass over
  // together (about a second's work): on long ranges its numerical
  // gradient, a score of evaluations each, would keep the user waiting for
  // gains of parts in 10^6, which the Gauss-Newton steps after it finish
  // and judge.
  static constexpr double kMostWork = 3e7;

  CgExpFit(int n, int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
           std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
           FitLoopIo& io);

  double Objective(const double* x) override;

  const ConjugateGradientMinimiser& Minimiser() const { return minimiser_; }

 protected:
  // The descent (its own iteration limits; maxIter is not used), from the
  // starts of MultiExpFit::Run (the global search with decays only), whose
  // outputs are MultiExpFit's. A descent whose line search fails is
  // started again from where it ended, while that lowers the objective (at
  // most kRestarts times); damped Gauss-Newton steps then finish it.
  // End() is judged at the end point (EndAt): Converged where it is
  // stationary (a rate held at 0 by its bound left out), whatever ended
  // the descent; otherwise Stalled where the minimiser or the steps
  // stopped early, IterationLimit or Stopped.
  void Descend(int maxIter) override;
  ExpGridSearch::Kind SearchKind() const override;
  std::unique_ptr<SharedRateExpFit> Make(int k, const Window& window, const Traces& traces,
                                         double* ratesOut) const override;
  bool Admissible(const double* x) const override;
  // A rate that a step would take below 0 falls to a tenth instead: where
  // the best fit wants a rate below 0, it is found with that rate near 0.
  void Confine(const double* x, double* trial) const override;

 private:
  static void Value(double* f, const double* x, void* fit);
  static FitEnd EndOf(int status);
  // Rates of the minimiser's scaled point into rates_.
  const double* Rates(const double* scaled);

  ConjugateGradientMinimiser minimiser_;
  std::vector<double> unit_;
  std::vector<double> rates_;
  // The objective the minimiser sees is divided by this.
  double scale_ = 1.0;
  // The lowest objective of the descent so far.
  double lowest_ = 0.0;
  // Evaluations of the objective by the minimiser, over the whole run.
  long long evaluations_ = 0;
};
