// The noise analysis engines: mean and variance traces, the variance-mean
// points and their fit against binomial channels, the selection file.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <random>

#include "core/recording/ListFileName.h"
#include "core/recording/VarMeanRecord.h"
#include "noise/NoiseTraces.h"
#include "noise/SelectionFile.h"
#include "noise/VarianceMean.h"
#include "support/TempDir.h"
#include "noise/NoiseFixture.h"

namespace {

using namespace noise_field;
using noisetest::MakeSeries;

// Checks the noise engines against values worked out by hand and against a simulated channel
// population whose current and number are known. PrepareNoiseArrays sizes the series' arrays,
// ComputeNoiseTraces fills mean and variance from the flagged records, and
// ComputeVarianceMeanPoints condenses them into points for the fit. The stages hand their results
// on through the series, so they run in that order. The binning functions are also called alone on
// plain arrays, and selection flags make a round trip through a file. The helper here flags every
// one of n records as taken.
std::vector<std::int32_t> All(int n) { return std::vector<std::int32_t>(static_cast<std::size_t>(n), 1); }

TEST(NoiseTraces, BinomialChannelsGiveTheirCurrentAndNumber) {
  // 200 records of N = 100 independent channels of 20 sample units
  // (2 pA at 0.1 pA per unit); the open probability ramps from 0 to 0.9.
  constexpr int kRecords = 200, kPoints = 2000, kChannels = 100, kUnits = 20;
  // The fixed seed repeats the same draws on each run, but the algorithm of binomial_distribution
  // is left to the standard library, so another library may draw other samples; the tolerances
  // below must allow for that.
  std::mt19937 rng(12345);
  std::vector<std::vector<std::int32_t>> records;
  for (int r = 0; r < kRecords; ++r) {
    std::vector<std::int32_t> x(kPoints);
    for (int j = 0; j < kPoints; ++j) {
      // The ramp passes 0.5, where the binomial variance N·p·(1-p)·i² peaks at 100 pA², and falls
      // to 36 pA² at 0.9. This bend of the parabola is what lets the fit tell channel number from
      // single-channel current.
      std::binomial_distribution<int> open(kChannels, 0.9 * j / (kPoints - 1));
      x[static_cast<std::size_t>(j)] = kUnits * open(rng);
    }
    records.push_back(std::move(x));
  }
  Recording rec = MakeSeries(records, 1e-13);
  PrepareNoiseArrays(rec, 0, kPoints, 0, kRecords - 1);
  NoiseTraceOptions options;
  options.subtractBaseline = false;
  ComputeNoiseTraces(rec, 0, 0, kRecords - 1, All(kRecords), options);
  const int m = ComputeVarianceMeanPoints(rec, 0, {0, 0, 0, kPoints - 1, 0}, 20, false);
  EXPECT_EQ(m, 20);
  EXPECT_EQ(rec.GetSeries(0).noiseValue, 0.0) << "no channel opens at the first point";

  VarMeanRecord fit;
  // The start values are half the true 2 pA and 100 channels, so the fit has to move both.
  fit.singleChannelCurrent = 1.0;
  fit.numberOfChannels = 50.0;
  // Picoamperes per sample unit, 0.1 here. Means scale with c, but variances scale with c², which
  // is why noiseValue is multiplied by c * c.
  const double c = 1e-13 * 1e12;
  LoadVarMeanPoints(fit, rec.GetSeries(0), 0, c, c * c * rec.GetSeries(0).noiseValue);
  VarMeanFitOptions o;
  o.iterations = 2000;
  FitVarianceMean(fit, o);
  EXPECT_NEAR(fit.singleChannelCurrent, 2.0, 2.0 * 0.03);
  EXPECT_NEAR(fit.numberOfChannels, 100.0, 3.0);
}

// The expected variance is the sum of squared differences between successive taken records over
// 2(k-1). With flags 1, 0, 1, 1 the first point has 1, 2, 7: (1 + 25) / 4 = 6.5.
TEST(NoiseTraces, VarianceFromConsecutiveDifferences) {
  const std::vector<std::vector<std::int32_t>> records{{1, 10, -4}, {4, 6, 0}, {2, 2, 9}, {7, -3, 1}};
  Recording rec = MakeSeries(records);
  struct Case {
    std::vector<std::int32_t> flags;
  } cases[] = {{{1, 1, 1, 1}}, {{0, 1, 0, 1}}, {{1, 0, 1, 1}}};
  for (const Case& c : cases) {
    PrepareNoiseArrays(rec, 0, 3, 0, 3);
    NoiseTraceOptions options;
    options.subtractBaseline = false;
    ComputeNoiseTraces(rec, 0, 0, 3, c.flags, options);
    std::vector<int> taken;
    for (int e = 0; e < 4; ++e)
      if (c.flags[static_cast<std::size_t>(e)]) taken.push_back(e);
    const int k = static_cast<int>(taken.size());
    EXPECT_EQ(rec.GetSeries(0).noiseParams[kRecordsUsed], k);
    for (int j = 0; j < 3; ++j) {
      double sum = 0, squares = 0;
      for (int t = 0; t < k; ++t) sum += records[static_cast<std::size_t>(taken[t])][j];
      for (int t = 1; t < k; ++t) {
        // Neighbours are counted among the taken records only, so a skipped record joins the two
        // around it instead of breaking the chain.
        const double d = records[static_cast<std::size_t>(taken[t])][j] - records[static_cast<std::size_t>(taken[t - 1])][j];
        squares += d * d;
      }
      EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kMean][j], sum / k);
      EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kVariance][j], squares / (2.0 * (k - 1)));
    }
  }
  // Two records: (x2 - x1)^2 / 2 point by point.
  PrepareNoiseArrays(rec, 0, 3, 0, 3);
  ComputeNoiseTraces(rec, 0, 0, 3, {0, 0, 1, 1}, {0, true, false, false, 0, 0});
  EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kVariance][0], 25.0 / 2);
  EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kVariance][1], 25.0 / 2);
  EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kVariance][2], 64.0 / 2);
}

