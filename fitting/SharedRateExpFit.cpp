#include "fitting/SharedRateExpFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "fitting/MultiStart.h"

int ExpFitIterationLimit(int n) { return n > 1 ? 500 * n * ((n + 1) / 2) : 500; }

double AmplitudeEarlier(double amplitude, double rate, double earlier) {
  if (amplitude == 0.0 || earlier == 0.0) return amplitude;
  const double factor = std::exp(rate * earlier);
  const double product = amplitude * factor;
  if (std::isnormal(factor) && std::isnormal(product)) return product;
  // A factor beyond the doubles, or below their normal range, where the
  // amplitude itself brings the product back (or not): in logarithms.
  return std::copysign(std::exp(std::log(std::fabs(amplitude)) + rate * earlier), amplitude);
}

void SharedRateExpFit::AmplitudesToCallersOrigin() {
  const int n = ComponentCount();
  fittedAmplitudes_.resize(static_cast<std::size_t>(traces_.count * n));
  for (int k = 0; k < traces_.count; ++k)
    for (int j = 0; j < n; ++j) {
      double& a = traces_.coefOut[k][j + 1];
      fittedAmplitudes_[static_cast<std::size_t>(k * n + j)] = a;
      a = AmplitudeEarlier(a, ratesOut_[j], origin_);
    }
}

void SharedRateExpFit::StartFrom(const double* rates) {
  if (!valid_) return;
  std::copy(rates, rates + Dimension(), point_.begin());
  seriesStart_ = false;
}

void SharedRateExpFit::Descend(int maxIter) { RunFitLoop(*this, point_.data(), maxIter, step_, io_); }

std::string SharedRateExpFit::PoorMinimumNoteOf(int k) {
  const int n = ComponentCount();
  if (!valid_ || k < 0 || k >= traces_.count || fittedAmplitudes_.size() < static_cast<std::size_t>((k + 1) * n))
    return {};
  std::vector<double> amplitudes(static_cast<std::size_t>(n));
  // At the first fitted point, the fit's own times.
  for (int j = 0; j < n; ++j) amplitudes[static_cast<std::size_t>(j)] = FittedAmplitude(k, j);
  const FewerFits fewer = Fewer();
  return PoorMinimumNote(ratesOut_, amplitudes.data(), n, times_[0], times_[nFit_ - 1], Lower(), &fewer);
}

FewerFits SharedRateExpFit::Fewer() {
  FewerFits fewer;
  fewer.value = value_;
  fewer.fewest = FewestComponents();
  if (lowerSeen_) fewer.seen = lowest_;
  if (valid_ && !useCommon_) fewer.valueWith = [this](int k) { return ValueWith(k); };
  return fewer;
}

std::unique_ptr<SharedRateExpFit::FewerFit> SharedRateExpFit::MakeFewer(int k) {
  auto fewer = std::make_unique<FewerFit>();
  const auto traceCount = static_cast<std::size_t>(traces_.count);
  // Its coefficients are its own, so that this fit's stay as they are; it
  // writes no curves (only its value is wanted).
  fewer->coefficients.assign(traceCount, std::vector<double>(static_cast<std::size_t>(k) + 2, 0.0));
  fewer->curveRows.assign(traceCount, nullptr);
  for (std::size_t j = 0; j < traceCount; ++j) fewer->coefficientRows.push_back(fewer->coefficients[j].data());
  fewer->rates.assign(static_cast<std::size_t>(k) + 1, 0.0);
  Traces traces = traces_;
  traces.curves = fewer->curveRows.data();
  traces.coefOut = fewer->coefficientRows.data();
  if (k >= FewestComponents()) fewer->fit = WithComponents(k, traces, fewer->rates.data());
  if (fewer->fit && fewer->fit->valid_) ShareCentred(*fewer->fit);
  return fewer;
}

