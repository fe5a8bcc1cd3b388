#include "fitting/FilteredExpFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "core/numerics/GoldenSection.h"
#include "fitting/FilteredStartIndex.h"
#include "fitting/FitEnd.h"
#include "fitting/MultiExpFit.h"
#include "fitting/MultiStart.h"
#include "fitting/PoorMinimum.h"

FilteredExpFit::FilteredExpFit(int n, int N, double baseline, int t0s, int maxShift, const double* t,
                               const std::int32_t* data, std::int32_t* model, double* ratesOut, double* coefOut,
                               int startFromArray, const double* a, double scale, double dt, double fc,
                               const DigitalFilterSettings& filter, FitLoopIo& io)
    : FilteredExpSearch(n, N, baseline, t0s, maxShift, t, data, model, ratesOut, coefOut, startFromArray, a, scale, dt,
                        fc, filter, io) {}

std::string FilteredExpFit::NoteOf(const double* rates, const double* amplitudes, int components, double start,
                                   LowerValue lower, double value) {
  const int s = TruncatedIndex(start).value_or(t0s_);
  if (s < 0 || s >= N_) return {};
  FewerFits fewer;
  fewer.value = value;
  fewer.valueWith = [this](int k) { return ValueWith(k); };
  // The exponentials start at the start index.
  // A stopped fit runs no fits of fewer to check a claim.
  return PoorMinimumNote(rates, amplitudes, components, 0.0, t_[N_ - 1] - t_[s], lower,
                         components == n_ && !stopped_ ? &fewer : nullptr);
}

double FilteredExpFit::ValueWith(int k) {
  for (const auto& [count, value] : valuesWith_)
    if (count == k) return value;
  double value = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> rates(static_cast<std::size_t>(k)), coef(static_cast<std::size_t>(k) + 1);
  FilteredExpFit fewer(k, N_, baseline_, t0s_, maxShift_, t_, data_, nullptr, rates.data(), coef.data(), 0, nullptr,
                       1.0, 1.0, fc_, filter_, io_);
  fewer.ShareWith(*this);
  if (k >= 1 && fewer.Valid()) {
    int start = 0;
    const double v = fewer.Run(maxIter_, &start);
    if (fewer.End() != FitEnd::Stopped && fewer.End() != FitEnd::Unevaluable) value = v;
  }
  valuesWith_.emplace_back(k, value);
  return value;
}

void FilteredExpFit::FitFewer(StartPoint* known, double* knownValue) {
  const int k = n_ - 1;
  std::vector<double> rates(static_cast<std::size_t>(k)), coef(static_cast<std::size_t>(k) + 1);
  FitLoopIo quiet;
  quiet.settings = io_.settings;
  // STOP here ends the whole fit, not only the fewer one.
  quiet.stopPressed = [this] { return Interrupted(); };
  quiet.stopCheck = quiet.stopPressed;
  FilteredExpFit fewer(k, N_, baseline_, t0s_, maxShift_, t_, data_, nullptr, rates.data(), coef.data(), 0, nullptr,
                       1.0, 1.0, fc_, filter_, quiet);
  fewer.ShareWith(*this);
  if (k < 1 || !fewer.Valid()) return;
  int start = 0;
  const double value = fewer.Run(maxIter_, &start);
  if (fewer.End() == FitEnd::Unevaluable) return;
  // A stopped fit of fewer still gives the lowest point it reached, but no
  // value of fewer components to judge the result by.
  const bool complete = !stopped_ && fewer.End() != FitEnd::Stopped;
  if (complete) {
    valuesWith_ = fewer.valuesWith_;
    valuesWith_.emplace_back(k, value);
  }
  // The fewer fit's silent components (a stop inside it) lie after its
  // real ones; so does the new one here.
  const StartPoint& best = fewer.point_;
  // Bases that share their start index and rates (to a part in a million)
  // would build the same starts again.
  const auto same = [k](const StartPoint& a, const StartPoint& b) {
    if (TruncatedIndex(a.back()) != TruncatedIndex(b.back())) return false;
    for (int j = 0; j < k; ++j) {
      const double ra = a[static_cast<std::size_t>(j)], rb = b[static_cast<std::size_t>(j)];
      if (!(std::fabs(ra - rb) <= 1e-6 * std::max(std::fabs(ra), std::fabs(rb)))) return false;
    }
    return true;
  };
  fewerBases_.clear();
  for (const StartPoint* base : std::initializer_list<const StartPoint*>{&best, &fewer.searchedBest_, &fewer.ownBest_})
    if (!base->empty() && std::none_of(fewerBases_.begin(), fewerBases_.end(),
                                       [&](const StartPoint& kept) { return same(kept, *base); }))
      fewerBases_.push_back(*base);
  // Rates, offset, amplitudes, start: the new component last, silent.
  StartPoint x(point_.size(), 0.0);
  std::copy(best.begin(), best.begin() + k, x.begin());
  x[static_cast<std::size_t>(k)] = 1.0 / N_;
  std::copy(best.begin() + k, best.begin() + 2 * k + 1, x.begin() + n_);
  x[static_cast<std::size_t>(StartSlot())] = best.back();
  const double v = Objective(x.data());
  if (!(v < kInvalidValue)) return;
  *known = std::move(x);
  *knownValue = v;
  knownComponents_ = fewer.components_;
}

