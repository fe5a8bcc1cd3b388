// The Gauss-Newton paths of the shared-rate exponential fits: their
// linearised systems (the rates' derivatives less the part the linear
// parameters take up), formed point by point or from sums, the damped
// descent (DampedGaussNewton.h) that finishes the fits and takes their
// starts into their basins, and the judgement of a descent's end point.
#pragma once

#include <functional>
#include <limits>
#include <vector>

#include "fitting/DampedGaussNewton.h"
#include "fitting/FitEnd.h"
#include "fitting/SharedRateModel.h"

class SharedRateGaussNewton : public SharedRateModel {
 public:
  // On ill-conditioned data (rates that trade off against amplitudes) the
  // simplex crawls along a narrow valley and meets its tolerances well
  // above the minimum. So its end is checked by Gauss-Newton steps on every
  // parameter (offsets, amplitudes and rates), each taken while it lowers
  // the sum of squares by more than a relative 1e-10 (or its rounding);
  // the value has stopped falling when a step no longer does. A fit
  // without the derivatives of its model (HasDerivatives) keeps the
  // simplex's end.
  bool SettleAtMinimum(double* best, double& bestValue) override;
  // The same steps from the start of each run of the loop, before the
  // simplex moves: where they settle the run ends there, Converged.
  bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) override;
  // Gauss-Newton steps of one settle at most.
  static constexpr int kSettleSteps = 50;
  // Descents from different starts whose values differ by less than this
  // part have reached one minimum (the steps' own tolerance): the first
  // is kept.
  static constexpr double kSameMinimum = 1e-10;
  // A rate with more e-folds than this a sample has vanished by the second
  // point.
  static constexpr double kVanishedFolds = 40.0;
  // A point from which the linearised model promises a relative fall below
  // this (or its rounding) has reached the floor of its valley as far as
  // the steps resolve it: the polish's own end (PolishOptions::fall).
  static constexpr double kFloorFall = 1e-12;

 protected:
  using SharedRateModel::SharedRateModel;

  // Damped Gauss-Newton steps (DampedGaussNewton.h) from x (value its
  // objective) on the rates, the linear parameters at their optimum at
  // every point, each taken while it lowers the sum of squares by more
  // than a relative 1e-10 (or its rounding), at most maxSteps: Settled
  // at a stationary point, Blocked where no step lowers the value though
  // the point is not stationary (GaussNewtonEnd::Blocked), Falling when
  // the steps ran out first, NoStep when the fit has none
  // (HasDerivatives), Flat where the value stopped falling on a plateau
  // (GaussNewtonEnd::Flat).
  // Steps: Direct steps and trials are formed point by point, for the
  // last digits and the judgement of the end. Basin and Sums steps and
  // their trials come from sums where they can (SumsLinearise): Basin
  // takes starts into their basins (a relative fall of 1e-6 is enough),
  // Sums goes on to where the sums' rounding (RoundingOfSums) hides the
  // fall, and leaves the direct steps little to do.
  // `interrupted`, where given, is asked between the steps (Falling when
  // it answers true).
  // With `ending` (a descent whose end may end the fit) a stationary point
  // is Settled only where its step, tried, does not rise beyond rounding;
  // Risen where it does (GaussNewtonEnd::Risen), for EndAt to judge.
  enum class Descent { Settled, Blocked, Falling, NoStep, Flat, Risen };
  enum class Steps { Direct, Basin, Sums };
  Descent GaussNewtonDescent(double* x, double& value, int maxSteps, Steps steps = Steps::Direct,
                             const std::function<bool()>& interrupted = {}, bool ending = false);
  // Gauss-Newton steps from sums (Steps::Sums) from x (value its
  // objective), kept where the direct value at their end is no higher;
  // value receives the direct value of the point kept.
  void SumsDescent(double* x, double& value, int maxSteps, const std::function<bool()>& interrupted = {});
  // The reduced system of the rates at x (the linear parameters at their
  // optimum there, as the objective leaves them), with the objective at x.
  // False when there is none.
  bool Linearise(const double* x, GaussNewtonSystem& system);
  // The same system from sums alone (evenly spaced times, exponential
  // basis, a residual the sums can be trusted with: SumsObjective), at the
  // cost of a few passes over the data instead of dozens; fewer digits at
  // the minimum itself. False where it cannot be formed.
  bool SumsLinearise(const double* x, GaussNewtonSystem& system);
  // SumsLinearise's products of the derivatives where the rows are mixed
  // (RowMixing) for trace k (c its coefficients of the centred data; t0,
  // t1, t2 the sums of t^power of the exponentials' products): into cross
  // (the derivatives times the rows) and the system.
  void MixedDerivativeSums(int k, const double* c, const double* t0, const double* t1, const double* t2,
                           double* cross, GaussNewtonSystem& system);
  // Whether the fit has the derivatives of its model by the parameters
  // (ModelDerivative): the Gauss-Newton steps need them.
  virtual bool HasDerivatives() const;
  // The derivative of trace k's model by parameter p at x at the fit
  // points first .. first+count-1 into column[0 .. count-1], from the
  // basis rows and coefficients the evaluation of x left. The fits whose
  // basis rows are exp(-x[p] t) (RateRow) have it: -c t exp(-x[p] t).
  virtual void ModelDerivative(int k, int p, const double* x, int first, int count, double* column) const;
  // What rounding leaves uncertain in a sum of squares `value` of these data.
  double RoundingOfValue(double value);
  // How a descent that ended `reported` at x ended, judged by the point
  // (FitEnd.h): the fall the Gauss-Newton step from x promises, with the
  // parameters that Confine holds at their bound left out, and what that
  // step, tried, gains. A plateau (a parameter the model does not depend
  // on) keeps `reported`.
  FitEnd EndAt(const double* x, FitEnd reported);
  // Whether the step the last EndAt formed promised a fall within the
  // floor (kFloorFall) of a point of sum of squares `value`.
  bool AtFloor(double value);
  // The parameters the judgement of the end (EndAt) and the polish hold at
  // a limit of the model, in a fit that started from the global search:
  // the second of two rates that have met, a rate run out to a slope.
  std::vector<bool> LimitsAt(const double* x, bool met = true) const;
  // Whether rate p at x has vanished by the second fitted time (acts on
  // the first point alone), in a fit from the global search.
  bool Vanished(const double* x, int p) const;
  // Whether a decay of this rate has vanished by the second fitted time.
  bool VanishedRate(double rate) const;
  // The steps before the judgement (PolishGaussNewton, DampedGaussNewton.h)
  // from x (value its direct objective), holding the limits EndAt holds;
  // x and value receive the lowest point. Nothing for more components
  // than the search builds on (no single minimum to reach).
  PolishResult Polish(double* x, double& value);
  // Whether x (value its direct objective) is resolved within
  // kUnresolvedTolerance (ResolvedWithin, FitEnd.h) in the rates that
  // EndAt does not hold; with a `rise` above 0, that of a Gauss-Newton
  // step tried from x, whether that rise is rounding's or the point is
  // resolved all the same (RisenStepResolved).
  bool ResolvedAt(const double* x, double value, double rise = 0.0);
  // The rate of one e-fold over the fitted times: the scale of a rate
  // near 0.
  double SlowestRate() const;
  // What rounding leaves uncertain in a sum of squares formed from sums
  // (SumsObjective).
  double RoundingOfSums() const;

  // Whether the end of the last descent of the fit's loop was judged by
  // the rule at its point (a settled descent whose step was tried, or
  // EndAt): one that converged without (the simplex's own tolerances met,
  // steps that stopped without a trial) is judged again at the fit's end.
  bool endJudged_ = false;
  // A fit of fewer components run inside another (its value and point
  // serve that fit; its end is not shown): its descents do not try the
  // steps of their settled points.
  bool inner_ = false;
  // The step EndAt tried last and its direct value (kUnusableValue where
  // it tried none): a fit keeps it where it lies below the point judged.
  std::vector<double> endTrial_;
  double endTrialValue_ = 0.0;
  // The fall the Gauss-Newton step of the last EndAt promised, the
  // parameters it held left out (infinite where it formed no step).
  double endPredicted_ = std::numeric_limits<double>::infinity();
  // Linearise's columns (the derivatives by the rates at a block of fit
  // points) and residual.
  std::vector<double> gaussNewtonColumns_;
  std::vector<double> gaussNewtonResidual_;
  // The last SumsLinearise failed for want of digits in the sums
  // (the direct step may still be formed).
  bool sumsImprecise_ = false;
};
