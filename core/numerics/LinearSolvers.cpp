/*
 * Solves small dense and tridiagonal systems by several independent routes. Inversion copies
 * row-pointer matrices into ALGLIB arrays and back, and the polynomial fit builds its normal
 * equations and hands them to that inversion. The other routines work directly on the caller's
 * arrays, several overwriting their inputs as they go. Failure is reported through return codes or
 * false, and output may by then be partly written; only the tridiagonal solver also raises an
 * alert. No state is kept between calls.
 */
#include "core/numerics/LinearSolvers.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <vector>

#include "platform/MessageBoxes.h"
#include "linalg.h"

int InvertMatrix(double** a, double** result, int n, double* determinant) {
  if (determinant) *determinant = 0.0;
  if (n < 1) return kMatrixRejected;
  try {
    alglib::real_2d_array m;
    m.setlength(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
    alglib::ae_int_t info = 0;
    alglib::matinvreport report;
    alglib::rmatrixinverse(m, n, info, report);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) result[i][j] = m[i][j];
    // The inverse was computed in place, so m must be refilled from a before its determinant is
    // taken. Because a is read again after result is written, the two must not share storage when
    // a determinant is wanted.
    if (determinant && info > 0) {
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
      *determinant = alglib::rmatrixdet(m, n);
    }
    return static_cast<int>(info);
  } catch (const alglib::ap_error&) {
    // ALGLIB throws ap_error when one of its own checks fails, for example on an infinite or NaN
    // entry. If the inversion itself throws, result has not been written.
    return kMatrixRejected;
  }
}

int InvertComplexMatrix(std::complex<double>** a, std::complex<double>** result, int n,
                        std::complex<double>* determinant) {
  if (determinant) *determinant = 0.0;
  if (n < 1) return kMatrixRejected;
  auto load = [&](alglib::complex_2d_array& m) {
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m[i][j] = alglib::complex(a[i][j].real(), a[i][j].imag());
  };
  try {
    alglib::complex_2d_array m;
    m.setlength(n, n);
    load(m);
    alglib::ae_int_t info = 0;
    alglib::matinvreport report;
    alglib::cmatrixinverse(m, n, info, report);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) result[i][j] = {m[i][j].x, m[i][j].y};
    if (determinant && info > 0) {
      load(m);
      const alglib::complex d = alglib::cmatrixdet(m, n);
      *determinant = {d.x, d.y};
    }
    return static_cast<int>(info);
  } catch (const alglib::ap_error&) {
    return kMatrixRejected;
  }
}

int PolynomialFit(int m, int n, const double* x, const double* y, double* coef) {
  // With fewer points than coefficients the normal matrix would be singular, so that case is
  // refused before any work.
  if (m < 1 || m > 100 || n < m) return kMatrixRejected;
  std::vector<double> sums(2 * static_cast<size_t>(m), 0.0), rhs(static_cast<size_t>(m), 0.0);
  for (int p = 0; p < n; ++p) {
    double power = 1.0;
    for (int k = 0; k < 2 * m; ++k) {
      sums[k] += power;
      if (k < m) rhs[k] += power * y[p];
      power *= x[p];
    }
  }
  std::vector<double> normal(static_cast<size_t>(m) * m), inverse(static_cast<size_t>(m) * m);
  std::vector<double*> normalRows(m), inverseRows(m);
  for (int i = 0; i < m; ++i) {
    normalRows[i] = normal.data() + static_cast<size_t>(i) * m;
    inverseRows[i] = inverse.data() + static_cast<size_t>(i) * m;
    for (int j = 0; j < m; ++j) normalRows[i][j] = sums[i + j];
  }
  const int info = InvertMatrix(normalRows.data(), inverseRows.data(), m, nullptr);
  if (info <= 0) return info;
  for (int i = 0; i < m; ++i) {
    double c = 0.0;
    for (int j = 0; j < m; ++j) c += inverseRows[i][j] * rhs[j];
    coef[i] = c;
  }
  return info;
}

bool tridiagWork(const double* a, const double* b, const double* c, const double* r, double* u, int n,
                 double* gam) {
  if (n < 1) {
    AlertBox("ERROR: n<1 in tridiag");
    return false;
  }
  double bet = b[0];
  if (bet == 0.0) {
    AlertBox("Error: b[0] = 0 in tridiag!");
    return false;
  }
  u[0] = r[0] / bet;
  for (int j = 1; j < n; ++j) {
    // gam[j] is the super-diagonal of row j - 1 after division by its pivot; the back substitution
    // below needs it, while a, b and c stay unchanged. There is no row exchange, so a zero pivot
    // can stop even a solvable system.
    gam[j] = c[j - 1] / bet;
    bet = b[j] - a[j] * gam[j];
    if (bet == 0.0) {
      AlertBox("Error: bet = 0 in tridiag!");
      return false;
    }
    u[j] = (r[j] - a[j] * u[j - 1]) / bet;
  }
  for (int j = n - 2; j >= 0; --j) u[j] -= gam[j + 1] * u[j + 1];
  return true;
}