void FilteredExpFit::KeepLowestSeen(const StartPoint& known, double knownValue) {
  const double kept = Objective(point_.data());
  StartPoint lower;
  double lowerValue = kept;
  if (!known.empty() && knownValue < lowerValue) {
    lower = known;
    lowerValue = knownValue;
  }
  if (!lowestPoint_.empty() && lowest_ < lowerValue) {
    lower = lowestPoint_;
    lowerValue = lowest_;
  }
  if (lower.empty() || !(kept > lowerValue * (1.0 + kLowerPart))) return;
  if (lower == known) components_ = knownComponents_;
  point_ = std::move(lower);
  if (stopped_) return;
  // Settled, a silent component takes its part.
  components_ = n_;
  std::vector<double> x = point_;
  double value = kInvalidValue;
  if (SettleAndWalk(x, &value, true) && value < Objective(point_.data())) point_ = std::move(x);
  SetEnd(!stopped_ && Stationary(point_, false) ? FitEnd::Converged : FitEnd::Stalled, Limit());
}

bool FilteredExpFit::TryMet(std::vector<double>& x, double* value, bool brief) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (n_ < 2 || !start || !InRange(*start)) return false;
  const int s = *start;
  constexpr double kGathered = 0.5;
  // The met pair's rates lie this far apart (relative): their columns stay
  // apart to more digits than the extended solve of LinearPartsAt loses.
  // The closer spread comes nearer the limit of rates that meet, where the
  // optimum may lie; a solve that lost its digits there only gives a
  // higher value.
  constexpr double kTrialSpreads[] = {1e-3, 1e-4};
  // A brief meeting ranks candidates: the wider spread, the common rate
  // to a few parts in a thousand, a few steps of the others.
  const std::size_t spreads = brief ? 1 : 2;
  const int goldenSteps = brief ? 16 : 40;
  const int settleSteps = brief ? kFirstSettleSteps : kMostSettleSteps;
  constexpr double kMetFall = 1e-9;
  bool lower = false;
  for (int i = 0; i < n_ && !stopped_; ++i) {
    for (int j = i + 1; j < n_ && !stopped_; ++j) {
      const double ri = x[static_cast<std::size_t>(i)], rj = x[static_cast<std::size_t>(j)];
      if (!(ri > 0.0 && rj > 0.0) || std::fabs(ri - rj) > kGathered * std::max(ri, rj)) continue;
      for (std::size_t m = 0; m < spreads; ++m) {
        const double spread = kTrialSpreads[m];
        std::vector<double> trial = x;
        const auto at = [&](double logRate) {
          if (stopped_) return kInvalidValue;
          const double r = std::exp(logRate);
          trial[static_cast<std::size_t>(i)] = r * (1.0 - spread);
          trial[static_cast<std::size_t>(j)] = r * (1.0 + spread);
          return LinearPartsAt(s, trial) ? UnroundedValue(trial) : kInvalidValue;
        };
        const double a = std::log(std::min(ri, rj)) - kGathered, b = std::log(std::max(ri, rj)) + kGathered;
        const numerics::GoldenMinimum met = numerics::GoldenSection(at, a, b, goldenSteps);
        double trialValue = at(met.x);
        if (!(trialValue < kInvalidValue)) continue;
        // The other parameters follow, and the pair may part again; at the
        // closer spread it stays met, so that rounds of the common rate
        // and of the others reach the limit where they meet.
        std::vector<double> settled = trial;
        double settledValue = kInvalidValue;
        const std::vector<int> held = spread < kTrialSpreads[0] ? std::vector<int>{i, j} : std::vector<int>{};
        SettleAtIndex(s, settled, &settledValue, settleSteps, true, false, held);
        if (settledValue < trialValue) {
          trial = std::move(settled);
          trialValue = settledValue;
        }
        // Any fall worth another round is kept: the optimum of a met pair
        // lies at the end of a valley so flat that the fit may stop a part
        // in a million short of it.
        if (trialValue < *value * (1.0 - kMetFall)) {
          x = std::move(trial);
          *value = trialValue;
          lower = true;
        }
      }
    }
  }
  return lower;
}

