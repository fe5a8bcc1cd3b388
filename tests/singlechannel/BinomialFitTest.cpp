// The binomial fit of level occupancies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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

TEST(Binomial, DataBoxLines) {
  BinomialRecord r;
  bool alert = false;
  EXPECT_EQ(ReadBinomialData("", r, alert), "empty");
  EXPECT_FALSE(alert);
  EXPECT_EQ(ReadBinomialData("1 20\r\n2 30 0\r\n", r, alert), "no useful line found");
  EXPECT_TRUE(alert);
  EXPECT_EQ(ReadBinomialData("3 20 0\r\n  3   30.5   1\r\n", r, alert), "Two identical x-values found: 3");
  EXPECT_FALSE(alert);
  EXPECT_EQ(r.valid, 0);
  // A two-field line ends the data; later lines are ignored.
  EXPECT_EQ(ReadBinomialData("0   60.5   0\r\n 1 39.5 2\r\n2 1\r\n3 4 5\r\n", r, alert), "");
  ASSERT_EQ(r.count, 2);
  EXPECT_EQ(r.x[1], 1);
  EXPECT_EQ(r.data[1], 39.5);
  EXPECT_EQ(r.fit[1], 2.0);
  EXPECT_EQ(BinomialDataText(r), "0   60.5   0.\r\n1   39.5   2.\r\n");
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
