/*
 * Supplies the eigenvectors, null spaces and matrix exponentials that the Markov chain code is
 * built on. The eigenvalue entry points all lead to EigenDecompose, which clears its outputs,
 * calls ALGLIB and repacks complex pairs into real slots and rows. NullSpace eliminates in place
 * and back-substitutes, while MatrixExponential works on flat row-order copies and writes its
 * result last. No state is kept between calls; failure is reported through the return value, and
 * for the eigenvalue solver also by an alert.
 */
#include "models/markov/MarkovLinearAlgebra.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/numerics/LinearSolvers.h"
#include "linalg.h"
#include "models/markov/RowMatrix.h"
#include "platform/MessageBoxes.h"

namespace {

// Copies column `column` of ALGLIB's vector matrix into a row.
void TakeColumn(const alglib::real_2d_array& vectors, int n, int column, double* row) {
  for (int j = 0; j < n; ++j) row[j] = vectors[j][column];
}

void ScaleRows(double* first, double* second, int n) {
  // A pair is divided by one common length, since separate factors would change the complex
  // vector's direction. Example: real part (3, 0) and imaginary part (0, 4) have length 5 and
  // become (0.6, 0) and (0, 0.8). A zero vector is left as it is.
  double norm = 0.0;
  for (int j = 0; j < n; ++j) norm += first[j] * first[j] + (second ? second[j] * second[j] : 0.0);
  norm = std::sqrt(norm);
  if (norm == 0.0) return;
  for (int j = 0; j < n; ++j) {
    first[j] /= norm;
    if (second) second[j] /= norm;
  }
}

void StoreVectors(const alglib::real_2d_array& vectors, int n, int i, bool pair, double** rows) {
  // If the vectors came back smaller than n x n, the rows keep the zeros set at the start.
  if (!rows || vectors.rows() < n || vectors.cols() < n) return;
  TakeColumn(vectors, n, i, rows[i]);
  if (pair) TakeColumn(vectors, n, i + 1, rows[i + 1]);
  ScaleRows(rows[i], pair ? rows[i + 1] : nullptr, n);
}

void ClearRows(double** rows, int n) {
  if (!rows) return;
  for (int i = 0; i < n; ++i) std::fill(rows[i], rows[i] + n, 0.0);
}

// c = a b for n x n matrices in row order.
void Multiply(const std::vector<double>& a, const std::vector<double>& b, int n, std::vector<double>& c) {
  // c is cleared first, so it must not be the same storage as a or b; a and b may be the same, as
  // in the squaring steps.
  std::fill(c.begin(), c.end(), 0.0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < n; ++k) {
      const double aik = a[static_cast<std::size_t>(i) * n + k];
      if (aik == 0.0) continue;
      const double* bk = &b[static_cast<std::size_t>(k) * n];
      double* ci = &c[static_cast<std::size_t>(i) * n];
      for (int j = 0; j < n; ++j) ci[j] += aik * bk[j];
    }
}

}  // namespace

