/*
 * Tables of small systems, worked out by hand, go through the matrix inversion, the polynomial
 * fit, the tridiagonal solvers and the Gauss-Seidel iteration, covering both answers and failure
 * codes. Outputs mostly start with values no case expects, which shows whether a call wrote them
 * or left them alone. The three-state Gauss-Seidel case takes its reference from InvertMatrix, so
 * a failing inversion makes that test fail too.
 */
#include "core/numerics/LinearSolvers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <vector>

#include "platform/scripted/ScriptedBackend.h"

namespace {

// Row pointers over a copy of the given rows.
template <typename T>
struct Rows {
  // The row pointers are taken after the move, so they point into this object's own data. A copied
  // Rows would still point at the rows of its source, and resizing an inner vector would leave its
  // pointer dangling.
  explicit Rows(std::vector<std::vector<T>> values) : data(std::move(values)) {
    for (auto& row : data) rows.push_back(row.data());
  }
  std::vector<std::vector<T>> data;
  std::vector<T*> rows;
  T** get() { return rows.data(); }
};

TEST(InvertMatrix, RealMatrices) {
  struct Case {
    std::vector<std::vector<double>> a, inverse;
    int info;
    double det;
  };
  // The first determinant is 4 * 6 - 7 * 2 = 10, which gives the inverse {6, -7}, {-2, 4} over 10.
  // The 3 x 3 case leaves its inverse empty because only the product is checked there.
  const Case cases[] = {
      {{{4, 7}, {2, 6}}, {{0.6, -0.7}, {-0.2, 0.4}}, 1, 10},
      {{{2}}, {{0.5}}, 1, 2},
      {{{1, 2}, {2, 4}}, {{0, 0}, {0, 0}}, kSingularMatrix, 0},
      {{{2, 0, 1}, {1, 3, 2}, {1, 1, 2}}, {}, 1, 6},
  };
  for (const Case& c : cases) {
    Rows<double> a(c.a);
    const size_t n = c.a.size();
    Rows<double> result(std::vector<std::vector<double>>(n, std::vector<double>(n, 9)));
    // Starting at 5 makes the singular case prove that the determinant is set to 0 on failure as
    // well.
    double det = 5;
    const int info = InvertMatrix(a.get(), result.get(), static_cast<int>(n), &det);
    // Any positive return counts as success, while failure codes must match exactly.
    EXPECT_EQ(info > 0 ? 1 : info, c.info);
    EXPECT_NEAR(det, c.det, 1e-12);
    EXPECT_EQ(a.data, c.a);
    if (c.info > 0) {
      // Check A * result = I rather than the table for the 3 x 3 case.
      for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j) {
          double sum = 0;
          for (size_t k = 0; k < n; ++k) sum += c.a[i][k] * result.data[k][j];
          EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
        }
      // Only the 2 x 2 cases have an element [0][1] in the table; the 3 x 3 inverse is empty and
      // must not be indexed.
      if (n == 2) {
        EXPECT_NEAR(result.data[0][1], c.inverse[0][1], 1e-12);
      }
    }
  }
  double det = 3;
  EXPECT_EQ(InvertMatrix(nullptr, nullptr, 0, &det), kMatrixRejected);
  EXPECT_EQ(det, 0);
}

TEST(InvertMatrix, ComplexMatrix) {
  using C = std::complex<double>;
  // Upper triangular, so the determinant is 1 * 2 = 2 and the element above the diagonal inverts
  // to -i / (1 * 2) = -0.5i.
  Rows<C> a({{C(1, 0), C(0, 1)}, {C(0, 0), C(2, 0)}});
  Rows<C> result({{0, 0}, {0, 0}});
  C det;
  EXPECT_EQ(InvertComplexMatrix(a.get(), result.get(), 2, &det), 1);
  EXPECT_NEAR(std::abs(det - C(2, 0)), 0, 1e-12);
  EXPECT_NEAR(std::abs(result.data[0][1] - C(0, -0.5)), 0, 1e-12);
  EXPECT_NEAR(std::abs(result.data[1][1] - C(0.5, 0)), 0, 1e-12);
  Rows<C> singular({{C(1, 1), C(2, 2)}, {C(1, 1), C(2, 2)}});
  EXPECT_EQ(InvertComplexMatrix(singular.get(), result.get(), 2, &det), kSingularMatrix);
  EXPECT_EQ(det, C(0, 0));
}

