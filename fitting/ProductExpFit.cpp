#include "fitting/ProductExpFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/recording/EntryResults.h"
#include "fitting/CurveValue.h"
#include "fitting/MultiExpFit.h"
#include "fitting/PoorMinimum.h"

namespace {

// The finishing steps show their count every kShownSteps.
constexpr int kShownSteps = 8;
// A later finish whose value has come down to this close (relative) above
// an earlier one's has joined its minimum, or one no lower than it by what
// matters.
constexpr double kJoined = 1e-6;
// The steps go on until the fall they promise is below this fraction of the
// value (or its rounding): well inside the convergence rule of FitEnd.h,
// so that the parameters, not only the value, are at the minimum.
constexpr double kFinishFall = 1e-12;
// A finish whose value stays above that of an earlier one while its steps
// promise less than this fraction of the difference is in a higher basin.
constexpr double kHopeless = 0.01;
// A later finish more than kPaceAbove (relative) above the earlier minimum
// whose fall over its last kPaceSteps steps, kept up for the steps it has
// left, would not bring it down there is in a higher basin too (or crawls
// along a valley its steps cannot follow: its Gauss-Newton steps promise
// falls it never makes). Closer, a crawl along the valley where two rates
// meet can still end lower.
constexpr int kPaceSteps = 10;
constexpr double kPaceAbove = 1e-4;
// The grid's scores come from sums, whose rounding leaves them uncertain by
// far less than this fraction of a sum of squares.
constexpr double kGridScoreMargin = 1e-9;
// The starts finished only below the minima the others reached
// (Start::onlyBelowKept) are finished where they lie less than kSeedAbove
// (relative) above the lowest of them (a basin beside theirs can hold a
// lower one).
constexpr double kSeedAbove = 1e-3;
// The relaxation's starts (Start::floor) are finished where they lie less
// than this above it: its amplitudes read into the product's place the
// start less well than a start of the grid, a few parts in 10^3 above its
// basin's bottom.
constexpr double kRelaxedAbove = 1e-2;

}  // namespace

ProductExpFit::ProductExpFit(int fixedRate, double fixedTau, int nFit, int N, const double* t,
                             const std::int32_t* data, std::int32_t* curve, double* tausOut, double* coefOut,
                             FitLoopIo& io)
    : ProductSearch(fixedRate, fixedTau, nFit, N, t, data, curve, tausOut, coefOut, io) {}

class ProductExpFit::Steps : public GaussNewtonProblem {
 public:
  explicit Steps(ProductExpFit& fit) : fit_(fit) {}
  int Parameters() const override { return fit_.Dimension(); }
  bool Linearise(const double* x, GaussNewtonSystem& system) override { return fit_.Linearise(x, system); }
  double TrialValue(const double* x) override { return fit_.Evaluate(x, false); }
  double Rounding(double value) override { return fit_.Rounding(value); }
  // A rate near 0 still changes the model by its e-folds over the window,
  // and cB near 0 by its own size against the factor's 1.
  double Scale(int p, const double* x) const override {
    return std::max(std::fabs(x[p]), p < fit_.rates_ ? fit_.SlowestRate() : 1.0);
  }

 private:
  ProductExpFit& fit_;
};

