// Small dense symmetric positive-definite systems (normal equations of a few
// columns): the Cholesky factor, built a level (row) at a time from each new
// column's products with the columns before, so that the many sets of
// columns that share their leading ones share their leading rows; the
// forward solutions of right-hand sides at each level; the whole solve of a
// matrix scaled to a unit diagonal first (the rows of a matrix whose
// diagonal spans many decades would round the small ones away); and least
// squares with every coefficient held non-negative. Held in the objects, at
// most Most levels: nothing is allocated per solve.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace numerics {

template <typename Real, int Most>
class SmallCholesky {
 public:
  static constexpr int kMost = Most;

  // Level p (the levels above it are forgotten) from the column's products
  // g[0..p-1] with the columns of levels 0..p-1 and its own product
  // `diagonal`; false where what is left of it beside them (the pivot
  // squared) is not above leastPart * diagonal: it is, to the digits at
  // hand, a combination of the others.
  bool SetLevel(int p, const Real* g, Real diagonal, Real leastPart) {
    Real d = diagonal;
    for (int q = 0; q < p; ++q) {
      Real v = g[q];
      for (int r = 0; r < q; ++r) v -= l_[p][r] * l_[q][r];
      v /= l_[q][q];
      l_[p][q] = v;
      d -= v * v;
    }
    if (!(d > leastPart * diagonal)) return false;
    l_[p][p] = std::sqrt(d);
    return true;
  }
  // The forward solution at level p (L z = b) of a right-hand side whose
  // entry there is b and whose solutions at the levels before are z[0..p-1].
  Real Forward(int p, Real b, const Real* z) const {
    Real v = b;
    for (int r = 0; r < p; ++r) v -= l_[p][r] * z[r];
    return v / l_[p][p];
  }

  // Factors the n x n matrix a (row-major, a[i * n + j], the lower triangle
  // read) scaled to a unit diagonal; false where a diagonal entry is not
  // positive or a column is a combination of the others (leastPart as in
  // SetLevel).
  bool Factor(const Real* a, int n, Real leastPart) {
    if (n < 1 || n > Most) return false;
    n_ = n;
    for (int i = 0; i < n; ++i) {
      const Real d = a[i * n + i];
      if (!(d > 0)) return false;
      scale_[i] = 1 / std::sqrt(d);
    }
    std::array<Real, Most> g{};
    for (int p = 0; p < n; ++p) {
      for (int q = 0; q < p; ++q) g[q] = a[p * n + q] * scale_[p] * scale_[q];
      if (!SetLevel(p, g.data(), 1, leastPart)) return false;
    }
    return true;
  }
  // Solves the factored system for b in place.
  void Solve(Real* b) const {
    std::array<Real, Most> z{};
    for (int p = 0; p < n_; ++p) z[p] = Forward(p, b[p] * scale_[p], z.data());
    for (int p = n_ - 1; p >= 0; --p) {
      Real v = z[p];
      for (int q = p + 1; q < n_; ++q) v -= l_[q][p] * b[q];
      b[p] = v / l_[p][p];
    }
    for (int p = 0; p < n_; ++p) b[p] *= scale_[p];
  }

 private:
  std::array<std::array<Real, Most>, Most> l_{};
  std::array<Real, Most> scale_{};
  int n_ = 0;
};

// The coefficients w >= 0 that minimise w'Gw - 2 r'w (G the n x n Gram
// matrix of the columns, row-major, r their products with the data): the
// active-set method of Lawson and Hanson on the normal equations, each
// passive set solved by SmallCholesky.
template <int Most>
class NonNegativeLeastSquares {
 public:
  // w receives the solution; returns yy - 2 w'r + w'Gw there (the sum of
  // squares, yy the data's own). n <= Most.
  double Solve(const double* gram, const double* r, int n, double yy, double* w) {
    n_ = n;
    for (int j = 0; j < n; ++j) {
      w[j] = 0.0;
      in_[j] = false;
    }
    for (int round = 0; round < 3 * n; ++round) {
      int enter = -1;
      double steepest = 0.0;
      for (int j = 0; j < n; ++j) {
        if (in_[j]) continue;
        double g = r[j];
        for (int k = 0; k < n; ++k) g -= gram[j * n + k] * w[k];
        if (g > steepest * (1.0 + 1e-12) && g > 1e-12 * std::fabs(r[j])) {
          steepest = g;
          enter = j;
        }
      }
      if (enter < 0) break;
      in_[enter] = true;
      for (int inner = 0; inner < 3 * n; ++inner) {
        if (!SolvePassive(gram, r)) {
          in_[enter] = false;
          return Value(gram, r, yy, w);
        }
        double alpha = 1.0;
        for (int j = 0; j < n; ++j)
          if (in_[j] && z_[j] <= 0.0) alpha = std::min(alpha, w[j] / (w[j] - z_[j]));
        for (int j = 0; j < n; ++j) w[j] += alpha * (z_[j] - w[j]);
        if (alpha >= 1.0) break;
        for (int j = 0; j < n; ++j)
          if (in_[j] && w[j] <= 0.0) {
            in_[j] = false;
            w[j] = 0.0;
          }
      }
    }
    return Value(gram, r, yy, w);
  }

 private:
  // z_ on the passive set from G_PP z_P = r_P, 0 elsewhere; false where the
  // passive columns are dependent.
  bool SolvePassive(const double* gram, const double* r) {
    int m = 0;
    for (int j = 0; j < n_; ++j)
      if (in_[j]) passive_[m++] = j;
    for (int i = 0; i < m; ++i) {
      b_[i] = r[passive_[i]];
      for (int k = 0; k <= i; ++k) a_[i * m + k] = gram[passive_[i] * n_ + passive_[k]];
    }
    if (!factor_.Factor(a_.data(), m, 0.0)) return false;
    factor_.Solve(b_.data());
    for (int j = 0; j < n_; ++j) z_[j] = 0.0;
    for (int i = 0; i < m; ++i) {
      if (!std::isfinite(b_[i])) return false;
      z_[passive_[i]] = b_[i];
    }
    return true;
  }

  double Value(const double* gram, const double* r, double yy, const double* w) const {
    double value = yy;
    for (int j = 0; j < n_; ++j) {
      value -= 2.0 * w[j] * r[j];
      for (int k = 0; k < n_; ++k) value += w[j] * gram[j * n_ + k] * w[k];
    }
    return value;
  }

  int n_ = 0;
  SmallCholesky<double, Most> factor_;
  std::array<double, Most * Most> a_{};
  std::array<double, Most> b_{}, z_{};
  std::array<int, Most> passive_{};
  std::array<bool, Most> in_{};
};

}  // namespace numerics
