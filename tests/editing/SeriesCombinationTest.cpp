/*
 * Builds new traces in a clipboard out of several series of one recording, by averaging, joining
 * or collecting them, and checks both the traces and the record of the series that holds them. The
 * source recording is generated, changed in one respect, and passed in; the result is read from
 * the clipboard, where it forms a single series. Refusals matter as much: the tests put something
 * into the clipboard first and expect it back unchanged. Series are counted from 0 in the calls
 * and from 1 in the messages.
 */
#include "editing/SeriesCombination.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "EditingFixture.h"
#include "editing/EditRange.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::kContext;

// GoogleTest builds a new fixture for each test, so a clipboard never carries over from one test
// to the next, though it does from one call to the next within a test.
class SeriesCombinationTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
};

// Series 1 and 2 (0-based) hold values whose means truncate toward zero:
// the expected means are computed with C++ integer division, which also
// truncates toward zero, independently of the engine's double sum.
TEST_F(SeriesCombinationTest, AverageTruncatesTowardZero) {
  // The last column sits at the ends of the 32-bit range, where adding two samples overflows 32
  // bits: 2147483647 + 2147483646 = 4294967293, whose half is cut to 2147483646.
  const std::vector<std::vector<std::int32_t>> series1 = {{3, -3, 7, 0, 2147483647}, {-5, 9, 1, -1, -2147483647}};
  const std::vector<std::vector<std::int32_t>> series2 = {{4, -4, 8, 1, 2147483646}, {-6, 10, 2, -2, -2147483648}};
  // The generator gets the entry number across the whole recording: entries 2 and 3 are series 1,
  // entries 4 and 5 series 2. The 99 in series 0 would show up if the wrong series were read.
  Recording r = Uniform({2, 2, 2}, 5, [&](int e, int i) {
    if (e == 2 || e == 3) return series1[static_cast<std::size_t>(e - 2)][static_cast<std::size_t>(i)];
    if (e == 4 || e == 5) return series2[static_cast<std::size_t>(e - 4)][static_cast<std::size_t>(i)];
    return 99;
  });
  // The second entry of each averaged series gets a leak trace, the first entries none, so that
  // both cases occur in one result.
  for (int e : {3, 5}) r.GetEntry(e).SetChannelLeak(0, {e == 3 ? 1 : 2, e == 3 ? -1 : -2, 0, 5, 6});
  const Recording before = r;

  const CombinationResult result = AverageOfSeries(clip, 1, 2, r, kContext);
  EXPECT_TRUE(result.filled);
  EXPECT_TRUE(result.message.empty());
  ASSERT_EQ(clip.EntryCount(), 2);
  for (int j = 0; j < 2; ++j) {
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 5; ++i) {
      // Widened before adding, because the sum of two extreme samples does not fit in 32 bits.
      const long long a = series1[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
      const long long b = series2[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)];
      expected.push_back(static_cast<std::int32_t>((a + b) / 2));
    }
    EXPECT_EQ(Samples(clip.recording.GetEntry(j)), expected) << j;
  }
  EXPECT_EQ(Samples(clip.recording.GetEntry(0))[0], 3) << "3 and 4 give 3";
  EXPECT_EQ(Samples(clip.recording.GetEntry(0))[1], -3) << "-3 and -4 give -3";
  // Leak traces are averaged by the same rule: (1 + 2) / 2 = 1 and (-1 - 2) / 2 = -1, and equal
  // values stay.
  EXPECT_EQ(Leak(clip.recording.GetEntry(1)), (std::vector<std::int32_t>{1, -1, 0, 5, 6}));
  EXPECT_FALSE(clip.recording.GetEntry(0).HasLeak(0));
  // The label comes from the first averaged series.
  EXPECT_EQ(clip.recording.GetSeries(0).itemText.text, "S1");
  EXPECT_TRUE(r == before) << "the recording does not change";
}

