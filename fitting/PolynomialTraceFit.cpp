#include "fitting/PolynomialTraceFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/numerics/LinearSolvers.h"
#include "fitting/CurveValue.h"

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
                              double* coef, std::int32_t* curve) {
  if (m < 1 || m > kMaxPolynomialCoefficients)
    return "The polynomial was not fitted: it takes 1 to " + std::to_string(kMaxPolynomialCoefficients) +
           " coefficients.";
  if (L < 1 || !samples) return "The polynomial was not fitted: there are no points.";
  const int q = L / 2;
  // The normal equations are solved in u = x / h, |u| <= 1, and the
  // coefficients scaled back: the same polynomial, but powers of a few
  // milliseconds would leave the matrix too badly scaled to invert.
  const double h = std::max(q, L - 1 - q) > 0 && interval != 0.0 ? std::max(q, L - 1 - q) * std::fabs(interval) : 1.0;
  std::vector<double> u(static_cast<std::size_t>(L));
  std::vector<double> x(static_cast<std::size_t>(L));
  std::vector<double> y(static_cast<std::size_t>(L));
  for (int i = 0; i < L; ++i) {
    x[static_cast<std::size_t>(i)] = (i - q) * interval;
    u[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] / h;
    y[static_cast<std::size_t>(i)] = samples[i];
  }
  std::vector<double> scaled(static_cast<std::size_t>(m), 0.0);
  fitted = std::clamp(fitted, 0, L);
  const int first = mode == 2 ? 0 : L - fitted;
  const std::string refusal = PolynomialRefusal(PolynomialFit(m, fitted, u.data() + first, y.data() + first, scaled.data()), m, fitted);
  if (!refusal.empty()) return refusal;
  double power = 1.0;
  for (int k = 0; k < m; ++k, power *= h) coef[k] = scaled[static_cast<std::size_t>(k)] / power;
  for (int i = 0; i < L; ++i) {
    // Horner's scheme in u, from the highest coefficient down.
    const double ui = u[static_cast<std::size_t>(i)];
    double value = 0.0;
    for (int k = m - 1; k >= 0; --k) value = value * ui + scaled[static_cast<std::size_t>(k)];
    // Beyond the sample range the polynomial has left the data: no value.
    curve[i] = std::fabs(value) > kCurveValueLimit ? 0 : ClampedCurveValue(value);
  }
  return {};
}