const SharedRateExpFit::FewerRun& SharedRateExpFit::RunWith(int k) {
  for (const FewerRun& run : fewerRuns_)
    if (run.k == k) return run;
  FewerRun run;
  run.k = k;
  run.value = run.reached = std::numeric_limits<double>::quiet_NaN();
  const std::unique_ptr<FewerFit> made = MakeFewer(k);
  SharedRateExpFit* const fit = made->fit.get();
  if (fit && fit->valid_) {
    fit->inner_ = true;
    fit->SetOrthogonaliseOverBasis(orthogonaliseOverBasis_);
    // Its search is the one this fit's own search built on, where it kept
    // that.
    if (fewerSearch_ && fewerSearch_->components == k) fit->givenSearch_ = fewerSearch_;
    ReleasePasses();
    Interrupted();
    const double v = fit->Run(ExpFitIterationLimit(k));
    if (fit->End() != FitEnd::Unevaluable && v < NormalEquations::kUnusableValue) {
      run.reached = v;
      run.point.assign(fit->point_.begin(), fit->point_.begin() + fit->Dimension());
      if (fit->End() != FitEnd::Stopped) run.value = v;
    }
    // Its own fits of fewer are this fit's too.
    for (FewerRun& fewer : fit->fewerRuns_)
      if (std::none_of(fewerRuns_.begin(), fewerRuns_.end(), [&](const FewerRun& r) { return r.k == fewer.k; }))
        fewerRuns_.push_back(std::move(fewer));
  }
  fewerRuns_.push_back(std::move(run));
  return fewerRuns_.back();
}

bool SharedRateExpFit::DescendAndKeep(StartPoint& trial, double trialValue, StartPoint& x, double& value) {
  GaussNewtonDescent(trial.data(), trialValue, kSettleSteps, Steps::Direct);
  if (!(trialValue < value * (1.0 - kSameMinimum))) return false;
  x = trial;
  value = trialValue;
  return true;
}

bool SharedRateExpFit::TryFewer(StartPoint& x, double& value) {
  const int k = ComponentCount() - 1;
  // Only a fit from the global search is a command's whole fit (a caller's
  // start is used alone); with the common trace the fewer would fit
  // without it.
  if (k < FewestComponents() || !searched_ || useCommon_ || Interrupted()) return false;
  const FewerRun& fewer = RunWith(k);
  const int m = Dimension();
  // The fewer's point with the new rate run out on the first point (beyond
  // the grid's fastest node): a component of the first point alone, where
  // a fit at zero slope takes up its slope at 0.
  const auto withRunOut = [&] {
    std::vector<double> rates = fewer.point;
    rates.push_back(1.25 * kVanishedFolds / std::fabs(times_[1] - times_[0]));
    return StartAt(std::move(rates));
  };
  // Stopped, inside the fit of fewer or after it: the lowest point reached
  // is kept with components of its own, the new one that run-out
  // component (never a silent one of amplitude 0), at one evaluation.
  const auto keepReached = [&] {
    if (!(fewer.reached < value * (1.0 - kSameMinimum)) || static_cast<int>(fewer.point.size()) != m - 1 || nFit_ < 2)
      return false;
    Finish f = withRunOut();
    const double v = AdmissibleObjective(f.point.data());
    if (!(v < value * (1.0 - kSameMinimum))) return false;
    x = f.point;
    value = v;
    return true;
  };
  if (Interrupted()) return keepReached();
  if (!(fewer.value < NormalEquations::kUnusableValue)) return false;
  // The optimum of fewer is a point of this model (the new amplitude 0):
  // a result above it is not the lowest point the fit knows.
  Saw(fewer.value, x.data(), false);
  if (!(fewer.value < value * (1.0 - kLowerPart)) || static_cast<int>(fewer.point.size()) != m - 1) return false;
  std::vector<Finish> finishes = FinishesBeside(fewer.point);
  if (nFit_ > 1) {
    Finish f = withRunOut();
    if (f.value < NormalEquations::kUnusableValue) finishes.push_back(std::move(f));
    // A rate of the fit of fewer run out on the first point can stand
    // where this fit's optimum holds two rates met within a few samples
    // (t exp(-r t) takes the first points' curve, as the search's pairs
    // beside a rate run out): it is also replaced by such a pair, each a
    // few steps, the lowest taken on.
    const double spacing = std::fabs(times_[1] - times_[0]);
    const auto out = std::find_if(fewer.point.begin(), fewer.point.end(), [&](double r) { return VanishedRate(r); });
    Finish paired{NormalEquations::kUnusableValue, {}};
    for (const double tau : kMetPairTaus) {
      if (out == fewer.point.end() || Interrupted()) break;
      std::vector<double> rates = fewer.point;
      const double r = 1.0 / (tau * spacing);
      rates[static_cast<std::size_t>(out - fewer.point.begin())] = r;
      rates.push_back(kMetSplit * r);
      Finish pair = StartAt(std::move(rates));
      if (!(pair.value < NormalEquations::kUnusableValue)) continue;
      SumsDescent(pair.point.data(), pair.value, kBuiltSteps);
      if (pair.value < paired.value) paired = std::move(pair);
    }
    if (paired.value < NormalEquations::kUnusableValue) finishes.push_back(std::move(paired));
  }
  bool lower = false;
  for (Finish& f : finishes) {
    if (Interrupted()) break;
    double v = AdmissibleObjective(f.point.data());
    if (!(v < NormalEquations::kUnusableValue)) continue;
    GaussNewtonDescent(f.point.data(), v, kSettleSteps, Steps::Direct);
    Polish(f.point.data(), v);
    if (v < value * (1.0 - kSameMinimum)) {
      x = f.point;
      value = v;
      lower = true;
    }
  }
  if (Interrupted()) lower = keepReached() || lower;
  AdmissibleObjective(x.data());
  return lower;
}

