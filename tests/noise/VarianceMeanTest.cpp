// The variance-mean fit and its export texts.
#include <gtest/gtest.h>

#include "core/recording/Recording.h"
#include "core/recording/Series.h"
#include "core/recording/VarMeanRecord.h"
#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "formats/Dispatch.h"
#include "noise/NoiseTraces.h"
#include "noise/VarianceMean.h"
#include "platform/scripted/ScriptedBackend.h"
#include "support/TestData.h"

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

// Ten points of the parabola i = 1.5, N = 400 from i = 1, N = 100: the
// parameters that enter the parabola linearly are solved for, so 30
// evaluations of the simplex that polishes them are enough, and the sum of
// squares returned is that of the parameters the fit leaves.
TEST(VarianceMean, AFewIterationsReachTheParabola) {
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
  EXPECT_EQ(fit.end, FitEnd::Converged);
  EXPECT_EQ(VarMeanFitNote(fit, options.iterations), "");
  EXPECT_NEAR(record.singleChannelCurrent, 1.5, 1e-9);
  EXPECT_NEAR(record.numberOfChannels, 400, 1e-6);
  EXPECT_LT(fit.value, 1e-12);
  EXPECT_DOUBLE_EQ(fit.value, VarMeanObjective(record));
}

// Twelve noisy points (background 5.7 from the red cursors) fitted for i, N
// and the leak, which a simplex from i = 1, N = 100 or N = 40000 ran along
// the straight lines to N = inf (set 0: i 0.003055, leak -7339.5, sum of
// squares 279.89). The references are the least-squares quadratic of the
// points (numpy.linalg.lstsq on m², m, 1) mapped back to i, N and leak; the
// minimum over i, ln N and leak by scipy.optimize.least_squares from 252
// starts agrees to 1e-8. Set 1 has two leaks of equal sum of squares, one
// for i = +0.0389 and one for i = -0.0389 (the one scipy found): the fit
// takes the current of the start's sign.
TEST(VarianceMean, NoisyPointsReachTheLeastSquaresParabola) {
  const std::vector<double> mean{-400.0, -318.2, -236.4, -154.5, -72.7, 9.1, 90.9, 172.7, 254.5, 336.4, 418.2, 500.0};
  struct Case {
    std::vector<double> variance;
    double i, N, leak, value;
  } cases[] = {
      {{22.45, 23.19, 29.78, 28.19, 25.63, 31.96, 38.23, 36.36, 26.4, 22.64, 25.77, 28.7},
       0.0649672094094, 24530.5570989, -709.370483774, 180.488120422},
      {{23.77, 28.92, 27.92, 19.74, 34.27, 32.47, 27.18, 34.17, 32.81, 32.0, 29.68, 31.73},
       0.0388650419611, 69017.9782677, -1021.74659339, 140.944705058},
  };
  for (const Case& c : cases) {
    for (const double N0 : {100.0, 40000.0}) {
      SCOPED_TRACE(::testing::Message() << c.value << " from N " << N0);
      VarMeanRecord record;
      record.singleChannelCurrent = 1.0;
      record.numberOfChannels = N0;
      LoadVarMeanPoints(record, SeriesWithPoints(mean, c.variance), 0, 1.0, 5.7);
      VarMeanFitOptions options;
      options.fitLeak = true;
      const VarMeanFit fit = FitVarianceMean(record, options);
      EXPECT_NEAR(record.singleChannelCurrent, c.i, 1e-6 * c.i);
      EXPECT_NEAR(record.numberOfChannels, c.N, 1e-6 * c.N);
      EXPECT_NEAR(record.leak, c.leak, 1e-6 * std::abs(c.leak));
      EXPECT_NEAR(fit.value, c.value, 1e-9 * c.value);
      EXPECT_EQ(VarMeanFitNote(fit, options.iterations), "");
    }
  }
}

