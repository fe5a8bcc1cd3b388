// Small dense symmetric positive-definite systems (normal equations of a few
// columns): the Cholesky factor, built a level (row) at a time from each new
// column's products with the columns before, so that the many sets of
// columns that share their leading ones share their leading rows; the
// forward solutions of right-hand sides at each level; and the whole solve
// of a matrix scaled to a unit diagonal first (the rows of a matrix whose
// diagonal spans many decades would round the small ones away). Held in the
// object, at most Most levels: nothing is allocated per solve.
#pragma once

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

}  // namespace numerics