TEST(PolynomialFit, FitsAndRejects) {
  struct Case {
    int m;
    std::vector<double> x, y;
    int info;
    std::vector<double> coef;
  };
  // m counts coefficients, lowest power first: {3, -2, 1} is 3 - 2x + x^2, which gives 6 at x =
  // -1. The last case is rejected with three coefficients for two points.
  const Case cases[] = {
      {2, {0, 1, 2}, {1, 3, 5}, 1, {1, 2}},
      {3, {-1, 0, 1, 2}, {6, 3, 2, 3}, 1, {3, -2, 1}},
      {2, {1, 1, 1}, {1, 2, 3}, kSingularMatrix, {}},  // one abscissa cannot give a slope
      {0, {0, 1}, {1, 2}, kMatrixRejected, {}},
      {101, {0, 1}, {1, 2}, kMatrixRejected, {}},
      {3, {0, 1}, {1, 2}, kMatrixRejected, {}},
  };
  for (const Case& c : cases) {
    // At least one element, so that coef[0] can be checked for m = 0; a failed fit must leave the
    // -9 in place.
    std::vector<double> coef(std::max(c.m, 1), -9);
    const int info = PolynomialFit(c.m, static_cast<int>(c.x.size()), c.x.data(), c.y.data(), coef.data());
    EXPECT_EQ(info, c.info) << c.m;
    if (c.info > 0)
      for (int i = 0; i < c.m; ++i) EXPECT_NEAR(coef[i], c.coef[i], 1e-9) << c.m << " " << i;
    else
      EXPECT_EQ(coef[0], -9);
  }
}

TEST(Tridiag, SolvesAndReports) {
  platform::ScriptedBackend backend;
  // Declared after the backend, so it is destroyed first, while the backend still exists.
  platform::ScopedBackend guard(backend);
  struct Case {
    std::vector<double> a, b, c, r, u;
    bool ok;
    std::string alert;
  };
  // a is the lower diagonal, b the main and c the upper; a[0] and c[n-1] lie outside the matrix.
  // In the fourth case the second pivot is 2 - 2 * 1 / 1 = 0. The third matrix is invertible, yet
  // a zero b[0] is reported because rows are not exchanged.
  const Case cases[] = {
      {{0}, {4}, {0}, {2}, {0.5}, true, ""},
      {{0, 1, 1}, {2, 2, 2}, {1, 1, 0}, {4, 8, 8}, {1, 2, 3}, true, ""},
      {{0, 1}, {0, 2}, {1, 0}, {1, 1}, {}, false, "Error: b[0] = 0 in tridiag!"},
      {{0, 2}, {1, 2}, {1, 0}, {1, 1}, {}, false, "Error: bet = 0 in tridiag!"},
      {{}, {}, {}, {}, {}, false, "ERROR: n<1 in tridiag"},
  };
  for (const Case& c : cases) {
    // Messages would otherwise pile up over the cases and break the count of two below, one from
    // each solver.
    backend.ClearRecords();
    const int n = static_cast<int>(c.b.size());
    std::vector<double> u(std::max(n, 1), -1), u2(std::max(n, 1), -1), gam(std::max(n, 1));
    EXPECT_EQ(tridiag(c.a.data(), c.b.data(), c.c.data(), c.r.data(), u.data(), n), c.ok);
    EXPECT_EQ(tridiagWork(c.a.data(), c.b.data(), c.c.data(), c.r.data(), u2.data(), n, gam.data()), c.ok);
    if (c.ok) {
      EXPECT_TRUE(backend.Messages().empty());
      for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(u[i], c.u[i], 1e-12);
        EXPECT_EQ(u2[i], u[i]);
      }
    } else {
      ASSERT_EQ(backend.Messages().size(), 2u);
      EXPECT_EQ(backend.Messages()[0].text, c.alert);
    }
  }
}