bool tridiag(const double* a, const double* b, const double* c, const double* r, double* u, int n) {
  std::vector<double> gam(static_cast<size_t>(std::max(n, 1)));
  return tridiagWork(a, b, c, r, u, n, gam.data());
}

GaussSeidelResult GaussSeidelProbabilities(int n, double** a, const double* b, double* p, int maxSweeps,
                                           double tolerance) {
  if (n < 1) return GaussSeidelResult::BadInput;
  for (int i = 0; i < n; ++i)
    if (a[i][i] == 0.0) return GaussSeidelResult::BadInput;
  auto rhs = [b](int l) { return b ? b[l] : 0.0; };
  auto residual = [&] {
    double worst = 0.0;
    for (int l = 0; l < n; ++l) {
      double sum = 0.0;
      for (int m = 0; m < n; ++m) sum += a[l][m] * p[m];
      worst = std::max(worst, std::fabs(sum - rhs(l)));
    }
    return worst;
  };
  for (int i = 0; i < n; ++i) p[i] = 1.0 / n;
  // The residual costs about as much as a sweep, so it is tested only now and then. With maxSweeps
  // = 100 the test comes before every sixth sweep; below 20 it comes before each one, the uniform
  // start included.
  const int checkEvery = maxSweeps / 20;
  int sinceCheck = 0;
  for (int sweep = 0; sweep <= maxSweeps; ++sweep) {
    if (++sinceCheck > checkEvery) {
      sinceCheck = 0;
      if (tolerance > 0.0 && residual() < tolerance) return GaussSeidelResult::Converged;
    }
    for (int l = 0; l < n; ++l) {
      double sum = rhs(l);
      for (int m = 0; m < n; ++m)
        if (m != l) sum -= a[l][m] * p[m];
      // Elements already updated in this sweep are used at once for the later ones, so the result
      // depends on the row order.
      p[l] = sum / a[l][l];
    }
    double total = 0.0;
    for (int l = 0; l < n; ++l) {
      if (p[l] < 0.0) p[l] = 0.0;
      total += p[l];
    }
    // The negated comparison also catches a NaN total. p is then left clipped but not scaled to
    // sum 1.
    if (!(total > 0.0) || !std::isfinite(total)) return GaussSeidelResult::ZeroSum;
    for (int l = 0; l < n; ++l) p[l] /= total;
  }
  if (tolerance > 0.0 && !(residual() < tolerance)) return GaussSeidelResult::NotConverged;
  return GaussSeidelResult::Converged;
}

double SumOfProducts(const double* a, const double* b, int n) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int l = 0;
  for (; l + 4 <= n; l += 4) {
    s0 += a[l] * b[l];
    s1 += a[l + 1] * b[l + 1];
    s2 += a[l + 2] * b[l + 2];
    s3 += a[l + 3] * b[l + 3];
  }
  // The up to three left-over products go to s0; with n = 6, elements 4 and 5 join element 0
  // there.
  for (; l < n; ++l) s0 += a[l] * b[l];
  return (s0 + s1) + (s2 + s3);
}

double OrthogonaliseAgainst(double* v, int n, const double* const* q, int count, double* along) {
  for (int pass = 0; pass < 2; ++pass) {
    for (int j = 0; j < count; ++j) {
      // The projection is taken from v as already reduced by the earlier vectors. The second pass
      // adds its small corrections to along, so the caller must set along beforehand.
      const double h = SumOfProducts(q[j], v, n);
      for (int l = 0; l < n; ++l) v[l] -= h * q[j][l];
      along[j] += h;
    }
  }
  return std::sqrt(SumOfProducts(v, v, n));
}

bool SolveLinearExtended(std::vector<long double>& a, std::vector<long double>& b, int m, long double leastPivot) {
  return SolveLinearExtended(a.data(), b.data(), m, leastPivot);
}

