// The protocol-specific leak subtractions on generated sweeps whose test
// pulses carry exactly the leak pulse times the protocol's step ratio, so
// that a correct subtraction leaves zeros; plus the fixed figures of the
// protocols (lengths, shifts, interval texts).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "editing/EditingFixture.h"
#include "editing/ScnLeak.h"
#include "editing/TraceArithmetic.h"

namespace {

using editing_fixture::Samples;
using editing_fixture::Uniform;
using Trace = std::vector<std::int32_t>;

// Sample interval in seconds. Segment lengths are given in samples and turned into durations with
// it, so pulse positions fall on whole samples.
constexpr double kDt = 1e-4;

// Series s gets segments of the given levels (mV) and lengths (samples).
void SetProtocol(Recording& r, int s, const std::vector<double>& milliVolts, const std::vector<int>& lengths) {
  // Replaces the segments of the series outright, so a test may call this again on the same
  // recording to change its protocol. The first level also becomes the holding potential. Both
  // lists must have the same length, with at least one entry.
  Series& ser = r.GetSeries(s);
  ser.SampleTime = kDt;
  ser.VHold = milliVolts[0] / 1000.0;
  ser.segments.clear();
  for (std::size_t k = 0; k < milliVolts.size(); ++k) {
    StimSegment segment;
    segment.V = milliVolts[k] / 1000.0;
    segment.T = lengths[k] * kDt;
    ser.segments.push_back(segment);
  }
}

int Total(const std::vector<int>& lengths) {
  int n = 0;
  for (int v : lengths) n += v;
  return n;
}

// The leak pulse's current: a decaying transient on a small level.
std::int32_t Leak(long long i) { return static_cast<std::int32_t>(std::trunc(900.0 * std::exp(-i / 7.0))) + 40; }

// Start of segment k.
int Start(const std::vector<int>& lengths, int k) {
  // Sums the segments before k, so k = 0 gives 0; with segments of 20 samples, segment 4 starts at
  // 80.
  int n = 0;
  for (int j = 0; j < k; ++j) n += lengths[static_cast<std::size_t>(j)];
  return n;
}

// One protocol with a sweep made to match it. The levels fix the step ratio F, and fill must write
// test pulses of exactly that ratio, or the subtraction leaves a remainder.
struct ProtocolCase {
  const char* name;
  ScnProtocol protocol;
  std::vector<double> levels;
  std::vector<int> lengths;
  // Leak pulses (start, count) and test pulses (start, count, ratio) of a sweep.
  std::function<void(Trace&, const std::vector<int>&)> fill;
  // Length of an entry after the subtraction, which is shorter than the sweep.
  int resultPoints;
};

// x[start + i] = ratio * leak(i) for i < count.
void Put(Trace& x, int start, int count, int ratio) {
  // Overwrites rather than adds. Leak returns whole numbers, so the ratio is exact in the integers
  // and no rounding enters here. The window must lie inside the trace.
  for (int i = 0; i < count; ++i) x[static_cast<std::size_t>(start + i)] = ratio * Leak(i);
}

std::vector<ProtocolCase> Cases() {
  const std::vector<int> six(6, 20), seven(7, 20), nine(9, 20);
  std::vector<int> bis(11, 20);
  // Segments 1 and 2 are 10 samples each, so the 20 samples of the test pulse written from segment
  // 1 on cover both, matching the length of one 20-sample leak pulse.
  bis[1] = bis[2] = 10;
  // Five groups of three segments, 30 samples a group: the test group first, then four leak
  // groups.
  const std::vector<int> bisB = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  return {
      // F = (-20 - -60) / (-70 - -80) = 4.
      {"ssi", ScnProtocol::kSsi, {-80, -60, -20, -80, -70, -80}, six,
       [](Trace& x, const std::vector<int>& L) {
         // Leak in segment 4 and test in segment 2. The result has 25 points: a quarter of the
         // test length, 20 / 4 = 5, from before the pulse, then the 20 corrected samples.
         Put(x, Start(L, 4), 20, 1);
         Put(x, Start(L, 2), 20, 4);
       },
       25},
      // F = 80 / 10.
      {"rfi", ScnProtocol::kRfi, {-80, 0, -80, 0, -80, -70, -80}, seven,
       [](Trace& x, const std::vector<int>& L) {
         // One leak pulse late in the sweep serves both test pulses, so it is written once and
         // each test carries 8 of it.
         Put(x, Start(L, 5), 20, 1);
         Put(x, Start(L, 1), 20, 8);
         Put(x, Start(L, 3), 20, 8);
       },
       60},
      {"sssi", ScnProtocol::kSssi, {-80, 0, -80, -80, -80, 0, -80, -70, -80}, nine,
       [](Trace& x, const std::vector<int>& L) {
         // The leak steps from -80 to -70 mV at segment 7; the test pulses at 1 and 5 step by 80
         // mV, so F is 8 again.
         Put(x, Start(L, 7), 20, 1);
         Put(x, Start(L, 1), 20, 8);
         Put(x, Start(L, 5), 20, 8);
       },
       60},
      // F = 80 / (10 - 0).
      {"rfi-2", ScnProtocol::kRfi2, {-80, 0, -80, 0, 10, -80, -80}, seven,
       [](Trace& x, const std::vector<int>& L) {
         // Here the leak pulse follows the second test pulse directly and steps from its 0 mV to
         // +10 mV, which is why the divisor is 10 - 0 and not the distance from -80 mV.
         Put(x, Start(L, 4), 20, 1);
         Put(x, Start(L, 1), 20, 8);
         Put(x, Start(L, 3), 20, 8);
       },
       60},
      // Four leak pulses, F = 0.25 * 80 / 10: the test carries 8 leaks.
      {"10ms BIS", ScnProtocol::kBis10, {-80, 0, -80, -70, -80, -70, -80, -70, -80, -70, -80}, bis,
       [](Trace& x, const std::vector<int>& L) {
         // Each of the four pulses is weighted by 0.25 * 8 = 2, and four times 2 gives the 8 leaks
         // written into the test pulse.
         for (int k : {3, 5, 7, 9}) Put(x, Start(L, k), 20, 1);
         Put(x, Start(L, 1), 20, 8);
       },
       40},
      {"10 BIS - B", ScnProtocol::kBis10B, {-80, 0, -80, -80, -70, -80, -80, -70, -80, -80, -70, -80, -80, -70, -80},
       bisB,
       [](Trace& x, const std::vector<int>& L) {
         // Leak windows start with their group at segments 3, 6, 9 and 12 and run over its three
         // segments, 30 samples. The test window is laid out the same way from the start of the
         // sweep.
         for (int k : {3, 6, 9, 12}) Put(x, Start(L, k), 30, 1);
         Put(x, 0, 30, 8);
       },
       30},
      // F = (-20 - -100) / 10; the test spans segments 2 and 3, the leak 4 and 5.
      {"Onset csi", ScnProtocol::kOnsetCsi, {-80, -100, -20, -80, -70, -80}, six,
       [](Trace& x, const std::vector<int>& L) {
         // Both windows run across a segment boundary: 40 samples from segment 2 for the test and
         // 40 from segment 4 for the leak.
         Put(x, Start(L, 4), 40, 1);
         Put(x, Start(L, 2), 40, 8);
       },
       60},
      {"New sSSI", ScnProtocol::kNewSssi, {-80, -20, -80, 0, -80, -70, -80}, seven,
       [](Trace& x, const std::vector<int>& L) {
         // Segment 1 steps by 60 mV and segment 3 by 80 mV, yet both are filled with 8 leaks: the
         // zeros expected here hold if one factor, 80 / 10, is used for both pulses.
         Put(x, Start(L, 5), 20, 1);
         Put(x, Start(L, 1), 20, 8);
         Put(x, Start(L, 3), 20, 8);
       },
       60},
      {"New Onset Slow Inactivation", ScnProtocol::kNewSlowInact, {-80, -20, -80, 0, -80, -70, -80}, seven,
       [](Trace& x, const std::vector<int>& L) {
         // The conditioning pulse at segment 1 gets no current; the test pulse at segment 3
         // carries the 8 leaks.
         Put(x, Start(L, 5), 20, 1);
         Put(x, Start(L, 3), 20, 8);
       },
       40},
  };
}

TEST(ScnLeakTest, TestPulsesThatAreScaledLeakPulsesComeOutAsZeros) {
  for (const ProtocolCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const int points = Total(c.lengths);
    Recording r = Uniform({3}, points, [](int, int) { return 0; });
    SetProtocol(r, 0, c.levels, c.lengths);
    for (int e = 0; e < 3; ++e) {
      Trace x(static_cast<std::size_t>(points), 0);
      c.fill(x, c.lengths);
      r.GetEntry(e).SetChannelData(0, x);
    }
    // The range is entries 1 to 2 of three. Entry 0 has the same data and must keep its full
    // length, which shows that the range is respected.
    ASSERT_EQ(ScnSubtractRange(r, c.protocol, 1, 2, 0), "");
    EXPECT_EQ(r.GetEntry(0).GetNumPoints(0), points);
    for (int e = 1; e <= 2; ++e) {
      const Trace result = Samples(r.GetEntry(e));
      ASSERT_EQ(static_cast<int>(result.size()), c.resultPoints);
      // One unit of tolerance leaves room for rounding after the scaling in floating point.
      for (std::size_t i = 0; i < result.size(); ++i) EXPECT_LE(std::abs(result[i]), 1) << "entry " << e << " at " << i;
    }
  }
}

// rfi with a recovery interval growing by 10 samples a sweep: each sweep's
// test and leak pulses are found where its own protocol puts them.
TEST(ScnLeakTest, RfiFollowsTheGrowingRecoveryInterval) {
  std::vector<int> lengths(7, 20);
  // 200 points hold the longest sweep: the last one needs 7 * 20 + 20 = 160 samples.
  Recording r = Uniform({3}, 200, [](int, int) { return 0; });
  SetProtocol(r, 0, {-80, 0, -80, 0, -80, -70, -80}, lengths);
  // DT is the change of a segment's duration from one sweep to the next, 10 samples here, applied
  // to the recovery interval.
  r.GetSeries(0).segments[2].DT = 10 * kDt;
  for (int e = 0; e < 3; ++e) {
    std::vector<int> own = lengths;
    // In sweep 2 the interval is 40 samples, so the second test starts at 80 instead of 60 and the
    // leak pulse at 120 instead of 100. Windows taken from the first sweep's protocol would miss
    // them.
    own[2] += 10 * e;
    Trace x(200, 0);
    Put(x, Start(own, 1), 20, 8);
    Put(x, Start(own, 3), 20, 8);
    Put(x, Start(own, 5), 20, 1);
    r.GetEntry(e).SetChannelData(0, x);
  }
  ASSERT_EQ(ScnSubtractRange(r, ScnProtocol::kRfi, 0, 2, 0), "");
  // The result stays at 60 samples in each sweep although the interval between the pulses grows.
  for (int e = 0; e < 3; ++e) EXPECT_EQ(Samples(r.GetEntry(e)), Trace(60, 0)) << e;
}

// len(2) = 100: 25 samples from before the test pulse, then the test pulse
// less 4 times the leak (F = 40 / 10).
TEST(ScnLeakTest, SsiKeepsAQuarterOfTheTestPulseLengthBeforeIt) {
  const std::vector<int> lengths = {50, 50, 100, 10, 100, 10};
  // The samples count up from 0, so each value in the result shows which source samples went into
  // it.
  Recording r = Uniform({1}, Total(lengths), [](int, int i) { return i; });
  SetProtocol(r, 0, {-80, -60, -20, -80, -70, -80}, lengths);
  ASSERT_EQ(ScnSubtractRange(r, ScnProtocol::kSsi, 0, 0, 0), "");
  const Trace x = Samples(r.GetEntry(0));
  ASSERT_EQ(x.size(), 125u);
  // The test pulse starts at 50 + 50 = 100, so the 25 samples before it are 75..99, and they are
  // copied without subtraction.
  for (int i = 0; i < 25; ++i) EXPECT_EQ(x[static_cast<std::size_t>(i)], 75 + i);
  // Test at 100 + i, leak at 210 + i: (100 + i) - 4 (210 + i).
  for (int i = 0; i < 100; ++i) EXPECT_EQ(x[static_cast<std::size_t>(25 + i)], 100 + i - 4 * (210 + i)) << i;
}

TEST(ScnLeakTest, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    ScnProtocol protocol;
    std::vector<double> levels;
    std::vector<int> lengths;
    std::string message;
  };
  std::vector<int> bisB(15, 10);
  // Segment 7 lies in the third group of three; one sample more makes that group differ from the
  // others.
  bisB[7] = 11;
  // In the third case segments 4 and 5 are both at -80 mV, so the ratio would divide by zero. In
  // the last the leak step is 1 mV, hence F = 80, and 80 times 100000000 is 8e9, past the 32-bit
  // limit of about 2.1e9.
  const std::vector<Case> cases = {
      {"segment count", ScnProtocol::kSsi, {-80, 0, -80, -70, -80, 0, -80}, std::vector<int>(7, 10), "NSeg != 6"},
      {"group length", ScnProtocol::kBis10B, std::vector<double>(15, -80), bisB, "incompatible segment length"},
      {"no leak step", ScnProtocol::kRfi, {-80, 0, -80, 0, -80, -80, -80}, std::vector<int>(7, 10),
       kNoLeakStepMessage},
      {"beyond 32 bits", ScnProtocol::kNewSssi, {-80, -20, -80, 0, -80, -79, -80}, std::vector<int>(7, 10),
       kSampleRangeMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Samples near 1e8 fit in 32 bits themselves, so an overflow can come from the scaling alone.
    Recording r = Uniform({2}, Total(c.lengths), [](int, int i) { return 100000000 + i; });
    SetProtocol(r, 0, c.levels, c.lengths);
    // Compared as a whole after the call: a refusal must come before the first entry is written,
    // not halfway through the range.
    const Recording before = r;
    EXPECT_EQ(ScnSubtractRange(r, c.protocol, 0, 1, 0), c.message);
    EXPECT_TRUE(r == before);
  }
}

TEST(ScnLeakTest, OnsetSlowInactCorrectsTheFirstEntryOfTheSeries) {
  const std::vector<int> lengths(11, 20);
  // Series 0 has two entries and series 1 has one, so entry 1 belongs to the corrected series
  // without being its first.
  Recording r = Uniform({2, 1}, 220, [](int, int) { return 0; });
  // F = 80 / 10; test pulses 1 and 7, leak pulses 3 and 9.
  SetProtocol(r, 0, {-80, 0, -80, -70, -80, -80, -80, 0, -80, -70, -80}, lengths);
  Trace x(220, 0);
  Put(x, Start(lengths, 1), 20, 8);
  Put(x, Start(lengths, 3), 20, 1);
  Put(x, Start(lengths, 7), 20, 8);
  Put(x, Start(lengths, 9), 20, 1);
  r.GetEntry(0).SetChannelData(0, x);
  // The same sweep goes into the second entry, so leaving it alone is a visible result and not a
  // matter of empty data.
  r.GetEntry(1).SetChannelData(0, x);
  ASSERT_EQ(ScnOnsetSlowInactSeries(r, 0, 0), "");
  EXPECT_EQ(Samples(r.GetEntry(0)), Trace(60, 0));
  EXPECT_EQ(Samples(r.GetEntry(1)), x);
  // Series 1 was given no protocol by this test, so its segment count is not the required 11.
  EXPECT_EQ(ScnOnsetSlowInactSeries(r, 1, 0), "NSeg != 11");
}

// Integer sums divided by the count truncate toward zero.
TEST(ScnLeakTest, SeriesMeanTraceIsTheIntegerMean) {
  // Point 0 holds 0, 1, 2 with mean 1; point 1 holds -1, -2, -3 with mean -2.
  const Recording r = Uniform({3}, 2, [](int e, int i) { return i == 0 ? e : -e - 1; });
  EXPECT_EQ(SeriesMeanTrace(r, 0, 0), (Trace{1, -2}));
  // The sum is -3 over 2 entries: -1.5 becomes -1, where rounding down would give -2.
  const Recording odd = Uniform({2}, 1, [](int e, int) { return e == 0 ? -3 : 0; });
  EXPECT_EQ(SeriesMeanTrace(odd, 0, 0), Trace{-1});
}

// Series 0 leak, 1 data, 2 leak, 3 data, 4 leak: each data series loses
// the mean of the two leak series around it.
TEST(ScnLeakTest, SubtractLeakSinglesUsesTheLeakSeriesAroundEachDataSeries) {
  const Recording r = Uniform({1, 2, 1, 1, 1}, 4, [](int e, int i) {
    // Indexed by entry across the whole recording, so 1000 and 2000 are the two sweeps of series
    // 1.
    static const int kLevel[] = {10, 1000, 2000, 30, 3000, 50};
    return kLevel[e] + i;
  });
  TraceClipboard clipboard;
  // First leak series 0, first data series 1, factor 2, no auto scale.
  ASSERT_FALSE(SubtractLeakSingles(clipboard, r, {0, 1, 2.0, false}, {}).Failed());
  ASSERT_EQ(clipboard.EntryCount(), 3);
  EXPECT_EQ(clipboard.recording.GetSeriesCount(), 1);
  // (10 + i + 30 + i) * 2 * 0.5 = 40 + 2i taken from each data sweep.
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(0)), (Trace{960, 959, 958, 957}));
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(1)), (Trace{1960, 1959, 1958, 1957}));
  // The last data series lies between the leaks at 30 and 50, so it loses 80 + 2i: 3000 + i - 80 -
  // 2i = 2920 - i.
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(2)), (Trace{2920, 2919, 2918, 2917}));

  // L = D + 1 and no leak after the last data series: the one before, twice.
  const Recording tail = Uniform({1, 1, 1}, 1, [](int e, int) { return e == 2 ? 500 : 100 * (e + 1); });
  ASSERT_FALSE(SubtractLeakSingles(clipboard, tail, {1, 0, 1.0, false}, {}).Failed());
  ASSERT_EQ(clipboard.EntryCount(), 2);
  // Series 1, the leak, holds 200. Both data series lose it at factor 1: 100 - 200 = -100 and 500
  // - 200 = 300.
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(0)), Trace{-100});
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(1)), Trace{300});
}