bool ProductExpFit::Finish(double* x, double& value, int maxSteps, double lowest) {
  Steps steps(*this);
  GaussNewtonOptions options;
  options.fall = kFinishFall;
  options.maxSteps = maxSteps;
  const bool later = lowest < NormalEquations::kUnusableValue;
  bool stopped = false;
  GaussNewtonSystem system;
  double step[3] = {};
  double predicted = 0.0;
  // A later finish is left on its way once its value has come down to the
  // earlier minimum's, or where it stays above it while its steps promise
  // little: from its start on, and after every step (the system a check
  // forms serves the step that follows).
  const auto leave = [&] {
    if (!later) return false;
    if (std::fabs(value - lowest) <= kJoined * lowest) return true;
    return value > lowest && Linearise(x, system) && GaussNewtonStepOf(system, step, &predicted) &&
           predicted < kHopeless * (value - lowest);
  };
  if (leave()) return false;
  int taken = 0;
  bool left = false;
  // The values after the last kPaceSteps steps, the oldest at taken %
  // kPaceSteps.
  double paced[kPaceSteps] = {};
  const auto outpaced = [&] {
    const double before = paced[taken % kPaceSteps];
    paced[taken % kPaceSteps] = value;
    return later && taken > kPaceSteps && value > lowest * (1.0 + kPaceAbove) &&
           (before - value) * (maxSteps - taken) < kPaceSteps * (value - lowest);
  };
  options.interrupted = [&] {
    ++taken;
    if (taken % kShownSteps == 0) ShowFitProgress(io_, "descent: step " + std::to_string(taken));
    stopped = UserStopped();
    left = !stopped && (outpaced() || leave());
    return stopped || left;
  };
  const GaussNewtonEnd descent = DampedGaussNewton(steps, x, value, options);
  if (left) return false;
  // A finish a few steps short of the minimum would be judged there: the
  // polish takes it the last way down first (one that settled is
  // stationary already).
  PolishResult polished;
  if (!stopped && descent != GaussNewtonEnd::Settled && value < NormalEquations::kUnusableValue)
    polished = PolishGaussNewton(steps, x, value);
  // The end by the rule: the fall the Gauss-Newton step from the point
  // promises, and what that step, tried, gains; or, where the polish could
  // not resolve the point, the value's own finite differences
  // (ResolvedWithin, FitEnd.h).
  FitEnd end = stopped ? FitEnd::Stopped : descent == GaussNewtonEnd::Falling ? FitEnd::IterationLimit : FitEnd::Stalled;
  // The rates in their e-folds over the window where they are slower, cB
  // against the factor's 1: the scales of the value's own judgement.
  double scales[3] = {};
  for (int p = 0; p < Dimension(); ++p) scales[p] = std::max(std::fabs(x[p]), p < rates_ ? SlowestRate() : 1.0);
  const ObjectiveFunction objective = [this](const double* point) { return Evaluate(point, false); };
  if (Linearise(x, system)) {
    value = system.value;
    if (GaussNewtonStepOf(system, step, &predicted)) {
      double trial[3] = {};
      for (int p = 0; p < Dimension(); ++p) trial[p] = x[p] + step[p];
      const double trialValue = Evaluate(trial, false);
      const double gained = trialValue < NormalEquations::kUnusableValue ? value - trialValue : 0.0;
      const double rounding = Rounding(value);
      bool stationary = AtStationaryPoint(value, predicted, gained, rounding);
      // A step that rose beyond rounding is no descent only where the
      // value itself says so.
      if (stationary && -gained > rounding)
        stationary = RisenStepResolved(objective, x, Dimension(), value, scales, rounding, -gained);
      end = EndAtPoint(end, stationary);
    }
  }
  if (end != FitEnd::Converged && !stopped && polished.end != GaussNewtonEnd::NoStep &&
      polished.recentFall <= kUnresolvedTolerance) {
    // The rule for a point the steps cannot resolve.
    if (ResolvedWithin(objective, x, Dimension(), value, scales, Rounding(value)))
      end = FitEnd::Converged;
    // Where cB has run out so far that the factor's 1 is lost beside its
    // exponential at every fitted point, the model is its limit without
    // offset, flat in cB, and its steps are rounding's (the basis near the
    // doubles' range): the point is judged by the value in the rates
    // alone, cB held.
    if (end != FitEnd::Converged && OneLost(x)) {
      const double cB = x[rates_];
      const auto inRates = [this, cB](const double* rates) {
        double point[3] = {rates[0], rates_ == 2 ? rates[1] : cB, cB};
        return Evaluate(point, false);
      };
      if (ResolvedWithin(inRates, x, rates_, value, scales, Rounding(value))) end = FitEnd::Converged;
    }
  }
  SetEnd(end, maxSteps);
  return true;
}

