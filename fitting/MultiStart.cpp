/*
 * Scores candidate starting points, orders them, and descends from one after another until a
 * result is good enough to keep. RankStarts and PutSecond arrange a list; DescendFromStarts walks
 * such a list from the front. Each descent overwrites the fit's end state, so it is read right
 * after the descent and set to the kept descent's at the end.
 */
#include "fitting/MultiStart.h"

#include <algorithm>
#include <cmath>
#include <utility>

std::vector<StartPoint> RankStarts(const std::vector<StartPoint>& starts,
                                   const std::function<double(const double*)>& value, double unusable,
                                   std::size_t fallback) {
  std::vector<std::pair<double, const StartPoint*>> scored;
  for (const StartPoint& s : starts) scored.emplace_back(value(s.data()), &s);
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StartPoint> ranked;
  for (const auto& [v, s] : scored)
    if (v < unusable) ranked.push_back(*s);
  // With no starts at all the index test fails and the result is empty.
  if (ranked.empty() && fallback < starts.size()) ranked.push_back(starts[fallback]);
  return ranked;
}

void PutSecond(std::vector<StartPoint>& ranked, const StartPoint& start) {
  if (ranked.empty() || ranked.front() == start) return;
  const auto found = std::find(ranked.begin() + 1, ranked.end(), start);
  // Erasing first avoids a duplicate: A B C with start C becomes A C B.
  if (found != ranked.end()) ranked.erase(found);
  ranked.insert(ranked.begin() + 1, start);
}

MultiStartResult DescendFromStarts(LoopFit& fit, const std::vector<StartPoint>& starts, int most,
                                   const MultiStartSteps& steps, double unusable) {
  MultiStartResult kept;
  FitEnd keptEnd = FitEnd::Unevaluable;
  int keptLimit = 0;
  for (const StartPoint& start : starts) {
    StartPoint point = start;
    steps.descend(point);
    ++kept.descents;
    const FitEnd end = fit.End();
    const int limit = fit.Limit();
    const double value = end == FitEnd::Unevaluable ? unusable : steps.value(point.data());
    // Asked before the kept point is valued again, because that call replaces the outputs
    // `suspect` reads.
    const bool suspect = value < unusable && steps.suspect(point.data());
    // The objective may have changed during the descent (a common trace
    // taken by the user): the kept point is valued again.
    if (kept.descents > 1) kept.value = keptEnd == FitEnd::Unevaluable ? unusable : steps.value(kept.point.data());
    // With sameValue 0.01 and a kept value of 100, a later descent must end below 99.
    if (kept.descents == 1 || value < kept.value - steps.sameValue * std::fabs(kept.value)) {
      kept.point = std::move(point);
      kept.value = value;
      keptEnd = end;
      keptLimit = limit;
    }
    // A descent that ran out of rounds is not a result to judge.
    const bool finished = end == FitEnd::Converged || end == FitEnd::Stalled || end == FitEnd::Unevaluable;
    if (!finished || (value < unusable && !suspect) || kept.descents >= most) break;
  }
  fit.SetEnd(keptEnd, keptLimit);
  return kept;
}