// P/4 singles with auto scale: the data protocol steps -80 -> +20 mV, the
// leak -80 -> -55 mV; a data sweep of 4 leaks leaves zeros. A refusal
// keeps the clipboard.
TEST(ScnLeakTest, SubtractLeakSinglesScalesByTheStepRatio) {
  Recording r = Uniform({1, 1, 1}, 40, [](int e, int i) { return e == 1 ? 4 * Leak(i) : Leak(i); });
  // Data step 100 mV over leak step 25 mV gives the ratio 4 that the generated data sweep carries.
  SetProtocol(r, 0, {-80, -55, -80}, {10, 20, 10});
  SetProtocol(r, 1, {-80, 20, -80}, {10, 20, 10});
  SetProtocol(r, 2, {-80, -55, -80}, {10, 20, 10});
  TraceClipboard clipboard;
  ASSERT_FALSE(SubtractLeakSingles(clipboard, r, {0, 1, 1.0, true}, {}).Failed());
  ASSERT_EQ(clipboard.EntryCount(), 1);
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(0)), Trace(40, 0));

  // The first leak series now stays at -80 mV, so there is no step to divide by.
  SetProtocol(r, 0, {-80, -80, -80}, {10, 20, 10});
  const ScnClipboardResult refused = SubtractLeakSingles(clipboard, r, {0, 1, 1.0, true}, {});
  EXPECT_EQ(refused.message, "inconsistent pulse protocol, no step in leak");
  // Still the trace from the successful call above.
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(0)), Trace(40, 0));
}

