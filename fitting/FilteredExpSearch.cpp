#include "fitting/FilteredExpSearch.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "fitting/FilteredStartIndex.h"
#include "fitting/FilteredStartScan.h"
#include "fitting/FitTimes.h"
#include "fitting/MultiExpFit.h"
#include "fitting/NormalEquations.h"
#include "fitting/TauGrid.h"

std::vector<StartPoint> FilteredExpSearch::Starts() {
  std::vector<StartPoint> starts{point_};
  if (fromArray_) return starts;
  // The series of rates on further scales, each with the offset and the
  // amplitudes that fit the samples after the start index best without
  // the filter (the start above sets every amplitude to the extreme of the
  // samples, which the descent has to undo first).
  const int s = std::clamp(t0s_, 0, N_ - 1);
  const int points = N_ - s;
  if (points < n_ + 1) return starts;
  if (points > kMostUnbinned) {
    // A long window: those of the filtered model, whose sums past the
    // filter's reach take no array of the window's size.
    for (int shift = 0; shift < kScales && !Interrupted(); ++shift) {
      StartPoint start = point_;
      ExpSeriesStartRates(n_, N_, start.data(), shift);
      if (LinearPartsAt(s, start)) starts.push_back(std::move(start));
    }
    return starts;
  }
  std::vector<double> basis(static_cast<std::size_t>(n_ + 1) * points);
  std::vector<const double*> rows;
  for (int j = 0; j <= n_; ++j) rows.push_back(basis.data() + static_cast<std::size_t>(j) * points);
  std::fill_n(basis.begin() + static_cast<std::ptrdiff_t>(n_) * points, points, 1.0);
  NormalEquations solver(n_ + 1, points);
  std::vector<double> coef(static_cast<std::size_t>(n_ + 1));
  for (int shift = 0; shift < kScales && !Interrupted(); ++shift) {
    StartPoint start = point_;
    ExpSeriesStartRates(n_, N_, start.data(), shift);
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < points; ++i)
        basis[static_cast<std::size_t>(j) * points + i] = std::exp(-start[static_cast<std::size_t>(j)] * (t_[s + i] - t_[s]));
    double chi2 = 0.0;
    if (!solver.Solve(rows.data(), data_ + s, nullptr, coef.data(), 0.0, NormalEquations::kResidualOnly, &chi2, 0,
                      nullptr) ||
        solver.Singular())
      continue;
    start[static_cast<std::size_t>(n_)] = coef[static_cast<std::size_t>(n_)];
    std::copy_n(coef.begin(), n_, start.begin() + n_ + 1);
    starts.push_back(std::move(start));
  }
  return starts;
}

std::vector<StartPoint> FilteredExpSearch::ScannedStarts() {
  FilteredStartScan scan;
  scan.data = data_;
  scan.points = N_;
  scan.level = baseline_;
  scan.firstStart = std::max(t0s_ - maxShift_, 0);
  scan.lastStart = std::min(t0s_ + maxShift_, N_ - 1);
  scan.components = n_;
  scan.filter = filter_;
  scan.fc = fc_;
  std::vector<StartPoint> starts;
  const int range = scan.lastStart - scan.firstStart + 1;
  Interrupted("scoring " + std::to_string(range) + " starts");
  for (const ScoredStart& scored :
       ScoreFilteredStarts(scan, kScannedMinima, kSetsPerMinimum, [this] { return Interrupted(); })) {
    StartPoint x(point_.size());
    std::copy(scored.rates.begin(), scored.rates.end(), x.begin());
    if (LinearPartsAt(scored.start, x)) starts.push_back(std::move(x));
  }
  return starts;
}