bool ProductExpFit::OneLost(const double* x) const {
  const double rateB = x[rates_ - 1], cB = x[rates_];
  if (!(cB != 0.0) || !std::isfinite(cB) || times_.Count() < 1) return false;
  // log of |cB| exp(-rB t) where it is smallest over the fitted times.
  const double t = rateB > 0.0 ? times_[times_.Count() - 1] : times_[0];
  return std::log(std::fabs(cB)) - rateB * t > -std::log(std::numeric_limits<double>::epsilon());
}

bool ProductExpFit::FitSingle(Single& single) {
  double rate[1] = {}, coef[2] = {};
  const std::int32_t* data[] = {data_};
  // Only its value and parameters are wanted, not its curve.
  std::int32_t* curves[] = {nullptr};
  double* coefs[] = {coef};
  const double weight = 1.0;
  MultiExpFit fit(1, nFit_, N_, 1, 1, t_, data, curves, rate, coefs, &weight, io_);
  const double value = fit.Run(ExpFitIterationLimit(1));
  // A key the plain fit took stops the product too.
  if (fit.End() == FitEnd::Stopped) userStopped_ = true;
  if (fit.End() == FitEnd::Stopped || fit.End() == FitEnd::Unevaluable || !(value < NormalEquations::kUnusableValue))
    return false;
  single.rate = rate[0];
  single.offset = coef[0];
  single.amplitude = coef[1];
  single.value = value;
  return std::isfinite(single.rate) && std::isfinite(single.offset) && std::isfinite(single.amplitude);
}

std::string ProductExpFit::NoteAt(const double* x, LowerValue lower, double value) {
  // The first-order terms of the expanded product: c0 d exp(-rA t) and
  // c0 cB exp(-rB t).
  const double rates[2] = {RateA(x), x[rates_ - 1]};
  const double amplitudes[2] = {coefOut_[0] * coefOut_[1], coefOut_[0] * coefOut_[2]};
  // Fewer components than the product's two: the plain fit of one, which
  // is the product with a factor of 1, run before the search.
  FewerFits fewer;
  fewer.value = value;
  fewer.terms = false;
  fewer.valueWith = [this](int k) {
    return k == 1 && haveSingle_ ? singleValue_ : std::numeric_limits<double>::quiet_NaN();
  };
  return PoorMinimumNote(rates, amplitudes, 2, times_[0], times_[times_.Count() - 1], lower, &fewer);
}

double ProductExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  descents_ = 0;
  ShowFitProgress(io_, "searching for start values");
  // The plain fit of one exponential on the same points, which the
  // product holds (a factor of 1): no finish from its optimum ends above
  // it.
  Single single;
  haveSingle_ = FitSingle(single);
  singleValue_ = haveSingle_ ? single.value : std::numeric_limits<double>::quiet_NaN();
  std::vector<Start> scored = ScoreGrid();
  // The start of the series, valued directly, competes with the grid.
  Start series;
  std::copy(point_, point_ + Dimension(), series.point);
  series.value = Objective(series.point);
  if (series.value < NormalEquations::kUnusableValue) scored.push_back(series);
  std::vector<Start> starts = PickStarts(scored);
  // The grid's coarse time constants score a factor on the first point
  // alone poorly beside the product's other shapes: that start, scored at
  // its own time constant, is finished too where it scores below a start
  // the grid picked.
  Start firstPoint;
  if (FirstPointStart(firstPoint)) {
    firstPoint.value = Objective(firstPoint.point);
    const bool among = std::any_of(starts.begin(), starts.end(), [&](const Start& s) { return firstPoint.value < s.value; });
    if (firstPoint.value < NormalEquations::kUnusableValue && (among || starts.empty())) {
      starts.push_back(firstPoint);
      scored.push_back(firstPoint);
    }
  }
  // The grid's coarse rates miss a basin where one factor carries most
  // of the trace alone (its rate between the grid's nodes costs more than
  // another shape fits): one factor at the rate of the best single
  // exponential, refined, and the other on the grid. Such a start is
  // finished last, where it scores below every start the grid picked and
  // all but below the minima the others reached (kSeedAbove).
  const auto lowestPick = std::min_element(starts.begin(), starts.end(), [](const Start& a, const Start& b) { return a.value < b.value; });
  const double picked = lowestPick == starts.end() ? NormalEquations::kUnusableValue : lowestPick->value;
  for (Start& one : OneExponentialStarts(haveSingle_ ? &single : nullptr)) {
    one.value = Objective(one.point);
    if (!(one.value < NormalEquations::kUnusableValue)) continue;
    one.onlyBelowKept = true;
    one.valued = true;
    if (one.value < picked) starts.push_back(one);
    scored.push_back(one);
  }
  // The limits where the factors' rates meet, a decay with a growth or two
  // decays, are finished whatever they score: their linear fits expand the
  // product to first order in the rates' difference, which places a start
  // poorly where the optimum's rates have parted (7 % from them, it scored
  // above the grid's picks, and the fit ended 0.29 % above the optimum,
  // naming its own growth as the optimum's). A finish in a higher basin
  // is left on its way.
  const auto offer = [&](Start& limit, bool onlyBelowKept) {
    limit.value = Objective(limit.point);
    if (!(limit.value < NormalEquations::kUnusableValue)) return;
    limit.onlyBelowKept = onlyBelowKept;
    limit.valued = true;
    starts.push_back(limit);
    scored.push_back(limit);
  };
  Start matched, metDecays;
  if (MatchedStart(matched)) offer(matched, false);
  if (MetDecaysStart(metDecays)) offer(metDecays, false);
  // With the first time constant fixed, the limit without offset, of
  // either sign of cB: finished where it scores below the lowest minimum
  // reached or all but (a descent from the limit is long where its basin
  // lies higher).
  Start positive, negative;
  if (WithoutOffsetStarts(positive, negative)) {
    offer(positive, true);
    offer(negative, true);
  }
  // The single exponential itself, the first factor's d at 0 or lower:
  // finished last, whatever it scores, where the minima reached lie above
  // it, so that the kept point is no higher (and where a growth on the
  // range's last points carries the single exponential, the product's own
  // optimum lies beside it).
  if (haveSingle_) {
    for (Start& held : SingleStarts(single)) {
      held.value = Objective(held.point);
      if (!(held.value < NormalEquations::kUnusableValue)) continue;
      held.bound = single.value;
      starts.push_back(held);
      scored.push_back(held);
    }
  }
  // The relaxation's starts, after every other: a basin between the
  // grid's nodes whose rates the relaxation finds, finished where it
  // scores near the minima reached (kRelaxedAbove) and no product of its
  // rates is ruled out below them (valued in their turn, where the floor
  // does not rule them out).
  for (const Start& relaxed : RelaxedStarts()) starts.push_back(relaxed);
  const Start* lowestStart = nullptr;
  for (const Start& s : scored)
    if (!lowestStart || s.value < lowestStart->value) lowestStart = &s;

  double best = NormalEquations::kUnusableValue;
  double kept[3] = {};
  FitEnd keptEnd = FitEnd::Unevaluable;
  for (const Start& start : starts) {
    if (!(start.floor < best) || !(start.bound < best)) continue;
    // A start valued already is passed over by that value, without a pass.
    if (start.valued && start.onlyBelowKept && !(start.value < best * (1.0 + kSeedAbove))) continue;
    double x[3] = {};
    std::copy(start.point, start.point + Dimension(), x);
    double value = Objective(x);
    const bool relaxed = start.floor > -std::numeric_limits<double>::infinity();
    if (!(value < NormalEquations::kUnusableValue) || (start.onlyBelowKept && !(value < best * (1.0 + kSeedAbove))) ||
        (relaxed && !(value < best * (1.0 + kRelaxedAbove))))
      continue;
    bool finished = Finish(x, value, maxIter, best);
    ++descents_;
    // A finish left on its way (joining an earlier one's minimum, or in a
    // higher basin) is no result, unless it came below the kept one: then
    // it is finished in its turn, so that the lowest value seen is kept.
    if (!finished && value < best) finished = Finish(x, value, maxIter, NormalEquations::kUnusableValue);
    if (!finished) continue;
    if (value < best) {
      best = value;
      std::copy(x, x + Dimension(), kept);
      keptEnd = End();
    }
    if (End() == FitEnd::Stopped) break;
  }
  // A start scored below the result (beyond what the sums can tell apart)
  // is a lower value seen, the finishes all having ended higher (or been
  // stopped before its turn); a score from sums may owe a low value to
  // rounding where the grid's rates nearly meet, so it counts once the
  // start, valued directly, is lower too. It is finished in its turn (a
  // stopped fit takes it as it is), so that the fit ends at the lowest
  // point it has seen.
  double lowestSeen = lowestStart ? lowestStart->value : NormalEquations::kUnusableValue;
  if (lowestStart && lowestSeen < best - kGridScoreMargin * best) {
    double x[3] = {};
    std::copy(lowestStart->point, lowestStart->point + Dimension(), x);
    lowestSeen = Objective(x);
    double value = lowestSeen;
    if (value < best - kGridScoreMargin * best) {
      if (Finish(x, value, maxIter, NormalEquations::kUnusableValue)) ++descents_;
      if (value < best) {
        best = value;
        std::copy(x, x + Dimension(), kept);
        keptEnd = End();
      }
    }
  }
  SetEnd(keptEnd, maxIter);
  if (keptEnd == FitEnd::Unevaluable) return NormalEquations::kUnusableValue;
  std::copy(kept, kept + Dimension(), point_);
  // The factors can trade places (d with cB): the first takes the slower
  // rate, whichever start the kept point came from, unless the traded
  // point cannot be valued (a growth many e-folds over the window, whose
  // tiny cB carried it, would take d's place in its square).
  if (rates_ == 2 && point_[0] > point_[1] && Objective(point_) < NormalEquations::kUnusableValue &&
      std::isfinite(coefOut_[1])) {
    const double held[3] = {point_[0], point_[1], point_[2]};
    const double d = coefOut_[1];
    std::swap(point_[0], point_[1]);
    point_[2] = d;
    if (!(Objective(point_) < NormalEquations::kUnusableValue)) std::copy(held, held + 3, point_);
  }
  // The outputs of the kept point.
  const double value = Objective(point_);
  const LowerValue lower = keptEnd != FitEnd::Converged                  ? LowerValue::Unknown
                           : lowestSeen < value - kGridScoreMargin * value ? LowerValue::Seen
                                                                         : LowerValue::NotSeen;
  note_ = NoteAt(point_, lower, value);
  const double rateA = RateA(point_);
  const double rateB = point_[rates_ - 1];
  ExtendCurve(rateA, rateB);
  // The fixed time constant goes out as it came in.
  tausOut_[0] = rates_ == 1 ? fixedTau_ : 1.0 / rateA;
  tausOut_[1] = 1.0 / rateB;
  return value;
}

void ProductExpFit::ExtendCurve(double rateA, double rateB) {
  if (N_ == nFit_) return;
  const double c0 = coefOut_[0], d = coefOut_[1], cB = coefOut_[2];
  // Up to and including the first fitted point.
  for (int i = 0; i <= N_ - nFit_; ++i)
    curve_[i] = ClampedCurveValue(c0 * (1.0 + d * std::exp(-rateA * t_[i])) * (1.0 + cB * std::exp(-rateB * t_[i])));
}

void ConvertProductParameters(EntryResults& r) {
  const double amp = r[44], d = r[45], e = r[46], tauA = r[14], tauB = r[15];
  const bool keepFirst = std::fabs(e) < std::fabs(d);
  const double kept = keepFirst ? d : e;
  const double other = keepFirst ? e : d;
  r[14] = keepFirst ? tauA : tauB;
  r[15] = 1.0 / (1.0 / tauA + 1.0 / tauB);
  r[44] = 0.0;
  r[45] = amp * kept;
  r[46] = other * amp * kept;
}
