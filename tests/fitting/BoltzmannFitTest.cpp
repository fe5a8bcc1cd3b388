// The Boltzmann fit object (start values, objective, the two-sign run and
// its results against a reference) and the start of the Gaussian-mixture
// fit of amplitude histograms.
#include "fitting/BoltzmannFit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fitting/AmpHistoGaussFit.h"

namespace {

// A fit loop without keys or STOP.
FitLoopIo Quiet() { return FitLoopIo{}; }

// The data come from the same function the fit evaluates, so the best possible residual is 0 apart
// from rounding.
std::vector<double> Curve(const std::vector<double>& x, BoltzmannFit::Parameters p) {
  std::vector<double> y;
  for (double v : x) y.push_back(BoltzmannFit::Value(v, p.data()));
  return y;
}

TEST(BoltzmannFitStart, ValuesFromTheData) {
  struct Case {
    const char* what;
    std::vector<double> x, y;
    BoltzmannFit::Parameters start;
  };
  // The start values are ordered f, c = e / f, Vhalf, k. In these cases g is the x of largest
  // magnitude and Vhalf the middle of the x range, unless that middle is too close to 0. For the
  // last case the middle is 0.1, so Vhalf becomes (-10 + 15.3) / 2.5 = 2.12. Data falling away
  // from f take k = g instead of -g.
  const Case cases[] = {
      // f = 1 (|ymax| larger), e = 0.1, c = 0.1; g = -100; Vhalf = -60; rising towards f: k = -g.
      {"rising positive data", {-100, -60, -20}, {0.1, 0.5, 1.0}, {1.0, 0.1, -60.0, 100.0}},
      {"falling positive data", {-100, -60, -20}, {1.0, 0.5, 0.1}, {1.0, 0.1, -60.0, -100.0}},
      // f = -2, e = -0.5: c = 0.25; the current grows in magnitude towards f.
      {"negative currents", {-80, -40, 0}, {-0.5, -1.0, -2.0}, {-2.0, 0.25, -40.0, 80.0}},
      // e / f below 0.0001 is raised to it.
      {"offset raised", {10, 20, 30}, {-1.0, 0.0, 5.0}, {5.0, 0.0001, 20.0, -30.0}},
      // |Vhalf / g| = 0.1 / 10 < 0.1: Vhalf = (xmin + 1.5 xmax) / 2.5.
      {"symmetric x", {-10, 0, 10.2}, {1.0, 2.0, 3.0}, {3.0, 1.0 / 3.0, (-10 + 1.5 * 10.2) / 2.5, -10.2}},
  };
  for (const Case& c : cases) {
    BoltzmannFit fit(static_cast<int>(c.x.size()), c.x.data(), c.y.data(), nullptr, 0.1);
    ASSERT_TRUE(fit.Usable()) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(fit.StartValues()[i], c.start[i], 1e-12) << c.what << " parameter " << i;
  }
}

// Without a nonzero y there is no f to divide by, and without a nonzero x there is no scale for
// the slope. An empty data set is unusable too and reports dimension 0, even though its pointers
// are valid.
TEST(BoltzmannFitStart, DataWithoutStartValuesAreRefused) {
  const std::vector<double> x{-80, -40, 0}, zeros{0, 0, 0}, y{1, 2, 3};
  EXPECT_EQ(BoltzmannFit(3, x.data(), zeros.data(), nullptr, 0.1).Refusal(), "all y values are 0");
  EXPECT_EQ(BoltzmannFit(3, zeros.data(), y.data(), nullptr, 0.1).Refusal(), "all x values are 0");
  EXPECT_FALSE(BoltzmannFit(0, x.data(), y.data(), nullptr, 0.1).Usable());
  EXPECT_EQ(BoltzmannFit(0, x.data(), y.data(), nullptr, 0.1).Dimension(), 0);
}

TEST(BoltzmannFitObjective, OffsetAboveOneIsRefused) {
  const std::vector<double> x{-60, -40, -20}, y{1.0, 0.5, 0.1};
  BoltzmannFit fit(3, x.data(), y.data(), nullptr, 0.1);
  // Vhalf and k suit the data, so c alone decides whether the objective is refused.
  double p[4] = {1.0, 1.0, -40.0, 5.0};
  EXPECT_LT(fit.Objective(p), 1e30) << "c = 1 is allowed";
  // The limit is one-sided and includes 1 itself: the smallest excess returns the fixed value
  // 1e30, far above any sum of squares these data can give, while a negative c is evaluated
  // normally.
  p[1] = 1.0000001;
  EXPECT_EQ(fit.Objective(p), 1e30);
  p[1] = -0.5;
  EXPECT_LT(fit.Objective(p), 1e30) << "c below 0 is allowed";
}

TEST(BoltzmannFitRun, NoiseFreeCurveComesBack) {
  std::vector<double> x;
  for (double v = -120; v <= 40; v += 10) x.push_back(v);
  // The x of largest magnitude is -120 and the current grows in magnitude with x, so the start
  // rule gives k = +120, the opposite sign to the true -7.5. The test therefore also depends on
  // the run with the other slope sign.
  const BoltzmannFit::Parameters truth{-2e-9, 0.05, -35.0, -7.5};
  const std::vector<double> y = Curve(x, truth);
  double out[4] = {};
  BoltzmannFit fit(static_cast<int>(x.size()), x.data(), y.data(), out, 0.2);
  FitLoopIo io = Quiet();
  const double residual = fit.RunBothSlopeSigns(4000, io);
  // The currents are about 1e-9, so their squares are tiny and the bound must be too. Over 17
  // points, 1e-28 means an rms error near 2.4e-15, about a millionth of the amplitude.
  EXPECT_LT(residual, 1e-28);
  EXPECT_NEAR(out[0], truth[0], 1e-13);
  EXPECT_NEAR(out[1], truth[1], 1e-4);
  EXPECT_NEAR(out[2], truth[2], 1e-3);
  EXPECT_NEAR(out[3], truth[3], 1e-3);
}

// The reference fit was computed once with Debian's
// python3-scipy 1.10.1: scipy.optimize.least_squares on f(p, x) - y from
// (1, 0.1, -40, 8) with xtol = ftol = gtol = 1e-15; y = f((1, 0.1, -40, 8),
// x) + noise.
TEST(BoltzmannFitRun, NoisyCurveAsGoodAsLeastSquares) {
  // Fixed numbers instead of a random generator, because the reference parameters hold for exactly
  // this noise.
  const double noise[15] = {0.013, -0.021, 0.008,  0.017, -0.011, -0.019, 0.024, -0.006,
                            0.002, 0.015,  -0.013, 0.009, -0.022, 0.004,  0.011};
  std::vector<double> x, y;
  for (int i = 0; i < 15; ++i) {
    x.push_back(-100.0 + 10.0 * i);
    const double p[4] = {1.0, 0.1, -40.0, 8.0};
    y.push_back(BoltzmannFit::Value(x.back(), p) + noise[i]);
  }
  constexpr double kScipyResidual = 0.002993612071980814;
  const double kScipyParams[4] = {1.002529435198864, 0.09825922632996094, -39.920679184752494, 8.31051277490396};
  BoltzmannFit fit(15, x.data(), y.data(), nullptr, 0.2);
  FitLoopIo io = Quiet();
  const double residual = fit.RunBothSlopeSigns(4000, io);
  // A lower sum of squares than the reference would be welcome, so the check has an upper bound
  // alone, 0.1 % above it.
  EXPECT_LE(residual, 1.001 * kScipyResidual);
  // The tolerance is 0.2 % of each parameter, about 0.08 for Vhalf. The absolute value is needed
  // since a negative Vhalf would make the tolerance negative.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(fit.Params()[i], kScipyParams[i], 2e-3 * std::fabs(kScipyParams[i])) << i;
}

TEST(BoltzmannFitRun, RightStartSignKeepsTheFirstRun) {
  std::vector<double> x;
  for (double v = 0; v <= 100; v += 10) x.push_back(v);
  // Rising data over positive x start with k = -g = -100, the sign of the truth.
  const std::vector<double> y = Curve(x, {1.0, 0.02, 50.0, -9.0});
  BoltzmannFit fit(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 0.2);
  ASSERT_EQ(fit.StartValues()[3], -100.0);
  // Copied before either fit runs, so both begin from the same start values. With the same limit
  // of 300 iterations the first runs are identical, which is why the doubles below can be compared
  // exactly.
  BoltzmannFit alone = fit;
  FitLoopIo io = Quiet();
  alone.maxIterations = 300;
  const double single = alone.Run(io);
  const double both = fit.RunBothSlopeSigns(300, io);
  EXPECT_EQ(both, single) << "the first run's result";
  EXPECT_EQ(fit.Params(), alone.Params()) << "the object stays at the first run's parameters";
  EXPECT_LT(fit.Params()[3], 0.0);
}

TEST(BoltzmannFitRun, WrongStartSignTakesTheSecondRun) {
  std::vector<double> x;
  for (double v = -100; v <= 0; v += 10) x.push_back(v);
  // Over negative x the same rule starts rising data with k = +100.
  const std::vector<double> y = Curve(x, {1.0, 0.02, -50.0, -9.0});
  BoltzmannFit fit(static_cast<int>(x.size()), x.data(), y.data(), nullptr, 0.2);
  // This must hold for the test to mean anything: with a negative start the first run could reach
  // the true slope of -9 without the second.
  ASSERT_EQ(fit.StartValues()[3], 100.0);
  FitLoopIo io = Quiet();
  const double residual = fit.RunBothSlopeSigns(3000, io);
  EXPECT_LT(fit.Params()[3], 0.0);
  EXPECT_LT(residual, 1e-8);
}

// A component has three parameters, mean, width and height, but the requirement is two bins for
// each: three components need 6 bins and 5 are refused, while two components are content with 4.
// Zero components are refused as well.
TEST(AmpHistoGaussFitSetUp, RefusedWithoutTwoBinsPerComponent) {
  const std::vector<double> x{0, 1, 2, 3, 4};
  const std::vector<int> counts{1, 5, 2, 8, 1};
  EXPECT_FALSE(AmpHistoGaussFit(5, 3, x.data(), counts.data(), 0, 0, nullptr).IsSetUp()) << "2n - 1 bins";
  EXPECT_FALSE(AmpHistoGaussFit(5, 0, x.data(), counts.data(), 0, 0, nullptr).IsSetUp());
  // Forty bins are more than the 26 that 13 components need, so the refusal can come from the
  // upper limit of 12 alone.
  std::vector<double> many(40);
  std::vector<int> manyCounts(40, 1);
  for (int i = 0; i < 40; ++i) many[static_cast<std::size_t>(i)] = i;
  EXPECT_FALSE(AmpHistoGaussFit(40, 13, many.data(), manyCounts.data(), 0, 0, nullptr).IsSetUp()) << "n above 12";
  AmpHistoGaussFit two(4, 2, x.data(), counts.data(), 0, 0, nullptr);
  EXPECT_TRUE(two.IsSetUp()) << "2n bins";
  EXPECT_EQ(two.GetSimplex().Parameters(), 6);
}

// Three levels at 2, 5 and 8 pA (sigma 0.4, 0.3, 0.3; heights 40, 100, 10)
// in bins of 0.1 pA: the automatic start finds each level at its peak with
// its width and height, sorted by mean.
TEST(AmpHistoGaussFitSetUp, DefaultStartAtThePeaksSortedByMean) {
  // Each row is mean, sigma and height, the same order as a triplet in the fit's parameters, so
  // component k starts at index 3k.
  const double levels[3][3] = {{2.0, 0.4, 40.0}, {5.0, 0.3, 100.0}, {8.0, 0.3, 10.0}};
  std::vector<double> x;
  std::vector<int> counts;
  for (int i = 0; i < 100; ++i) {
    x.push_back(0.1 * i);
    double sum = 0.0;
    // Neighbouring levels are at least 7.5 sigma apart, so at each peak the sum is practically
    // that level's own height.
    for (const auto& l : levels) sum += l[2] * std::exp(-0.5 * std::pow((x.back() - l[0]) / l[1], 2));
    counts.push_back(static_cast<int>(std::lround(sum)));
  }
  AmpHistoGaussFit fit(100, 3, x.data(), counts.data(), 0, 0, nullptr);
  ASSERT_TRUE(fit.IsSetUp());
  EXPECT_EQ(fit.ParameterCount(), 9);
  // By height the levels would come as 5, 2, 8, so this order shows the sorting by mean. The mean
  // may be off by one bin, the width by 25 % and the height by 15 %.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(fit.Params()[static_cast<std::size_t>(3 * k)], levels[k][0], 0.1);
    EXPECT_NEAR(fit.Params()[static_cast<std::size_t>(3 * k + 1)], levels[k][1], 0.25 * levels[k][1]);
    EXPECT_NEAR(fit.Params()[static_cast<std::size_t>(3 * k + 2)], levels[k][2], 0.15 * levels[k][2]);
  }
  // No fit has run yet, so the saved start and the current parameters must still agree.
  EXPECT_EQ(fit.StartCopy(), fit.Params());
  EXPECT_EQ(fit.XMin(), 0.0);
  EXPECT_DOUBLE_EQ(fit.XMax(), 9.9);