std::unique_ptr<SharedRateExpFit> SharedRateExpFit::OneComponentLess(const Traces& traces, double* ratesOut) const {
  const int k = ComponentCount() - 1;
  if (k < FewestComponents()) return nullptr;
  std::unique_ptr<SharedRateExpFit> fewer = WithComponents(k, traces, ratesOut);
  if (!fewer || fewer->Dimension() == 0) return nullptr;
  return fewer;
}

LowerValue SharedRateExpFit::Lower() const {
  // A fit that did not converge saw lower values on its way down (and
  // around its end point, where its convergence was judged).
  if (End() != FitEnd::Converged) return LowerValue::Unknown;
  if (lowerSeen_) return LowerValue::Seen;
  // A point the search's starts did not lead to lies below every basin the
  // search reached: it missed this one, and may have missed a lower one.
  if (beyondSearch_) return LowerValue::Unknown;
  // Only the search over every combination of the free components speaks
  // for the optimum.
  return searched_ && SearchKind().free <= ExpGridSearch::kMostFree ? LowerValue::NotSeen : LowerValue::Unknown;
}

double SharedRateExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  lowest_ = lowestFromSums_ = lowestPointValue_ = NormalEquations::kUnusableValue;
  lowestFromSumsPoint_.clear();
  lowestPoint_.clear();
  lowerSeen_ = false;
  beyondSearch_ = false;
  fewerRuns_.clear();
  fewerSearch_.reset();
  ChooseStarts();
  descents_ = 0;
  if (Dimension() == 0) {
    // Nothing to vary: the loop's one evaluation fills the curves.
    const double value = RunFitLoop(*this, point_.data(), maxIter, step_, io_).value;
    if (End() == FitEnd::Unevaluable) return NormalEquations::kUnusableValue;
    Output();
    AmplitudesToCallersOrigin();
    ForgetDirectPoint();
    return value;
  }
  writeCurves_ = false;
  // The ends of descents that converged without the rule's judgement at
  // their point (the simplex's own tolerances met where the steps that
  // followed were blocked): judged at the fit's end where one is kept.
  std::vector<StartPoint> unjudgedEnds;
  MultiStartSteps steps;
  steps.descend = [&](StartPoint& point) {
    point_ = point;
    // A start of the search whose rates have gathered lies in the flat
    // valley towards them met, where the steps cannot settle and the
    // simplex crawls along it for thousands of passes over the data: they
    // are tried met first (as the fit's end tries them), a few dozen.
    if (searched_ && !Interrupted()) {
      double value = AdmissibleObjective(point_.data());
      if (value < NormalEquations::kUnusableValue) TryMet(point_, value);
    }
    endJudged_ = false;
    Descend(maxIter);
    point = point_;
    if (End() == FitEnd::Converged && !endJudged_) unjudgedEnds.push_back(point);
  };
  // Evaluated directly: the signs are read from the coefficients it leaves.
  steps.value = [this](const double* x) { return AdmissibleObjective(x); };
  // The search's contenders are all descended from; a caller's start or
  // the series alone once.
  steps.suspect = [this](const double*) { return searched_; };
  steps.sameValue = kSameMinimum;
  const MultiStartResult kept = DescendFromStarts(*this, starts_, kMostStarts, steps, NormalEquations::kUnusableValue);
  descents_ = kept.descents;
  point_ = kept.point;
  const bool judged = std::find(unjudgedEnds.begin(), unjudgedEnds.end(), kept.point) == unjudgedEnds.end();
  if (lowestFromSums_ < std::min(lowest_, kept.value * (1.0 - kLowerPart)) && !lowestFromSumsPoint_.empty()) {
    StartPoint seen = lowestFromSumsPoint_;
    AdmissibleObjective(seen.data());
  }
  // The fit keeps the lowest point it evaluated: the descents can leave a
  // lower trial behind (rates that meet, where the simplex and the steps
  // crawl).
  double keptValue = kept.value;
  if (lowestPointValue_ < keptValue * (1.0 - kLowerPart) && lowestPoint_.size() == point_.size()) {
    point_ = lowestPoint_;
    keptValue = lowestPointValue_;
    if (End() == FitEnd::Converged) SetEnd(FitEnd::Stalled, Limit());
  }
  // A descent that stopped a few steps short of the minimum would be
  // judged there, and its notes would speak of a point a little above it:
  // the steps of the polish finish it first. (One that converged is
  // stationary by the rule already.)
  // A fit the user stopped ends at the lowest point it has, unjudged.
  bool stopped = Interrupted();
  PolishResult polished;
  if (!stopped && (End() == FitEnd::Stalled || End() == FitEnd::IterationLimit) &&
      keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    polished = Polish(point_.data(), value);
    if (value < NormalEquations::kUnusableValue) keptValue = value;
  }
  // Rates that gather towards one another lie in a valley so flat that the
  // steps stop along it, short of where the rates meet: the fit tries the
  // gathered rates met and keeps that where it is lower.
  if (!stopped && keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    if (TryMet(point_, value)) {
      keptValue = value;
      polished = Polish(point_.data(), value);
      if (value < NormalEquations::kUnusableValue) keptValue = value;
      if (End() == FitEnd::Converged || End() == FitEnd::IterationLimit) SetEnd(FitEnd::Stalled, Limit());
    }
  }
  // Decays far slower than the window lie in a valley that falls towards
  // a polynomial (two or more such rates tend to t, t^2, ...), so flat in
  // the steps' own scale that they stop along it: the fit tries them
  // further out.
  if (!stopped && keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    const bool moved = TrySlower(point_, value);
    if (value < NormalEquations::kUnusableValue) keptValue = value;
    if (moved && (End() == FitEnd::Converged || End() == FitEnd::IterationLimit)) SetEnd(FitEnd::Stalled, Limit());
    // The orthogonal solve tells falls that the normal equations rounded
    // away: a descent that stopped for want of one is finished again.
    if (solver_->OrthogonalAllowed() && End() != FitEnd::Converged && keptValue < NormalEquations::kUnusableValue) {
      value = keptValue;
      polished = Polish(point_.data(), value);
      if (value < NormalEquations::kUnusableValue) keptValue = value;
    }
  }
  if (!stopped && keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    if (TryFirstPoints(point_, value)) {
      keptValue = value;
      if (End() == FitEnd::Converged || End() == FitEnd::IterationLimit) SetEnd(FitEnd::Stalled, Limit());
    }
  }
  // A fit of k components holds every fit of fewer: it never ends above
  // the same fit of one component fewer (which holds those of fewer
  // still).
  if (!stopped && keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    if (TryFewer(point_, value)) {
      keptValue = value;
      beyondSearch_ = true;
      if (End() != FitEnd::Stopped && End() != FitEnd::Unevaluable) SetEnd(FitEnd::Stalled, Limit());
    }
    stopped = Interrupted();
  }
  // A polish whose steps ran out while the value still fell (a valley so
  // flat that each step gains little, as towards decays far slower than
  // the window) goes on, a few rounds at most. Where that still lowers the
  // value by more than the judgement's tolerance, the valley goes on
  // falling towards a limit the steps cannot certify (a polynomial, rates
  // met): the fit has not converged, unless the last steps have brought it
  // to where its linearised model promises a fall within the floor
  // (AtFloor) of the sum of squares, parts in 10^12, where the valley has
  // flattened out rather than the steps run short (the rule's own 1e-8 is
  // met along a valley that still falls by parts in 10^5).
  // A descent kept as it converged, but not judged by the rule at its
  // point, is finished and judged as one that stalled.
  const bool unjudgedEnd = !stopped && !inner_ && End() == FitEnd::Converged && !judged && point_ == kept.point;
  if (unjudgedEnd && keptValue < NormalEquations::kUnusableValue) {
    double value = keptValue;
    polished = Polish(point_.data(), value);
    if (value < NormalEquations::kUnusableValue) keptValue = value;
    SetEnd(FitEnd::Stalled, Limit());
  }
  constexpr int kMorePolishes = 4;
  const double beforeMore = keptValue;
  for (int round = 0; round < kMorePolishes && !stopped && polished.end == GaussNewtonEnd::Falling &&
                      keptValue < NormalEquations::kUnusableValue;
       ++round) {
    double value = keptValue;
    polished = Polish(point_.data(), value);
    if (value < NormalEquations::kUnusableValue) keptValue = value;
    stopped = Interrupted();
  }
  const bool stillFalling = keptValue < beforeMore * (1.0 - kUnresolvedTolerance);
  // The descent kept says how it ended; the point decides (a simplex that
  // stalls on a limit of the model, rates that have met, may be at the
  // optimum all the same). Its trial step, where lower, is kept. Where
  // the step promises a fall that the polish could not bring, the value's
  // own finite differences judge (ResolvedAt).
  if (stopped) {
    if (End() != FitEnd::Unevaluable) SetEnd(FitEnd::Stopped, Limit());
  } else if (End() == FitEnd::Stalled || End() == FitEnd::IterationLimit) {
    SetEnd(EndAt(point_.data(), End()), Limit());
    if (End() == FitEnd::Converged && endTrialValue_ < keptValue) point_.assign(endTrial_.begin(), endTrial_.end());
    else if (End() != FitEnd::Converged && polished.end != GaussNewtonEnd::NoStep &&
             polished.recentFall <= kUnresolvedTolerance && ResolvedAt(point_.data(), keptValue))
      SetEnd(FitEnd::Converged, Limit());
    // The simplex's own end stands where its point is one the value says
    // is an end: no step of the linearised model, halved or damped towards
    // the gradient, lowered it (the polish was blocked at once), and the
    // step it promises can be valued. (One that cannot, a growth carried to
    // where its square leaves the doubles, stopped where the model cannot
    // be computed, not at a minimum.)
    if (unjudgedEnd && End() != FitEnd::Converged && polished.end == GaussNewtonEnd::Blocked && polished.steps == 0 &&
        endTrialValue_ < NormalEquations::kUnusableValue)
      SetEnd(FitEnd::Converged, Limit());
    // A valley that was still falling counts as ended only where the
    // linearised model, in the sum of squares, has nothing left to give:
    // the last polishes fell, but the point they reached is its floor.
    if (stillFalling && End() == FitEnd::Converged && !AtFloor(keptValue)) SetEnd(FitEnd::Stalled, Limit());
  }
  writeCurves_ = true;
  const double value = Objective(point_.data());
  if (End() == FitEnd::Unevaluable || !(value < NormalEquations::kUnusableValue)) {
    SetEnd(FitEnd::Unevaluable, 0);
    return NormalEquations::kUnusableValue;
  }
  Output();
  AmplitudesToCallersOrigin();
  // Output put the coefficients in the caller's layout.
  ForgetDirectPoint();
  // A value the fit saw below its result's, beyond what rounding and the
  // sums' fewer digits leave uncertain, means the result is not the lowest
  // point it found.
  lowerSeen_ = lowest_ < value * (1.0 - kLowerPart);
  value_ = value;
  return value;
}

std::unique_ptr<SharedRateSearch> SharedRateExpFit::FewerSearch(bool asBase, const Traces& traces,
                                                                double* ratesOut) const {
  std::unique_ptr<SharedRateExpFit> fewer = asBase ? BaseOneComponentLess(traces, ratesOut) : OneComponentLess(traces, ratesOut);
  if (fewer) fewer->CountFrom(origin_);
  return fewer;
}

std::unique_ptr<SharedRateSearch> SharedRateExpFit::CondensedSearch(const Window& window, const Traces& traces,
                                                                    double* ratesOut) const {
  return Make(ComponentCount(), window, traces, ratesOut);
}