TEST(GaussSeidel, OccupanciesOfThreeStateChainMatchAlglibEquilibrium) {
  // Rates q[i][j] from state i to j; the equilibrium solves p Q = 0, sum p = 1.
  const double q[3][3] = {{0, 2, 1}, {3, 0, 4}, {0.5, 6, 0}};
  std::vector<std::vector<double>> at(3, std::vector<double>(3));
  for (int i = 0; i < 3; ++i) {
    double out = 0;
    for (int j = 0; j < 3; ++j) out += q[i][j];
    // State 0 is left at rate 2 + 1 = 3, so column 0 becomes -3, 2, 1. Each column sums to 0,
    // which makes one balance equation redundant and lets the reference replace it.
    for (int j = 0; j < 3; ++j) at[j][i] = i == j ? -out : q[i][j];  // A = Q transposed
  }
  // Reference: replace the last balance equation by the normalisation and invert.
  std::vector<std::vector<double>> m = at;
  m[2] = {1, 1, 1};
  Rows<double> mr(m), inv(std::vector<std::vector<double>>(3, std::vector<double>(3)));
  ASSERT_EQ(InvertMatrix(mr.get(), inv.get(), 3, nullptr), 1);
  Rows<double> a(at);
  std::vector<double> p(3);
  ASSERT_EQ(GaussSeidelProbabilities(3, a.get(), nullptr, p.data(), 10000, 1e-13), GaussSeidelResult::Converged);
  // The right-hand side of the reference system is (0, 0, 1), so its solution is the last column
  // of the inverse.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], inv.data[i][2], 1e-12) << i;
}

TEST(GaussSeidel, ReportsWhatWentWrong) {
  struct Case {
    std::vector<std::vector<double>> a;
    int maxSweeps;
    double tolerance;
    GaussSeidelResult result;
    std::vector<double> p;  // empty: not checked
  };
  const std::vector<std::vector<double>> chain = {{-1, 2}, {1, -2}};  // equilibrium 2/3, 1/3
  // One sweep from 0.5, 0.5 gives p0 = 2 * 0.5 = 1, then p1 = 1 / 2 from the new p0, and scaling
  // to sum 1 yields 2/3, 1/3. Tolerance 0 accepts that single sweep, whereas 1e-300 reports that
  // the values still moved. The last matrix has a zero on its diagonal, by which a sweep would
  // have to divide.
  const Case cases[] = {
      {chain, -1, 0, GaussSeidelResult::Converged, {0.5, 0.5}},        // no sweep at all
      {chain, 0, 0, GaussSeidelResult::Converged, {2.0 / 3, 1.0 / 3}},  // exactly one sweep
      {chain, 200, 1e-12, GaussSeidelResult::Converged, {2.0 / 3, 1.0 / 3}},
      {{{-1, 2, 0}, {1, -2, 1}, {0, 0, -1}}, 0, 1e-300, GaussSeidelResult::NotConverged, {}},
      {{{1, 0}, {0, 1}}, 100, 1e-9, GaussSeidelResult::ZeroSum, {}},  // only p = 0 solves it
      {{{0, 1}, {1, 1}}, 100, 1e-9, GaussSeidelResult::BadInput, {7, 7}},
  };
  for (const Case& c : cases) {
    Rows<double> a(c.a);
    // The 7s must survive bad input, and they are not the starting guess: without a sweep the
    // chain comes out as 0.5, 0.5.
    std::vector<double> p(c.a.size(), 7);
    EXPECT_EQ(GaussSeidelProbabilities(static_cast<int>(c.a.size()), a.get(), nullptr, p.data(), c.maxSweeps,
                                       c.tolerance),
              c.result)
        << c.maxSweeps;
    for (size_t i = 0; i < c.p.size(); ++i) EXPECT_NEAR(p[i], c.p[i], 1e-12) << i;
  }
  EXPECT_EQ(GaussSeidelProbabilities(0, nullptr, nullptr, nullptr, 10, 0), GaussSeidelResult::BadInput);
}

TEST(SmallHelpers, SameSignsAndLogBinEnd) {
  // The zero in a matches the -5 in b, so a zero agrees with either sign here; -2 against 1 is
  // what fails.
  const double a[] = {1, -2, 0}, b[] = {3, -1, -5}, c[] = {3, 1, 0};
  EXPECT_TRUE(SameSigns(a, b, 3));
  EXPECT_FALSE(SameSigns(a, c, 3));
  EXPECT_TRUE(SameSigns(a, c, 0));
  struct Case {
    int start;
    double width;
    int end;
  };
  // In these cases the end is the whole part of the width less 1, but not before the start: width
  // 3.5 from 0 ends at 2, width 3 from 5 stays at 5. NaN gives the start, and a huge width stops
  // at INT_MAX instead of overflowing.
  const Case cases[] = {{5, 3.0, 5}, {0, 3.0, 2}, {0, 3.5, 2}, {0, 4.0, 3}, {7, NAN, 7}, {0, 1e300, INT_MAX}};
  for (const Case& c : cases) EXPECT_EQ(LogBinEnd(c.start, c.width), c.end) << c.start << " " << c.width;
}

}  // namespace