TEST(NoiseTraces, LeakAndBaselineChooseTheTraceOfTheVariance) {
  // Record 1 has a leak trace; the baseline is the mean of points 0..1.
  // A scale of 0.5 keeps the baseline's trip to amperes and back exact.
  Recording rec = MakeSeries({{10, 12, 20, 30}, {0, 2, 8, 50}}, 0.5);
  // The stored samples are already leak-subtracted; adding the leak of 4 back gives record 1 as
  // {4, 6, 12, 54}, the unsubtracted trace the last two cases rely on.
  rec.GetEntry(1).SetChannelLeak(0, {4, 4, 4, 4});
  struct Case {
    bool leakSubtract, useLeak, baseline;
    std::array<double, 4> mean;
    std::array<double, 4> variance;
  } cases[] = {
      // Stored samples for the variance: differences of 10, 10, 12, -20.
      {true, true, false, {5, 7, 14, 40}, {50, 50, 72, 200}},
      // Unsubtracted traces minus trunc(baseline): 11 -> {-1,1,9,19}, 5 -> {-1,1,7,49}.
      {true, false, true, {5, 7, 14, 40}, {0, 0, 2, 450}},
      // Leak subtraction off: the mean uses the unsubtracted record too.
      {false, false, false, {7, 9, 16, 42}, {18, 18, 32, 288}},
  };
  for (const Case& c : cases) {
    PrepareNoiseArrays(rec, 0, 4, 0, 1);
    ComputeNoiseTraces(rec, 0, 0, 1, {1, 1}, {0, c.leakSubtract, c.useLeak, c.baseline, 0, 1});
    for (int j = 0; j < 4; ++j) {
      EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kMean][j], c.mean[j]) << j;
      EXPECT_DOUBLE_EQ(rec.GetSeries(0).noiseArrays[kVariance][j], c.variance[j]) << j;
    }
  }
}

TEST(NoiseTraces, ArraysOfAnotherLengthAreMadeAnew) {
  Recording rec = MakeSeries({{1, 2, 3}, {3, 2, 1}});
  PrepareNoiseArrays(rec, 0, 3, 0, 1);
  EXPECT_EQ(rec.GetSeries(0).noiseArrays[kMean].size(), 3u);
  // Seven points exceed the three samples of a record, which is fine here because only the array
  // sizes are tested and no traces are computed.
  PrepareNoiseArrays(rec, 0, 7, 0, 1);
  for (const auto& a : rec.GetSeries(0).noiseArrays) EXPECT_EQ(a.size(), 7u);
  EXPECT_EQ(rec.GetSeries(0).noiseParams[kPointCount], 7);
}

