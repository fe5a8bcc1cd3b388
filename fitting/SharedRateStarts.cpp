// The starts of the shared-rate exponential fits: the series of start
// time constants on several scales and the spread, each taken by a few
// Gauss-Newton steps towards the bottom of its basin and ranked there.
#include <algorithm>
#include <cmath>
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
    starts_ = RankedStarts();
    // Where the best of them leads to a poor minimum, the next descent
    // starts from where the fit used to start alone, so that it ends no
    // worse than from there.
    if (QuickObjective(standing.data()) < NormalEquations::kUnusableValue) PutSecond(starts_, standing);
  }
  writeCurves_ = writeCurves;
  point_ = starts_.front();
}

std::vector<StartPoint> SharedRateExpFit::RankedStarts() {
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
  // When none can be evaluated, the spread (the last).
  return RankStarts(taken, [this](const double* x) { return QuickObjective(x); }, NormalEquations::kUnusableValue,
                    taken.size() - 1);
}