// Points that curve upwards: no parabola of N > 0 channels beats the best
// straight line (numpy.polyfit of degree 1: slope 0.0117018474356, crossing
// the background 5.7 at -1814.23555084, sum of squares 899.951808232), and
// the fit says that N is unbounded instead of presenting N = inf as a count.
TEST(VarianceMean, AStraightLineSaysNIsUnbounded) {
  const std::vector<double> mean{-400.0, -318.2, -236.4, -154.5, -72.7, 9.1, 90.9, 172.7, 254.5, 336.4, 418.2, 500.0};
  const std::vector<double> variance{33.95, 8.65, 28.45, 24.15, 26.12, 28.5, 18.28, 29.29, 25.43, 50.17, 30.86, 26.33};
  VarMeanRecord record;
  record.singleChannelCurrent = 1.0;
  record.numberOfChannels = 100.0;
  LoadVarMeanPoints(record, SeriesWithPoints(mean, variance), 0, 1.0, 5.7);
  VarMeanFitOptions options;
  options.fitLeak = true;
  const VarMeanFit fit = FitVarianceMean(record, options);
  EXPECT_EQ(VarMeanFitNote(fit, options.iterations), "N is unbounded (1/N ≤ 0): a straight line fits best");
  EXPECT_EQ(record.numberOfChannels, HUGE_VAL);
  EXPECT_NEAR(record.singleChannelCurrent, 0.0117018474356, 1e-9);
  EXPECT_NEAR(record.leak, -1814.23555084, 1e-7 * 1814.2);
  EXPECT_NEAR(fit.value, 899.951808232, 1e-7);
  EXPECT_NEAR(record.values4[0], 0.0117018474356 * -400.0 + 26.9299076282, 1e-6) << "the line is the curve shown";
  // The line is a start as good as any: fitting again from N = inf gives it again.
  EXPECT_EQ(VarMeanStartRefusal(record.singleChannelCurrent, record.numberOfChannels), "");
  const VarMeanFit again = FitVarianceMean(record, options);
  EXPECT_NEAR(again.value, 899.951808232, 1e-7);
  EXPECT_EQ(again.note, fit.note);
}

// Every choice of free parameters the dialog allows, on exact points of
// i = 1.5, r = 0.25, N = 400, leak 12, background 3: each fit starts with
// its free parameters away from these (the others at them) and ends on the
// parabola. Where the free parameters cannot be told apart (i with r, or
// leak with background when i is free) only the curve is checked.
TEST(VarianceMean, EveryChoiceOfFreeParametersFitsTheParabola) {
  const VarMeanParams truth{1.5, 400, 12, 3, 0.25};
  std::vector<double> mean, variance;
  for (int k = 1; k <= 12; ++k) {
    mean.push_back(25.0 * k);
    variance.push_back(VarMeanParabola(25.0 * k, truth));
  }
  struct Case {
    bool i, N, leak, background, r, identifiable;
  } cases[] = {
      {true, false, false, false, false, true},  {false, true, false, false, false, true},
      {false, false, true, false, false, true},  {false, false, false, true, false, true},
      {false, false, false, false, true, true},  {true, true, false, false, false, true},
      {true, false, true, false, false, true},   {false, true, true, false, false, true},
      {true, true, true, false, false, true},     {true, true, false, true, false, true},
      {false, true, true, true, false, true},    {false, true, false, false, true, true},
      {false, true, true, false, true, true},    {true, true, true, true, false, false},
      {true, false, false, false, true, false},  {true, true, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "i " << c.i << " N " << c.N << " leak " << c.leak << " background "
                                      << c.background << " r " << c.r);
    VarMeanRecord record;
    LoadVarMeanPoints(record, SeriesWithPoints(mean, variance), 0, 1.0, c.background ? 1.0 : truth.background);
    record.singleChannelCurrent = c.i ? 0.7 : truth.i;
    record.numberOfChannels = c.N ? 50 : truth.N;
    record.leak = c.leak ? -40 : truth.leak;
    record.openChannels = c.r ? 0.05 : truth.r;
    VarMeanFitOptions options;
    options.fitI = c.i;
    options.fitN = c.N;
    options.fitLeak = c.leak;
    options.fitBackground = c.background;
    options.backgroundFromCursors = false;
    options.fitR = c.r;
    const VarMeanFit fit = FitVarianceMean(record, options);
    EXPECT_LT(fit.value, 1e-12);
    EXPECT_EQ(VarMeanFitNote(fit, options.iterations), "");
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(record.values4[static_cast<std::size_t>(k)], variance[static_cast<std::size_t>(k)], 1e-7);
    if (!c.identifiable) continue;
    EXPECT_NEAR(record.singleChannelCurrent, truth.i, 1e-8);
    EXPECT_NEAR(record.numberOfChannels, truth.N, 1e-5);
    EXPECT_NEAR(record.leak, truth.leak, 1e-6);
    EXPECT_NEAR(record.background, truth.background, 1e-6);
    EXPECT_NEAR(record.openChannels, truth.r, 1e-8);
  }
}