// Every refusal names the first difference and leaves the clipboard as it was.
TEST_F(SeriesCombinationTest, AverageRefusesSeriesThatDoNotMatch) {
  struct Case {
    const char* what;
    std::function<void(Recording&)> change;
    int first, last;
    std::string message;
  };
  // Each change breaks one condition. With two entries a series, entry 2 is paired with entry 0
  // and entry 3 with entry 1, so the changed entry always has an intact partner to differ from. A
  // range of one series is refused with no message at all.
  const std::vector<Case> cases = {
      {"from equal to to", [](Recording&) {}, 1, 1, ""},
      {"entry counts", [](Recording& r) { r.GetSeries(1).entryCount = 1; }, 0, 1,
       "Not all series have the same number of pulses"},
      {"point counts", [](Recording& r) { r.GetEntry(3).SetChannelNumPoints(0, 4); }, 0, 1,
       "Not all corresponding entries have the same number of data points"},
      {"leak types", [](Recording& r) { r.GetEntry(2).SetChannelHasLeak(0, 1); }, 0, 1,
       "Not all entries have the same P/4 type"},
      {"scales", [](Recording& r) { r.GetEntry(3).SetChannelScale(0, 2e-12); }, 0, 1, kAverageScaleMessage},
      {"sample intervals", [](Recording& r) { r.GetSeries(1).SampleTime = 5e-5; }, 0, 1,
       "Series 2 is sampled every 50 µs, series 1 every 100 µs."},
  };
  // Known contents for the clipboard: against an empty one, a refusal that cleared it would go
  // unnoticed.
  Recording source = Uniform({1}, 3, [](int, int i) { return 100 + i; });
  clip.CopySeries(0, source, false, kContext);
  const Recording clipBefore = clip.recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = Uniform({2, 2}, 5, [](int e, int i) { return e * 10 + i; });
    c.change(r);
    const CombinationResult result = AverageOfSeries(clip, c.first, c.last, r, kContext);
    // The flag has to be tested apart from the message, since the first case refuses with an empty
    // text.
    EXPECT_FALSE(result.filled);
    EXPECT_EQ(result.message, c.message);
    EXPECT_TRUE(clip.recording == clipBefore);
  }
}

// Series 1 to 7 by 3: two traces of series 1-3 and 4-6; series 7 is left out.
TEST_F(SeriesCombinationTest, MergeForNoiseJoinsWholeGroups) {
  // Ten entries in seven series. Value 100 * e + i names the entry and the sample, so the order of
  // joining can be read from the result.
  Recording r = Uniform({2, 1, 2, 1, 1, 2, 1}, 3, [](int e, int i) { return 100 * e + i; });
  for (int e = 0; e < r.GetEntryCount(); ++e) r.GetEntry(e).SetChannelLeak(0, {e, e, e});
  // Entry 5 opens the second group. One entry without a leak trace is enough to leave the joined
  // trace without one, although entries 6 to 8 have theirs.
  r.GetEntry(5).SetChannelHasLeak(0, 0);  // the second group then has no leak trace
  // Marks on the entry that opens the first group, to see whether they reach the joined entry.
  r.GetEntry(0).changed = 1;
  r.GetEntry(0).baselinePoints.AddPoint(1, 5);

  // Series 0 to 6 in groups of 3: 7 / 3 gives two groups.
  const CombinationResult result = MergeForNoise(clip, 0, 6, 3, r, kContext);
  EXPECT_TRUE(result.filled);
  EXPECT_EQ(result.message, "") << "series of one interval join without a word";
  ASSERT_EQ(clip.EntryCount(), 2);
  EXPECT_EQ(clip.clipboardHoldsOneEntry, 0);
  const Entry& first = clip.recording.GetEntry(0);
  const Entry& second = clip.recording.GetEntry(1);
  // Entries 0..4 (series 0-2), then 5..8 (series 3-5); entry 9 is series 6.
  std::vector<std::int32_t> expected;
  for (int e = 0; e <= 4; ++e)
    for (int i = 0; i < 3; ++i) expected.push_back(100 * e + i);
  EXPECT_EQ(Samples(first), expected);
  // The length is the sum over the group's entries, 5 * 3 = 15 and 4 * 3 = 12, so joined traces
  // may differ in length within one series.
  EXPECT_EQ(first.GetChannelNumPoints(0), 15);
  EXPECT_EQ(second.GetChannelNumPoints(0), 12);
  EXPECT_EQ(Samples(second)[0], 500);
  EXPECT_EQ(Leak(first), (std::vector<std::int32_t>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4}));
  EXPECT_FALSE(second.HasLeak(0));
  EXPECT_EQ(first.itemText.text, "E0");
  EXPECT_EQ(first.changed, 1) << "the marks of the entries copied from";
  EXPECT_EQ(first.baselinePoints, r.GetEntry(0).baselinePoints);
  EXPECT_EQ(first.GetChannelScale(0), 1e-12);
  EXPECT_EQ(clip.recording.GetSeries(0).entryCount, 2);
}

