// Bins of values that are whole numbers of a step: samples (integers times
// their channel's scale) and dwells (whole samples). A value that lies on
// an edge goes to the same side of it at every edge, whatever the width's
// rounding in pA or ms and whatever grid the samples are stored on: where
// the width is a whole number of steps and the stored integers are exact,
// the edges lie on steps and a value is placed by integers; otherwise by
// its value, a value within the stored grid's precision of an edge lying on
// it.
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

// How far (in stored units) a stored value may lie from the place of the
// value it stands for, given the largest magnitude stored. Integers up to
// 2^24 are a converter's own codes (no converter has more bits): exact, a
// value within half a unit of an edge lies on it. Larger ones come from
// values scaled up to fill 32 bits, most of them single-precision floats
// (our ABF library hands every sample over as one, and keeps integers of
// up to 535,000,000): each is off by up to 2^-24 of its magnitude and half
// a unit of rounding, and so is the lower end it is measured from.
inline double StoredPrecision(long long largest) {
  constexpr long long kExactCodes = 1LL << 24;
  if (largest <= kExactCodes) return 0.5;
  return std::ldexp(static_cast<double>(largest), -22) + 1.0;
}

// The bin of a value `units` steps above the histogram's lower end, in
// bins [edge, next edge): a value on a bin's lower edge belongs to that
// bin, the lower end to bin 0, a value beyond the last edge to the last
// bin. A value less than `precision` units below an edge lies on it (a
// quarter bin at most, so that no bin is skipped); where the width is a
// whole number of steps of an exact grid that is the integer rule.
class SampleBins {
 public:
  SampleBins(double step, double width, int binCount, double precision = 0.5)
      : ratio_(step / width),
        width_(width / step),
        precision_(std::min(precision, width / step / 4)),
        last_(binCount - 1),
        steps_(WholeSteps(width, step)) {}
  // The bin width in steps where it is whole, else 0.
  long long Steps() const { return steps_; }

  int operator()(long long units) const { return static_cast<int>(std::min<long long>(Unbounded(units), last_)); }

  // The bin without the last one's bound: the number of bins a range of
  // `units` needs is Unbounded(units) + 1.
  long long Unbounded(long long units) const {
    if (units <= 0) return 0;
    if (steps_ > 0 && precision_ < 1.0) return units / steps_;
    const double position = static_cast<double>(units) * ratio_;
    const double below = std::floor(position);
    // The edge above, in units from the value; a value on an edge whose
    // quotient rounded a few ulps low lies 0 below it. An edge exactly
    // between two values (a width of 3.7 steps) leaves both where they are,
    // whatever the width's rounding.
    const double gap = (below + 1.0) * width_ - static_cast<double>(units);
    const bool onEdge = gap < precision_ * (1.0 - 1e-6) || position * (1.0 + 8 * kEpsilon) >= below + 1.0;
    return static_cast<long long>(below) + (onEdge ? 1 : 0);
  }

 private:
  static constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  double ratio_;
  double width_;
  double precision_;
  long long last_;
  long long steps_;
};
