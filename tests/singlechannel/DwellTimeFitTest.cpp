// The maximum-likelihood fit of dwell times with sums of exponentials.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "singlechannel/DwellTimeFit.h"

namespace {

constexpr double kDt = 1e-4;  // s: 1 sample = 0.1 ms

// Whole-sample dwells (at least 1) drawn from a mixture of exponentials
// with time constants in samples.
std::vector<std::int32_t> Draw(int n, const std::vector<double>& taus, const std::vector<double>& amps, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::int32_t> d(static_cast<std::size_t>(n));
  for (auto& v : d) {
    double pick = u(rng);
    std::size_t k = 0;
    while (k + 1 < amps.size() && pick > amps[k]) pick -= amps[k++];
    v = static_cast<std::int32_t>(std::ceil(-taus[k] * std::log(1.0 - u(rng))));
  }
  return d;
}

TEST(DwellTimeFitParams, AmplitudesSumToOne) {
  DwellTimeFitParams p;
  p.expCount = 1;
  p.amplitudes[0] = 0.3;
  p.NormaliseAmplitudes();
  EXPECT_EQ(p.amplitudes[0], 1.0);

  p.expCount = 2;
  p.amplitudes = {0.3, 5.0};
  p.fitAmplitude = {0, 1};
  p.NormaliseAmplitudes();
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.7);

  p.expCount = 3;
  p.amplitudes = {1.0, 3.0, 0.0};
  p.fitAmplitude = {0, 0, 0};
  p.NormaliseAmplitudes();  // no free amplitude left: the fixed ones are scaled
  EXPECT_DOUBLE_EQ(p.amplitudes[0], 0.25);
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.75);
}

TEST(DwellTimeFitParams, PackOrderAndTiedTau) {
  DwellTimeFitParams p;
  p.expCount = 3;
  p.taus = {1.0, 2.0, 3.0};
  p.amplitudes = {0.2, 0.3, 0.5};
  p.fitTau = {1, 1, 1};
  p.fitAmplitude = {1, 0, 1};
  p.linkTau2 = 1;
  p.tauRatio = 10.0;
  ASSERT_EQ(p.Pack(), 3);  // tau1, a1, tau3 (tau2 is tied, a3 the last: never packed)
  EXPECT_EQ(p.free[0], 1.0);
  EXPECT_DOUBLE_EQ(p.free[1], 0.2);
  EXPECT_EQ(p.free[2], 3.0);
  p.free[0] = 4.0;
  p.Unpack();
  EXPECT_EQ(p.taus[0], 4.0);
  EXPECT_EQ(p.taus[1], 40.0);
}

TEST(DwellTimeFitParams, LikelihoodOfTheTruncatedMixture) {
  DwellTimeFitParams p;
  p.expCount = 2;
  p.taus = {0.2, 1.0};  // 2 and 10 samples
  p.amplitudes = {0.4, 0.6};
  p.fitAmplitude = {0, 1};
  p.sampleInterval = kDt;
  p.minDwell = 2;
  p.maxDwell = 30;
  const std::vector<std::int32_t> dwells{1, 2, 5, 5, 29, 40};
  p.SetDwells(dwells.data(), static_cast<int>(dwells.size()));
  // Brute force over the dwells of at least minDwell (longer than maxDwell count too).
  const double N = 0.4 * (std::exp(-1.0) - std::exp(-15.0)) + 0.6 * (std::exp(-0.2) - std::exp(-3.0));
  double expected = 0.0;
  for (int d : dwells) {
    if (d < 2) continue;
    expected -= std::log((0.4 / 2 * std::exp(-d / 2.0) + 0.6 / 10 * std::exp(-d / 10.0)) / N);
  }
  EXPECT_NEAR(p.NegLogLikelihood(), expected, 1e-12 * std::fabs(expected));

  p.taus[1] = 0.0;
  EXPECT_EQ(p.NegLogLikelihood(), 1e300);
  p.taus[1] = 1.0;
  p.minDwell = 100;  // every dwell shorter: nothing contributes
  EXPECT_EQ(p.NegLogLikelihood(), 0.0);
}

TEST(DwellTimeFit, OneExponentialGoesToTheMaximumLikelihoodEstimate) {
  const std::vector<std::int32_t> dwells = Draw(2000, {30.0}, {1.0}, 3);
  const int minDwell = 4;
  double sum = 0.0;
  int n = 0;
  for (int d : dwells)
    if (d >= minDwell) sum += d, ++n;
  const double mle = (sum / n - minDwell) * kDt * 1000.0;  // ms

  DwellTimeFitParams p;
  p.expCount = 1;
  p.taus[0] = 1.0;
  p.fitTau[0] = 1;
  EXPECT_EQ(DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), minDwell, 2000000000, 1000, 0.2), "");
  EXPECT_NEAR(p.taus[0], mle, 1e-4 * mle);
  EXPECT_EQ(p.amplitudes[0], 1.0);
}

