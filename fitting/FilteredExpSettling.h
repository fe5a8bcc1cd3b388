// The settling of the filtered exponential fit (FilteredExpFit.h): damped
// Gauss-Newton steps (DampedGaussNewton.h) on the offset, amplitudes and
// rates at one start index of the model (FilteredExpModel.h), followed
// along the start index while a neighbour settles lower, and the judgement
// of whether a point is stationary. The start index is an integer the
// steps cannot vary, so each index is settled on its own.
#pragma once

#include <functional>
#include <vector>

#include "fitting/FilteredExpModel.h"

class FilteredExpSettling : public FilteredExpModel {
 public:
  // Both take the point to the bottom of its basin at its start index and
  // at the start indexes beside it while they give a lower value; best
  // receives the lowest point, bestValue its objective. True when that
  // point is stationary (ReachMinimum: false also when interrupted).
  bool SettleAtMinimum(double* best, double& bestValue) override;
  bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) override;
  // Steps at most this many times for one start index, and for each
  // candidate start before the lowest are chosen.
  static constexpr int kMostSettleSteps = 40;
  static constexpr int kFirstSettleSteps = 8;

 protected:
  using FilteredExpModel::FilteredExpModel;

  // Damped Gauss-Newton steps (DampedGaussNewton.h) with the start index
  // at s from x (its start slot is set to s); x receives the lowest point
  // and *value its sum of squares (unrounded). With answerStop the steps
  // end early once the user stops the fit; with polish they go on to the
  // bottom of the valley (PolishGaussNewton), as a point to be judged needs.
  // The rates of the components in heldRates stay where they are.
  void SettleAtIndex(int s, std::vector<double>& x, double* value, int maxSteps = kMostSettleSteps,
                     bool answerStop = true, bool polish = false, const std::vector<int>& heldRates = {});
  // SettleAtIndex at the start index of x and then beside it while that
  // gives a lower value; x and *value (unrounded) receive the lowest point
  // (each settled with `polish`). False when interrupted before the end.
  bool SettleAndWalk(std::vector<double>& x, double* value, bool polish = false);
  // Whether x is a stationary point: the Gauss-Newton step at its start
  // index promises (and brings) no fall beyond the tolerance of FitEnd.h,
  // and the start indexes beside it, settled, give no lower value (unless
  // `besideChecked`: a walk has just found them no lower).
  bool Stationary(const std::vector<double>& x, bool besideChecked);
  // The rule for a point whose Gauss-Newton step promises a fall that the
  // step, tried, turns into a rise (the flat valley towards rates that
  // meet, where the linearised model no longer holds over the step): the
  // finite differences of the value in the rates at the start index s,
  // the offset and amplitudes solved at each (ResolvedWithin, FitEnd.h).
  bool RatesResolved(int s, const std::vector<double>& x);
  // The same rule as Stationary's at the start index s, with the system of
  // the rates alone (RatesProblem) at x of sum of squares `value`: where
  // rates nearly meet, the step of all parameters leaves the linearised
  // model's reach however near the bottom the point lies.
  bool RatesStationary(int s, const std::vector<double>& x, double value);
  // Where the steps of the rates alone promise a fall that no step brings
  // (a valley that bends away from the linearised model, rates that nearly
  // meet), those steps taken from x (damped, the offset and amplitudes
  // solved at every point, at most kJudgingSteps): true where they end,
  // settled or with no step left that lowers the value, having lowered it
  // by no more than kUnresolvedTolerance (FitEnd.h). With the value exact
  // to rounding, the damped steps turn to the gradient and find any
  // descent it has.
  bool RatesSettled(int s, const std::vector<double>& x, double value);
  static constexpr int kJudgingSteps = 30;
  // Whether a pair of rates of x within 1 % of each other, parted by a few
  // spreads about its mean (the offset and amplitudes solved at the start
  // index s), gives a value below `below`. Where rates meet, the value is
  // even in their distance: a met pair is a stationary point whether the
  // optimum holds it or lies further apart, and the finite differences tell
  // a saddle there from a bottom no better than the tolerance.
  bool PartsLower(int s, const std::vector<double>& x, double below);
  // What rounding leaves uncertain in the sum of squares `value` of x.
  double ValueRounding(const std::vector<double>& x, double value) const;
  // Where rates of x run out towards a slope (RunOutRates: a valley whose
  // end no rate above 0 reaches), those rates taken down tenfold at a
  // time, held while the rest settle, for as long as that lowers the
  // value: true, with x and *value the lower point. The steps alone crawl
  // along such a valley.
  bool FollowTowardsSlope(std::vector<double>& x, double* value);
  // The rates of x in `rates` taken down their valley (TenfoldDown) as
  // they lie and gathered an octave apart below the fastest of them: true,
  // with x and *value the lower point.
  bool DownTheValley(int s, std::vector<double>& x, double* value, const std::vector<int>& rates);
  // Those rates taken tenfold down at a time while that lowers the value
  // beyond rounding (FallDownValley), then released: true, with x and
  // *value the lower point.
  bool TenfoldDown(int s, std::vector<double>& x, double* value, const std::vector<int>& rates);
  // The rates of x (start index s) of less than an e-fold over the window.
  std::vector<int> SlowRates(int s, const std::vector<double>& x) const;
  // The rates of a point (y in IndexProblem's order, step its Gauss-Newton
  // step at the start index s) that run out towards a slope: those the
  // step takes below 0 and those that draw a line over the window.
  std::vector<int> RunOutRates(int s, const std::vector<double>& y, const std::vector<double>& step);
  // What the value of x (`value`) falls by where the rates runOut are
  // taken tenfold down the valley, the offset and amplitudes solved and
  // the rest settled (0 where it does not fall); the lower point into
  // *lower where given.
  double FallDownValley(int s, const std::vector<double>& x, double value, const std::vector<int>& runOut,
                        std::vector<double>* lower);
  // Whether no rate of x (start index s) runs out towards a slope over the
  // window (FollowTowardsSlope takes those down their valley).
  bool NoneRunOut(int s, const std::vector<double>& x) const;
  // The rates of x that run out towards a slope over the window.
  std::vector<int> RunOutOf(int s, const std::vector<double>& x) const;
  // The rates of x taken down by steps of RatesProblem at the start index
  // s, the offset and amplitudes solved at every point (none where a rate
  // runs out): true, with x and *value (unrounded) the lower point, where
  // they lower it. The rates in heldRates stay.
  bool PolishRates(int s, std::vector<double>& x, double* value, const std::vector<int>& heldRates = {});
  class IndexProblem;
  class RatesProblem;

  // The lowest sum of squares (unrounded) that the settling steps of Run
  // met, and the point that has it.
  double lowest_ = kInvalidValue;
  std::vector<double> lowestPoint_;
  // The last point SettleAtMinimum found stationary.
  std::vector<double> judged_;
};
