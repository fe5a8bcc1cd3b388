// The starts of the shared-rate exponential fits: the series of start
// time constants on several scales and the spread, each taken by a few
// Gauss-Newton steps towards the bottom of its basin and ranked there.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fitting/MultiExpFits.h"

void SharedRateExpFit::ChooseStarts() {
  starts_.clear();
  const int m = Dimension();
  if (!valid_ || m == 0) return;
  if (!seriesStart_) {
    starts_.push_back(point_);
    return;
  }
  seriesStart_ = false;
  // Only the residuals are needed; the curves belong to the fit's end.
  const bool writeCurves = writeCurves_;
  writeCurves_ = false;
  // The series as it stands or, where that cannot be evaluated, the spread
  // (which the loop's restarts may move where nothing can be).
  StartPoint standing(static_cast<std::size_t>(m));
  ExpSeriesStartRates(m, nFit_, standing.data());
  if (!(QuickObjective(standing.data()) < NormalEquations::kUnusableValue))
    ExpSpreadStartRates(m, nFit_, times_[0], standing.data());
  if (ComponentCount() > kFewComponents) {
    // Many components on a few are degenerate wherever they end, and
    // other starts lead them to other degenerate ends, no better.
    starts_.push_back(standing);
  } else {
    starts_ = RankedStarts(ComponentCount() == kFewComponents ? FromFewerComponents() : StartPoint{});
    // Where the best of them leads to a poor minimum, the next descent
    // starts from where the fit used to start alone, so that it ends no
    // worse than from there.
    if (QuickObjective(standing.data()) < NormalEquations::kUnusableValue) PutSecond(starts_, standing);
  }
  writeCurves_ = writeCurves;
  point_ = starts_.front();
}

StartPoint SharedRateExpFit::FromFewerComponents() {
  const int m = Dimension();
  std::vector<std::vector<double>> coefficients(static_cast<std::size_t>(traces_.count),
                                                std::vector<double>(static_cast<std::size_t>(nb_) + 1, 0.0));
  std::vector<double*> coefficientRows;
  for (auto& row : coefficients) coefficientRows.push_back(row.data());
  std::vector<double> rates(static_cast<std::size_t>(ComponentCount()) + 1, 0.0);
  Traces traces = traces_;
  traces.coefOut = coefficientRows.data();
  const std::unique_ptr<SharedRateExpFit> fewer = OneComponentLess(traces, rates.data());
  if (!fewer || !fewer->valid_ || fewer->Dimension() != m - 1) return {};
  // Its curves are never written: it only finds a start.
  fewer->writeCurves_ = false;
  fewer->ChooseStarts();
  StartPoint best;
  double bestValue = NormalEquations::kUnusableValue;
  const std::size_t tries = std::min(fewer->starts_.size(), static_cast<std::size_t>(kMostStarts));
  for (std::size_t s = 0; s < tries; ++s) {
    StartPoint x = fewer->starts_[s];
    double value = fewer->QuickObjective(x.data());
    if (!(value < NormalEquations::kUnusableValue)) continue;
    fewer->GaussNewtonDescent(x.data(), value, kSettleSteps, Steps::Sums);
    if (value < bestValue) {
      bestValue = value;
      best = std::move(x);
    }
  }
  if (best.empty()) return {};

  // The new time constant beyond the slowest, between each two, beside
  // each (where the optimum holds two close ones) and below the fastest
  // (of those that decay), kept within half a sample and four windows; each placement taken to the bottom of its basin, for the
  // minima a few steps lead to are not yet ranked as their bottoms are.
  const double span = times_[nFit_ - 1] - times_[0];
  if (!(span > 0.0)) return {};
  const double slowest = 1.0 / (4.0 * span), fastest = 2.0 * (nFit_ - 1) / span;
  std::vector<double> decaying;
  for (const double r : best)
    if (std::isfinite(r) && r > 0.0) decaying.push_back(r);
  std::sort(decaying.begin(), decaying.end());
  std::vector<double> placed;
  if (decaying.empty()) {
    placed.push_back(5.0 / span);
  } else {
    placed.push_back(decaying.front() / 4.0);
    for (std::size_t i = 0; i + 1 < decaying.size(); ++i) placed.push_back(std::sqrt(decaying[i] * decaying[i + 1]));
    for (const double r : decaying) placed.push_back(r * 1.5);
    placed.push_back(decaying.back() * 4.0);
  }
  StartPoint lowest;
  double lowestValue = NormalEquations::kUnusableValue;
  for (const double r : placed) {
    StartPoint x;
    x.push_back(std::clamp(r, slowest, fastest));
    x.insert(x.end(), best.begin(), best.end());
    double value = QuickObjective(x.data());
    if (value < NormalEquations::kUnusableValue) GaussNewtonDescent(x.data(), value, kSettleSteps, Steps::Sums);
    if (value < lowestValue) {
      lowestValue = value;
      lowest = std::move(x);
    }
  }
  return lowest;
}

std::vector<StartPoint> SharedRateExpFit::RankedStarts(const StartPoint& settled) {
  const int m = Dimension();
  std::vector<StartPoint> candidates;
  StartPoint rates(static_cast<std::size_t>(m));
  const auto add = [&] {
    if (std::find(candidates.begin(), candidates.end(), rates) == candidates.end()) candidates.push_back(rates);
  };
  for (int shift = 0; shift < kSeriesScales; ++shift) {
    ExpSeriesStartRates(m, nFit_, rates.data(), shift);
    add();
  }
  ExpSpreadStartRates(m, nFit_, times_[0], rates.data());
  add();
  // Each start is first taken by Gauss-Newton steps towards the bottom of
  // its basin (most of the way where the steps run out): the minima of
  // different starts differ by a few per cent where the starts themselves
  // differ by more, so the starts are compared there. A start whose steps
  // bring it beside one taken before is on its way to the same minimum and
  // is left out.
  const auto beside = [&](const StartPoint& x, const StartPoint& y) {
    for (int p = 0; p < m; ++p) {
      const double a = x[static_cast<std::size_t>(p)], b = y[static_cast<std::size_t>(p)];
      if (!(std::fabs(a - b) <= kSameStart * std::max(std::fabs(a), std::fabs(b)))) return false;
    }
    return true;
  };
  std::vector<StartPoint> taken;
  for (StartPoint& start : candidates) {
    double value = QuickObjective(start.data());
    bool same = false;
    for (int s = 0; s < kPolishSteps && !same && value < NormalEquations::kUnusableValue; ++s) {
      if (GaussNewtonDescent(start.data(), value, 1, Steps::Basin) != Descent::Falling) break;
      same = std::any_of(taken.begin(), taken.end(), [&](const StartPoint& t) { return beside(start, t); });
    }
    if (!same) taken.push_back(start);
  }
  if (!settled.empty() && std::none_of(taken.begin(), taken.end(), [&](const StartPoint& t) { return beside(settled, t); }))
    taken.insert(taken.end() - 1, settled);
  // When none can be evaluated, the spread (the last).
  return RankStarts(taken, [this](const double* x) { return QuickObjective(x); }, NormalEquations::kUnusableValue,
                    taken.size() - 1);
}
