/*
 * Checks the arithmetic that rewrites a recording's integer samples in place: scaling, gain
 * equalization, noise, zeroing and adding traces. Physical quantities such as addends and gains
 * are turned into sample units through each trace's scale, and fractional results are cut toward
 * zero. The operations that can refuse return an empty string on success and a message otherwise.
 * The refusal tests compare the recording with a copy taken beforehand, since a refused call must
 * leave every sample as it was.
 */
#include "editing/TraceArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EditingFixture.h"
#include "core/numerics/RandomNumbers.h"
#include "editing/SampleValue.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::Values;

// Takes one entry count per series and gives each entry four equal samples. With the default scale
// one sample unit is 1 pA.
Recording Constant(const std::vector<int>& entries, std::int32_t value, double scale = 1e-12) {
  return Uniform(entries, 4, [value](int, int) { return value; }, scale);
}

// Whether a value fits is judged after truncation, so 2147483647.9 still fits. What does not fit
// is clamped to the nearer limit, and NaN becomes 0. The cases also bound the snapping to whole
// numbers: 1e-11 below 80 gives 80, 1e-6 below gives 79.
TEST(SampleValue, TruncatesAndNeverConvertsWhatDoesNotFit) {
  struct Case {
    long double value;
    bool fits;
    std::int32_t sample;
  };
  const std::vector<Case> cases = {
      {2.9L, true, 2},
      {-2.9L, true, -2},
      {80.0L - 1e-11L, true, 80},  // rounding noise below a whole number
      {-80.0L + 1e-11L, true, -80},
      {80.0L - 1e-6L, true, 79},  // a real fraction still truncates
      {2147483647.9L, true, INT32_MAX},
      {-2147483648.9L, true, INT32_MIN},
      {2147483648.0L, false, INT32_MAX},
      {-2147483649.0L, false, INT32_MIN},
      {1e300L, false, INT32_MAX},
      {std::nanl(""), false, 0},
      {-INFINITY, false, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.value));
    EXPECT_EQ(FitsInSample(c.value), c.fits);
    EXPECT_EQ(ToSample(c.value), c.sample);
  }
}

TEST(TraceArithmetic, ScaleTraceAndWholeFile) {
  struct Case {
    double factor, addend, scale;
    std::int32_t in, out;
  };
  const std::vector<Case> cases = {
      {2.0, 1e-12, 1e-13, 5, 20},  // addend 10 sample units
      {-1.0, 0.0, 1e-12, 7, -7},
      {1.0 / 3.0, 0.0, 1e-12, 3, 1},
      {0.5, 0.0, 1e-12, -3, -1},  // toward zero
  };
  for (const Case& c : cases) {
    // Both bounds of the range are inclusive, so 1 to 1 scales the second entry and leaves the
    // first as a control.
    Recording r = Constant({2}, c.in, c.scale);
    int backups = 0;
    ASSERT_EQ(ScaleTraces(r, 1, 1, c.factor, c.addend, 0, [&] { ++backups; }), "");
    EXPECT_EQ(Samples(r.GetEntry(1))[0], c.out);
    EXPECT_EQ(Samples(r.GetEntry(0))[0], c.in) << "outside the range";
    EXPECT_EQ(backups, 1);
    // Entry 0 still holds its input, so one pass must give the expected value. Entry 1 has now
    // been scaled twice and is not compared.
    ASSERT_EQ(ScaleWholeFile(r, c.factor, c.addend, 0), "");
    EXPECT_EQ(Samples(r.GetEntry(0))[0], c.out);
  }
}

// A factor or addend that would push one sample beyond 32 bits changes no
// sample at all, and makes no backup.
TEST(TraceArithmetic, ResultsBeyondThirtyTwoBitsAreRefused) {
  // Only the last sample of the last entry is large. With a factor of 1e9 the ones would fit but
  // 100 would give 1e11, so a check made while writing would already have changed entry 0.
  Recording r = Uniform({2}, 3, [](int e, int i) { return e == 1 && i == 2 ? 100 : 1; });
  // Column 1 is the mean and column 3 is I0, a factor of 1e10.
  r.GetResults(1)[1] = 1e-12;
  r.GetResults(1)[3] = 1e-2;
  const Recording before = r;
  int backups = 0;
  const Backup backup = [&] { ++backups; };
  EXPECT_EQ(ScaleTraces(r, 0, 1, 1e9, 0.0, 0, backup), kSampleRangeMessage);
  EXPECT_EQ(ScaleTraces(r, 0, 1, 1.0, 1e-2, 0, backup), kSampleRangeMessage) << "addend 1e10 units";
  EXPECT_EQ(ScaleTraces(r, 0, 1, NAN, 0.0, 0, backup), kSampleRangeMessage);
  EXPECT_EQ(ScaleWholeFile(r, 1e9, 0.0, 0), kSampleRangeMessage);
  EXPECT_EQ(MultiplyWithI0OverMean(r, 1, 1, 0, backup), kSampleRangeMessage);
  // 100 + 3e7 x 100 is about 3e9, above the 32-bit limit of about 2.1e9, while the samples of 1
  // would still fit.
  EXPECT_EQ(AddScaledTrace(r, 1, 1, 3e7, 0, 2, 0, backup), kSampleRangeMessage);
  EXPECT_TRUE(r == before);
  EXPECT_EQ(backups, 0);
}

