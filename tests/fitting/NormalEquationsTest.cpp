#include "fitting/NormalEquations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/settings/VudSettings.h"
#include "fitting/FreeParameters.h"

namespace {

struct Basis {
  std::vector<std::vector<double>> rows;
  std::vector<const double*> pointers;
  explicit Basis(std::vector<std::vector<double>> r) : rows(std::move(r)) {
    for (const auto& row : rows) pointers.push_back(row.data());
  }
};

}  // namespace

// A straight line through exact points: the coefficients are the line's,
// nothing is left over.
TEST(NormalEquations, SolvesAnExactLine) {
  Basis basis({{1, 1, 1, 1, 1}, {0, 1, 2, 3, 4}});
  const std::vector<std::int32_t> y{3, 5, 7, 9, 11};
  std::vector<std::int32_t> curve(5, -1);
  double coef[2] = {};
  double chi2 = -1;
  NormalEquations solver(2, 5);
  ASSERT_TRUE(solver.Solve(basis.pointers.data(), y.data(), curve.data(), coef, 0, 1, &chi2, 0, nullptr));
  EXPECT_NEAR(coef[0], 3.0, 1e-12);
  EXPECT_NEAR(coef[1], 2.0, 1e-12);
  EXPECT_NEAR(chi2, 0.0, 1e-18);
  EXPECT_EQ(curve, y);
}

// The integer curve takes fit values below 2.14e9 in magnitude, truncated;
// others become 0, while chi2 is computed with the true fit value.
TEST(NormalEquations, CurveLimitAndTrueChi2) {
  struct Case {
    std::int32_t a, b;
    std::int32_t curve;
  };
  const Case cases[] = {
      {2139999999, 2139999999, 2139999999},
      {2140000000, 2140000000, 0},
      {-2140000000, -2140000000, 0},
      {-2139999999, -2139999999, -2139999999},
      {2147483647, 2133333333, 0},  // mean 2140408490
      {-2147483647, 1, -1073741823},
  };
  Basis basis({{1, 1}});
  NormalEquations solver(1, 2);
  for (const Case& c : cases) {
    const std::vector<std::int32_t> y{c.a, c.b};
    std::vector<std::int32_t> curve(2, 7);
    double coef = 0, chi2 = 0;
    solver.Solve(basis.pointers.data(), y.data(), curve.data(), &coef, 0, 1, &chi2, 0, nullptr);
    const double mean = (static_cast<double>(c.a) + c.b) / 2;
    EXPECT_DOUBLE_EQ(coef, mean) << c.a;
    EXPECT_EQ(curve[0], c.curve) << c.a;
    EXPECT_EQ(curve[1], c.curve) << c.a;
    const double expected = (mean - c.a) * (mean - c.a) + (mean - c.b) * (mean - c.b);
    EXPECT_NEAR(chi2, expected, expected * 1e-12) << c.a;
  }
}

// Three close exponentials and an offset on 24 points (Lanczos' example):
// the least-squares solution has a residual no larger than that of the
// coefficients the data were made from. With the normal matrix rounded to
// single precision the residual came out about 10^6 times larger.
TEST(NormalEquations, SolvesCloseExponentialsToTheirLeastSquaresResidual) {
  constexpr int np = 24;
  const double rates[3] = {1.0, 3.0, 5.0};
  const double truth[4] = {0.0951e9, 0.8607e9, 1.5576e9, 0.0};
  std::vector<std::vector<double>> rows(4, std::vector<double>(np, 1.0));
  std::vector<std::int32_t> y(np), curve(np);
  double truthChi2 = 0.0;
  for (int l = 0; l < np; ++l) {
    const double x = 0.05 * l;
    double model = truth[3];
    for (int k = 0; k < 3; ++k) {
      rows[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)] = std::exp(-rates[k] * x);
      model += truth[k] * std::exp(-rates[k] * x);
    }
    y[static_cast<std::size_t>(l)] = static_cast<std::int32_t>(std::lround(model / 2));
    truthChi2 += std::pow(model / 2 - y[static_cast<std::size_t>(l)], 2);
  }
  Basis basis(rows);
  NormalEquations solver(4, np);
  double coef[4], chi2 = 0;
  solver.Solve(basis.pointers.data(), y.data(), curve.data(), coef, 0, 1, &chi2, 0, nullptr);
  EXPECT_LE(chi2, truthChi2 * (1 + 1e-9));
  EXPECT_GT(chi2, 0.0);
  // Half a unit of rounding in each sample moves the coefficients by a few units.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(coef[k], truth[k] / 2, 30.0) << k;
  EXPECT_NEAR(coef[3], 0.0, 30.0);
}