TEST(DwellTimeFit, TwoExponentialsComeBack) {
  const std::vector<std::int32_t> dwells = Draw(100000, {50.0, 500.0}, {0.7, 0.3}, 11);
  DwellTimeFitParams p;
  p.expCount = 2;
  p.taus = {2.0, 20.0};
  p.amplitudes = {0.5, 0.5};
  p.fitTau = {1, 1};
  p.fitAmplitude = {1, 0};
  ASSERT_EQ(DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), 1, 2000000000, 1000, 0.2), "");
  EXPECT_NEAR(p.taus[0], 5.0, 0.03 * 5.0);
  EXPECT_NEAR(p.taus[1], 50.0, 0.03 * 50.0);
  EXPECT_NEAR(p.amplitudes[0], 0.7, 0.03 * 0.7);
  EXPECT_NEAR(p.amplitudes[1], 0.3, 0.03 * 0.3);
}

TEST(DwellTimeFit, FixedAmplitudeAndTiedTauHoldAfterTheFit) {
  const std::vector<std::int32_t> dwells = Draw(3000, {20.0, 200.0}, {0.5, 0.5}, 5);
  DwellTimeFitParams p;
  p.expCount = 2;
  p.taus = {1.0, 5.0};
  p.amplitudes = {0.3, 0.2};
  p.fitTau = {1, 1};
  p.fitAmplitude = {0, 0};
  p.linkTau2 = 1;
  p.tauRatio = 10.0;
  // The stop poll sees the parameters of every evaluated point.
  int steps = 0;
  auto check = [&] {
    ++steps;
    EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.7);
    EXPECT_DOUBLE_EQ(p.taus[1], 10.0 * p.taus[0]);
    return false;
  };
  ASSERT_EQ(DwellTimeFit(p, kDt, static_cast<int>(dwells.size()), dwells.data(), 1, 2000000000, 300, 0.2, check), "");
  EXPECT_EQ(steps, 301);
  EXPECT_DOUBLE_EQ(p.amplitudes[0], 0.3);
  EXPECT_DOUBLE_EQ(p.amplitudes[1], 0.7);
  EXPECT_DOUBLE_EQ(p.taus[1], 10.0 * p.taus[0]);
  EXPECT_NE(p.taus[0], 1.0);
}

TEST(DwellTimeFit, StopKeyAndNegativeLimitEndTheFit) {
  const std::vector<std::int32_t> dwells = Draw(500, {30.0}, {1.0}, 9);
  DwellTimeFitParams p;
  p.taus[0] = 1.0;
  p.fitTau[0] = 1;
  int asked = 0;
  DwellTimeFit(p, kDt, 500, dwells.data(), 1, 1000000, -5, 0.2, [&] { return ++asked, false; });
  EXPECT_EQ(asked, 1);  // only the start point: a negative limit counts as 0
  EXPECT_EQ(p.taus[0], 1.0);
  asked = 0;
  DwellTimeFit(p, kDt, 500, dwells.data(), 1, 1000000, 1000, 0.2, [&] { return ++asked == 3; });
  EXPECT_EQ(asked, 3);
}

TEST(DwellTimeFit, Refusals) {
  const std::int32_t dwells[] = {3, 4, 5};
  struct Case {
    int exps, count;
    const std::int32_t* d;
    int minDwell, maxDwell;
    const char* message;
  } cases[] = {{0, 3, dwells, 1, 100, "NEXP <= 0"},
               {10, 3, dwells, 1, 100, "too many exponentials in DwellTimeFit"},
               {4, 3, dwells, 1, 100, "too few entries in DwellTimeFit"},
               {1, 3, nullptr, 1, 100, "bad entries pointer in DwellTimeFit"},
               {1, 3, dwells, 1, -1, "max dwell time smaller 0 in DwellTimeFit"},
               {1, 3, dwells, 0, 1, "max dwell time <= min dwell time  in DwellTimeFit"}};
  for (const Case& c : cases) {
    DwellTimeFitParams p;
    p.expCount = c.exps;
    p.fitTau[0] = 1;
    EXPECT_EQ(DwellTimeFit(p, kDt, c.count, c.d, c.minDwell, c.maxDwell, 10, 0.2), c.message);
    EXPECT_EQ(p.taus[0], 10.0);
  }
}

}  // namespace