TEST(TraceArithmetic, ScaleTailsToTheReferenceMean) {
  Recording r = Constant({3}, -1000);
  const std::vector<double> means = {-200e-12, -100e-12, -50e-12};
  const auto mean = [&](int e) { return means[static_cast<std::size_t>(e)]; };
  // Each entry is multiplied by the mean of entry 0 over its own: -200 / -100 = 2 and -200 / -50 =
  // 4.
  ASSERT_EQ(ScaleToReference(r, 0, 2, mean, 0, 0, {}), "");
  EXPECT_EQ(Samples(r.GetEntry(0))[0], -1000) << "the reference times 1";
  EXPECT_EQ(Samples(r.GetEntry(1))[0], -2000);
  EXPECT_EQ(Samples(r.GetEntry(2))[0], -4000);

  const Recording before = r;
  // A mean of 0 leaves no factor for entry 1. The whole call is refused, so entry 2, which could
  // be scaled, stays as it was too.
  const std::vector<double> zero = {-200e-12, 0.0, -50e-12};
  EXPECT_NE(ScaleToReference(r, 0, 2, [&](int e) { return zero[static_cast<std::size_t>(e)]; }, 0, 0, {}), "");
  EXPECT_TRUE(r == before);
}

TEST(TraceArithmetic, EqualizeGainKeepsThePhysicalValues) {
  Recording r = Constant({1, 1, 2}, 100);
  r.SetSeriesScale(0, 1e-12, 0);
  r.SetSeriesScale(1, -4e-12, 0);
  r.SetSeriesScale(2, 2e-12, 0);
  // The leak sits on the second entry of its series, which shows that leak samples are converted
  // too, and beyond a series' first entry.
  r.GetEntry(3).SetChannelLeak(0, std::vector<std::int32_t>(4, -10));
  // The gain of largest magnitude is chosen, sign included. Each factor is old gain over new, so
  // none exceeds 1 in size and no sample can overflow; the price is the fraction lost in
  // truncation. A result of 0 means there is nothing to equalize.
  const double gain = EqualizedGain(r, 0);
  EXPECT_EQ(gain, -4e-12);
  ASSERT_EQ(EqualizeGain(r, gain, 0), "");
  EXPECT_EQ(Samples(r.GetEntry(0))[0], -25);  // x -0.25
  EXPECT_EQ(Samples(r.GetEntry(1))[0], 100);  // untouched
  EXPECT_EQ(Samples(r.GetEntry(2))[0], -50);  // x -0.5
  EXPECT_EQ(Leak(r.GetEntry(3))[0], 5);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(r.GetEntry(e).GetScale(0), -4e-12) << e;
  EXPECT_EQ(r.GetSeries(2).Gain, -4e-12);

  EXPECT_EQ(EqualizedGain(r, 0), 0.0) << "all equal now";
  EXPECT_EQ(EqualizedGain(Constant({3}, 1), 0), 0.0) << "one series";
}

// The SD of trunc(100 z) over 10^6 samples: 100 within 1 %.
TEST(TraceArithmetic, WhiteNoiseHasTheAskedStandardDeviation) {
  // All samples start at 0, so what is read back is the noise alone; the fixed seed makes the run
  // repeatable.
  Recording r = Uniform({1}, 1000000, [](int, int) { return 0; });
  SeedMersenneTwister(4357);
  ASSERT_EQ(AddWhiteNoise(r, 0, 0, 100.0, 0, {}), "");
  double sum = 0, squares = 0;
  for (const std::int32_t v : r.GetEntry(0).ChannelSamples(0)) {
    sum += v;
    squares += static_cast<double>(v) * v;
  }
  const double n = 1e6;
  const double sd = std::sqrt((squares - sum * sum / n) / (n - 1));
  EXPECT_NEAR(sd, 100.0, 1.0);
  // Truncation toward zero is symmetric and leaves the mean at 0. The standard error is 100 /
  // sqrt(10^6) = 0.1, so the tolerance is ten times that.
  EXPECT_NEAR(sum / n, 0.0, 1.0);

  const Recording before = r;
  EXPECT_EQ(AddWhiteNoise(r, 0, 0, INFINITY, 0, {}), kSampleRangeMessage);
  EXPECT_TRUE(r == before);
}