std::vector<StartPoint> FilteredExpSearch::SearchStarts(const std::vector<StartPoint>& candidates) {
  // Each start taken by a few damped steps towards the bottom of its basin
  // at its start index: the start index moves the fast components'
  // amplitudes by orders of magnitude, so starts are compared only once
  // each is near its best offset, amplitudes and rates there.
  // A few steps for every start first; the rest of the steps only for the
  // kScreenedStarts lowest after them.
  std::vector<std::pair<double, StartPoint>> settled;
  for (std::size_t k = 0; k < candidates.size(); ++k) {
    if (Interrupted("start " + std::to_string(k + 1) + " of " + std::to_string(candidates.size()))) break;
    std::vector<double> x = candidates[k];
    const int s = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
    if (!InRange(s)) continue;
    double value = kInvalidValue;
    SettleAtIndex(s, x, &value, kScreenSteps);
    if (value < kInvalidValue) settled.emplace_back(value, std::move(x));
  }
  const auto lower = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::stable_sort(settled.begin(), settled.end(), lower);
  if (settled.size() > static_cast<std::size_t>(kScreenedStarts)) settled.resize(kScreenedStarts);
  for (auto& [value, x] : settled) {
    if (stopped_) break;
    const int s = TruncatedIndex(x[static_cast<std::size_t>(StartSlot())]).value_or(t0s_);
    SettleAtIndex(s, x, &value, kFirstSettleSteps - kScreenSteps);
  }
  std::stable_sort(settled.begin(), settled.end(), lower);
  // The lowest settled fully and followed along the start index.
  for (std::size_t k = 0; k < settled.size() && k < static_cast<std::size_t>(kWalkedStarts) && !stopped_; ++k)
    SettleAndWalk(settled[k].second, &settled[k].first);
  std::stable_sort(settled.begin(), settled.end(), lower);
  std::vector<StartPoint> starts;
  double last = 0.0;
  for (auto& [value, x] : settled) {
    // Those that settled on one taken before add nothing.
    if (!starts.empty() && value <= (1.0 + kSameValue) * last) continue;
    last = value;
    starts.push_back(std::move(x));
  }
  return starts;
}

std::optional<StartPoint> FilteredExpSearch::UnfilteredStart() {
  // The samples the filter has left alone: from a filter's reach past the
  // start index on (the recursive filter reaches back without end; its
  // rise lasts about a period of its corner).
  const int s = std::clamp(t0s_, 0, N_ - 1);
  const int reach = FilterReachOf(filter_, fc_).before;
  const int lead = fc_ > 0.0 ? std::min(reach, static_cast<int>(std::ceil(1.0 / fc_))) : 0;
  int points = N_ - s;
  int fitted = points - std::max(lead, 0);
  if (fitted < 2 * n_ + 2) return std::nullopt;
  // A long tail is fitted on the means of bins of equal width (the mean of
  // an exponential over a bin is an exponential of the same rate): the
  // start needs the rates only, and the plain fit of every sample would
  // cost memory the window's size.
  const int width = fitted > kMostUnbinned ? (fitted + kBins - 1) / kBins : 1;
  std::vector<std::int32_t> means;
  const std::int32_t* tail = data_ + s;
  const int bins = fitted / width;
  const int first = N_ - bins * width;
  if (width > 1) {
    means.resize(static_cast<std::size_t>(bins));
    for (int b = 0; b < bins; ++b) {
      long long sum = 0;
      for (int i = first + b * width; i < first + (b + 1) * width; ++i) sum += data_[i];
      means[static_cast<std::size_t>(b)] = static_cast<std::int32_t>(std::llround(static_cast<double>(sum) / width));
    }
    points = fitted = bins;
    tail = means.data();
  }
  std::vector<double> t(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i)
    t[static_cast<std::size_t>(i)] = width > 1 ? t_[first + i * width] - t_[s] : t_[s + i] - t_[s];
  std::vector<std::int32_t> curve(static_cast<std::size_t>(points));
  const std::int32_t* data[] = {tail};
  std::int32_t* curves[] = {curve.data()};
  std::vector<double> rates(static_cast<std::size_t>(n_)), coef(static_cast<std::size_t>(n_ + 1));
  double* coefs[] = {coef.data()};
  const double weight = 1.0;
  FitLoopIo quiet;
  quiet.settings = io_.settings;
  // STOP here ends the whole fit, not only this start.
  quiet.stopPressed = [this] { return Interrupted(); };
  quiet.stopCheck = quiet.stopPressed;
  if (Interrupted()) return std::nullopt;
  MultiExpFit fit(n_, fitted, points, 1, 1, t.data(), data, curves, rates.data(), coefs, &weight, quiet);
  // In the filtered model's times, from the start slot.
  fit.CountFrom(0.0);
  if (!fit.Valid() || !(fit.Run(ExpFitIterationLimit(n_)) < NormalEquations::kUnusableValue)) return std::nullopt;
  StartPoint start(point_.size());
  for (int j = 0; j < n_; ++j) start[static_cast<std::size_t>(j)] = std::max(rates[static_cast<std::size_t>(j)], 0.0);
  std::copy(coef.begin(), coef.end(), start.begin() + n_);
  start[static_cast<std::size_t>(StartSlot())] = s + 0.5;
  // The bins' amplitudes are not the samples': those of the filtered model.
  if (width > 1 && !LinearPartsAt(s, start)) return std::nullopt;
  return start;
}