// A recorded series: the first 20 sweeps of 171116sh_0011.abf, all taken,
// baseline variance between samples 10 and 140, 20 flexible segments of
// samples 200 to 4400 (12 points). Fitting i, N and the leak from i = 1,
// N = 100 used to end on the line N = inf (i 0.00935 pA, leak -2305.5 pA,
// sum of squares 815.9). The references are computed from the file alone by
// tests/data/noise/variance_mean_reference.py (Debian's python3-numpy and
// python3-scipy): the samples as the reader holds them (32-bit floats from
// the ABF library, integers of 535e6 full scale), the noise traces and the
// flexible segments, and the least-squares quadratic of the 12 points
// (numpy.linalg.lstsq) mapped back; scipy.optimize.least_squares over i,
// ln N and leak agrees to 2e-8. The same figures from the samples in double
// precision lie 6.7e-7 (sum of squares) to 4.1e-6 (N) away, outside these
// tolerances.
TEST(VarianceMean, ARecordedSeriesReachesTheLeastSquaresParabola) {
  VUD_REQUIRE_TESTDATA("abf2/171116sh_0011.abf");
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  const std::string path = TestDataPath("abf2/171116sh_0011.abf");
  BinaryFile file;
  ASSERT_TRUE(file.Open(path, BinaryFile::Mode::Read));
  Recording rec;
  ASSERT_TRUE(ReadRecordingFile(file, path, VudSettings(), rec).ok);
  ASSERT_GE(rec.GetEntryCount(), 20);
  PrepareNoiseArrays(rec, 0, rec.GetEntry(19).GetNumPoints(0), 0, 19);
  NoiseTraceOptions traces;
  traces.baselineFrom = 10;
  traces.baselineTo = 140;
  ComputeNoiseTraces(rec, 0, 0, 19, std::vector<std::int32_t>(static_cast<std::size_t>(rec.GetEntryCount()), 1), traces);
  ASSERT_EQ(ComputeVarianceMeanPoints(rec, 0, {10, 140, 200, 4400, 0}, 20, true), 12);
  const double c = rec.GetSeriesScale(0, 0) * 1e12;
  VarMeanRecord record;
  LoadVarMeanPoints(record, rec.GetSeries(0), 0, c, c * c * rec.GetSeries(0).noiseValue);
  VarMeanFitOptions options;
  options.fitLeak = true;
  const VarMeanFit fit = FitVarianceMean(record, options);
  EXPECT_NEAR(record.singleChannelCurrent, 0.04721165408, 1e-6 * 0.0472);
  EXPECT_NEAR(record.numberOfChannels, 44782.55688, 1e-6 * 44782.6);
  EXPECT_NEAR(record.leak, -767.708779, 1e-6 * 767.7);
  EXPECT_NEAR(fit.value, 787.6808013, 1e-7 * 787.7);
  EXPECT_EQ(VarMeanFitNote(fit, options.iterations), "");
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
