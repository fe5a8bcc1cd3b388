// Bins of values that are whole numbers of a step: samples (integers times
// their channel's scale) and dwells (whole samples). A value on an edge
// goes to the bin above it, at every edge, whatever the width's rounding in
// pA or ms. Exact integers lie where the floor of their exact quotient by
// the width puts them; values a reader stored from single-precision floats
// lie off their places by the floats' rounding, and one within that of an
// edge lies on it.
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

// How far (in stored units) values that a reader stored from
// single-precision floats scaled to integers may lie from their places,
// given the largest magnitude stored: each is off by up to 2^-24 of its
// magnitude and half a unit of rounding, and so is the lower end it is
// measured from.
inline double FloatGridSlack(long long largest) { return std::ldexp(static_cast<double>(largest), -22) + 1.0; }

// A bin width of num / den steps.
struct StepFraction {
  long long num = 0;
  long long den = 0;
};

// The width of `steps` steps as the fraction it stands for, where there is
// one: the first convergent num / den of its continued fraction that lies
// within a millionth of it (a scale kept in a 32-bit field makes a width
// typed in pA 2.4 steps to 8 digits only) and whose edges k num / den part
// from those of `steps` by less than 1 / (2 den) up to `span` steps, so
// that they part no two samples but those on an edge. Else {0, 0}.
inline StepFraction WidthInSteps(double steps, long long span) {
  // num stays below 2^40 and den below 2^20, so that units x den, for
  // units up to 2^33 (two 32-bit samples apart), stays within 64 bits.
  constexpr long long kMostDen = 1LL << 20;
  constexpr long long kMostNum = 1LL << 40;
  if (!(steps > 0.0) || !(steps < static_cast<double>(kMostNum))) return {};
  const double reach = static_cast<double>(std::max(span, 1LL));
  long long p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double x = steps;
  for (int term = 0; term < 64; ++term) {
    const double a = std::floor(x);
    if (!(a < static_cast<double>(kMostNum))) break;
    const auto whole = static_cast<long long>(a);
    if (q1 > 0 && whole > (kMostDen - q0) / q1) break;
    const long long p = whole * p1 + p0, q = whole * q1 + q0;
    if (p > kMostNum) break;
    p0 = p1, q0 = q1, p1 = p, q1 = q;
    // |steps den - num|, exact but for one rounding.
    const double off = std::fabs(std::fma(steps, static_cast<double>(q), -static_cast<double>(p)));
    if (p >= 1 && off <= 1e-6 * steps * static_cast<double>(q) && off * reach < steps / 2) return {p, q};
    if (x == a) break;
    x = 1.0 / (x - a);
  }
  return {};
}

// The bin of a value `units` steps above the histogram's lower end, in
// bins [edge, next edge): a value on a bin's lower edge belongs to that
// bin, the lower end to bin 0, a value beyond the last edge to the last
// bin. `span` is the most steps a counted value lies above the lower end;
// `slack` 0 where the stored values are exact integers, else how far (in
// steps) one may lie from its place: one less than that below an edge
// lies on it (a quarter bin at most, so that no bin is skipped).
class SampleBins {
 public:
  SampleBins(double step, double width, int binCount, long long span, double slack = 0.0)
      : ratio_(step / width),
        width_(width / step),
        slack_(std::min(slack, width / step / 4)),
        last_(binCount - 1),
        fraction_(WidthInSteps(width / step, span)) {}
  // The bin width in steps where it is whole, else 0.
  long long Steps() const { return fraction_.den == 1 ? fraction_.num : 0; }

  int operator()(long long units) const { return static_cast<int>(std::min<long long>(Unbounded(units), last_)); }

  // The bin without the last one's bound: the number of bins a range of
  // `units` needs is Unbounded(units) + 1.
  long long Unbounded(long long units) const {
    if (units <= 0) return 0;
    if (slack_ > 0.0) return OnFloatGrid(units);
    if (fraction_.num > 0) return units * fraction_.den / fraction_.num;
    return Floor(units);
  }

 private:
  // floor(units / width) of the exact quotient: the rounded one may lie on
  // the next integer where the exact one lies just below it, or below an
  // integer the exact one reaches.
  long long Floor(long long units) const {
    const auto u = static_cast<double>(units);
    double k = std::floor(u / width_);
    if (std::fma(k, width_, -u) > 0.0) k -= 1.0;
    else if (std::fma(k + 1.0, width_, -u) <= 0.0) k += 1.0;
    return static_cast<long long>(k);
  }

  long long OnFloatGrid(long long units) const {
    const double position = static_cast<double>(units) * ratio_;
    const double below = std::floor(position);
    // The edge above, in units from the value; a value on an edge whose
    // quotient rounded a few ulps low lies 0 below it.
    const double gap = (below + 1.0) * width_ - static_cast<double>(units);
    const bool onEdge = gap < slack_ * (1.0 - 1e-6) || position * (1.0 + 8 * kEpsilon) >= below + 1.0;
    return static_cast<long long>(below) + (onEdge ? 1 : 0);
  }

  static constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  double ratio_;
  double width_;
  double slack_;
  long long last_;
  StepFraction fraction_;
};