// Triplets: series a holds the first test pulse, c the second, both with
// the leak pulse at segment 3 scaled by F = 80 / 10.
TEST(ScnLeakTest, RsiGivesOneZeroTracePerTriplet) {
  const std::vector<int> lengths(5, 20);
  Recording r = Uniform({1, 1, 1, 1, 1, 1}, 100, [](int, int) { return 0; });
  for (int s = 0; s < 6; ++s) {
    SetProtocol(r, s, {-80, 0, -80, -70, -80}, lengths);
    Trace x(100, 0);
    // Test pulse in segment 1 and leak pulse in segment 3, the same in all six series, so each
    // series of a triplet could supply either pulse.
    Put(x, 20, 20, 8);
    Put(x, 60, 20, 1);
    r.GetEntry(s).SetChannelData(0, x);
  }
  TraceClipboard clipboard;
  // Series 0 to 5 make two triplets, and each gives one trace.
  ASSERT_FALSE(ScnRsi(clipboard, r, 0, 5, {}).Failed());
  ASSERT_EQ(clipboard.EntryCount(), 2);
  for (int k = 0; k < 2; ++k) {
    const Trace result = Samples(clipboard.recording.GetEntry(k));
    ASSERT_EQ(result.size(), 100u);
    // The corrected windows are zero; the rest is the first series' sweep.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(result[static_cast<std::size_t>(i)], 0) << i;
    // The leak pulse itself is outside the corrected windows and keeps its current, which shows
    // that the subtraction is confined to the tests.
    for (int i = 60; i < 80; ++i) EXPECT_EQ(result[static_cast<std::size_t>(i)], Leak(i - 60)) << i;
  }
  const Recording before = clipboard.recording;
  // Series 0 to 4 are five, which is no whole number of triplets.
  EXPECT_EQ(ScnRsi(clipboard, r, 0, 4, {}).message, "number of series must be multiple of 3");
  // One series with four segments is enough to refuse the whole range.
  r.GetSeries(0).segments.pop_back();
  EXPECT_EQ(ScnRsi(clipboard, r, 0, 5, {}).message, "NSeg != 5");
  EXPECT_TRUE(clipboard.recording == before);
}

