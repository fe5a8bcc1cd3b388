/*
 * Each test builds a small synthetic recording, keeps a copy as the reference and runs one of the
 * trace filters on it. The expected traces come from applying the same Gaussian directly to the
 * copy, so range, whole-file and fit-subtracting filters are compared sample for sample. Filters
 * that change the recording itself are checked for the changed mark, the clipboard backup and an
 * early stop; filters that work on the clipboard copy are checked for leaving the recording alone.
 * The cutoff always reaches the filter as fc, the frequency times the sampling interval.
 */
#include "editing/TraceFilters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EditingFixture.h"
#include "core/numerics/GaussianFilter.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::kContext;

// The symmetric Gaussian of the settings' default kind.
const TraceFilter kGauss = [](double fc, const std::int32_t* in, std::int32_t* out, int n) {
  GaussianFilterInt(false, fc, in, out, n, nullptr, 1000, nullptr, false);
};

// Takes the samples by value and filters them in place, so the caller's trace stays intact; this
// also relies on the filter accepting the same buffer as input and output.
std::vector<std::int32_t> Gauss(std::vector<std::int32_t> v, double fc) {
  kGauss(fc, v.data(), v.data(), static_cast<int>(v.size()));
  return v;
}

// Noisy integer traces: filtering changes every one of them.
std::int32_t Wiggle(int e, int i) { return 1000 * e + ((i * 7919 + e * 31) % 401) - 200; }

// The guard is built from ui and so must be declared after it; members are destroyed in reverse
// order, which ends the guard while the backend still exists.
class TraceFiltersTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
};

TEST_F(TraceFiltersTest, FilterOfASeriesKeepsTheUnfilteredTracesInTheClipboard) {
  Recording r = Uniform({10}, 200, Wiggle);
  // The leak gets its length here and its values in the loop below. Those lie around 7000 while
  // the samples of entry 3 lie around 3000, so mixing up the two arrays would show.
  r.GetEntry(3).SetChannelLeak(0, std::vector<std::int32_t>(200, 0));
  for (int i = 0; i < 200; ++i) r.GetEntry(3).ChannelLeak(0)[static_cast<std::size_t>(i)] = Wiggle(7, i);
  // Copied after the leak is in place, because the leak of entry 3 is compared with this copy as
  // well.
  const Recording before = r;
  // 100 Hz at 10 kHz: fc = 0.01.
  ASSERT_TRUE(FilterRange(clip, r, {0, 0, 9, true}, 100.0, kGauss, kContext, {}));
  ASSERT_EQ(clip.EntryCount(), 10);
  for (int e = 0; e < 10; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(Samples(clip.recording.GetEntry(e)), Samples(before.GetEntry(e)));
    EXPECT_EQ(Samples(r.GetEntry(e)), Gauss(Samples(before.GetEntry(e)), 0.01));
    EXPECT_EQ(r.GetEntry(e).changed, 1);
  }
  // Samples and leak are filtered apart; a linear filter of both sums to the
  // filtered raw trace within the two truncations.
  EXPECT_EQ(Leak(r.GetEntry(3)), Gauss(Leak(before.GetEntry(3)), 0.01));
  std::vector<std::int32_t> raw = Samples(before.GetEntry(3));
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] += Leak(before.GetEntry(3))[i];
  const std::vector<std::int32_t> filteredRaw = Gauss(raw, 0.01);
  for (std::size_t i = 0; i < raw.size(); ++i)
    EXPECT_LE(std::abs(Samples(r.GetEntry(3))[i] + Leak(r.GetEntry(3))[i] - filteredRaw[i]), 2) << i;
  // The backup pasted after the series brings the unfiltered traces back.
  clip.PasteSeriesAfter(0, r);
  // The series held entries 0 to 9, so the pasted one starts at entry 10.
  for (int e = 0; e < 10; ++e) EXPECT_EQ(Samples(r.GetEntry(10 + e)), Samples(before.GetEntry(e)));
}

TEST_F(TraceFiltersTest, StopEndsTheLoopAfterTheMark) {
  Recording r = Uniform({5}, 50, Wiggle);
  const Recording before = r;
  // The callback answers true on its third call. By then entries 0 and 1 are filtered and must
  // stay so, while entries 2 to 4 must be untouched; the false result tells the caller that the
  // range was not finished.
  int asked = 0;
  EXPECT_FALSE(FilterRange(clip, r, {0, 0, 4, true}, 100.0, kGauss, kContext, [&] { return ++asked == 3; }));
  for (int e = 0; e < 5; ++e) {
    SCOPED_TRACE(e);
    if (e < 2) EXPECT_NE(Samples(r.GetEntry(e)), Samples(before.GetEntry(e)));
    else EXPECT_EQ(Samples(r.GetEntry(e)), Samples(before.GetEntry(e)));
  }
}