std::vector<StartPoint> FilteredExpSearch::Candidates() {
  std::vector<StartPoint> candidates = Starts();
  if (!fromArray_)
    if (std::optional<StartPoint> unfiltered = UnfilteredStart()) candidates.push_back(std::move(*unfiltered));
  if (!Interrupted("scoring starts")) {
    std::vector<StartPoint> scanned = ScannedStarts();
    candidates.insert(candidates.end(), scanned.begin(), scanned.end());
  }
  if (!Interrupted("building on one component fewer")) {
    std::vector<StartPoint> built = FewerPlusOne();
    candidates.insert(candidates.end(), built.begin(), built.end());
  }
  return candidates;
}

std::vector<StartPoint> FilteredExpSearch::FewerPlusOne() {
  std::vector<StartPoint> starts;
  if (n_ < 2) return starts;
  // Points of one component fewer: rates, offset, amplitudes, start slot.
  std::vector<StartPoint> bases;
  for (const StartPoint& base : fewerBases_)
    if (static_cast<int>(base.size()) == 2 * n_) bases.push_back(base);
  if (bases.empty()) {
    if (fromArray_ || fewerDepth_ >= kMostFewerDepth) return starts;
    std::vector<double> rates(static_cast<std::size_t>(n_ - 1)), coef(static_cast<std::size_t>(n_));
    FitLoopIo quiet;
    quiet.settings = io_.settings;
    // STOP here ends the whole fit, not only this start.
    quiet.stopPressed = [this] { return Interrupted(); };
    quiet.stopCheck = quiet.stopPressed;
    FilteredExpSearch fewer(n_ - 1, N_, baseline_, t0s_, maxShift_, t_, data_, nullptr, rates.data(), coef.data(), 0,
                            nullptr, 1.0, 1.0, fc_, filter_, quiet);
    fewer.ShareWith(*this);
    if (!fewer.Valid()) return starts;
    fewer.fewerDepth_ = fewerDepth_ + 1;
    // Its search alone (settled and followed along the start index) brings
    // it near its optimum; the judgement of its end point would cost more
    // than the whole search here.
    const std::vector<StartPoint> searched = fewer.SearchStarts(fewer.Candidates());
    if (searched.empty() || stopped_) return starts;
    bases.push_back(searched.front());
  }
  // The new time constant at the nodes of a coarse grid, from below a
  // sample to beyond the window; the start index where the fewer start
  // and beside it (one more component can move the start by a sample or
  // two). The lowest of each base.
  constexpr double kTauStep = 3.3;
  for (const StartPoint& base : bases) {
    const int start = TruncatedIndex(base.back()).value_or(t0s_);
    std::vector<std::pair<double, StartPoint>> scored;
    for (int s = start - kFewerBeside; s <= start + kFewerBeside; ++s) {
      if (!InRange(s)) continue;
      for (const double tau :
           tau_grid::Rising(tau_grid::kFilteredShortest, tau_grid::kFilteredLongestPerPoint * N_, kTauStep)) {
        StartPoint x(point_.size());
        std::copy(base.begin(), base.begin() + (n_ - 1), x.begin());
        x[static_cast<std::size_t>(n_ - 1)] = 1.0 / tau;
        if (!LinearPartsAt(s, x)) continue;
        const double value = ColumnsValue(x.data());
        if (value < kInvalidValue) scored.emplace_back(value, std::move(x));
      }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < scored.size() && k < static_cast<std::size_t>(kFewerPlusOneStarts); ++k)
      starts.push_back(std::move(scored[k].second));
  }
  return starts;
}
