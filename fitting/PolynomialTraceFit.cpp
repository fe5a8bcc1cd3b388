#include "fitting/PolynomialTraceFit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/numerics/LinearSolvers.h"
#include "fitting/CurveValue.h"

namespace {

// Legendre polynomials P_0..P_{m-1} at v by their three-term recurrence.
void LegendreRow(double v, int m, double* p) {
  p[0] = 1.0;
  if (m > 1) p[1] = v;
  for (int k = 1; k + 1 < m; ++k) p[k + 1] = ((2 * k + 1) * v * p[k] - k * p[k - 1]) / (k + 1);
}

// The curve at v, truncated toward zero as the curve keeps it; 0 where the
// polynomial has left the sample range. The sum is good to some ulps of its
// largest terms: a value that is a whole number within that is taken as
// the number, so that rounding cannot truncate an exact sample to the one
// below it.
// The sum of the Legendre series c at v, and the sum of its terms' sizes.
double LegendreSum(const std::vector<double>& c, double v, std::vector<double>& row, double* size) {
  const int m = static_cast<int>(c.size());
  LegendreRow(v, m, row.data());
  double sum = 0.0;
  *size = 0.0;
  for (int k = 0; k < m; ++k) {
    const double term = c[static_cast<std::size_t>(k)] * row[static_cast<std::size_t>(k)];
    sum += term;
    *size += std::fabs(term);
  }
  return sum;
}

std::int32_t CurveValueAt(const std::vector<double>& c, double v, std::vector<double>& row) {
  double size = 0.0;
  double sum = LegendreSum(c, v, row, &size);
  const double whole = std::round(sum);
  if (std::fabs(sum - whole) <= 1e-11 * size) sum = whole;
  return std::fabs(sum) > kCurveValueLimit ? 0 : ClampedCurveValue(sum);
}

// The Legendre series sum c_k P_k(v) with v = alpha x + beta as powers of x.
std::vector<double> PowersOfX(const std::vector<double>& c, double alpha, double beta) {
  const std::size_t m = c.size();
  // Powers of v: P_k built up by the recurrence on coefficient arrays.
  std::vector<double> inV(m, 0.0), previous(m, 0.0), current(m, 0.0), next(m, 0.0);
  current[0] = 1.0;
  for (std::size_t k = 0; k < m; ++k) {
    for (std::size_t j = 0; j <= k; ++j) inV[j] += c[k] * current[j];
    if (k + 1 == m) break;
    const double kk = static_cast<double>(k);
    for (std::size_t j = 0; j <= k + 1; ++j) {
      const double shifted = j > 0 ? current[j - 1] : 0.0;
      next[j] = ((2 * kk + 1) * shifted - kk * previous[j]) / (kk + 1);
    }
    previous.swap(current);
    current.swap(next);
  }
  // Horner's scheme in v = alpha x + beta, on coefficient arrays.
  std::vector<double> inX(m, 0.0);
  for (std::size_t k = m; k-- > 0;) {
    for (std::size_t j = m - 1; j > 0; --j) inX[j] = beta * inX[j] + alpha * inX[j - 1];
    inX[0] = beta * inX[0] + inV[k];
  }
  return inX;
}

}  // namespace

std::string PolynomialRefusal(int code, int m, int n) {
  if (code > 0) return {};
  const std::string start = "The polynomial was not fitted: ";
  if (n < m)
    return start + std::to_string(n) + (n == 1 ? " point" : " points") + " cannot determine " + std::to_string(m) +
           " coefficients.";
  if (code == kSingularMatrix)
    return start + "the points cannot determine its " + std::to_string(m) + " coefficients (singular matrix).";
  return start + std::to_string(m) + " coefficients are more than it can take.";
}

std::string FitSpanPolynomial(int m, const std::int32_t* samples, int L, int mode, int fitted, double interval,
                              double* coef, std::int32_t* curve, double* exact) {
  if (m < 1 || m > kMaxPolynomialCoefficients)
    return "The polynomial was not fitted: it takes 1 to " + std::to_string(kMaxPolynomialCoefficients) +
           " coefficients.";
  if (L < 1 || !samples) return "The polynomial was not fitted: there are no points.";
  fitted = std::clamp(fitted, 0, L);
  if (fitted < m) return PolynomialRefusal(kMatrixRejected, m, fitted);
  // Without a time step every point lies at x = 0.
  if (m > 1 && !(std::isfinite(interval) && interval != 0.0)) return PolynomialRefusal(kSingularMatrix, m, fitted);

  // The fit is made in v, the sample index mapped onto [-1, 1] over the
  // fitted points, with Legendre polynomials, which are nearly orthogonal
  // there: powers of x, even scaled, lose the answer to rounding long
  // before 30 coefficients. The curve is summed in that form too; only the
  // reported coefficients are turned into powers of x.
  const int first = mode == 2 ? 0 : L - fitted;
  const double centre = first + (fitted - 1) / 2.0;
  const double halfWidth = fitted > 1 ? (fitted - 1) / 2.0 : 1.0;
  auto v = [&](int i) { return (i - centre) / halfWidth; };
  std::vector<double> basis(static_cast<std::size_t>(fitted) * m), y(static_cast<std::size_t>(fitted));
  std::vector<double> row(static_cast<std::size_t>(m));
  for (int p = 0; p < fitted; ++p) {
    LegendreRow(v(first + p), m, row.data());
    for (int k = 0; k < m; ++k) basis[static_cast<std::size_t>(k) * fitted + p] = row[static_cast<std::size_t>(k)];
    y[static_cast<std::size_t>(p)] = samples[first + p];
  }
  std::vector<double> legendre(static_cast<std::size_t>(m), 0.0);
  if (!HouseholderLeastSquares(fitted, m, basis, y, legendre)) return PolynomialRefusal(kSingularMatrix, m, fitted);

  // x = (i - q) * interval, so v = x / (interval * halfWidth) + (q - centre) / halfWidth.
  const int q = L / 2;
  const std::vector<double> powers = PowersOfX(legendre, 1.0 / (interval * halfWidth), (q - centre) / halfWidth);
  std::copy(powers.begin(), powers.end(), coef);
  for (int i = 0; i < L; ++i) curve[i] = CurveValueAt(legendre, v(i), row);
  double size = 0.0;
  if (exact)
    for (int i = 0; i < L; ++i) exact[i] = LegendreSum(legendre, v(i), row, &size);
  return {};
}
