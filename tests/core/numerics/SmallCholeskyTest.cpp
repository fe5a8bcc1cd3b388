// The small dense solver of the searches: the Cholesky factor a level at a
// time, the whole solve of a badly scaled matrix, and least squares with
// non-negative coefficients, each against an independent answer.
#include "core/numerics/SmallCholesky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// The normal equations G = A'A, r = A'y of columns A (m points, n columns).
struct Normal {
  std::vector<double> gram, right;
  double yy = 0.0;
};
Normal NormalOf(const std::vector<std::vector<double>>& columns, const std::vector<double>& y) {
  Normal e;
  const std::size_t n = columns.size();
  e.gram.assign(n * n, 0.0);
  e.right.assign(n, 0.0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    e.yy += y[i] * y[i];
    for (std::size_t p = 0; p < n; ++p) {
      e.right[p] += columns[p][i] * y[i];
      for (std::size_t q = 0; q < n; ++q) e.gram[p * n + q] += columns[p][i] * columns[q][i];
    }
  }
  return e;
}

// Levels added one by one give the forward solutions whose squares are the
// part of y the columns explain; a column that repeats another is refused.
TEST(SmallCholesky, LevelsExplainTheDataAndRefuseADependentColumn) {
  // y = 3 + 2 t exactly on t = 0..4: the constant and t explain all of it.
  const std::vector<double> one(5, 1.0), t = {0, 1, 2, 3, 4}, y = {3, 5, 7, 9, 11};
  const Normal e = NormalOf({one, t, t}, y);
  numerics::SmallCholesky<double, 4> factor;
  double z[3] = {};
  double explained = 0.0;
  for (int p = 0; p < 2; ++p) {
    ASSERT_TRUE(factor.SetLevel(p, e.gram.data() + p * 3, e.gram[static_cast<std::size_t>(p * 3 + p)], 1e-12));
    z[p] = factor.Forward(p, e.right[static_cast<std::size_t>(p)], z);
    explained += z[p] * z[p];
  }
  EXPECT_NEAR(explained, e.yy, 1e-12 * e.yy);
  EXPECT_FALSE(factor.SetLevel(2, e.gram.data() + 6, e.gram[8], 1e-12)) << "t twice";
}

// A matrix whose diagonal spans 24 decades, A = D S D with S well
// conditioned, and b = D S u: the solve scaled to a unit diagonal gives
// x = D^-1 u to the last digits of u = (1, -2, 3).
TEST(SmallCholesky, ScaledSolveOfABadlyScaledMatrix) {
  const double d[3] = {1e-6, 1.0, 1e6};
  const double s[9] = {2.0, 0.5, 0.25, 0.5, 3.0, 0.75, 0.25, 0.75, 4.0};
  const double u[3] = {1.0, -2.0, 3.0};
  double a[9], b[3] = {};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      a[i * 3 + j] = d[i] * s[i * 3 + j] * d[j];
      b[i] += s[i * 3 + j] * u[j];
    }
    b[i] *= d[i];
  }
  numerics::SmallCholesky<double, 4> factor;
  ASSERT_TRUE(factor.Factor(a, 3, 0.0));
  factor.Solve(b);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[i] * d[i], u[i], 1e-13) << i;
  const double zero[4] = {1.0, 0.0, 0.0, 0.0};
  EXPECT_FALSE(factor.Factor(zero, 2, 0.0)) << "a column of no length";
}

// Non-negative least squares against every subset of free coefficients
// (the unconstrained solve on each, the feasible one of least residual).
TEST(NonNegativeLeastSquares, EqualsTheBestFeasibleSubset) {
  const std::vector<double> t = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<double> c0, c1, c2, y;
  for (const double v : t) {
    c0.push_back(std::exp(-v / 1.0));
    c1.push_back(std::exp(-v / 3.0));
    c2.push_back(std::exp(-v / 9.0));
    // A negative middle component: the constrained optimum drops it.
    y.push_back(5.0 * std::exp(-v / 1.0) - 2.0 * std::exp(-v / 3.0) + 4.0 * std::exp(-v / 9.0) + 0.01 * std::sin(v));
  }
  const Normal e = NormalOf({c0, c1, c2}, y);
  numerics::NonNegativeLeastSquares<4> nnls;
  double w[3] = {};
  const double value = nnls.Solve(e.gram.data(), e.right.data(), 3, e.yy, w);

  double best = std::numeric_limits<double>::infinity();
  double bestW[3] = {};
  for (int subset = 0; subset < 8; ++subset) {
    std::vector<int> free;
    for (int j = 0; j < 3; ++j)
      if (subset & (1 << j)) free.push_back(j);
    const int m = static_cast<int>(free.size());
    double a[9] = {}, b[3] = {}, v[3] = {};
    for (int i = 0; i < m; ++i) {
      b[i] = e.right[static_cast<std::size_t>(free[static_cast<std::size_t>(i)])];
      for (int k = 0; k < m; ++k) a[i * m + k] = e.gram[static_cast<std::size_t>(free[static_cast<std::size_t>(i)] * 3 + free[static_cast<std::size_t>(k)])];
    }
    if (m > 0) {
      // Cramer's rule for the (at most 3 x 3) subset.
      const auto det = [&](const double* q) {
        if (m == 1) return q[0];
        if (m == 2) return q[0] * q[3] - q[1] * q[2];
        return q[0] * (q[4] * q[8] - q[5] * q[7]) - q[1] * (q[3] * q[8] - q[5] * q[6]) + q[2] * (q[3] * q[7] - q[4] * q[6]);
      };
      const double d = det(a);
      for (int i = 0; i < m; ++i) {
        double q[9];
        for (int k = 0; k < m * m; ++k) q[k] = a[k];
        for (int k = 0; k < m; ++k) q[k * m + i] = b[k];
        v[i] = det(q) / d;
      }
    }
    double full[3] = {};
    bool feasible = true;
    for (int i = 0; i < m; ++i) {
      full[free[static_cast<std::size_t>(i)]] = v[i];
      feasible = feasible && v[i] >= 0.0;
    }
    if (!feasible) continue;
    double ss = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
      const double r = y[i] - full[0] * c0[i] - full[1] * c1[i] - full[2] * c2[i];
      ss += r * r;
    }
    if (ss < best) {
      best = ss;
      for (int j = 0; j < 3; ++j) bestW[j] = full[j];
    }
  }
  EXPECT_EQ(w[1], 0.0);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(w[j], bestW[j], 1e-9) << j;
  EXPECT_NEAR(value, best, 1e-9 * e.yy);
}

}  // namespace