TEST_F(SeriesCombinationTest, MergeForNoiseJoinsTheProtocolOfTheFirstGroup) {
  // One 100 ms segment at -80 mV per entry, two entries per series, two
  // series per trace: four equal segments, one of 400 ms.
  Recording r = Uniform({2, 2}, 4, [](int, int i) { return i; });
  ASSERT_TRUE(MergeForNoise(clip, 0, 1, 2, r, kContext).filled);
  const std::vector<StimSegment>& joined = clip.recording.GetSeries(0).segments;
  // Four neighbours at the same voltage collapse into one segment whose duration is the sum, 4 *
  // 0.1 s.
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_DOUBLE_EQ(joined[0].V, -0.08);
  EXPECT_DOUBLE_EQ(joined[0].T, 0.4);

  // A voltage step of 10 mV per entry keeps the segments apart, each at the
  // voltage it had for its entry.
  for (Series& s : r.AllSeries()) s.segments[0].DV = 0.01;
  ASSERT_TRUE(MergeForNoise(clip, 0, 1, 2, r, kContext).filled);
  // The levels run -80, -70, -80, -70 mV: the step per entry starts again at each series, so no
  // two neighbours are equal.
  ASSERT_EQ(clip.recording.GetSeries(0).segments.size(), 4u);
  EXPECT_DOUBLE_EQ(clip.recording.GetSeries(0).segments[1].V, -0.07);
  EXPECT_DOUBLE_EQ(clip.recording.GetSeries(0).segments[3].V, -0.07);
}

// A group of several scales, or a protocol the file cannot hold, is refused.
TEST_F(SeriesCombinationTest, MergeForNoiseRefusals) {
  Recording source = Uniform({1}, 3, [](int, int i) { return i; });
  clip.CopySeries(0, source, false, kContext);
  const Recording clipBefore = clip.recording;

  Recording scales = Uniform({1, 1, 1, 1}, 3, [](int, int i) { return i; });
  // The odd scale sits in the second group. The first group alone could be joined, but the merge
  // is refused as a whole.
  scales.GetEntry(3).SetChannelScale(0, 5e-12);
  EXPECT_EQ(MergeForNoise(clip, 0, 3, 2, scales, kContext).message, kMergeScaleMessage);
  EXPECT_TRUE(clip.recording == clipBefore);

  // A joined trace would stretch a series of another interval over the first's times.
  Recording intervals = Uniform({1, 1, 1, 1}, 3, [](int, int i) { return i; });
  // Again the last series of the range, so the intervals have to be checked before the clipboard
  // is filled.
  intervals.GetSeries(3).SampleTime = 2e-4;
  EXPECT_EQ(MergeForNoise(clip, 0, 3, 2, intervals, kContext).message,
            "Series 4 is sampled every 200 µs, series 1 every 100 µs.");
  EXPECT_TRUE(clip.recording == clipBefore);

  // 2 entries x 17000 alternating segments: 34000 segments stay apart.
  Recording steps = Uniform({2}, 3, [](int, int i) { return i; });
  // The count is even, so the last segment of one entry and the first of the next differ as well,
  // and nothing can join at the seam.
  std::vector<StimSegment> alternating(17000);
  for (std::size_t k = 0; k < alternating.size(); ++k) alternating[k].V = k % 2 ? -0.08 : 0.0;
  steps.GetSeries(0).segments = alternating;
  const CombinationResult result = MergeForNoise(clip, 0, 0, 1, steps, kContext);
  EXPECT_FALSE(result.filled);
  EXPECT_EQ(result.message, kTooManySegmentsMessage);
  EXPECT_TRUE(clip.recording == clipBefore);
}