// A fast growing component over a long window (basis exp(-t/2), exp(t/55)
// and the offset): its basis function reaches e^36 at the end, so its row of the normal matrix is some 10^31 times the
// others'. The residual is still the least-squares one (numpy lstsq on the
// column-scaled basis, tests/data/expfits/normal_equations_growing_reference.py:
// 7.015824876419985e18); pivoting on the unscaled matrix gave a residual
// several times larger.
TEST(NormalEquations, GrowingComponentKeepsTheLeastSquaresResidual) {
  constexpr int np = 2001;
  std::vector<std::vector<double>> rows(3, std::vector<double>(np, 1.0));
  std::vector<std::int32_t> y(np), curve(np);
  for (int l = 0; l < np; ++l) {
    rows[0][static_cast<std::size_t>(l)] = std::exp(-l / 2.0);
    rows[1][static_cast<std::size_t>(l)] = std::exp(l / 55.0);
    y[static_cast<std::size_t>(l)] = 100000000 + ((l * 7919) % 1000 - 500) * 200000;
  }
  const std::int32_t jump[5] = {535000000, 533732227, 277008294, 133750000, 69727488};
  for (int k = 0; k < 5; ++k) y[static_cast<std::size_t>(np - 5 + k)] = jump[k];
  Basis basis(rows);
  NormalEquations solver(3, np);
  double coef[3] = {}, chi2 = 0;
  ASSERT_TRUE(solver.Solve(basis.pointers.data(), y.data(), curve.data(), coef, 0, 1, &chi2, 0, nullptr));
  EXPECT_NEAR(chi2, 7.015824876419985e18, 7.015824876419985e18 * 1e-9);
  // The offset, then the amplitudes of exp(-t/2) and exp(t/55).
  EXPECT_NEAR(coef[2], 99399244.6229084, 1e-2);
  EXPECT_NEAR(coef[0], -4440262.016099855, 1e-2);
  EXPECT_NEAR(coef[1], 6.683629749234154e-09, 1e-17);
}

// Two equal rates make two equal basis functions: the matrix is singular,
// the objective stays finite.
TEST(NormalEquations, SingularMatrixGivesAFiniteObjective) {
  std::vector<double> e(50);
  for (int i = 0; i < 50; ++i) e[static_cast<std::size_t>(i)] = std::exp(-0.1 * i);
  Basis basis({e, e, std::vector<double>(50, 1.0)});
  std::vector<std::int32_t> y(50), curve(50);
  for (int i = 0; i < 50; ++i) y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(1000 * e[static_cast<std::size_t>(i)]) + 5;
  double coef[3], chi2 = -1;
  NormalEquations solver(3, 50);
  solver.Solve(basis.pointers.data(), y.data(), curve.data(), coef, 0, 1, &chi2, 0, nullptr);
  EXPECT_TRUE(std::isfinite(chi2));
  EXPECT_LT(chi2, NormalEquations::kUnusableValue);
  for (double c : coef) EXPECT_TRUE(std::isfinite(c));
  // ... and the solver says so, for a fit to take the point as one it
  // cannot evaluate.
  EXPECT_TRUE(solver.Singular());
}

