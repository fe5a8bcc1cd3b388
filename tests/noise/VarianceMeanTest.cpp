// The variance-mean fit and its export texts.
#include <gtest/gtest.h>

#include "core/recording/Series.h"
#include "core/recording/VarMeanRecord.h"
#include "core/util/NumberText.h"
#include "noise/NoiseTraces.h"
#include "noise/VarianceMean.h"

namespace {

using namespace noise_field;

Series SeriesWithPoints(const std::vector<double>& mean, const std::vector<double>& variance) {
  Series s;
  s.noisePresent = 1;
  for (auto& a : s.noiseArrays) a.assign(mean.size(), 0.0);
  s.noiseArrays[kSegmentMean] = mean;
  s.noiseArrays[kSegmentVariance] = variance;
  s.noiseArrays[kSegmentSD] = std::vector<double>(mean.size(), 0.5);
  s.secondNoiseCount = static_cast<int>(mean.size());
  return s;
}

TEST(VarianceMean, ParabolaOfChannels) {
  const VarMeanParams p{2.0, 50.0, 1.0, 0.3, 0.5};
  // d = 11: 2·1.25·11 − 121/50 + 0.3.
  EXPECT_DOUBLE_EQ(VarMeanParabola(12.0, p), 27.5 - 2.42 + 0.3);
}

TEST(VarianceMean, FitRecoversTheParabola) {
  std::vector<double> mean, variance;
  for (int k = 1; k <= 10; ++k) {
    mean.push_back(-30.0 * k);  // inward currents: fitted with the sign reversed
    variance.push_back(VarMeanParabola(30.0 * k, {1.5, 400, 0, 0.25, 0}));
  }
  VarMeanRecord record;
  record.singleChannelCurrent = 1.0;
  record.numberOfChannels = 100.0;
  LoadVarMeanPoints(record, SeriesWithPoints(mean, variance), 3, 1.0, 0.25);
  EXPECT_EQ(record.means[0], 30.0);
  EXPECT_EQ(record.series, 3);
  VarMeanFitOptions options;
  options.iterations = 3000;
  options.fitBackground = true;  // no effect: the background comes from the red cursors
  const VarMeanFit fit = FitVarianceMean(record, options);
  EXPECT_EQ(record.background, 0.25);
  EXPECT_NEAR(record.singleChannelCurrent, 1.5, 1e-3);
  EXPECT_NEAR(record.numberOfChannels, 400, 1.0);
  EXPECT_LT(fit.value, 1e-3);
  EXPECT_EQ(fit.end, FitEnd::Converged);
  EXPECT_NEAR(record.values4[3], variance[3], 1e-2) << "the fitted variances belong to the result";
}

// Ten points of the parabola i = 1.5, N = 400 from i = 1, N = 100: 30
// evaluations end far from it, and the fit says that it stopped at its
// limit; the sum of squares it returns is that of the parameters it leaves.
TEST(VarianceMean, AFitStoppedEarlySaysSo) {
  std::vector<double> mean, variance;
  for (int k = 1; k <= 10; ++k) {
    mean.push_back(30.0 * k);
    variance.push_back(VarMeanParabola(30.0 * k, {1.5, 400, 0, 0.25, 0}));
  }
  VarMeanRecord record;
  record.singleChannelCurrent = 1.0;
  record.numberOfChannels = 100.0;
  LoadVarMeanPoints(record, SeriesWithPoints(mean, variance), 0, 1.0, 0.25);
  VarMeanFitOptions options;
  options.iterations = 30;
  const VarMeanFit fit = FitVarianceMean(record, options);
  EXPECT_EQ(fit.end, FitEnd::IterationLimit);
  EXPECT_GT(fit.value, 1e-3);
  EXPECT_DOUBLE_EQ(fit.value, VarMeanObjective(record));
  EXPECT_EQ(FitEndWarning(fit.end, options.iterations), "Not converged: stopped at the iteration limit (30)");
}

// N <= 0 or i = 0 make the parabola infinite: refused, the record as it was.
TEST(VarianceMean, NoChannelsOrNoCurrentAreRefused) {
  struct Case {
    double i, N;
    const char* refusal;
  } cases[] = {
      {1.0, 0.0, "The number of channels must be greater than 0"},
      {1.0, -50.0, "The number of channels must be greater than 0"},
      {0.0, 100.0, "The single channel current must not be 0"},
      {NAN, 100.0, "The single channel current must not be 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.i << " " << c.N);
    VarMeanRecord record;
    LoadVarMeanPoints(record, SeriesWithPoints({1, 2}, {1, 2}), 0, 1.0, 0.0);
    record.singleChannelCurrent = c.i;
    record.numberOfChannels = c.N;
    const VarMeanRecord before = record;
    EXPECT_EQ(VarMeanStartRefusal(c.i, c.N), c.refusal);
    const VarMeanFit fit = FitVarianceMean(record, VarMeanFitOptions{});
    EXPECT_EQ(fit.refusal, c.refusal);
    EXPECT_EQ(fit.value, 1e300);
    EXPECT_EQ(record.values4, before.values4);
    EXPECT_EQ(record.numberOfChannels, before.numberOfChannels);
  }
  EXPECT_EQ(VarMeanStartRefusal(-0.5, 10.0), "") << "an inward current is a current";
}

TEST(VarianceMean, NothingFreeFitsNothing) {
  VarMeanRecord record;
  LoadVarMeanPoints(record, SeriesWithPoints({1, 2}, {1, 2}), 0, 1.0, 0.0);
  VarMeanFitOptions options;
  options.fitI = false;
  options.fitN = false;
  const VarMeanFit fit = FitVarianceMean(record, options);
  EXPECT_EQ(fit.value, 1e300);
  EXPECT_EQ(fit.end, FitEnd::Converged);
  EXPECT_DOUBLE_EQ(record.values4[1], VarMeanParabola(2, {1.0, 100.0, 0, 0, 0})) << "the parabola of the values";
}

TEST(VarianceMean, ExportTexts) {
  VarMeanRecord record;
  LoadVarMeanPoints(record, SeriesWithPoints({1, 2, 3}, {10, 20, 30.5}), 0, 2.0, 0.0);
  record.leak = 1.0;
  record.background = 5.0;
  auto t = [](double v) { return SignificantText(v, 8); };
  EXPECT_EQ(VarMeanPointsText(record, 0, false, false),
            t(2) + "\t" + t(40) + "\r" + t(4) + "\t" + t(80) + "\r" + t(6) + "\t" + t(122));
  EXPECT_EQ(VarMeanPointsText(record, 0, true, true), t(1) + "\t" + t(35) + "\t" + t(2) + "\r" + t(3) + "\t" + t(75) +
                                                        "\t" + t(2) + "\r" + t(5) + "\t" + t(117) + "\t" + t(2));
  record.values4 = {7, 8, 9};
  EXPECT_EQ(VarMeanPointsText(record, 1, true, true), t(1) + "\t" + t(2) + "\r" + t(3) + "\t" + t(3) + "\r" + t(5) + "\t" + t(4));
}

}  // namespace