bool FilteredExpFit::TryParted(std::vector<double>& x, double* value) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (n_ < 2 || !start || !InRange(*start) || !(*value < kInvalidValue)) return false;
  const int s = *start;
  // Within this part the notes call two rates equal; the spreads they are
  // parted by, each side of their mean.
  constexpr double kClose = 0.01;
  constexpr double kSpreads[] = {3e-3, 1e-2, 3e-2, 1e-1};
  // Each parting is settled briefly and only the lowest few are taken to
  // the bottom of their valleys: polishing every one cost a third of a
  // fit's time, and the brief settlings already rank them.
  constexpr std::size_t kPolished = 2;
  std::vector<std::pair<double, std::vector<double>>> settled;
  for (int i = 0; i < n_ && !stopped_; ++i)
    for (int j = i + 1; j < n_ && !stopped_; ++j) {
      const double ri = x[static_cast<std::size_t>(i)], rj = x[static_cast<std::size_t>(j)];
      if (!(ri > 0.0 && rj > 0.0) || std::fabs(ri - rj) > kClose * std::max(ri, rj)) continue;
      const double mean = 0.5 * (ri + rj);
      for (const double spread : kSpreads) {
        if (Interrupted()) break;
        std::vector<double> trial = x;
        trial[static_cast<std::size_t>(i)] = mean * (1.0 - spread);
        trial[static_cast<std::size_t>(j)] = mean * (1.0 + spread);
        if (!LinearPartsAt(s, trial)) continue;
        double trialValue = kInvalidValue;
        SettleAtIndex(s, trial, &trialValue, kFirstSettleSteps, true, false);
        if (trialValue < kInvalidValue) settled.emplace_back(trialValue, std::move(trial));
      }
    }
  std::sort(settled.begin(), settled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> best;
  double bestValue = *value * (1.0 - kLowerPart);
  for (std::size_t k = 0; k < settled.size() && k < kPolished && !stopped_; ++k) {
    std::vector<double>& trial = settled[k].second;
    double trialValue = settled[k].first;
    SettleAtIndex(s, trial, &trialValue, kMostSettleSteps, true, true);
    if (trialValue < bestValue) {
      best = std::move(trial);
      bestValue = trialValue;
    }
  }
  if (best.empty()) return false;
  x = std::move(best);
  *value = bestValue;
  return true;
}

