/*
 * Scans an array once for its largest or smallest element, or its largest absolute value.
 */
#include "core/util/ArrayExtremes.h"

#include <cmath>

namespace {

// Replaces the first element only when a later one is strictly better, so a NaN in first place
// stays and a later NaN never wins.
template <typename T, typename Better>
T Extreme(const T* values, long long n, Better better) {
  if (n <= 0) return T(0);
  T best = values[0];
  for (long long i = 1; i < n; ++i)
    if (better(values[i], best)) best = values[i];
  return best;
}

}  // namespace

double ArrayMax(const double* v, long long n) { return Extreme(v, n, [](double a, double b) { return a > b; }); }
double ArrayMin(const double* v, long long n) { return Extreme(v, n, [](double a, double b) { return a < b; }); }
double ArrayAbsMax(const double* v, long long n) {
  if (n <= 0) return 0;
  double best = std::fabs(v[0]);
  for (long long i = 1; i < n; ++i) best = std::fmax(best, std::fabs(v[i]));
  return best;
}
int IntArrayMax(const int* v, long long n) { return Extreme(v, n, [](int a, int b) { return a > b; }); }
int IntArrayMin(const int* v, long long n) { return Extreme(v, n, [](int a, int b) { return a < b; }); }