TEST(ScnLeakTest, OnsetWithEqualSampleTimesHoldsOneOutsideItsWindows) {
  const std::vector<int> lengths(11, 20);
  Recording r = Uniform({1, 1}, 220, [](int, int) { return 0; });
  // Both series get the same protocol and sweep, with F = 80 / 10 for the test pulses in segments
  // 1 and 7.
  for (int s = 0; s < 2; ++s) {
    SetProtocol(r, s, {-80, 0, -80, -70, -80, -80, -80, 0, -80, -70, -80}, lengths);
    Trace x(220, 0);
    Put(x, Start(lengths, 1), 20, 8);
    Put(x, Start(lengths, 3), 20, 1);
    Put(x, Start(lengths, 7), 20, 8);
    Put(x, Start(lengths, 9), 20, 1);
    r.GetEntry(s).SetChannelData(0, x);
  }
  TraceClipboard clipboard;
  ASSERT_FALSE(ScnOnsetSlowInactEqualSampleT(clipboard, r, 0, 1, {}).Failed());
  ASSERT_EQ(clipboard.EntryCount(), 2);
  // The result has 60 samples: 20 that hold the filler value 1, then 40 zeros for the two
  // corrected test windows of 20.
  Trace expected(60, 0);
  for (int i = 0; i < 20; ++i) expected[static_cast<std::size_t>(i)] = 1;
  EXPECT_EQ(Samples(clipboard.recording.GetEntry(1)), expected);

  const Recording before = clipboard.recording;
  // One series with twice the interval breaks the precondition of equal sample times; the
  // clipboard must keep the earlier result.
  r.GetSeries(1).SampleTime = 2 * kDt;
  EXPECT_EQ(ScnOnsetSlowInactEqualSampleT(clipboard, r, 0, 1, {}).message, "not all sample times equal");
  EXPECT_TRUE(clipboard.recording == before);
}