TEST(TraceArithmetic, ZeroPositiveAndMultiplyWithI0) {
  Recording r = Uniform({2}, 5, [](int, int i) { return i - 2; });
  // The leak is positive on purpose: only the samples may be zeroed.
  r.GetEntry(0).SetChannelLeak(0, Values({9, 9, 9, 9, 9}));
  ZeroPositiveSamples(r, 0, 0, 0);
  EXPECT_EQ(Samples(r.GetEntry(0)), Values({-2, -1, 0, 0, 0}));
  EXPECT_EQ(Leak(r.GetEntry(0)), Values({9, 9, 9, 9, 9}));
  EXPECT_EQ(Samples(r.GetEntry(1)), Values({-2, -1, 0, 1, 2}));

  // The factor is I0 over the mean, -3 / 2 = -1.5, so -1 becomes 1.5 and is cut to 1.
  r.GetResults(1)[3] = -3e-12;
  r.GetResults(1)[1] = 2e-12;
  ASSERT_EQ(MultiplyWithI0OverMean(r, 1, 1, 0, {}), "");
  EXPECT_EQ(Samples(r.GetEntry(1)), Values({3, 1, 0, -1, -3}));
  // Entry 0 now has a mean of 0, which refuses the range 0 to 1 as a whole, although entry 1 alone
  // could be multiplied.
  r.GetResults(0)[1] = 0.0;
  const Recording before = r;
  EXPECT_NE(MultiplyWithI0OverMean(r, 0, 1, 0, {}), "");
  EXPECT_TRUE(r == before);
}

TEST(TraceArithmetic, AddScaledTraceOverTheCommonPoints) {
  Recording r = Uniform({2}, 0, [](int, int) { return 0; });
  r.GetEntry(0).SetChannelData(0, std::vector<std::int32_t>(1000, 10));
  r.GetEntry(1).SetChannelData(0, std::vector<std::int32_t>(800, 3));
  // An upper bound of INT32_MAX stands for the whole trace; the sum ends with the shorter one, at
  // point 799.
  ASSERT_EQ(AddScaledTrace(r, 0, 1, 1.0, 0, INT32_MAX, 0, {}), "");
  const std::vector<std::int32_t> s = Samples(r.GetEntry(0));
  EXPECT_EQ(s[799], 13);
  EXPECT_EQ(s[800], 10);
  // A window (the green cursors of trace 2) with a multiplier; a window
  // turned round does its upper index only.
  ASSERT_EQ(AddScaledTrace(r, 0, 1, -2.5, 160, 320, 0, {}), "");
  // Both ends of the window belong to it; 5.5 is cut to 5.
  EXPECT_EQ(Samples(r.GetEntry(0))[159], 13);
  EXPECT_EQ(Samples(r.GetEntry(0))[160], 5);  // 13 - 7.5
  EXPECT_EQ(Samples(r.GetEntry(0))[320], 5);
  EXPECT_EQ(Samples(r.GetEntry(0))[321], 13);
  ASSERT_EQ(AddScaledTrace(r, 0, 1, 1.0, 500, 400, 0, {}), "");
  EXPECT_EQ(Samples(r.GetEntry(0))[400], 16);
  EXPECT_EQ(Samples(r.GetEntry(0))[401], 13);
  // A trace added to itself reads its values as they were.
  ASSERT_EQ(AddScaledTrace(r, 1, 1, 1.0, 0, INT32_MAX, 0, {}), "");
  EXPECT_EQ(Samples(r.GetEntry(1)), std::vector<std::int32_t>(800, 6));
}

// Traces of series of different gain are added in their own currents:
// 10 x 1 pA + 2 x (3 x 2.5 pA) = 25 pA, and the other way round in steps of
// 2.5 pA: 3 + 2 x 10 / 2.5 = 11.
TEST(TraceArithmetic, AddScaledTraceTakesTheSourceInTheTargetsUnits) {
  Recording r = Uniform({1, 1}, 4, [](int e, int) { return e == 0 ? 10 : 3; });
  // The series gain and the scale of its entry are set together so that both state the same step.
  r.GetSeries(1).Gain = 2.5e-12;
  r.GetEntry(1).SetChannelScale(0, 2.5e-12);
  const Recording before = r;
  ASSERT_EQ(AddScaledTrace(r, 0, 1, 2.0, 0, INT32_MAX, 0, {}), "");
  EXPECT_EQ(Samples(r.GetEntry(0)), std::vector<std::int32_t>(4, 25));
  // The second direction must start from 10 and 3 again; with the sum of 25 left in entry 0 it
  // would give 3 + 2 x 25 / 2.5 = 23.
  r = before;
  ASSERT_EQ(AddScaledTrace(r, 1, 0, 2.0, 0, INT32_MAX, 0, {}), "");
  EXPECT_EQ(Samples(r.GetEntry(1)), std::vector<std::int32_t>(4, 11));
}

}  // namespace
