/*
 * Builds geometric sequences of values, either by count or by a fixed factor.
 */
#include "fitting/TauGrid.h"

#include <cmath>

namespace tau_grid {

std::vector<double> Spanning(double first, double last, int count) {
  std::vector<double> values;
  for (int i = 0; i < count; ++i) values.push_back(first * std::pow(last / first, static_cast<double>(i) / (count - 1)));
  return values;
}

// Rounds up, then adds the starting end: 1 to 100 at 10 per decade gives 21.
int CountFor(double first, double last, double perDecade) {
  return 1 + static_cast<int>(std::ceil(perDecade * std::log10(last / first)));
}

// Rounding accumulates, so a value meant to equal `last` may be missed.
std::vector<double> Rising(double first, double last, double factor) {
  std::vector<double> values;
  for (double v = first; v <= last; v *= factor) values.push_back(v);
  return values;
}

std::vector<double> Falling(double first, double last, double factor) {
  std::vector<double> values;
  for (double v = first; v >= last; v /= factor) values.push_back(v);
  return values;
}

}  // namespace tau_grid
