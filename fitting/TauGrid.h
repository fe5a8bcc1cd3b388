// The log-scale grids on which the exponential fits' searches place their
// time constants: one rule, its ends named once.
#pragma once

#include <vector>

namespace tau_grid {

// The plain, fixed-tau and zero-slope searches: decays from a quarter of a
// sample to kBeyond times the fitted window, where a component is a slope;
// growths from kMostGrowths e-folds across the window down to one e-fold in
// kBeyond windows.
inline constexpr double kFastest = 0.25;
inline constexpr double kBeyond = 30.0;
inline constexpr double kMostGrowths = 20.0;
// The filtered fit: from below one sample, where a component is only the
// filter's own rise, to kFilteredLongestPerPoint times the window's points.
inline constexpr double kFilteredShortest = 0.3;
inline constexpr double kFilteredLongestPerPoint = 10.0;

// `count` values from first to last (both ends included), evenly on a log
// scale; count >= 2.
std::vector<double> Spanning(double first, double last, int count);
// The count of Spanning that places at least perDecade values in a decade.
int CountFor(double first, double last, double perDecade);
// first, first * factor, first * factor^2, ... (each from the one before)
// while not above last; factor > 1.
std::vector<double> Rising(double first, double last, double factor);
// first, first / factor, ... while not below last; factor > 1.
std::vector<double> Falling(double first, double last, double factor);

}  // namespace tau_grid
