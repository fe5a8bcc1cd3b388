// Autocovariances and the autocorrelation, and their curves as clipboard traces.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/recording/VarMeanRecord.h"
#include "noise/LagCurves.h"
#include "noise/NoiseFixture.h"

namespace {

using noisetest::MakeSeries;

// Checks lag curves against sums worked out in the tests themselves. MakeSeries turns integer
// samples into a Recording, the curve functions return one vector per section or per record,
// indexed by lag in samples, and StoreLagCurves writes such vectors into a second Recording as
// integer traces with a common scale. The covariance tests share these three short records, small
// enough to recompute by hand, while the autocorrelation tests generate longer ones.
const std::vector<std::vector<std::int32_t>> kRecords{
    {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}, {2, 7, 1, 8, 2, 8, 1, 8, 2, 8}, {1, 4, 1, 4, 2, 1, 3, 5, 6, 2}};

TEST(LagCurves, NonStationaryCovarianceOfOneSection) {
  const Recording rec = MakeSeries(kRecords);
  std::vector<double> mean;
  // a = 2, M = 8: lags 0..6.
  const LagCurveSet curves = Autocovariance(rec, 0, 0, 2, {1, 1, 1}, {2, 8, 1, 1}, 5, false, mean);
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_EQ(curves[0].size(), 8u - 2 + 1);
  // The means cover all ten samples, not just the range 2 to 8 that the curve uses. At sample 0
  // the mean is (3 + 2 + 1) / 3 = 2.
  for (int j = 0; j < 10; ++j) EXPECT_DOUBLE_EQ(mean[j], (kRecords[0][j] + kRecords[1][j] + kRecords[2][j]) / 3.0);
  for (int w = 0; w < 7; ++w) {
    double sum = 0;
    for (const auto& x : kRecords) sum += (x[2] - mean[2]) * (x[2 + w] - mean[2 + w]);
    // The sum is divided by the number of records, 3, not by 2 as an unbiased estimate would be.
    EXPECT_NEAR(curves[0][w], sum / 3, 1e-12) << w;
  }
}

TEST(LagCurves, SectionsStartAcrossTheGreenStretch) {
  const Recording rec = MakeSeries(kRecords);
  std::vector<double> mean;
  // L = 6 from a = 1 in 3 sections: starts 1, 3, 5; every section reaches M = 9.
  const LagCurveSet curves = Autocovariance(rec, 0, 0, 2, {1, 1, 1}, {1, 9, 3, 4}, 6, false, mean);
  // Each curve runs from its own start through M, so its size is M - start + 1: 9 - 1 + 1 = 9, 9 -
  // 3 + 1 = 7 and 9 - 5 + 1 = 5. Later sections therefore have fewer lags.
  ASSERT_EQ(curves.size(), 3u);
  EXPECT_EQ(curves[0].size(), 9u);
  EXPECT_EQ(curves[1].size(), 7u);
  EXPECT_EQ(curves[2].size(), 5u);
}

TEST(LagCurves, TwoRecordsDivideTheDifferenceCovarianceByTwo) {
  const Recording rec = MakeSeries(kRecords);
  std::vector<double> mean;
  // The zero in the second place leaves record 1 out, so the only difference is record 0 minus
  // record 2.
  const LagCurveSet curves = Autocovariance(rec, 0, 0, 2, {1, 0, 1}, {0, 9, 1, 1}, 10, true, mean);
  ASSERT_EQ(curves[0].size(), 10u);
  for (int w = 0; w < 10; ++w) {
    const double e0 = kRecords[0][0] - kRecords[2][0];
    const double ew = kRecords[0][w] - kRecords[2][w];
    // At lag 1, e0 = 3 - 1 = 2 and ew = 1 - 4 = -3, which gives 2 * -3 / 2 = -3. No mean is
    // subtracted from the differences.
    EXPECT_DOUBLE_EQ(curves[0][w], e0 * ew / 2) << w;
  }
}

TEST(LagCurves, AutocorrelationOfHalfTheRecord) {
  std::vector<std::int32_t> x(1001);
  for (int i = 0; i < 1001; ++i) x[static_cast<std::size_t>(i)] = (i * 7919) % 101 - 50;
  const Recording rec = MakeSeries({x});
  int empty = 0;
  const LagCurveSet curves = Autocorrelation(rec, 0, 0, 0, false, 0, 0, empty);
  ASSERT_EQ(curves.size(), 1u);
  ASSERT_EQ(curves[0].size(), 500u);
  // The first, second, middle and last lags. Every lag averages 500 products, and the last reaches
  // sample 499 + 499 = 998, still inside the 1001 samples.
  for (int i : {0, 1, 250, 499}) {
    double sum = 0;
    for (int j = 0; j < 500; ++j) sum += static_cast<double>(x[j]) * x[j + i];
    EXPECT_DOUBLE_EQ(curves[0][i], sum / 500) << i;
  }
  // Between the green cursors 10..20: 5 values; a record without data refuses.
  EXPECT_EQ(Autocorrelation(rec, 0, 0, 0, true, 10, 20, empty)[0].size(), 5u);
  EXPECT_TRUE(Autocorrelation(rec, 0, 0, 0, true, 30, 30, empty).empty());
  EXPECT_EQ(empty, 0);
}

TEST(LagCurves, TelegraphAutocorrelationFollowsItsClosedForm) {
  // 40 records of a telegraph current (amplitude 100, p = 0.3, (a + b)·dt
  // = 0.05). R(τ) = i²(p² + p(1 − p)e^{−(a+b)τ}); each lag is checked
  // within 4 standard errors of the mean over the records.
  constexpr double kDt = 1e-3, kI = 100;
  // The rates are chosen so that a / (a + b) = 15 / 50 = 0.3, which matches p.
  const double k = 0.05 / kDt, a = 0.3 * k, b = 0.7 * k, p = 0.3;
  std::mt19937 rng(31);
  std::vector<std::vector<std::int32_t>> records;
  for (int r = 0; r < 40; ++r) records.push_back(noisetest::Telegraph(rng, 4000, kI, a, b, kDt));
  const Recording rec = MakeSeries(records, 1e-12, kDt);
  int empty = 0;
  const LagCurveSet curves = Autocorrelation(rec, 0, 0, 39, false, 0, 0, empty);
  ASSERT_EQ(curves.size(), 40u);
  for (int lag : {0, 5, 10, 20, 40, 80, 200}) {
    double sum = 0, squares = 0;
    for (const auto& c : curves) {
      sum += c[static_cast<std::size_t>(lag)];
      squares += c[static_cast<std::size_t>(lag)] * c[static_cast<std::size_t>(lag)];
    }
    const double mean = sum / 40;
    // The mean square minus the squared mean is the variance with divisor 40; dividing it by 39
    // gives the squared standard error of the mean.
    const double error = std::sqrt((squares / 40 - mean * mean) / 39);
    // At lag 0 this is 10000 * (0.09 + 0.21) = 3000; at lag 20 the exponent is -1 and it falls to
    // about 1673, on its way to 900.
    const double expected = kI * kI * (p * p + p * (1 - p) * std::exp(-k * lag * kDt));
    EXPECT_NEAR(mean, expected, 4 * error + 1e-9) << "lag " << lag << ", standard error " << error;
  }
}

TEST(LagCurves, CurvesBecomeClipboardTraces) {
  const Recording source = MakeSeries(kRecords, 2e-12);
  struct Case {
    LagCurveSet curves;
    bool absolute;
    // Samples per unit of curve value, shared by all curves of a case. In the second case the -8
    // of the second curve sets it: 16000 / 8 = 2000, so -2 is stored as -4000.
    double d;
    std::vector<std::int32_t> first;
  } cases[] = {
      {{{8, 4, -2}, {1, 0.5}}, false, 2000, {16000, 8000, -4000}},
      {{{-2, 1}, {-8}}, true, 2000, {-4000, 2000}},
      // Largest value not positive: scaled by the largest magnitude.
      {{{-4, -8}}, false, 2000, {-8000, -16000}},
      {{{0, 0}}, false, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    Recording clip = MakeSeries({{1, 2, 3}});
    StoreLagCurves(clip, source, 0, 0, c.curves, c.absolute, VarMeanDefaults{});
    // The clip started with one entry, so this also shows that storing replaces its contents
    // instead of appending.
    ASSERT_EQ(clip.GetEntryCount(), static_cast<int>(c.curves.size()));
    ASSERT_EQ(clip.GetSeriesCount(), 1);
    EXPECT_EQ(clip.GetSeries(0).entryCount, static_cast<int>(c.curves.size()));
    EXPECT_EQ(clip.GetSeries(0).noisePresent, 0);
    const auto samples = clip.GetEntry(0).ChannelSamples(0);
    EXPECT_EQ(std::vector<std::int32_t>(samples.begin(), samples.end()), c.first);
    EXPECT_FALSE(clip.GetEntry(0).HasLeak(0));
    // A sample times the scale is the value in A².
    EXPECT_DOUBLE_EQ(clip.GetSeriesScale(0, 0), 4e-24 / c.d);
  }
}

}  // namespace