// A unit step filtered at fc = 0.01 rises from 10 % to 90 % in
// 2 x 1.2816 x sigma samples, sigma = 0.1325 / fc (the erf step; 1.2816 is
// the 90 % quantile of the standard normal).
TEST_F(TraceFiltersTest, StepRisesAsTheGaussianClosedFormSays) {
  // With a step of 100000 the 10 % and 90 % levels are 10000 and 90000, and rounding to integers
  // hardly moves the crossings. Sigma is 13.25 samples, so the step at 500 is far from both ends
  // of the trace.
  Recording r = Uniform({1}, 1000, [](int, int i) { return i < 500 ? 0 : 100000; });
  ASSERT_TRUE(FilterRange(clip, r, {0, 0, 0, false}, 100.0, kGauss, kContext, {}));
  const std::vector<std::int32_t> y = Samples(r.GetEntry(0));
  // Finds the first sample at or above the level and interpolates linearly from the one before it,
  // which gives a fractional position. A level that is not reached gives -1.
  const auto crossing = [&](double level) {
    for (std::size_t i = 1; i < y.size(); ++i)
      if (y[i] >= level) return static_cast<double>(i - 1) + (level - y[i - 1]) / (y[i] - y[i - 1]);
    return -1.0;
  };
  const double rise = crossing(90000) - crossing(10000);
  // The closed form gives 2 x 1.2816 x 13.25 = 33.96 samples.
  EXPECT_NEAR(rise, 2 * 1.2816 * 0.1325 / 0.01, 1.0);
}

TEST_F(TraceFiltersTest, WholeFileUsesEachSeriesInterval) {
  Recording r = Uniform({2, 1}, 300, Wiggle);
  // At 0.5 ms per sample, 100 Hz is fc = 100 x 5e-4 = 0.05; the first series keeps its interval
  // and fc = 0.01. Entries 0 and 1 belong to the first series, entry 2 to the second.
  r.GetSeries(1).SampleTime = 5e-4;
  const Recording before = r;
  ASSERT_TRUE(FilterWholeFile(r, 100.0, kGauss, 0, {}));
  EXPECT_EQ(Samples(r.GetEntry(1)), Gauss(Samples(before.GetEntry(1)), 0.01));
  EXPECT_EQ(Samples(r.GetEntry(2)), Gauss(Samples(before.GetEntry(2)), 0.05));
  EXPECT_EQ(r.GetEntry(2).changed, 1);
  EXPECT_EQ(clip.EntryCount(), 0) << "no backup";
}

TEST_F(TraceFiltersTest, DftFilterWorksOnTheCopyOnly) {
  Recording r = Uniform({1}, 64, Wiggle);
  const Recording before = r;
  // 10 kHz at 10 kHz: fc = 1, the filter does not run.
  FilterCopyDft(clip, r, {0, 0, 0, false}, 10000.0, kContext);
  EXPECT_EQ(Samples(clip.recording.GetEntry(0)), Samples(before.GetEntry(0)));
  // Here fc = 500 / 10000 = 0.05 and the filter runs. The result is expected at entry 0 again, so
  // the second call must not merely append to the first copy.
  FilterCopyDft(clip, r, {0, 0, 0, false}, 500.0, kContext);
  EXPECT_NE(Samples(clip.recording.GetEntry(0)), Samples(before.GetEntry(0)));
  EXPECT_EQ(Samples(r.GetEntry(0)), Samples(before.GetEntry(0)));
}

TEST_F(TraceFiltersTest, FilterAfterSubtractFitKeepsTheFitAndFiltersTheRest) {
  Recording r = Uniform({2}, 100, Wiggle);
  r.AllocFitCurve(0, 40);
  FitCurve& fit = r.GetFitCurve(0);
  fit.start = 30;
  // The fit covers samples 30 to 69 and falls from 50000 to 11000. Filtering it along with the
  // trace would smear its steep edges, far beyond the 200 counts of the noise.
  for (int i = 0; i < 40; ++i) fit.values[static_cast<std::size_t>(i)] = 50000 - 1000 * i;
  const Recording before = r;
  FilterCopyAfterSubtractFit(clip, r, {0, 0, 1, true}, 100.0, kGauss, kContext);
  // The expected trace is built by hand in the same order: subtract the fit, filter the remainder
  // over the whole trace, then add the unfiltered fit back.
  std::vector<std::int32_t> residual = Samples(before.GetEntry(0));
  for (int i = 0; i < 40; ++i) residual[static_cast<std::size_t>(30 + i)] -= fit.values[static_cast<std::size_t>(i)];
  std::vector<std::int32_t> expected = Gauss(residual, 0.01);
  for (int i = 0; i < 40; ++i) expected[static_cast<std::size_t>(30 + i)] += fit.values[static_cast<std::size_t>(i)];
  EXPECT_EQ(Samples(clip.recording.GetEntry(0)), expected);
  EXPECT_EQ(Samples(clip.recording.GetEntry(1)), Gauss(Samples(before.GetEntry(1)), 0.01)) << "no fit: a plain filter";
  EXPECT_EQ(Samples(r.GetEntry(0)), Samples(before.GetEntry(0)));
}

TEST_F(TraceFiltersTest, BesselOrderIsLimitedToOneToTen) {
  EXPECT_EQ(DesignBessel(0.01, 15).Order(), 10);
  EXPECT_EQ(DesignBessel(0.01, 0).Order(), 1);
  EXPECT_EQ(DesignBessel(0.01, 4).Order(), 4);
  // A trace shorter than the filter's taps stays as it was.
  Recording r = Uniform({1}, 5, Wiggle);
  const Recording before = r;
  // The call still reports success although the five samples are too few to filter.
  ASSERT_TRUE(FilterRange(clip, r, {0, 0, 0, false}, 100.0, DesignedFilter(DesignBessel(0.01, 8)), kContext, {}));
  EXPECT_EQ(Samples(r.GetEntry(0)), Samples(before.GetEntry(0)));
}

}  // namespace