// Groups recorded at other gains: every joined trace reads its own currents
// on one scale (a step that holds each group's values exactly here), or the
// merge is refused, naming both series, with the clipboard as it was.
TEST_F(SeriesCombinationTest, MergeForNoiseAcrossGainsKeepsEachGroupsCurrents) {
  struct Case {
    const char* what;
    double first, second;  // A per unit
    std::int32_t firstPeak, secondPeak;  // a value of each series
    double step;           // the merged series' scale; 0: refused
    std::string message;
  };
  // The common step must divide both scales: 2.5 and 1 pA meet at 0.5 pA, which multiplies the
  // values by 5 and 2. In the refused cases a peak of 1000000000 would have to be multiplied by 4,
  // and 4e9 exceeds 2147483647.
  const std::vector<Case> cases = {
      {"a coarser second group", 1e-12, 4e-12, 4000, 4000, 1e-12, ""},
      {"a finer second group", 4e-12, 1e-12, 4000, 4000, 1e-12, ""},
      {"steps of 2.5 and 1 pA", 2.5e-12, 1e-12, 4000, 4000, 5e-13, ""},
      {"a second group the first's scale cannot hold", 1e-12, 4e-12, 4000, 1000000000, 0.0,
       "Series 2 holds values that the scale of series 1 cannot store in 32 bits."},
      {"a first group the finer steps cannot hold", 4e-12, 1e-12, 1000000000, 4000, 0.0,
       "Series 1 cannot take the finer steps of series 2: the values would not fit in 32 bits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each series is a group of its own, so the merge gives two traces that must share one series
    // scale. The last sample is then replaced by the case's peak.
    Recording r = Uniform({1, 1}, 4, [](int, int i) { return 1000 * (i + 1); });
    r.GetEntry(0).SetChannelScale(0, c.first);
    r.GetEntry(1).SetChannelScale(0, c.second);
    r.GetEntry(0).GetChannelData(0)[3] = c.firstPeak;
    r.GetEntry(1).GetChannelData(0)[3] = c.secondPeak;
    Recording clipSource = Uniform({1}, 3, [](int, int i) { return i; });
    clip.CopySeries(0, clipSource, false, kContext);
    const Recording clipBefore = clip.recording;

    const CombinationResult result = MergeForNoise(clip, 0, 1, 1, r, kContext);
    EXPECT_EQ(result.message, c.message);
    // A step of 0 marks a case that must be refused; it has no joined trace to read.
    if (c.step == 0.0) {
      EXPECT_FALSE(result.filled);
      EXPECT_TRUE(clip.recording == clipBefore);
      continue;
    }
    ASSERT_TRUE(result.filled);
    ASSERT_EQ(clip.EntryCount(), 2);
    const double read = clip.recording.GetSeriesScale(0, 0);
    // Scale factors are fractions in binary, hence the comparison as doubles; the two entries,
    // however, must carry the very same value as their series.
    EXPECT_DOUBLE_EQ(read, c.step);
    for (int g = 0; g < 2; ++g) {
      const Entry& source = r.GetEntry(g);
      const Entry& joined = clip.recording.GetEntry(g);
      EXPECT_EQ(joined.GetChannelScale(0), read) << g;
      for (int i = 0; i < 4; ++i) {
        // Compares currents, not stored numbers: the stored values change with the scale, the
        // product must not. The tolerance is relative, since the currents are as small as 1e-9 A.
        const double want = source.ChannelSamples(0)[static_cast<std::size_t>(i)] * source.GetChannelScale(0);
        EXPECT_NEAR(joined.ChannelSamples(0)[static_cast<std::size_t>(i)] * read, want, 1e-9 * std::fabs(want))
            << g << " " << i;
      }
    }
  }
}

TEST_F(SeriesCombinationTest, JoinedPointCountStopsAt32Bits) {
  // The count is an int in the result, and a sum above INT_MAX gives nullopt, not a wrapped
  // number. INT_MAX itself is still accepted; three times 2^30 is 3221225472 and is not.
  EXPECT_EQ(JoinedPointCount(std::vector<int>{100, 200, 50}), 350);
  EXPECT_EQ(JoinedPointCount(std::vector<int>{INT_MAX}), INT_MAX);
  EXPECT_EQ(JoinedPointCount(std::vector<int>{INT_MAX, 1}), std::nullopt);
  EXPECT_EQ(JoinedPointCount(std::vector<int>(3, 1 << 30)), std::nullopt);
}

TEST_F(SeriesCombinationTest, MergeSeveralSeriesTakesTheEntriesInOrder) {
  // Each entry holds its own number. Series 1 to 3 are entries 1 to 6, so clipboard entry k must
  // read k + 1.
  Recording r = Uniform({1, 2, 1, 3}, 2, [](int e, int) { return e; });
  // Sets series 1 apart from the others, to show whose record the merged series takes.
  r.GetSeries(1).VHold = -0.05;
  EXPECT_EQ(MergeSeveralSeries(clip, 1, 3, r, kContext), "");
  ASSERT_EQ(clip.recording.GetSeriesCount(), 1);
  ASSERT_EQ(clip.EntryCount(), 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Samples(clip.recording.GetEntry(k))[0], k + 1);
    EXPECT_EQ(clip.recording.GetEntry(k).changed, 0);
  }
  EXPECT_EQ(clip.recording.GetSeries(0).VHold, -0.05) << "series first's record";
  // The count is rewritten to 2 + 1 + 3 = 6, while the rest of the record is that of the first
  // series.
  EXPECT_EQ(clip.recording.GetSeries(0).entryCount, 6);
  EXPECT_EQ(clip.recording.GetSeries(0).changed, 0);

  // A series of another sample interval is not stretched into the first;
  // the clipboard keeps what it held.
  r.GetSeries(3).SampleTime = 2e-4;
  const Recording before = clip.recording;
  EXPECT_EQ(MergeSeveralSeries(clip, 1, 3, r, kContext), "Series 4 is sampled every 200 µs, series 2 every 100 µs.");
  EXPECT_TRUE(clip.recording == before);
}