bool EigenDecompose(bool wantRight, bool wantLeft, const double* const* a, int n, double* slots, double** right,
                    double** left, unsigned char* realSlots) {
  // Outputs are cleared before the solver runs, so a failure leaves zeros and not values from an
  // earlier call.
  std::fill(slots, slots + n, 0.0);
  std::fill(realSlots, realSlots + n, static_cast<unsigned char>(1));
  ClearRows(wantRight ? right : nullptr, n);
  ClearRows(wantLeft ? left : nullptr, n);
  const bool vectors = wantRight || wantLeft;
  alglib::real_1d_array wr, wi;
  alglib::real_2d_array vl, vr;
  bool converged = false;
  try {
    alglib::real_2d_array m;
    m.setlength(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m[i][j] = a[i][j];
    // 3 asks for left and right vectors together, even when only one set is wanted.
    converged = alglib::rmatrixevd(m, n, vectors ? 3 : 0, wr, wi, vl, vr);
  } catch (const alglib::ap_error&) {
    converged = false;
  }
  if (!converged) AlertBox("ERROR IN alglib::rmatrixevd");
  if (wr.length() < n || wi.length() < n) return false;
  for (int i = 0; i < n; ++i) {
    // ALGLIB lists a conjugate pair together, the member with the stored
    // vector first; its partner is skipped.
    const bool pair = wi[i] != 0.0 && i + 1 < n;
    slots[i] = wr[i];
    if (pair) {
      // Example: wr {-3, -3} with wi {5, -5} is packed as the slots {-3, 5}.
      slots[i + 1] = wi[i];
      realSlots[i] = realSlots[i + 1] = 0;
    }
    if (wantRight) StoreVectors(vr, n, i, pair, right);
    if (wantLeft) StoreVectors(vl, n, i, pair, left);
    if (pair) ++i;
  }
  return converged;
}

bool EigenValues(const double* const* a, int n, double* slots, unsigned char* realSlots) {
  return EigenDecompose(false, false, a, n, slots, nullptr, nullptr, realSlots);
}

bool EigenSystem(const double* const* a, int n, double* slots, double** right, double** left,
                 unsigned char* realSlots) {
  // A null right or left means that this set of vectors is not wanted.
  return EigenDecompose(right != nullptr, left != nullptr, a, n, slots, right, left, realSlots);
}

bool NullSpace(int n, int m, double** M, double** V) {
  ClearRows(V, n);
  if (m < 1 || m > n) return false;
  double largest = 0.0;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) largest = std::max(largest, std::fabs(M[i][j]));
  // A pivot at rounding level of the largest entry is a zero pivot.
  const double zero = largest * 64.0 * 2.220446049250313e-16;
  // columns[r]: the columns still free at level r; pivots[r]: the column eliminated there.
  std::vector<std::vector<int>> columns(static_cast<std::size_t>(n));
  std::vector<int> pivots(static_cast<std::size_t>(n), -1);
  columns[static_cast<std::size_t>(n - 1)].resize(static_cast<std::size_t>(n));
  for (int j = 0; j < n; ++j) columns[static_cast<std::size_t>(n - 1)][static_cast<std::size_t>(j)] = j;

  // Level r places one pivot in row r and frees the rows above for the next level. Columns are
  // never moved; the lists record which are still in play. As m is at least 1, r - 1 stays a valid
  // index.
  for (int r = n - 1; r >= m; --r) {
    const std::vector<int>& listed = columns[static_cast<std::size_t>(r)];
    int pivotRow = 0, pivotColumn = listed.front();
    double best = -1.0;
    for (int i = 0; i <= r; ++i)
      for (int c : listed)
        if (std::fabs(M[i][c]) > best) {
          best = std::fabs(M[i][c]);
          pivotRow = i;
          pivotColumn = c;
        }
    // The comparison is strict, so an all-zero M with m below n is refused: best and zero are both
    // 0.
    if (!(best > zero)) {
      ClearRows(V, n);
      return false;
    }
    // Saved first, because the division below turns the pivot entry itself into 1.
    const double pivot = M[pivotRow][pivotColumn];
    for (int c : listed) M[pivotRow][c] /= pivot;
    if (pivotRow != r)
      for (int c : listed) std::swap(M[pivotRow][c], M[r][c]);
    for (int i = 0; i < r; ++i) {
      const double factor = M[i][pivotColumn];
      if (factor == 0.0) continue;
      for (int c : listed) M[i][c] -= factor * M[r][c];
    }
    pivots[static_cast<std::size_t>(r)] = pivotColumn;
    std::vector<int>& next = columns[static_cast<std::size_t>(r - 1)];
    next.clear();
    for (int c : listed)
      if (c != pivotColumn) next.push_back(c);
  }

  const std::vector<int>& free = columns[static_cast<std::size_t>(m - 1)];
  // Each vector sets one free column to 1 and the others to 0, which makes them independent,
  // though not orthogonal in general. Example: the rows {-3, 1} and {3, -1} with m = 1 take -3 as
  // pivot, leaving the row {1, -1/3} and column 1 free; v becomes (1/3, 1) before scaling.
  for (int b = 0; b < m; ++b) {
    double* v = V[b];
    v[free[static_cast<std::size_t>(b)]] = 1.0;
    // Level r's row holds 1 at its pivot and entries only in the columns
    // still free at level r - 1, all of them known by the time r is reached.
    for (int r = m; r < n; ++r) {
      double sum = 0.0;
      for (int c : columns[static_cast<std::size_t>(r - 1)]) sum += v[c] * M[r][c];
      v[pivots[static_cast<std::size_t>(r)]] = -sum;
    }
    ScaleRows(v, nullptr, n);
  }
  return true;
}

bool MatrixExponential(const double* const* q, double t, int n, double** result) {
  if (n < 1) return false;
  const std::size_t size = static_cast<std::size_t>(n) * n;
  std::vector<double> x(size);
  double norm = 0.0;
  for (int i = 0; i < n; ++i) {
    double row = 0.0;
    for (int j = 0; j < n; ++j) {
      x[static_cast<std::size_t>(i) * n + j] = q[i][j] * t;
      row += std::fabs(q[i][j] * t);
    }
    norm = std::max(norm, row);
  }
  if (!std::isfinite(norm)) return false;
  int squarings = 0;
  // Example: a norm of 12 gives log2(24) = 4.58, so 5 squarings; the matrix is divided by 32 and
  // its norm falls to 0.375.
  if (norm > 0.5) squarings = static_cast<int>(std::ceil(std::log2(norm / 0.5)));
  const double scale = std::ldexp(1.0, -squarings);
  for (double& v : x) v *= scale;

  // Degree-6 diagonal Padé: N = sum c_k X^k, D = sum (-1)^k c_k X^k.
  static const double c[7] = {1.0, 1.0 / 2, 5.0 / 44, 1.0 / 66, 1.0 / 792, 1.0 / 15840, 1.0 / 665280};
  std::vector<double> power(size, 0.0), next(size), num(size, 0.0), den(size, 0.0);
  for (int i = 0; i < n; ++i) power[static_cast<std::size_t>(i) * n + i] = 1.0;
  for (int k = 0; k <= 6; ++k) {
    if (k > 0) {
      Multiply(power, x, n, next);
      power.swap(next);
    }
    // D is N with X negated, so both sums share the same powers and differ only in the odd terms.
    const double sign = (k % 2) ? -1.0 : 1.0;
    for (std::size_t e = 0; e < size; ++e) {
      num[e] += c[k] * power[e];
      den[e] += sign * c[k] * power[e];
    }
  }
  RowMatrix<double> d(n, n), inverse(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) d[i][j] = den[static_cast<std::size_t>(i) * n + j];
  // With the norm at most 1/2, D differs from the identity by less than 0.3 in norm, so for finite
  // input it is not singular.
  if (InvertMatrix(d.RowPointers(), inverse.RowPointers(), n, nullptr) <= 0) return false;
  std::vector<double> inv(size), e(size);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) inv[static_cast<std::size_t>(i) * n + j] = inverse[i][j];
  Multiply(inv, num, n, e);
  // Each pass doubles the exponent, so 5 passes undo a division by 32.
  for (int s = 0; s < squarings; ++s) {
    Multiply(e, e, n, next);
    e.swap(next);
  }
  // The result is written only here, so the failure returns above leave it untouched.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) result[i][j] = e[static_cast<std::size_t>(i) * n + j];
  return true;
}