TEST(NoiseTraces, FixedClassesFromMinToMax) {
  const double mean[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10};
  const double variance[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  double m[12], v[12], sd[12];
  // 5 classes of width 2: min in class 0, max (10) in class 4.
  ASSERT_EQ(BinVarianceMeanFixed(0, 10, mean, variance, 0, 9, 2.0, 5, m, v, sd), 5);
  // A mean on a class border belongs to the lower class: 0, 1, 2 in class 0.
  EXPECT_DOUBLE_EQ(m[0], 1.0);
  EXPECT_DOUBLE_EQ(v[0], 2.0);
  // The SD divides by n, not n - 1: variances 1, 2, 3 have a mean square of 14/3 and a squared
  // mean of 4.
  EXPECT_NEAR(sd[0], std::sqrt(14.0 / 3 - 4), 1e-12);
  EXPECT_DOUBLE_EQ(m[4], 10.0) << "the maximum falls into class nseg - 1";
  // Class 4 holds only the mean of 10, since 8 lies on the border and goes to class 3; a lone
  // point gets a third of its variance as SD.
  EXPECT_DOUBLE_EQ(sd[4], 10.0 / 3);
  // Empty classes are skipped: the points are compact.
  const double gaps[] = {0, 0.1, 9.9, 10};
  // Classes 0 and 9 are the only ones filled, so the second point lands at index 1, not 9.
  ASSERT_EQ(BinVarianceMeanFixed(0, 10, gaps, variance, 0, 3, 1.0, 10, m, v, sd), 2);
  EXPECT_DOUBLE_EQ(m[1], 9.95);
  // All means equal: one class, no division by zero.
  const double flat[] = {3, 3, 3};
  // Minimum equals maximum and the class width is 0, yet all three points must still be averaged.
  ASSERT_EQ(BinVarianceMeanFixed(3, 3, flat, variance, 0, 2, 0.0, 4, m, v, sd), 1);
  EXPECT_DOUBLE_EQ(v[0], 2.0);
  // One point: its variance / 3 as SD.
  ASSERT_EQ(BinVarianceMeanFixed(0, 10, mean, variance, 4, 4, 2.0, 5, m, v, sd), 1);
  EXPECT_DOUBLE_EQ(sd[0], 5.0 / 3);
}

TEST(NoiseTraces, FlexibleRuns) {
  const double mean[] = {0, 0.5, 0.2, 5, 5.2, 20};
  const double variance[] = {2, 4, 6, 3, 3, 9};
  double m[6], v[6], sd[6];
  ASSERT_EQ(BinVarianceMean(0, 20, mean, variance, 0, 5, 1.0, true, 20, m, v, sd), 3);
  EXPECT_DOUBLE_EQ(m[0], 0.7 / 3);
  EXPECT_DOUBLE_EQ(v[0], 4.0);
  EXPECT_DOUBLE_EQ(m[1], 5.1);
  // Two equal variances of 3 give a spread of zero; the third-of-variance rule applies only to a
  // run of one point, as in the last run with 9 / 3.
  EXPECT_DOUBLE_EQ(sd[1], 0.0);
  EXPECT_DOUBLE_EQ(m[2], 20.0) << "the run that reaches the end stops there";
  EXPECT_DOUBLE_EQ(sd[2], 3.0);
}

TEST(NoiseTraces, SelectionFileNameAndContent) {
  EXPECT_EQ(ListFileName("/data/cell.dat"), "/data/cell.lst");
  EXPECT_EQ(ListFileName("/data/cell3"), "");
  EXPECT_EQ(SelectionFileName("/data/cell.dat"), "/data/cell.lst");
  // Swapping the extension would give back the input name, and writing flags there would overwrite
  // it, so the result is empty.
  EXPECT_EQ(SelectionFileName("/data/cell.lst"), "") << "never the recording itself";
  EXPECT_EQ(ListFileName(""), "");
  TempDir dir;
  const std::string path = dir.File("cell.lst");
  ASSERT_EQ(WriteListFile(path, {1, 0, 1}), 0);
  // Each flag takes four bytes, low byte first. The explicit length of 12 is needed because the
  // string would otherwise end at its first zero byte.
  EXPECT_EQ(TempDir::Read(path), std::string("\1\0\0\0\0\0\0\0\1\0\0\0", 12));
  std::vector<std::int32_t> flags;
  EXPECT_EQ(ReadListFile(path, 3, flags), ListFileRead::Read);
  EXPECT_EQ(flags, (std::vector<std::int32_t>{1, 0, 1}));
  EXPECT_EQ(ReadListFile(path, 4, flags), ListFileRead::ShortRead);
  // A file too short for the requested count leaves no partial selection: the flags are resized to
  // four and all cleared, although three could be read.
  EXPECT_EQ(flags, (std::vector<std::int32_t>{0, 0, 0, 0}));
  // Failure comes back as the errno value, and the absent directory is not created.
  EXPECT_EQ(WriteListFile(dir.File("missing/cell.lst"), {1}), ENOENT);
}

}  // namespace