bool FilteredExpFit::TryVanishedAsMetPair(std::vector<double>& x, double* value) {
  const std::optional<int> start = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]);
  if (n_ < 2 || N_ < 2 || !start || !InRange(*start)) return false;
  const double spacing = std::fabs(t_[1] - t_[0]);
  const auto vanished = [&](double rate) { return rate * spacing > SharedRateExpFit::kVanishedFolds; };
  int out = 0;
  while (out < n_ && !vanished(x[static_cast<std::size_t>(out)])) ++out;
  if (out == n_ || !(spacing > 0.0)) return false;
  // Each pair is met briefly and only the lowest few are met in full and
  // followed: doing so for every one cost a fifth of a fit's time, and the
  // brief meetings already rank them.
  constexpr std::size_t kFollowed = 2;
  std::vector<std::pair<double, std::vector<double>>> settled;
  for (int q = 0; q < n_ && !stopped_; ++q) {
    const double other = x[static_cast<std::size_t>(q)];
    if (q == out || !(other > 0.0) || vanished(other)) continue;
    std::vector<double> pairs{other};
    for (const double tau : SharedRateExpFit::kMetPairTaus) pairs.push_back(1.0 / (tau * spacing));
    for (const double r : pairs) {
      if (Interrupted()) break;
      std::vector<double> trial = x;
      trial[static_cast<std::size_t>(q)] = r;
      trial[static_cast<std::size_t>(out)] = SharedRateExpFit::kMetSplit * r;
      if (!LinearPartsAt(*start, trial)) continue;
      double trialValue = UnroundedValue(trial);
      if (!(trialValue < kInvalidValue)) continue;
      TryMet(trial, &trialValue, true);
      settled.emplace_back(trialValue, std::move(trial));
    }
  }
  std::sort(settled.begin(), settled.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> best = x;
  double bestValue = *value;
  for (std::size_t k = 0; k < settled.size() && k < kFollowed && !stopped_; ++k) {
    std::vector<double>& trial = settled[k].second;
    double trialValue = settled[k].first;
    TryMet(trial, &trialValue);
    if (!SettleAndWalk(trial, &trialValue)) break;
    if (trialValue < bestValue * (1.0 - kLowerPart)) {
      best = std::move(trial);
      bestValue = trialValue;
    }
  }
  if (!(bestValue < *value * (1.0 - kLowerPart))) return false;
  x = std::move(best);
  *value = bestValue;
  return true;
}

bool FilteredExpFit::FinishAtLimits(std::vector<double>& x, double* value) {
  // Each round settles the others at the pair's last common rate, and the
  // common rate then moves with them.
  constexpr int kMetRounds = 8;
  // Each phase answers STOP: the user does not wait for the later ones.
  bool moved = *value < kInvalidValue && !stopped_ && TryVanishedAsMetPair(x, value);
  for (int round = 0; round < kMetRounds && *value < kInvalidValue && !stopped_ && TryMet(x, value); ++round)
    moved = true;
  if (!stopped_ && FollowTowardsSlope(x, value)) moved = true;
  if (!stopped_ && TryParted(x, value)) moved = true;
  return moved;
}