// Nine segments: tests at 3 and 5 after intervals (segments 2 and 4) of 1000
// and 2000 samples at 0.1 ms, the leak pulse at 7 stepped from 6.
TEST(ScnLeakTest, AccumulatedRecoveryListsIntervalsAndRunningSums) {
  // 3140 samples in all. The intervals are much longer than the pulses so that they come out as
  // round figures in seconds.
  const std::vector<int> lengths = {20, 20, 1000, 20, 2000, 20, 20, 20, 20};
  Recording r = Uniform({1}, Total(lengths), [](int, int) { return 0; });
  SetProtocol(r, 0, {-80, -80, -80, 0, -80, 0, -80, -70, -80}, lengths);
  Trace x(static_cast<std::size_t>(Total(lengths)), 0);
  Put(x, Start(lengths, 3), 20, 8);
  Put(x, Start(lengths, 5), 20, 8);
  Put(x, Start(lengths, 7), 20, 1);
  r.GetEntry(0).SetChannelData(0, x);
  TraceClipboard clipboard;
  const AccumulatedRecovery result = ScnAccumulatedRecovery(clipboard, r, 0, {});
  ASSERT_FALSE(result.Failed()) << result.message;
  // A line holds an interval and the running sum up to it, in seconds: 1000 * 1e-4 = 0.1 and 2000
  // * 1e-4 = 0.2, sum 0.3. Lines are parted by CR LF, with none after the last.
  EXPECT_EQ(result.text, "0.1\t0.1\r\n0.2\t0.3");
  ASSERT_EQ(result.runningSums.size(), 2u);
  EXPECT_NEAR(result.runningSums[0], 0.1, 1e-12);
  EXPECT_NEAR(result.runningSums[1], 0.3, 1e-12);
  ASSERT_EQ(clipboard.EntryCount(), 2);
  for (int t = 0; t < 2; ++t) EXPECT_EQ(Samples(clipboard.recording.GetEntry(t)), Trace(20, 0));

  struct Case {
    int segments;
    const char* message;
  };
  // Five segments are odd but too few; eight are enough but even. Each case breaks one rule, so
  // each message is reached on its own.
  for (const Case& c : {Case{5, "NSeg < 7"}, Case{8, "even number of segments"}}) {
    Recording bad = Uniform({1}, 100, [](int, int) { return 0; });
    SetProtocol(bad, 0, std::vector<double>(static_cast<std::size_t>(c.segments), -80),
                std::vector<int>(static_cast<std::size_t>(c.segments), 10));
    EXPECT_EQ(ScnAccumulatedRecovery(clipboard, bad, 0, {}).message, c.message);
  }
  std::vector<int> uneven = lengths;
  // Segment 5 is the second test pulse, now one sample longer than the first at segment 3.
  uneven[5] = 21;
  SetProtocol(r, 0, {-80, -80, -80, 0, -80, 0, -80, -70, -80}, uneven);
  EXPECT_EQ(ScnAccumulatedRecovery(clipboard, r, 0, {}).message, "not all tests same lenght");
  // The two traces of the first call are still there after three refusals.
  EXPECT_EQ(clipboard.EntryCount(), 2);
}

