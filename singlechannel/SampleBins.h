// Bins of values that are whole numbers of a step: samples (integers times
// their channel's scale) and dwells (whole samples). Where the bin width is
// a whole number of steps the edges lie on steps and a value is placed by
// integers, so that a value on an edge goes to the same side of it at every
// edge, whatever the width's rounding in pA or ms; otherwise by its value.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// The bin width in whole steps where it is one, else 0. A width within a
// millionth of a whole number of steps is that number: a scale kept in a
// 32-bit field holds 0.005 pA as 0.00499999991 pA, and a width typed in ms
// is a quotient by the sample interval, neither of them exact.
inline long long WholeSteps(double width, double step) {
  if (!(width > 0.0) || !(step > 0.0)) return 0;
  const double steps = width / step;
  const double whole = std::round(steps);
  if (!(whole >= 1.0 && whole <= 1e15) || std::fabs(steps - whole) > 1e-6 * whole) return 0;
  return static_cast<long long>(whole);
}

// The bin of a value `units` steps above the histogram's lower end, in
// bins [edge, next edge): a value on a bin's lower edge belongs to that
// bin, the lower end to bin 0, a value beyond the last edge to the last
// bin. Where the width is not a whole number of steps, the conversions may
// leave the quotient a few ulps below an edge it lies on, so those ulps are
// given back before it is cut.
class SampleBins {
 public:
  SampleBins(double step, double width, int binCount)
      : ratio_(step / width), last_(binCount - 1), steps_(WholeSteps(width, step)) {}
  // The bin width in steps where it is whole, else 0.
  long long Steps() const { return steps_; }

  int operator()(long long units) const {
    if (units <= 0) return 0;
    long long bin = 0;
    if (steps_ > 0) {
      bin = units / steps_;
    } else {
      const double position = static_cast<double>(units) * ratio_;
      const double below = std::floor(position);
      bin = static_cast<long long>(below) + (position * (1.0 + 8 * kEpsilon) >= below + 1.0 ? 1 : 0);
    }
    return static_cast<int>(std::min<long long>(bin, last_));
  }

 private:
  static constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  double ratio_;
  long long last_;
  long long steps_;
};
