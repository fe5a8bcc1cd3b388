/*
 * Runs the resampling edits on generated recordings and compares the samples, the sample intervals
 * and the leak and fit traces that go with them. A typical test fills a recording through Uniform,
 * calls one edit with the fixture's clipboard, then looks for the new trace in the recording and
 * the old one in the clipboard. Calls on one recording build on each other, so later figures
 * follow from earlier edits. Refusals are tested by comparing whole recordings before and after.
 */
#include "editing/Resampling.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "EditingFixture.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::kContext;

// Undersample works in place and returns the new length, so the copy is cut to that length before
// the comparison.
std::vector<std::int32_t> Undersampled(std::vector<std::int32_t> v, int factor, bool average) {
  v.resize(static_cast<std::size_t>(Undersample(factor, static_cast<int>(v.size()), average, v.data())));
  return v;
}

class ResamplingTest : public ::testing::Test {
 protected:
  // The backend must be declared before the guard that takes it: members are built in this order
  // and destroyed in reverse.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
};

TEST_F(ResamplingTest, UndersampleTable) {
  struct Case {
    std::vector<std::int32_t> in;
    int factor;
    bool average;
    std::vector<std::int32_t> out;
  };
  // A factor larger than the input still yields one sample, the mean of what is there: (4 + 8) / 2
  // = 6. Ten samples by 3 give three whole groups, with means 1, 4 and 7.
  const std::vector<Case> cases = {
      {{1, 2, 3, 4, 5, 6}, 2, true, {1, 3, 5}},  // means 1.5, 3.5, 5.5
      {{-1, -2}, 2, true, {-1}},                 // -1.5 toward zero
      {{1, 2}, 5, false, {1}},                   // at least one sample
      {{4, 8}, 5, true, {6}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, false, {0, 3, 6}},  // the trailing 9 goes
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, true, {1, 4, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(Undersampled(c.in, c.factor, c.average), c.out);
}

TEST_F(ResamplingTest, UndersampleASeriesMultipliesItsInterval) {
  // One entry in series 0, entries 1 and 2 in series 1. Each sample holds its own index, so a kept
  // value tells where it came from.
  Recording r = Uniform({1, 2}, 1000, [](int, int i) { return i; });
  r.GetEntry(0).SetChannelLeak(0, std::vector<std::int32_t>(1000, -3));
  const std::vector<std::int32_t> original = Samples(r.GetEntry(0));
  ASSERT_EQ(UndersampleRange(clip, r, {0, 0, 0, false}, 3, false, kContext), "");
  // 1000 / 3 leaves 333 whole groups; the last one starts at 332 * 3 = 996.
  EXPECT_EQ(r.GetEntry(0).GetChannelNumPoints(0), 333);
  EXPECT_EQ(Samples(r.GetEntry(0))[332], 996);
  EXPECT_EQ(Leak(r.GetEntry(0)), std::vector<std::int32_t>(333, -3));
  // The interval grows by the factor, 1e-4 to 3e-4 s, so that the trace keeps its time axis.
  // Series 1 was not in the range and keeps its own.
  EXPECT_DOUBLE_EQ(r.GetSeries(0).SampleTime, 3e-4);
  EXPECT_DOUBLE_EQ(r.GetSeries(1).SampleTime, 1e-4);
  EXPECT_EQ(Samples(clip.recording.GetEntry(0)), original);
  EXPECT_EQ(r.GetEntry(0).changed, 1);

  // One entry of a two-entry series would give its neighbour a wrong time axis.
  const Recording before = r;
  const Recording clipBefore = clip.recording;
  EXPECT_NE(UndersampleRange(clip, r, {1, 1, 1, false}, 2, false, kContext), "");
  EXPECT_TRUE(r == before);
  EXPECT_TRUE(clip.recording == clipBefore);
  // The same factor is accepted once the range covers both entries of the series, since they share
  // one interval.
  EXPECT_EQ(UndersampleRange(clip, r, {1, 1, 2, true}, 2, true, kContext), "");
  EXPECT_EQ(r.GetEntry(2).GetChannelNumPoints(0), 500);
  EXPECT_DOUBLE_EQ(r.GetSeries(1).SampleTime, 2e-4);

  // This call adds to the edits above: entry 0 goes from 333 to 166 points and from 3e-4 to 6e-4
  // s, series 1 from 2e-4 to 4e-4 s.
  UndersampleWholeFile(r, 2, 0);
  EXPECT_EQ(r.GetEntry(0).GetChannelNumPoints(0), 166);
  EXPECT_DOUBLE_EQ(r.GetSeries(0).SampleTime, 6e-4);
  EXPECT_DOUBLE_EQ(r.GetSeries(1).SampleTime, 4e-4);
}

TEST_F(ResamplingTest, ReverseTimeKeepsTheFitCurveOnItsSamples) {
  // The thousands digits name the entry and the rest the sample, so both kinds of reversal can be
  // read off a single value.
  Recording r = Uniform({3}, 1000, [](int e, int i) { return 10000 * e + i; });
  r.GetEntry(1).SetChannelLeak(0, std::vector<std::int32_t>(1000, 0));
  // A single marked leak sample at index 0 must turn up at 999, which shows that the leak trace is
  // reversed with the data.
  r.GetEntry(1).ChannelLeak(0)[0] = 77;
  r.AllocFitCurve(1, 100);
  FitCurve& fit = r.GetFitCurve(1);
  fit.start = 100;
  std::iota(fit.values.begin(), fit.values.end(), 10100);  // the samples 100..199
  ReverseTime(clip, r, {0, 0, 2, true}, kContext);
  EXPECT_EQ(Samples(r.GetEntry(1))[0], 10999);
  EXPECT_EQ(Samples(r.GetEntry(1))[999], 10000);
  EXPECT_EQ(Leak(r.GetEntry(1))[999], 77);
  // Samples 100..199 land on 999 - 199 = 800 up to 899, so the curve starts at 800 and its values
  // are reversed too.
  EXPECT_EQ(r.GetFitCurve(1).start, 800);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(r.GetFitCurve(1).values[static_cast<std::size_t>(i)], Samples(r.GetEntry(1))[static_cast<std::size_t>(800 + i)]);
  EXPECT_EQ(Samples(clip.recording.GetEntry(1))[0], 10000);

  ReverseEntryOrder(r, 0, 2);
  // Entries 0 and 2 have changed places. The former entry 2 was already reversed in time, so its
  // first value, 20000, is now its last sample.
  EXPECT_EQ(Samples(r.GetEntry(0))[999], 20000);
  EXPECT_EQ(r.GetFitCurve(1).start, 800) << "the middle entry stays";
  ReverseEntryOrder(r, 0, 1);
  EXPECT_EQ(r.GetFitCurve(0).start, 800) << "the fit curve moves with its entry";
}

TEST_F(ResamplingTest, OverlayEnvelopePadsWithLeadingZeros) {
  Recording r = Uniform({3}, 0, [](int, int) { return 0; });
  for (int e = 0; e < 3; ++e) {
    // Lengths 100, 150 and 200, each counting up from 1, so a zero can come from nothing but the
    // padding.
    std::vector<std::int32_t> v(static_cast<std::size_t>(100 + 50 * e));
    std::iota(v.begin(), v.end(), 1);
    r.GetEntry(e).SetChannelData(0, v);
  }
  r.GetEntry(0).SetChannelLeak(0, std::vector<std::int32_t>(100, 5));
  const Recording before = r;
  ASSERT_TRUE(OverlayEnvelope(clip, r, 0, 2, 0, kContext));
  for (int e = 0; e < 3; ++e) {
    const std::vector<std::int32_t> s = Samples(r.GetEntry(e));
    ASSERT_EQ(s.size(), 200u);
    // The longest trace sets the length of 200: entry 0 gets 100 zeros, entry 1 gets 50, entry 2
    // none.
    const int zeros = 100 - 50 * e;
    for (int i = 0; i < zeros; ++i) ASSERT_EQ(s[static_cast<std::size_t>(i)], 0);
    EXPECT_EQ(s[static_cast<std::size_t>(zeros)], 1);
    EXPECT_EQ(s[199], 100 + 50 * e) << "all end together";
  }
  // The leak trace is padded like its data, 100 zeros and then the old values.
  EXPECT_EQ(Leak(r.GetEntry(0))[99], 0);
  EXPECT_EQ(Leak(r.GetEntry(0))[100], 5);
  EXPECT_EQ(Samples(clip.recording.GetEntry(0)), Samples(before.GetEntry(0)));

  // All of one length: nothing, not even a copy.
  const Recording padded = r;
  // A fresh clipboard, because the fixture's already holds the copy from the first call.
  TraceClipboard untouched;
  EXPECT_FALSE(OverlayEnvelope(untouched, r, 0, 2, 0, kContext));
  EXPECT_TRUE(r == padded);
  EXPECT_EQ(untouched.EntryCount(), 0);
}

TEST_F(ResamplingTest, TenMsStretchLengths) {
  struct Case {
    double rate;  // Hz
    int length;
    bool usable;
  };
  // Lengths go to the nearest whole number, and the halves listed here go down: 44.5 gives 44.
  // Being 0.05 off a whole number is still usable, half a sample is not.
  const std::vector<Case> cases = {
      {10000, 100, true},
      {4450, 44, false},   // d = 44.5
      {4495, 45, true},    // d = 44.95, r = -0.05
      {150, 1, false},     // d = 1.5
      {50, 0, false},      // d = 0.5
      {1, 0, false},       // one sample a second
      {0.5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    const TenMsStretch s = TenMsStretchOf(1.0 / c.rate);
    EXPECT_NEAR(s.samplesPer10ms, c.rate / 100, 1e-9);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.Usable(), c.usable);
  }
}

// With two coefficients the trend of each stretch is a line: a linear trace
// stays, and a line plus a pattern r orthogonal to 1 and x (zero sum,
// symmetric about the middle) doubles r in every stretch but the last.
TEST_F(ResamplingTest, AddTenMsStretchesAddsTheDetrendedNeighbour) {
  const TenMsStretch stretch = TenMsStretchOf(1e-4);
  // 50 samples of 40 and 50 of -40 in each 100, hence the zero sum.
  const auto pattern = [](int i) { return (i % 100 < 25 || i % 100 >= 75) ? 40 : -40; };
  Recording r = Uniform({2}, 1000, [&](int e, int i) { return 3 * i - 700 + (e == 1 ? pattern(i) : 0); });
  const Recording before = r;
  // 100..549 are 450 samples, so the whole stretches cover 100..499.
  const GreenCursorIndices green = [](int) { return GreenCursors{100, 549}; };  // 4 whole stretches
  ASSERT_EQ(AddTenMsStretches(clip, r, 0, 1, 0, stretch, 2, green, kContext), "");
  for (int i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    const auto k = static_cast<std::size_t>(i);
    const std::int32_t line = Samples(before.GetEntry(0))[k];
    // The stretch at 400..499 has no whole neighbour after it to add, so the gain ends at 400.
    const bool gains = i >= 100 && i < 400;
    EXPECT_NEAR(Samples(r.GetEntry(0))[k], line, 1);
    EXPECT_NEAR(Samples(r.GetEntry(1))[k], Samples(before.GetEntry(1))[k] + (gains ? pattern(i) : 0), 1);
  }
  EXPECT_EQ(Samples(clip.recording.GetEntry(1)), Samples(before.GetEntry(1)));

  // Stretches shorter than the polynomial, or not whole: nothing changes.
  const Recording after = r;
  // At 200 Hz a stretch has 2 samples, too few for 3 coefficients.
  EXPECT_NE(AddTenMsStretches(clip, r, 0, 1, 0, TenMsStretchOf(1.0 / 200), 3, green, kContext), "");
  EXPECT_EQ(AddTenMsStretches(clip, r, 0, 1, 0, TenMsStretchOf(1.0 / 4450), 2, green, kContext),
            kNotIntegerStretchMessage);
  EXPECT_TRUE(r == after);
  // Green cursors less than two stretches apart leave the entry alone.
  const GreenCursorIndices close = [](int) { return GreenCursors{100, 290}; };
  ASSERT_EQ(AddTenMsStretches(clip, r, 0, 1, 0, stretch, 2, close, kContext), "");
  EXPECT_TRUE(r == after);
}

}  // namespace