double FilteredExpFit::Run(int maxIter, int* t0Out) {
  if (!valid_) return 0.0;
  lowest_ = kInvalidValue;
  lowestPoint_.clear();
  stopped_ = false;
  judged_.clear();
  valuesWith_.clear();
  fewerBases_.clear();
  searchedBest_.clear();
  maxIter_ = maxIter;
  components_ = n_;
  if (io_.showText) io_.showText(kFitLoopTextX, kFitLoopTextY, "     ");
  // The optimum of one component fewer first: the search builds on it, and
  // the result is never left above it.
  StartPoint known;
  double knownValue = kInvalidValue;
  if (n_ >= 2 && !Interrupted("building on one component fewer")) FitFewer(&known, &knownValue);
  // A STOP in the fit of fewer, which left a point, ends the search before
  // it begins: each candidate valued would be another pass over the window.
  const bool stoppedWithFewer = stopped_ && !known.empty();
  std::vector<StartPoint> candidates = stoppedWithFewer ? std::vector<StartPoint>{} : Candidates();
  std::vector<StartPoint> starts = SearchStarts(candidates);
  if (!starts.empty()) searchedBest_ = starts.front();
  // Where no start settles anywhere, the loop starts as it used to (not
  // where the user stopped the search: each start valued is a pass over the
  // window).
  if (starts.empty() && !stopped_) {
    starts = RankStarts(candidates, [this](const double* x) { return Objective(x); }, kInvalidValue);
    if (starts.size() > 1 && Objective(candidates.front().data()) < kInvalidValue) PutSecond(starts, candidates.front());
  }
  if (stopped_) {
    // Stopped in the search: the lowest point it has (the fit of fewer's,
    // below, where it stopped before the search). The user wants the fit to
    // end now, not the passes over the window that would judge it.
    if (!starts.empty()) point_ = starts.front();
    descents_ = 0;
    SetEnd(FitEnd::Stopped, maxIter);
  } else {
    // The loop's judgement of its end gives up at a stop the fit has seen
    // too.
    FitLoopIo loopIo = io_;
    loopIo.stopCheck = [this] { return stopped_ || (io_.stopCheck && io_.stopCheck()); };
    // Each descent's end, for the finish below.
    std::vector<StartPoint> ends;
    MultiStartSteps steps;
    steps.descend = [&](StartPoint& point) {
      RunFitLoop(*this, point.data(), maxIter, step_, loopIo);
      const FitEnd reported = End();
      if (reported == FitEnd::Unevaluable) return;
      // Where the simplex ran out of rounds (or stalled) the steps may still
      // reach the minimum it was heading for; a stopped run stays where the
      // user stopped it. Whatever ended it, the end point is judged.
      if (reported != FitEnd::Stopped && reported != FitEnd::Converged) {
        double value = Objective(point.data());
        SettleAtMinimum(point.data(), value);
      }
      // A point the loop's last settling judged stationary needs no second look.
      const bool stationary = (reported == FitEnd::Converged && point == judged_) || Stationary(point, false);
      SetEnd(stationary                        ? FitEnd::Converged
             : stopped_                        ? FitEnd::Stopped
             : reported == FitEnd::Converged ? FitEnd::Stalled
                                             : reported,
             Limit());
      ends.push_back(point);
    };
    steps.value = [this](const double* x) { return Objective(x); };
    steps.suspect = [this](const double* x) {
      const int s = TruncatedIndex(x[StartSlot()]).value_or(t0s_);
      return s >= 0 && s < N_ && HasOddComponent(x, x + n_ + 1, n_, 0.0, t_[N_ - 1] - t_[s]);
    };
    const MultiStartResult kept = DescendFromStarts(*this, starts, kMostStarts, steps, kInvalidValue);
    descents_ = kept.descents;
    point_ = kept.point;
    double unrounded = stopped_ ? kInvalidValue : UnroundedValue(point_);
    const double unfinished = unrounded;
    bool met = FinishAtLimits(point_, &unrounded);
    // The loop descends again where its result looks poor, and keeps the
    // lowest end; the finish may take an end it did not keep lower still
    // (a descent that stopped short of rates that meet), so each is
    // finished beside it.
    for (StartPoint& end : ends) {
      if (stopped_ || end == kept.point) continue;
      double v = UnroundedValue(end);
      if (!(v < kInvalidValue)) continue;
      FinishAtLimits(end, &v);
      if (v < unrounded) {
        point_ = std::move(end);
        unrounded = v;
        met = true;
      }
    }
    // The loop descends from the lowest start only (and from the next
    // where its result looks poor); the valleys towards rates that meet,
    // vanish or run out hold several bottoms that its end cannot tell
    // apart, and the lowest starts may each lead to another. A result
    // short of a stationary point, or one the finish moved, is set beside
    // theirs before it is judged. (A result merely near such a limit gained
    // nothing from them on the recordings tried, at twice the cost.)
    if (!stopped_ && unrounded < kInvalidValue && (met || End() != FitEnd::Converged)) {
      for (std::size_t k = 0; k < starts.size() && k < kFinishedStarts && !stopped_; ++k) {
        std::vector<double> x = starts[k];
        double v = kInvalidValue;
        if (!SettleAndWalk(x, &v, true)) break;
        // A start that settles at the bottom the loop reached would only
        // repeat the finish already taken from there.
        if (!(std::fabs(v - unfinished) <= kSameBottom * unfinished)) FinishAtLimits(x, &v);
        if (v < unrounded) {
          point_ = std::move(x);
          unrounded = v;
          met = true;
        }
      }
    }
    if (met) SetEnd(!stopped_ && Stationary(point_, false) ? FitEnd::Converged : FitEnd::Stalled, Limit());
    // Stopped in these phases, the search for a lower point was cut short:
    // the point kept is not the end the fit would have reached.
    if (stopped_) SetEnd(FitEnd::Stopped, maxIter);
  }
  KeepLowestSeen(known, knownValue);
  // A point judged stationary before the stop has converged; any other was
  // left where the user stopped the fit.
  if (stopped_ && End() != FitEnd::Converged) SetEnd(FitEnd::Stopped, maxIter);
  // The model arrays of the kept point (a fit of fewer keeps none, and has
  // the value of the point it took from its own fit of fewer).
  const double value = !model_ && point_ == known ? knownValue : Objective(point_.data());
  // The silent components a stopped fit of fewer left are no result.
  const int real = components_;
  std::vector<double> rates(point_.begin(), point_.begin() + real);
  std::vector<double> amplitudes(point_.begin() + n_ + 1, point_.begin() + n_ + 1 + real);
  // Fastest first; an exchange restarts the scan.
  for (int i = 0; i + 1 < real;) {
    if (rates[static_cast<std::size_t>(i)] < rates[static_cast<std::size_t>(i + 1)]) {
      std::swap(rates[static_cast<std::size_t>(i)], rates[static_cast<std::size_t>(i + 1)]);
      std::swap(amplitudes[static_cast<std::size_t>(i)], amplitudes[static_cast<std::size_t>(i + 1)]);
      i = 0;
    } else {
      ++i;
    }
  }
  // Only a lower value seen elsewhere makes an odd component a sign of a
  // poor minimum.
  const LowerValue lower = End() != FitEnd::Converged                            ? LowerValue::Unknown
                           : lowest_ < UnroundedValue(point_) * (1.0 - kLowerPart) ? LowerValue::Seen
                                                                                : LowerValue::NotSeen;
  note_ = NoteOf(rates.data(), amplitudes.data(), real, point_[static_cast<std::size_t>(StartSlot())], lower, value);
  if (real < n_) {
    const std::string had = real == 1 ? "1 component" : std::to_string(real) + " components";
    note_ = (note_.empty() ? "" : note_ + "; ") + "stopped while it fitted " + had + ", which it shows";
  }
  rates.resize(static_cast<std::size_t>(n_), 0.0);
  amplitudes.resize(static_cast<std::size_t>(n_), 0.0);
  if (ratesOut_) std::copy(rates.begin(), rates.end(), ratesOut_);
  if (coefOut_) {
    coefOut_[0] = point_[static_cast<std::size_t>(n_)];
    std::copy(amplitudes.begin(), amplitudes.end(), coefOut_ + 1);
  }
  if (t0Out) *t0Out = TruncatedIndex(point_[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
  return value;
}
