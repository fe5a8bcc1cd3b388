#include "formats/exports/SixteenBitSamples.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

std::int64_t DivideRounded(std::int64_t v, std::int64_t k) {
  if (v < 0) return -DivideRounded(-v, k);
  return (2 * v + k) / (2 * k);
}

namespace {

// Smallest k with DivideRounded(m, k) <= limit, for m > limit >= 0.
std::int64_t DivisorFor(std::int64_t m, std::int64_t limit) {
  // round(m / k) <= limit  <=>  m / k < limit + 1/2  <=>  k > 2m / (2 limit + 1).
  std::int64_t k = 2 * m / (2 * limit + 1) + 1;
  while (k > 1 && DivideRounded(m, k - 1) <= limit) --k;
  while (DivideRounded(m, k) > limit) ++k;
  return k;
}

}  // namespace

std::int64_t SixteenBitDivisor(const ValueSpan& span) {
  if (!span.any) return 1;
  std::int64_t k = 1;
  if (span.max > 32767) k = std::max(k, DivisorFor(span.max, 32767));
  if (span.min < -32768) k = std::max(k, DivisorFor(-span.min, 32768));
  return k;
}

void SixteenBitGrid::Add(std::int64_t v) {
  span_.Add(v);
  if (tooManyLevels_) return;
  levels_.insert(v);
  if (levels_.size() > kMostLevels) {
    tooManyLevels_ = true;
    levels_.clear();
  }
}

double SixteenBitGrid::OwnStep(const std::set<std::int64_t>& levels) {
  if (levels.size() < 2) return 0.0;
  std::vector<double> gaps;
  gaps.reserve(levels.size() - 1);
  for (auto it = levels.begin(), next = std::next(it); next != levels.end(); ++it, ++next)
    gaps.push_back(static_cast<double>(*next - *it));
  const double smallest = *std::min_element(gaps.begin(), gaps.end());
  // Every gap is a whole number of steps, and the smallest is one step to
  // within a unit (the levels are rounded). Counting the steps of the gaps
  // short enough for that error to stay below half a step gives the step
  // to many digits; with it the steps of every gap are counted, and the
  // step comes from the whole range.
  auto stepOver = [&gaps](double step, double longest) {
    double span = 0.0, steps = 0.0;
    for (double gap : gaps) {
      const double n = std::round(gap / step);
      if (n > longest) continue;
      span += gap;
      steps += n;
    }
    return span / steps;
  };
  const double fine = stepOver(smallest, std::max(1.0, smallest / 4));
  return stepOver(fine, std::numeric_limits<double>::infinity());
}

void SixteenBitGrid::Finish() {
  // The levels are needed only here.
  const std::set<std::int64_t> levels = std::move(levels_);
  levels_.clear();
  step_ = 1.0;
  changes_ = false;
  largestChange_ = 0.0;
  if (!span_.any || (FitsSixteenBits(span_.min) && FitsSixteenBits(span_.max))) return;
  const auto divisor = static_cast<double>(SixteenBitDivisor(span_));
  // The finest step that keeps the rounded samples in range.
  const double finest = std::max(static_cast<double>(span_.max) / 32767.49, -static_cast<double>(span_.min) / 32768.49);
  const double own = tooManyLevels_ ? 0.0 : OwnStep(levels);
  step_ = own >= finest ? own : divisor;
  if (tooManyLevels_) {
    // More levels than 16 bits hold: some must merge.
    changes_ = true;
    largestChange_ = step_ / 2;
    return;
  }
  for (std::int64_t v : levels)
    largestChange_ = std::max(largestChange_, std::fabs(Narrow(v) * step_ - static_cast<double>(v)));
  // A single level has no step of its own; moving it loses nothing.
  changes_ = own > 0.0 && largestChange_ > own / 2 * (1 + 1e-9);
}

std::int16_t SixteenBitGrid::Narrow(std::int64_t v) const {
  const double q = std::round(static_cast<double>(v) / step_);
  return static_cast<std::int16_t>(std::clamp(q, -32768.0, 32767.0));
}

SixteenBitGrid SixteenBitGridOf(const TraceSelection& selection) {
  SixteenBitGrid grid;
  for (int e = selection.first; e <= selection.last; ++e) {
    const TraceView trace = selection.View(e, true);
    const IndexRange range = selection.EntryRange(e);
    for (int k = range.first; k <= range.last; ++k) grid.Add(trace.At(k));
  }
  grid.Finish();
  return grid;
}