// Singular() follows the last matrix: equal rows, a row that vanished
// (an exponential that underflows at every point) and fewer points than
// functions (whose rank rounding would hide) are singular; distinct
// exponentials are not.
TEST(NormalEquations, SingularFollowsTheLastMatrix) {
  std::vector<double> e1(6), e2(6), tiny(6), one(6, 1.0);
  for (int i = 0; i < 6; ++i) {
    e1[static_cast<std::size_t>(i)] = std::exp(-0.5 * i);
    e2[static_cast<std::size_t>(i)] = std::exp(-0.1 * i);
    tiny[static_cast<std::size_t>(i)] = std::exp(-800.0 * (i + 1));
  }
  struct Case {
    const char* name;
    std::vector<std::vector<double>> rows;
    bool singular;
  };
  const Case cases[] = {
      {"distinct", {e1, e2, one}, false},
      {"equal rows", {e1, e1, one}, true},
      {"vanished row", {e1, tiny, one}, true},
      {"distinct again", {e1, e2, one}, false},
  };
  NormalEquations solver(3, 6);
  for (const Case& c : cases) {
    Basis basis(c.rows);
    solver.PrepareMatrix(basis.pointers.data());
    EXPECT_EQ(solver.Singular(), c.singular) << c.name;
  }
  // Four functions on three points: the rounded matrix may well invert.
  Basis four({{1, 1, 1}, {1, 0.5, 0.25}, {1, 0.25, 0.0625}, {1, 0.9, 0.81}});
  NormalEquations fewPoints(4, 3);
  fewPoints.PrepareMatrix(four.pointers.data());
  EXPECT_TRUE(fewPoints.Singular());
}

// The fixed term w * common is taken off the data and added to the curve.
TEST(NormalEquations, CommonTermIsPartOfTheModel) {
  Basis basis({{1, 1, 1}});
  const std::vector<double> common{10, 20, 30};
  const std::vector<std::int32_t> y{27, 47, 67};  // 7 + 2 * common
  std::vector<std::int32_t> curve(3);
  double coef = 0, chi2 = -1;
  NormalEquations solver(1, 3);
  solver.Solve(basis.pointers.data(), y.data(), curve.data(), &coef, 2.0, 1, &chi2, 1, common.data());
  EXPECT_NEAR(coef, 7.0, 1e-12);
  EXPECT_NEAR(chi2, 0.0, 1e-18);
  EXPECT_EQ(curve, y);
}

TEST(NormalEquations, RefusesMoreThanThirtyBasisFunctions) {
  EXPECT_TRUE(NormalEquations(30, 40).Valid());
  NormalEquations solver(31, 40);
  EXPECT_FALSE(solver.Valid());
  std::vector<std::vector<double>> rows(31, std::vector<double>(40, 1.0));
  Basis basis(rows);
  std::vector<std::int32_t> y(40, 1), curve(40, 9);
  std::vector<double> coef(31, 5.0);
  double chi2 = 0;
  EXPECT_FALSE(solver.Solve(basis.pointers.data(), y.data(), curve.data(), coef.data(), 0, 1, &chi2, 0, nullptr));
  EXPECT_EQ(chi2, NormalEquations::kUnusableValue);
  EXPECT_EQ(coef[0], 0.0);
  EXPECT_EQ(curve[0], 9);
}

TEST(FreeParameters, PackAndUnpackTheFlaggedElements) {
  VudSettings settings;
  for (int i = 0; i < 8; ++i) settings.A[static_cast<std::size_t>(i)] = 10.0 + i;
  settings.AFit[1] = settings.AFit[3] = settings.AFit[4] = 1;
  settings.AFit[5] = 1;  // beyond m
  double packed[8] = {};
  EXPECT_EQ(PackFreeParameters(settings, packed, 4), 3);
  EXPECT_EQ(packed[0], 11.0);
  EXPECT_EQ(packed[1], 13.0);
  EXPECT_EQ(packed[2], 14.0);

  const double changed[3] = {-1.0, -3.0, -4.0};
  EXPECT_EQ(UnpackFreeParameters(settings, changed, 4), 3);
  const double expected[8] = {10, -1, 12, -3, -4, 15, 16, 17};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(settings.A[static_cast<std::size_t>(i)], expected[i]) << i;
}

