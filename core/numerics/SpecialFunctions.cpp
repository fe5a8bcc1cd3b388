/*
 * Computes factorials, binomial coefficients and the beta density mostly as logarithms, which
 * keeps large values from overflowing. A table of ln n!, filled on first use, serves the integer
 * functions, while LnGamma serves those with real arguments. The two integer binomial functions
 * call each other for the ranges they do not handle themselves.
 */
#include "core/numerics/SpecialFunctions.h"

#include <array>
#include <cmath>

namespace {

constexpr int kTableSize = 10000;

// The process-wide table of ln n!, filled once and read only afterwards.
struct LogFactorialTable {
  bool filled = false;
  std::array<double, kTableSize> values{};
};

LogFactorialTable gLogFactorials;

const std::array<double, kTableSize>& Table() {
  InitLogFactorialTable();
  return gLogFactorials.values;
}

}  // namespace

void InitLogFactorialTable() {
  if (gLogFactorials.filled) return;
  auto& v = gLogFactorials.values;
  v[0] = 0.0;
  for (int i = 1; i < kTableSize; ++i) v[i] = v[i - 1] + std::log(static_cast<double>(i));
  gLogFactorials.filled = true;
}

double LogFactorial(int n) {
  if (n < 1) return 0.0;
  const auto& table = Table();
  if (n < kTableSize) return table[n];
  // The table entries are running sums, so continuing from the last one gives
  // exactly the sum from 1.
  double sum = table[kTableSize - 1];
  // The counter is wider than n, so the loop also ends when n is the largest int.
  for (long long k = kTableSize; k <= n; ++k) sum += std::log(static_cast<double>(k));
  return sum;
}

// For C(5, 2) this is ln 120 - ln 2 - ln 6 = ln 10. The hand-over cannot go round in circles:
// LogBinomialFromTable calls back only with 0 < k < n < 10000, which is answered here.
double LogBinomialLookup(int n, int k) {
  if (!(k > 0 && k < n && n < kTableSize)) return LogBinomialFromTable(n, k);
  const auto& table = Table();
  return table[n] - table[k] - table[n - k];
}

double LogBinomialFromTable(int n, int k) {
  if (!(n > 0 && k > 0 && k < n)) return 0.0;
  if (n < kTableSize) return LogBinomialLookup(n, k);
  const double dn = n, dk = k, dm = static_cast<double>(n) - k;
  // The linear terms of the three Stirling forms cancel, as n = k + (n - k).
  return (dn + 0.5) * std::log(dn) - (dk + 0.5) * std::log(dk) - (dm + 0.5) * std::log(dm) - 0.9189385332046727;
}

double LnGamma(double x) {
  double tmp = x + 5.5;
  tmp -= (x + 0.5) * std::log(tmp);
  const double ser = 1.000000000190015 + 76.18009172947146 / (x + 1.0) - 86.50532032941677 / (x + 2.0) +
                     24.01409824083091 / (x + 3.0) - 1.231739572450155 / (x + 4.0) +
                     0.001208650973866179 / (x + 5.0) - 0.000005395239384953 / (x + 6.0);
  return std::log(2.5066282746310005 * ser / x) - tmp;
}

double BetaFunction(double a, double b) { return std::exp(LnGamma(a) + LnGamma(b) - LnGamma(a + b)); }

double LogBinomialCoefficient(double n, double k) {
  return LnGamma(n + 1.0) - LnGamma(n - k + 1.0) - LnGamma(k + 1.0);
}

// The test of a comes first, so a = 0 with b = 0 gives 0 and not 1.
double PowerOfPositive(double a, double b) {
  if (a <= 0.0) return 0.0;
  if (b > 0.0) return std::pow(a, b);
  if (b < 0.0) return 1.0 / std::pow(a, -b);
  return 1.0;
}

// An x at or beyond 0 or 1 makes one factor 0 and so the density 0.
double BetaDensity(double x, double a, double b) {
  return PowerOfPositive(x, a - 1.0) * PowerOfPositive(1.0 - x, b - 1.0) / BetaFunction(a, b);
}

// The point `last` itself is not reached: 0 to 1 with n = 4 gives x = 0, 0.25, 0.5 and 0.75.
void BetaDensityTable(double a, double b, double first, double last, int n, double* out) {
  for (int i = 0; i < n; ++i) out[i] = BetaDensity(first + i * (last - first) / n, a, b);
}

double ComplementaryErrorFunction(double x) {
  const double z = std::fabs(x);
  const double t = 1.0 / (1.0 + 0.5 * z);
  const double ans =
      t * std::exp(-z * z - 1.26551223 +
                   t * (1.00002368 +
                        t * (0.37409196 +
                             t * (0.09678418 +
                                  t * (-0.18628806 +
                                       t * (0.27886807 +
                                            t * (-1.13520398 + t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
  // The fit is made for |x|; negative x follows from erfc(-x) = 2 - erfc(x).
  return x >= 0.0 ? ans : 2.0 - ans;
}