TEST_F(SeriesCombinationTest, ExtractSameNameSeries) {
  // Series 0 and 2 will share a name; entry 2, the one of series 1 between them, has to be missing
  // from the result.
  Recording r = Uniform({2, 1, 3}, 2, [](int e, int) { return e; });
  r.GetSeries(0).itemText.text = "IV";
  r.GetSeries(2).itemText.text = "IV";
  r.GetSeries(2).VHold = -0.09;
  // Baseline points and the change mark are set on entries that will be copied, to see them
  // cleared in the clipboard.
  r.GetEntry(0).baselinePoints.AddPoint(1, 2);
  r.GetEntry(0).baselineMarker = Entry::kHasBaselinePoints;
  r.GetEntry(3).changed = 1;

  ASSERT_TRUE(ExtractSameNameSeries(clip, "IV", r, kContext).filled);
  ASSERT_EQ(clip.EntryCount(), 5);
  std::vector<std::int32_t> tags;
  for (const Entry& e : clip.recording.Entries()) tags.push_back(Samples(e)[0]);
  EXPECT_EQ(tags, (std::vector<std::int32_t>{0, 1, 3, 4, 5}));
  EXPECT_TRUE(clip.recording.GetEntry(0).baselinePoints.Count() == 0);
  EXPECT_EQ(clip.recording.GetEntry(0).baselineMarker, Entry::kNoBaselinePoints);
  // Clipboard entry 2 is source entry 3, which was marked as changed.
  EXPECT_EQ(clip.recording.GetEntry(2).changed, 0);
  EXPECT_EQ(clip.recording.GetSeries(0).VHold, 0.0) << "the first matching series' record";
  EXPECT_EQ(clip.recording.GetSeries(0).entryCount, 5);

  // Case matters, and a name nobody bears leaves the clipboard alone.
  const Recording before = clip.recording;
  // Neither call finds a series, and a search without a match must not empty the clipboard.
  EXPECT_FALSE(ExtractSameNameSeries(clip, "iv", r, kContext).filled);
  EXPECT_FALSE(ExtractSameNameSeries(clip, "nothing", r, kContext).filled);
  EXPECT_TRUE(clip.recording == before);
}

