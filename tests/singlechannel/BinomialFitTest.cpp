// The binomial fit of level occupancies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "SingleChannelFixture.h"
#include "core/recording/AmpHistoRecord.h"
#include "core/recording/BinomialRecord.h"
#include "singlechannel/BinomialFit.h"

namespace {

// C(n, k) p^k (1-p)^(n-k) through the C library's lgamma, as reference.
double Reference(double n, double k, double p) {
  if (k > n || n <= 0 || k < 0) return 0.0;
  const double c = std::exp(std::lgamma(n + 1) - std::lgamma(n - k + 1) - std::lgamma(k + 1));
  return c * std::pow(p, k) * std::pow(1 - p, n - k);
}

TEST(Binomial, Probability) {
  EXPECT_EQ(BinomialProbability(3.0, 0.0, 0.0), 1.0);
  EXPECT_NEAR(BinomialProbability(4.0, 2.0, 0.3), 6 * 0.09 * 0.49, 1e-9);
  EXPECT_NEAR(BinomialProbability(2.7, 1.0, 0.4), Reference(2.7, 1.0, 0.4), 1e-9);
  EXPECT_EQ(BinomialProbability(2.0, 3.0, 0.4), 0.0);
  EXPECT_EQ(BinomialProbability(0.0, 0.0, 0.4), 0.0);
  EXPECT_EQ(BinomialProbability(2.0, -1.0, 0.4), 0.0);
}

TEST(Binomial, ModelPercentages) {
  BinomialRecord r;
  r.nChannels = 2.7;
  r.p = 0.6;   // pfast
  r.p2 = 0.3;  // pslow
  r.model = 2;
  for (int k = 0; k <= 4; ++k) {
    // j = 1 and 2 (J = trunc 2.7), the weights at N = 2.7.
    double expected = k == 0 ? std::pow(0.7, 2) : 0.0;
    for (int j = 1; j <= 2; ++j)
      if (2 * j >= k) expected += Reference(2.7, j, 0.3) * Reference(2 * j, k, 0.6);
    EXPECT_NEAR(ModelValue(r, k), 100 * expected, 1e-7) << k;
  }
  r.model = 1;
  r.nChannels = 3.0;
  r.nChannels2 = 1.0;
  EXPECT_NEAR(ModelValue(r, 1),
              100 * (Reference(1, 1, 0.3) * Reference(2, 0, 0.6) + Reference(1, 0, 0.3) * Reference(2, 1, 0.6)), 1e-7);
  r.nChannels2 = 4.0;
  EXPECT_EQ(ModelValue(r, 1), 0.0);
  r.model = 0;
  EXPECT_NEAR(ModelValue(r, 2), 100 * Reference(3, 2, 0.6), 1e-7);
  r.model = 5;
  EXPECT_EQ(ModelValue(r, 1), 0.0);
}

TEST(Binomial, ObjectiveConstraints) {
  BinomialRecord r;
  r.count = 3;
  r.AllocData();
  r.x = {0, 1, 2};
  r.data = {50, 40, 10};
  r.nChannels = 2;
  r.p = 0.5;
  EXPECT_NEAR(BinomialObjective(r), 25 * 25 + 10 * 10 + 15 * 15, 1e-7);
  EXPECT_NEAR(r.fit[1], 50.0, 1e-9);
  r.nChannels = 1.5;  // x = 2 above N
  EXPECT_EQ(BinomialObjective(r), 1e300);
  EXPECT_EQ(r.sumOfSquares, 1e300);
  r.model = 2;  // 2N = 3 holds x = 2
  EXPECT_LT(BinomialObjective(r), 1e300);
  r.p2 = 1.2;
  EXPECT_EQ(BinomialObjective(r), 1e300);
}

TEST(Binomial, FitRecoversPWithNFixed) {
  BinomialRecord r;
  r.count = 5;
  r.AllocData();
  for (int k = 0; k < 5; ++k) {
    r.x[static_cast<std::size_t>(k)] = k;
    r.data[static_cast<std::size_t>(k)] = 100 * Reference(4, k, 0.3);
  }
  r.nChannels = 4;
  r.fitN = 0;
  r.fitP = 1;
  r.p = 0.5;
  FitBinomial(r, 1000, 0.2);
  EXPECT_NEAR(r.p, 0.3, 1e-4);
  EXPECT_EQ(r.nChannels, 4.0);
  EXPECT_LT(r.sumOfSquares, 1e-6);
}

// One level a line: its number of open channels and its percentage, the
// fit's percentage after them as the box shows it; a line that is no such
// pair is named, whatever follows it.
TEST(Binomial, DataBoxLines) {
  BinomialRecord r;
  EXPECT_EQ(ReadBinomialData("", r), "empty");
  EXPECT_EQ(ReadBinomialData(" \r\n\r\n", r), "empty");
  EXPECT_EQ(ReadBinomialData("3 20 0\r\n  3   30.5   1\r\n", r), "Two identical x-values found: 3");
  EXPECT_EQ(r.valid, 0);
  const std::string help =
      "Each line holds one level: its number of open channels (0, 1, 2, ...) and its percentage, then the fit's "
      "percentage if any.";
  struct Case {
    const char* text;
    std::string message;
  } refused[] = {
      {"0 31.5 1 42.4 2 21.1 3 4.6 4 0.4\r\n", "Line 1 cannot be read: \"0 31.5 1 42.4 2 21.1 3 4.6 4 0.4\". " + help},
      {"0 60\r\n\r\n1 39.5 2\r\n2\r\n", "Line 4 cannot be read: \"2\". " + help},
      {"0 60\r\none 40\r\n", "Line 2 cannot be read: \"one 40\". " + help},
      {"1.5 60\r\n", "Line 1 cannot be read: \"1.5 60\". " + help},
      {"-1 60\r\n", "Line 1 cannot be read: \"-1 60\". " + help},
      {"0 6O\r\n", "Line 1 cannot be read: \"0 6O\". " + help},
  };
  for (const Case& c : refused) EXPECT_EQ(ReadBinomialData(c.text, r), c.message) << c.text;
  EXPECT_EQ(r.valid, 0) << "a refused box leaves the record as it was";
  // Pairs and triplets alike, a blank line between them skipped.
  EXPECT_EQ(ReadBinomialData("0   60.5   0\r\n\r\n 1 39.5 2\r\n2 1\r\n", r), "");
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.x, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(r.data, (std::vector<double>{60.5, 39.5, 1.0}));
  EXPECT_EQ(r.fit, (std::vector<double>{0.0, 2.0, 0.0}));
  EXPECT_EQ(BinomialDataText(r), "0   60.5   0.\r\n1   39.5   2.\r\n2   1.   0.\r\n");
}

// N and p free reach the least-squares optimum from any start of N, also
// from one below the largest number of open channels. The optima:
// scipy's least_squares with N >= 4 from a grid of starts
// (tests/data/singlechannel/four_channel_reference.py, scipy 1.10.1) for
// the occupancies of FourChannelPatch and for the areas of its
// equidistant Gaussian fit typed with 4 digits, both at the bound N = 4;
// levels 0..4 of a binomial of N = 5, p = 0.2 (level 5 not given) are
// fitted exactly there.
TEST(Binomial, FitReachesTheOptimumFromAnyStartOfN) {
  singlechannel_test::FourChannelDraws draws;
  for (int i = 0; i < 100000; ++i) draws.Sample();
  std::vector<double> occupancy;
  for (int k : draws.occupancy) occupancy.push_back(100.0 * k / 100000);
  std::vector<double> fiveChannels;
  for (int k = 0; k < 5; ++k) fiveChannels.push_back(100 * Reference(5, k, 0.2));
  struct Case {
    std::vector<double> data;
    double n, p, ssq;
  } cases[] = {
      {occupancy, 4.0, 0.25036625, 0.072131434},
      {{31.49, 42.49, 21.03, 4.594, 0.3933}, 4.0, 0.25030874, 0.1228142},
      {fiveChannels, 5.0, 0.2, 0.0},
  };
  for (const Case& c : cases) {
    for (double start : {1.0, 2.0, 4.0, 6.0, 20.0}) {
      SCOPED_TRACE(::testing::Message() << c.n << " from N = " << start);
      BinomialRecord r;
      r.count = 5;
      r.AllocData();
      for (int k = 0; k < 5; ++k) r.x[static_cast<std::size_t>(k)] = k;
      r.data = c.data;
      r.nChannels = start;
      r.fitN = 1;
      r.p = 0.5;
      const BinomialFitOutcome outcome = FitBinomial(r, 2000, 0.1);
      EXPECT_EQ(outcome.refusal, "");
      EXPECT_NEAR(r.nChannels, c.n, 1e-4);
      EXPECT_NEAR(r.p, c.p, 1e-5);
      EXPECT_NEAR(r.sumOfSquares, c.ssq, 1e-6 + 1e-4 * c.ssq);
    }
  }
}

// A start that breaks a constraint in a parameter held fixed is no fit: the
// outcome says which, and the record keeps the start.
TEST(Binomial, FixedParametersThatBreakAConstraintAreNamed) {
  BinomialRecord r;
  r.count = 5;
  r.AllocData();
  for (int k = 0; k < 5; ++k) r.x[static_cast<std::size_t>(k)] = k;
  r.data = {31.5, 42.4, 21.1, 4.6, 0.4};
  r.nChannels = 2;
  r.fitN = 0;
  BinomialFitOutcome outcome = FitBinomial(r, 1000, 0.1);
  EXPECT_EQ(outcome.refusal,
            "The fixed parameters break a constraint: N (2.) is below the largest number of open channels in the data "
            "(4). Change it or let it be fitted.");
  EXPECT_EQ(r.nChannels, 2.0);
  EXPECT_EQ(r.p, 0.5);
  EXPECT_EQ(BinomialConstraintBroken(r), "N (2.) is below the largest number of open channels in the data (4)");
  r.nChannels = 4;
  r.p = 1.5;
  r.fitP = 0;
  outcome = FitBinomial(r, 1000, 0.1);
  EXPECT_EQ(outcome.refusal, "The fixed parameters break a constraint: p (1.5) is outside 0..1. Change it or let it "
                             "be fitted.");
  r.fitP = 1;
  EXPECT_EQ(FitBinomial(r, 1000, 0.1).refusal, "") << "a free p is brought inside";
  EXPECT_GE(r.p, 0.0);
  EXPECT_LE(r.p, 1.0);
}

TEST(Binomial, CopyFromHistogramNumbersFromTheLevelNearestZero) {
  AmpHistoRecord h;
  h.valid = 1;
  h.componentCount = 3;
  // mean, sigma, W: -4 pA (area 1), -2 pA (area 2), -0.1 pA (area 7)
  const double components[] = {-4, 1, 1, -2, 1, 2, -0.1, 0.5, 14};
  std::copy(std::begin(components), std::end(components), h.fitParameters.begin());
  BinomialRecord r;
  ASSERT_TRUE(CopyBinomialDataFromHistogram(h, r));
  ASSERT_EQ(r.count, 3);
  EXPECT_EQ(r.x, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_DOUBLE_EQ(r.data[0], 70.0);
  EXPECT_DOUBLE_EQ(r.data[1], 20.0);
  EXPECT_DOUBLE_EQ(r.data[2], 10.0);
  AmpHistoRecord none;
  EXPECT_FALSE(CopyBinomialDataFromHistogram(none, r));
  EXPECT_EQ(r.count, 3);
}

}  // namespace