  // More components than peaks: the rest at the quantiles of the counts,
  // inside the bins and sorted.
  std::vector<int> one(100, 0);
  // All counts sit in the bin at 3.0, which leaves one peak for three components. Their means may
  // coincide, so the order is checked with less-or-equal.
  one[30] = 50;
  AmpHistoGaussFit three(100, 3, x.data(), one.data(), 0, 0, nullptr);
  for (int k = 0; k < 3; ++k) {
    EXPECT_GE(three.Params()[static_cast<std::size_t>(3 * k)], 0.0);
    EXPECT_LE(three.Params()[static_cast<std::size_t>(3 * k)], 9.9);
  }
  EXPECT_LE(three.Params()[0], three.Params()[3]);
  EXPECT_LE(three.Params()[3], three.Params()[6]);
}

TEST(AmpHistoGaussFitSetUp, EqualSpacingFromThreeComponents) {
  std::vector<double> x;
  for (int i = 0; i < 8; ++i) x.push_back(i);
  const std::vector<int> counts(8, 4);
  const double given[9] = {1.0, 0.2, 10.0, 3.0, 0.3, 20.0, 5.0, 0.4, 30.0};
  AmpHistoGaussFit three(8, 3, x.data(), counts.data(), 1, 1, given);
  ASSERT_TRUE(three.IsSetUp());
  EXPECT_TRUE(three.EqualSpacing());
  EXPECT_EQ(three.ParameterCount(), 8);
  // With equal spacing the three means 1, 3, 5 are replaced by the spacing 2 and the first mean 1,
  // followed by width and height of each component. That leaves 9 - 3 + 2 = 8 parameters.
  const double expected[8] = {2.0, 1.0, 0.2, 10.0, 0.3, 20.0, 0.4, 30.0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(three.Params()[i], expected[i]) << i;

  // Two means are as many numbers as a spacing and a first mean, so nothing would be saved. The
  // first two triplets are taken over as given, with the second mean, 3, at index 3.
  AmpHistoGaussFit two(8, 2, x.data(), counts.data(), 1, 1, given);
  EXPECT_FALSE(two.EqualSpacing()) << "cleared below three components";
  EXPECT_EQ(two.ParameterCount(), 6);
  EXPECT_EQ(two.Params()[3], 3.0);
}

TEST(AmpHistoGaussFitSetUp, SortByMeanExchangesTriplets) {
  // Width and height are a tenth and ten times the mean, so a triplet torn apart by the sorting
  // would show at once.
  double t[9] = {3, 0.3, 30, 1, 0.1, 10, 2, 0.2, 20};
  AmpHistoGaussFit::SortByMean(t, 3);
  const double sorted[9] = {1, 0.1, 10, 2, 0.2, 20, 3, 0.3, 30};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(t[i], sorted[i]);
}

}  // namespace