// A solve over a long window lets the window take its events on the way:
// the tick comes at least once for every kTickPoints points of the
// matrix's pass and of the curve's, also through the orthogonal solve of
// an ill-conditioned basis (two rates 0.1 % apart), which ticks between
// its rows besides.
TEST(NormalEquations, LongPassesTick) {
  constexpr int kPoints = 10 * NormalEquations::kTickPoints + 17;
  struct Case {
    double rateB;
    bool orthogonal;
  };
  for (const Case c : {Case{1e-4, false}, Case{1.001e-5, true}}) {
    std::vector<double> one(kPoints, 1.0), a(kPoints), b(kPoints);
    std::vector<std::int32_t> y(kPoints), curve(kPoints);
    for (int i = 0; i < kPoints; ++i) {
      a[static_cast<std::size_t>(i)] = std::exp(-1e-5 * i);
      b[static_cast<std::size_t>(i)] = std::exp(-c.rateB * i);
      y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(100 + 1000 * a[static_cast<std::size_t>(i)]);
    }
    const double* rows[] = {one.data(), a.data(), b.data()};
    NormalEquations solver(3, kPoints);
    solver.AllowOrthogonal(c.orthogonal);
    int ticks = 0;
    solver.SetTick([&ticks] { ++ticks; });
    double coef[3] = {}, chi2 = 0.0;
    solver.Solve(rows, y.data(), curve.data(), coef, 0, 1, &chi2, 0, nullptr);
    EXPECT_GE(ticks, 2 * (kPoints / NormalEquations::kTickPoints)) << c.orthogonal;
  }
}

// Orthogonalised over the caller's own rows, a solve gives the numbers of
// the solve on a copy, to the bit; the rows are then the caller's to make
// again, and until it prepares them again nothing is solved from them. A
// well-conditioned basis is not orthogonalised and lends nothing.
TEST(NormalEquations, OrthogonalisedOverTheBasisRowsTheSameNumbers) {
  constexpr int kPoints = 3000;
  struct Case {
    double rateB;
    bool lent;
  };
  for (const Case c : {Case{2e-3, false}, Case{1.0005e-4, true}}) {
    const auto fill = [&](std::vector<double>& one, std::vector<double>& a, std::vector<double>& b) {
      for (int i = 0; i < kPoints; ++i) {
        one[static_cast<std::size_t>(i)] = 1.0;
        a[static_cast<std::size_t>(i)] = std::exp(-1e-4 * i);
        b[static_cast<std::size_t>(i)] = std::exp(-c.rateB * i);
      }
    };
    std::vector<double> one(kPoints), a(kPoints), b(kPoints);
    fill(one, a, b);
    std::vector<std::int32_t> y(kPoints), curve(kPoints), curveOver(kPoints);
    for (int i = 0; i < kPoints; ++i)
      y[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(100 + 1000 * a[static_cast<std::size_t>(i)] +
                                                                 7 * std::sin(0.37 * i));
    const double* rows[] = {one.data(), a.data(), b.data()};
    NormalEquations copy(3, kPoints);
    copy.AllowOrthogonal(true);
    double coef[3] = {}, chi2 = 0.0;
    copy.Solve(rows, y.data(), curve.data(), coef, 0, 1, &chi2, 0, nullptr);

    NormalEquations over(3, kPoints);
    over.AllowOrthogonal(true);
    double* own[] = {one.data(), a.data(), b.data()};
    over.PrepareMatrixOverRows(own);
    EXPECT_EQ(over.RowsLent(), c.lent) << c.rateB;
    double coefOver[3] = {}, chi2Over = 0.0;
    ASSERT_TRUE(over.PreparedCoefficients(rows, y.data(), coefOver, 0, 0, nullptr)) << c.rateB;
    if (over.RowsLent()) {
      over.ReturnRows();
      double again[3] = {};
      EXPECT_FALSE(over.PreparedCoefficients(rows, y.data(), again, 0, 0, nullptr));
      fill(one, a, b);
    }
    over.FitValues(rows, y.data(), curveOver.data(), coefOver, 0, 1, &chi2Over, 0, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(coefOver[k], coef[k]) << c.rateB << " " << k;
    EXPECT_EQ(chi2Over, chi2) << c.rateB;
    EXPECT_EQ(curveOver, curve) << c.rateB;
  }
}