// The joined series is read with its first entry's scale and the first
// series' interval: a later series of another gain is brought onto that
// scale, and one of another interval or with values the scale cannot store
// is refused, the clipboard as it was.
TEST_F(SeriesCombinationTest, ExtractSameNameSeriesKeepsCurrentsAndTimes) {
  // Builds a new recording for each case, so that a gain or interval set for one does not reach
  // the next. The matching series are 0 with entry 0 and 2 with entries 2 and 3.
  auto make = [] {
    Recording r = Uniform({1, 1, 2}, 3, [](int e, int i) { return 10 * e + i; });
    r.GetSeries(0).itemText.text = "IV";
    r.GetSeries(2).itemText.text = "IV";
    return r;
  };
  Recording gains = make();
  const double first = gains.GetEntry(0).GetChannelScale(0);
  // Four times the first scale: the stored values have to grow by 4 to mean the same current.
  for (int e : {2, 3}) gains.GetEntry(e).SetChannelScale(0, 4.0 * first);
  const CombinationResult joined = ExtractSameNameSeries(clip, "IV", gains, kContext);
  ASSERT_TRUE(joined.filled);
  EXPECT_EQ(joined.message, "") << "other gains join without a word";
  ASSERT_EQ(clip.EntryCount(), 3);
  for (int k = 1; k < 3; ++k) {
    const Entry& pasted = clip.recording.GetEntry(k);
    EXPECT_EQ(pasted.GetChannelScale(0), first);
    // Clipboard entry k comes from source entry k + 1, so the first sample of entry 1 is 4 * 20 =
    // 80.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Samples(pasted)[static_cast<std::size_t>(i)], 4 * (10 * (k + 1) + i)) << k << " " << i;
  }

  const Recording before = clip.recording;
  Recording intervals = make();
  // Half the interval of series 0; bringing values onto another scale cannot repair a different
  // time axis, so this is refused.
  intervals.GetSeries(2).SampleTime = 5e-5;
  EXPECT_EQ(ExtractSameNameSeries(clip, "IV", intervals, kContext).message,
            "Series 3 is sampled every 50 µs, series 1 every 100 µs.");
  Recording overflow = make();
  // Values of 30 to 32 would have to be multiplied by 1e12, far beyond 32 bits. It is the last
  // entry, so a check made while copying would already have altered the clipboard.
  overflow.GetEntry(3).SetChannelScale(0, 1e12 * first);
  EXPECT_EQ(ExtractSameNameSeries(clip, "IV", overflow, kContext).message,
            "Series 3 holds values that the scale of series 1 cannot store in 32 bits.");
  EXPECT_TRUE(clip.recording == before);
}

TEST_F(SeriesCombinationTest, EqualNeighboursJoinIntoTheLaterSegment) {
  std::vector<StimSegment> joined;
  // Voltage and duration pairs. The first two share a voltage and join; the last has it too but is
  // cut off from them by the segment at 0 V, so three remain.
  const std::vector<std::pair<double, double>> input = {{-0.08, 0.1}, {-0.08, 0.2}, {0.0, 0.05}, {-0.08, 0.1}};
  for (auto [v, t] : input) {
    StimSegment s;
    s.V = v;
    s.T = t;
    s.DT = t;  // tells the records apart
    AppendJoiningEqualVoltages(joined, s);
  }
  ASSERT_EQ(joined.size(), 3u);
  // The durations add up, 0.1 + 0.2, while the other fields come from the segment appended last.
  EXPECT_DOUBLE_EQ(joined[0].T, 0.3000000000000000);
  EXPECT_DOUBLE_EQ(joined[0].DT, 0.2) << "the later segment's record";
  EXPECT_DOUBLE_EQ(joined[1].V, 0.0);
  EXPECT_DOUBLE_EQ(joined[2].V, -0.08);
}

}  // namespace
