/*
 * Checks a Mersenne Twister generator with its uniform and Gaussian deviates, and a set of special
 * functions, against the standard library, closed forms and exact sums. The generator's state is
 * shared across the process, so the tests that compare sequences or statistics seed it first. The
 * logarithmic factorial and binomial functions use tables filled on demand, which must leave that
 * state alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "core/numerics/RandomNumbers.h"
#include "core/numerics/SpecialFunctions.h"

namespace {

// Runs in a fresh process, where nothing has seeded the generator yet.
TEST(RandomNumbersDeathTest, UnseededGeneratorStartsFromSeed5489) {
  // The threadsafe style runs the test binary anew for the child. The fast style would fork and
  // inherit whatever state earlier tests left in the generator.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const uint32_t first = NextMersenneTwister();
        std::exit(first == 3499211612u ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RandomNumbers, SeededSequenceIsMt19937) {
  for (uint32_t seed : {5489u, 1u, 4357u}) {
    SeedMersenneTwister(seed);
    std::mt19937 reference(seed);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(NextMersenneTwister(), reference()) << seed << " draw " << i;
  }
  SeedMersenneTwister(5489);
  // Discards 9999 outputs, so that the next one is the 10000th.
  for (int i = 1; i < 10000; ++i) NextMersenneTwister();
  EXPECT_EQ(NextMersenneTwister(), 4123659995u);  // the 10000th output, as the C++ standard fixes it
}

TEST(RandomNumbers, UniformRange) {
  SeedMersenneTwister(77);
  double lo = 1, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const double u = UniformRandom();
    ASSERT_GE(u, 0.0);
    ASSERT_LE(u, 1.0);
    lo = std::min(lo, u);
    hi = std::max(hi, u);
    ASSERT_GT(PositiveUniformRandom(), 0.0);
  }
  // Among 100000 uniform draws about ten fall below 1e-4 and ten above 1 - 1e-4, so missing either
  // end would point to a wrong scale. The fixed seed makes the outcome repeatable.
  EXPECT_LT(lo, 1e-4);
  EXPECT_GT(hi, 1 - 1e-4);
}

TEST(RandomNumbers, GaussianDeviatesOfFixedSeed) {
  SeedMersenneTwister(12345);
  const int n = 1000000;
  double sum = 0, squares = 0;
  for (int i = 0; i < n; ++i) {
    const double g = GaussRandom();
    sum += g;
    squares += g * g;
  }
  const double mean = sum / n;
  // The standard error of the mean is 1 / sqrt(10^6) = 0.001 and that of the variance about
  // 0.0014, so 0.01 leaves a wide margin.
  EXPECT_NEAR(mean, 0.0, 0.01);
  EXPECT_NEAR(squares / n - mean * mean, 1.0, 0.01);

  // The second of a pair draws nothing; a new seed forgets a pending value.
  SeedMersenneTwister(9);
  const double first = GaussRandom();
  GaussRandom();
  const uint32_t afterPair = NextMersenneTwister();
  SeedMersenneTwister(9);
  EXPECT_EQ(GaussRandom(), first);
  // After one deviate the raw sequence stands where it stood after two, which shows that the
  // second came from the stored half of the pair.
  EXPECT_EQ(NextMersenneTwister(), afterPair);
}

// Lazy use of the tables must not reseed a generator that a test or a
// simulation seeded explicitly.
TEST(RandomNumbers, TablesDoNotReseed) {
  SeedMersenneTwister(31);
  std::mt19937 reference(31);
  EXPECT_EQ(NextMersenneTwister(), reference());
  LogFactorial(5);
  LogBinomialLookup(10, 3);
  // A reseed would restart the sequence and an extra draw would shift it; either makes this second
  // comparison fail.
  EXPECT_EQ(NextMersenneTwister(), reference());
}

TEST(SpecialFunctions, ComplementaryErrorFunction) {
  for (double x : {-3.0, -1.0, -0.5, 0.0, 0.3, 1.0, 2.0, 3.0, 5.0, 9.0}) {
    EXPECT_NEAR(ComplementaryErrorFunction(x), std::erfc(x), 1.2e-7 * std::erfc(x)) << x;
    // Zero is left out of the reflection check: the approximation gives exp(3e-8) there, slightly
    // above 1, so it does not equal 2 minus itself.
    if (x > 0) {
      EXPECT_NEAR(ComplementaryErrorFunction(-x), 2 - ComplementaryErrorFunction(x), 1e-15) << x;
    }
  }
  EXPECT_NEAR(ComplementaryErrorFunction(0), std::exp(3.0e-8), 1e-15);
}

TEST(SpecialFunctions, LnGammaAndFactorials) {
  for (double x : {0.1, 0.5, 1.0, 1.5, 2.0, 3.7, 10.0, 100.0, 1000.0, 1e6})
    EXPECT_NEAR(LnGamma(x), std::lgamma(x), 2e-10 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
  struct Case {
    int n;
    double value;
  };
  double sum = 0;
  for (int k = 1; k <= 10000; ++k) sum += std::log(static_cast<double>(k));
  const Case cases[] = {{-4, 0}, {0, 0}, {1, 0}, {3, std::log(6.0)}, {9999, std::lgamma(10000.0)}, {10000, sum}};
  for (const Case& c : cases) EXPECT_NEAR(LogFactorial(c.n), c.value, 1e-9 * std::max(1.0, c.value)) << c.n;
  // Bit for bit, so the logarithms have to be added in the same rising order as above; another
  // order could round differently.
  EXPECT_EQ(LogFactorial(10000), sum);
}

TEST(SpecialFunctions, Binomials) {
  struct Case {
    int n, k;
    double value;
  };
  const Case cases[] = {{5, 5, 0}, {5, 0, 0}, {4, 2, std::log(6.0)}, {0, 0, 0}, {-3, 1, 0},
                        {20, 7, std::log(77520.0)}, {9999, 2, std::log(9999.0 * 9998 / 2)}};
  for (const Case& c : cases) {
    EXPECT_NEAR(LogBinomialFromTable(c.n, c.k), c.value, 1e-9) << c.n << " " << c.k;
    // A negative n is defined as 0 for the table version, and the direct version is not asked for
    // it.
    if (c.n >= 0) {
      EXPECT_NEAR(LogBinomialCoefficient(c.n, c.k), c.value, 1e-8) << c.n << " " << c.k;
    }
  }
  EXPECT_NEAR(LogBinomialLookup(20, 7), std::log(77520.0), 1e-9);
  // Stirling's form from n = 10000 on, and no index past the table.
  const double exact = std::lgamma(20001.0) - std::lgamma(10001.0) - std::lgamma(10001.0);
  EXPECT_NEAR(LogBinomialFromTable(20000, 10000), exact, 1e-3);
  EXPECT_NEAR(LogBinomialLookup(20000, 10000), exact, 1e-3);
}

// The constant 12 in the second density is 1 / B(2, 3), as B(2, 3) = 1! * 2! / 4! = 1 / 12.
TEST(SpecialFunctions, BetaDensityMatchesClosedForm) {
  struct Case {
    double a, b;
    double (*density)(double);
  };
  const Case cases[] = {
      {1, 1, [](double) { return 1.0; }},
      {2, 3, [](double x) { return 12 * x * (1 - x) * (1 - x); }},
      {0.5, 0.5, [](double x) { return 1 / (std::numbers::pi * std::sqrt(x * (1 - x))); }},
      {5, 1, [](double x) { return 5 * x * x * x * x; }},
  };
  for (const Case& c : cases) {
    double table[10];
    BetaDensityTable(c.a, c.b, 0.05, 1.05, 10, table);
    for (int i = 0; i < 10; ++i) {
      // The table excludes its upper limit: ten steps of 0.1 from 0.05 end at 0.95, inside the
      // open interval (0, 1). The expression has to round as the table's own does, since the
      // entries are compared exactly.
      const double x = 0.05 + i * (1.05 - 0.05) / 10;
      EXPECT_NEAR(BetaDensity(x, c.a, c.b), c.density(x), 1e-8 * c.density(x)) << c.a << " " << c.b << " " << x;
      EXPECT_EQ(table[i], BetaDensity(x, c.a, c.b));
    }
  }
  EXPECT_NEAR(BetaFunction(2, 3), 1.0 / 12, 1e-11);
  struct Power {
    double a, b, value;
  };
  // A base of 0 or below gives 0, even for (-1)^2, which would otherwise be 1.
  for (const Power& p : {Power{0, 2, 0}, Power{-1, 2, 0}, Power{2, -1, 0.5}, Power{2, 3, 8}, Power{2, 0, 1}})
    EXPECT_EQ(PowerOfPositive(p.a, p.b), p.value) << p.a << " " << p.b;
}

}  // namespace