bool SolveLinearExtended(long double* a, long double* b, int m, long double leastPivot) {
  const auto at = [&](int i, int j) -> long double& { return a[static_cast<std::size_t>(i * m + j)]; };
  for (int c = 0; c < m; ++c) {
    int pivot = c;
    for (int i = c + 1; i < m; ++i)
      if (std::fabs(at(i, c)) > std::fabs(at(pivot, c))) pivot = i;
    // Written as a negation so that a NaN pivot also fails. On failure a and b are left partly
    // eliminated.
    if (!(std::fabs(at(pivot, c)) > leastPivot)) return false;
    for (int j = 0; j < m; ++j) std::swap(at(c, j), at(pivot, j));
    std::swap(b[static_cast<std::size_t>(c)], b[static_cast<std::size_t>(pivot)]);
    for (int i = c + 1; i < m; ++i) {
      const long double f = at(i, c) / at(c, c);
      for (int j = c; j < m; ++j) at(i, j) -= f * at(c, j);
      b[static_cast<std::size_t>(i)] -= f * b[static_cast<std::size_t>(c)];
    }
  }
  for (int i = m - 1; i >= 0; --i) {
    long double v = b[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < m; ++j) v -= at(i, j) * b[static_cast<std::size_t>(j)];
    b[static_cast<std::size_t>(i)] = v / at(i, i);
  }
  return true;
}

bool HouseholderLeastSquares(int n, int m, std::vector<double>& a, std::vector<double>& y, std::vector<double>& c,
                             std::vector<double>* diagonalOut) {
  auto at = [&](int i, int j) -> double& { return a[static_cast<std::size_t>(j) * n + i]; };
  std::vector<double> ownDiagonal;
  std::vector<double>& diagonal = diagonalOut ? *diagonalOut : ownDiagonal;
  diagonal.assign(static_cast<std::size_t>(m), 0.0);
  c.resize(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) {
    // The column's length, scaled by its largest element so that no square
    // overflows or underflows.
    double largest = 0.0;
    for (int i = k; i < n; ++i) largest = std::max(largest, std::fabs(at(i, k)));
    double squares = 0.0;
    if (largest > 0.0)
      for (int i = k; i < n; ++i) {
        const double v = at(i, k) / largest;
        squares += v * v;
      }
    const double norm = largest * std::sqrt(squares);
    // alpha takes the sign opposite to the diagonal element, so the subtraction below adds
    // magnitudes and loses no digits to cancellation.
    const double alpha = at(k, k) > 0.0 ? -norm : norm;
    // The reflection's vector is column k below the diagonal with
    // at(k, k) - alpha in its first place.
    at(k, k) -= alpha;
    // For the column (3, 4), alpha is -5, the first place becomes 8, and vv = 80 = 8² + 4².
    const double vv = -2.0 * alpha * at(k, k);  // |vector|^2
    diagonal[static_cast<std::size_t>(k)] = alpha;
    // A column of zeros has nothing to reflect; its zero diagonal makes the back substitution
    // return false.
    if (vv == 0.0) continue;
    // Subtracts twice the part along the vector. The pointer is to row 0 of a column, but rows
    // above k are left alone, as they already belong to R.
    auto reflect = [&](double* element) {
      const double* v = &at(0, k);
      double s = 0.0;
      for (int i = k; i < n; ++i) s += v[i] * element[i];
      s = 2.0 * s / vv;
      for (int i = k; i < n; ++i) element[i] -= s * v[i];
    };
    for (int j = k + 1; j < m; ++j) reflect(&at(0, j));
    reflect(y.data());
  }
  double largest = 0.0;
  for (double d : diagonal) largest = std::max(largest, std::fabs(d));
  // The threshold scales with the largest diagonal element, so multiplying the whole matrix by a
  // constant does not change the verdict.
  const double tiny = largest * n * std::numeric_limits<double>::epsilon();
  for (int k = m - 1; k >= 0; --k) {
    const double d = diagonal[static_cast<std::size_t>(k)];
    if (!(std::fabs(d) > tiny)) return false;
    double s = y[static_cast<std::size_t>(k)];
    for (int j = k + 1; j < m; ++j) s -= at(k, j) * c[static_cast<std::size_t>(j)];
    c[static_cast<std::size_t>(k)] = s / d;
  }
  return true;
}

// A zero agrees with either sign, while a NaN product counts as a mismatch.
bool SameSigns(const double* a, const double* b, int n) {
  for (int i = 0; i < n; ++i)
    if (!(a[i] * b[i] >= 0.0)) return false;
  return true;
}

int LogBinEnd(int start, double width) {
  // i > width - 2; a NaN width has no such index and gives start.
  const double first = std::floor(width - 2.0) + 1.0;
  // For width = 5.5 first is 4, since 5.5 < 6 but not < 5; a start of 4 or more is returned as it
  // is.
  if (!(first > start)) return start;
  // The clamp comes before the cast because converting a double beyond the int range is undefined.
  return first >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(first);
}