TEST(ScnLeakTest, TenPulseOverlayShiftsThePulseEndsTogether) {
  const int expected[10] = {338, 335, 330, 323, 310, 291, 259, 209, 128, 0};
  for (int k = 0; k < 10; ++k) EXPECT_EQ(TenPulseShift(k), expected[k]) << k;
  // The + 1 keeps zero out of the data, so a zero in the result is padding.
  Recording r = Uniform({10}, 400, [](int e, int i) { return 1000 * e + i + 1; });
  ASSERT_EQ(TenPulseOverlayEnvelope(r, 0, 0), "");
  for (int k = 0; k < 10; ++k) {
    const Trace x = Samples(r.GetEntry(k));
    ASSERT_EQ(x.size(), 400u);
    const int z = expected[k];
    // Shifting right by z keeps 400 points and drops the last z samples. For k = 8, z is 128:
    // sample 128 reads 8001 and the final one 8272.
    for (int i = 0; i < 400; ++i) EXPECT_EQ(x[static_cast<std::size_t>(i)], i < z ? 0 : 1000 * k + i - z + 1);
  }
  // One pulse too few and one too many; neither recording may change.
  for (int count : {9, 11}) {
    Recording wrong = Uniform({count}, 10, [](int, int i) { return i; });
    const Recording before = wrong;
    EXPECT_EQ(TenPulseOverlayEnvelope(wrong, 0, 0), "must have 10 pulses");
    EXPECT_TRUE(wrong == before);
  }
}

}  // namespace
