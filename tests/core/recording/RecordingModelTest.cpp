/*
 * Checks the recording model in memory: entries with their channels, series with stimulus
 * segments, and the analysis records attached to them. Small cases are built by StepSeries and
 * Segment, broader ones come from rich::Make(), where series 0 holds entries 0 to 2 and series 1
 * entries 3 to 5. The central rule is that segment spans, ranges, sample lookup and stimulus trace
 * agree on the sample at which a segment starts. Other tests fix what happens to indices out of
 * range, what copies and moves leave behind, and which defaults records start with.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "RichRecording.h"
#include "core/recording/LoadInProgress.h"
#include "core/recording/Recording.h"

namespace {

// A recording of one series of `entries` entries and the given segments.
Recording StepSeries(int entries, std::vector<StimSegment> segments, double sampleTime = 0.001) {
  Recording rec;
  rec.AllocTables(entries, 1);
  Series& s = rec.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = entries;
  // With the default interval of 1 ms, a duration in milliseconds is also a number of samples:
  // 0.003 s holds 3.
  s.SampleTime = sampleTime;
  s.segments = std::move(segments);
  return rec;
}

// Steps default to 0 and factors to 1, so Segment(v, t) has the same voltage and duration in each
// entry.
StimSegment Segment(double v, double t, double dv = 0, double dt = 0, double fv = 1, double ft = 1) {
  StimSegment s;
  s.V = v;
  s.T = t;
  s.DV = dv;
  s.DT = dt;
  s.FV = fv;
  s.FT = ft;
  return s;
}

}  // namespace

TEST(Entry, ChannelIndicesAreClampedAndTheCurrentChannelIsLimitedToTheLast) {
  Entry e;
  e.AllocChannels(2);
  e.SetChannelData(0, {1, 2, 3});
  e.SetChannelData(1, {4, 5});
  struct Case {
    int channel;
    int points;
  };
  // Of two channels, -5 falls back to channel 0, and 2 and 99 to channel 1. The different lengths
  // 3 and 2 tell which one was used.
  for (const Case& c : std::vector<Case>{{-5, 3}, {0, 3}, {1, 2}, {2, 2}, {99, 2}}) {
    EXPECT_EQ(e.GetChannelNumPoints(c.channel), c.points) << c.channel;
  }
  EXPECT_EQ(e.GetCurrentChannel(3), 1);
  EXPECT_EQ(e.GetData(3)[0], 4);
  EXPECT_EQ(e.GetNumPoints(3), 2);
}

// The leak trace exists only while the flag is set and has as many values as the channel has
// samples, also after the sample count changes.
TEST(Entry, LeakTraceFollowsItsFlagAndTheSampleCount) {
  Entry e;
  e.SetChannelData(0, {1, 2, 3});
  EXPECT_EQ(e.GetChannelLeak(0), nullptr);
  e.SetChannelHasLeak(0, 0x101);  // only the low byte counts
  ASSERT_TRUE(e.ChannelHasLeak(0));
  EXPECT_EQ(e.ChannelLeak(0).size(), 3u);
  e.SetChannelNumPoints(0, 5);
  EXPECT_EQ(e.ChannelLeak(0).size(), 5u);
  // 0x100 has a low byte of 0, so it clears the flag although the number itself is not zero.
  e.SetChannelHasLeak(0, 0x100);
  EXPECT_FALSE(e.ChannelHasLeak(0));
  EXPECT_EQ(e.GetChannelLeak(0), nullptr);
}

TEST(Entry, WidenSamplesTurnsLeading16BitValuesInto32BitOnes) {
  Entry e;
  e.SetChannelData(0, std::vector<std::int32_t>(3));
  const std::int16_t narrow[] = {-1, 0, 32767};
  // Puts three 16-bit values into the first 6 of the 12 bytes. Widened in place, the first 32-bit
  // value covers the first two narrow ones, so the conversion must work from the end or through a
  // copy.
  std::memcpy(e.GetChannelData(0), narrow, sizeof narrow);
  e.WidenSamples(0);
  e.WidenSamples(7);  // outside the channels: nothing
  auto s = e.ChannelSamples(0);
  EXPECT_EQ(std::vector<std::int32_t>(s.begin(), s.end()), (std::vector<std::int32_t>{-1, 0, 32767}));
}

TEST(Entry, ReleasedChannelsMoveWithoutCopiesAndLeaveOneEmptyChannel) {
  Entry from;
  from.AllocChannels(2);
  from.SetChannelData(1, {7, 8});
  // Remembers the address of the samples; finding the same address in the other entry proves that
  // they were not copied.
  const std::int32_t* data = from.GetChannelData(1);
  Entry to;
  to.AdoptChannels(from.ReleaseChannels());
  EXPECT_EQ(to.GetChannelCount(), 2);
  EXPECT_EQ(to.GetChannelData(1), data) << "the samples moved, not copied";
  // The source is left with one empty channel and not with none, so channel 0 can still be asked
  // for.
  EXPECT_EQ(from.GetChannelCount(), 1);
  EXPECT_EQ(from.GetChannelNumPoints(0), 0);
}

TEST(Recording, CopiesAreIndependentSoFreeingOneLeavesTheOther) {
  Recording a = rich::Make();
  Recording b;
  b = a;
  const Recording kept = a;
  a.Clear();
  EXPECT_EQ(a.GetEntryCount(), 0);
  EXPECT_TRUE(b == kept);
  // Writing through one copy must not show in the other, which a copy sharing its samples would
  // fail.
  b.GetEntry(0).ChannelSamples(0)[1] = 12345;
  EXPECT_NE(kept.GetEntry(0).ChannelSamples(0)[1], 12345);
}

// Moving empties both tables of the source, so the comparison uses a copy taken before.
// CopyAllButPhModel leaves the target's model at its default while header text and series arrive.
TEST(Recording, MoveTablesFromEmptiesTheSourceAndCopyAllButPhModelKeepsTheModel) {
  Recording src = rich::Make();
  const Recording original = src;
  Recording dst;
  dst.MoveTablesFrom(src);
  EXPECT_EQ(src.GetEntryCount(), 0);
  EXPECT_EQ(src.GetSeriesCount(), 0);
  EXPECT_EQ(dst.GetEntryCount(), 6);
  EXPECT_TRUE(dst.GetEntry(5) == original.GetEntry(5));

  Recording other;
  other.CopyAllButPhModel(original);
  EXPECT_EQ(other.header.phModel, PhGradientModel());
  EXPECT_EQ(other.header.GetHeaderText(), "rich header text");
  EXPECT_TRUE(other.GetSeries(1) == original.GetSeries(1));
}

TEST(Recording, ClearEndsTheLoadInProgressState) {
  // The state is set through a free function and not on a recording, so clearing any recording
  // ends it. Left set, it would carry over to later tests in the same process.
  SetLoadInProgress(true);
  Recording r = rich::Make();
  r.Clear();
  EXPECT_FALSE(IsLoadInProgress());
  EXPECT_EQ(r.GetSeriesCount(), 0);
}

TEST(Recording, FindSeriesOfEntryAndSwapEntries) {
  Recording r = rich::Make();
  r.GetSeries(1).entryCount = 2;  // entry 5 now belongs to no series
  EXPECT_EQ(r.FindSeriesOfEntry(4), 1);
  // 0 is also the answer for an entry without a series, so a result of 0 does not prove that the
  // entry belongs to series 0.
  EXPECT_EQ(r.FindSeriesOfEntry(5), 0);
  EXPECT_EQ(r.FindSeriesOfEntry(-1), 0);

  const Recording before = r;
  // Swaps are allowed only within one series and inside the table of entries 0 to 5. A refused
  // swap returns 0 and changes nothing, while swapping an entry with itself counts as done.
  EXPECT_EQ(r.SwapEntries(2, 3), 0) << "different series";
  EXPECT_EQ(r.SwapEntries(0, 6), 0) << "outside the table";
  EXPECT_TRUE(r == before);
  EXPECT_EQ(r.SwapEntries(1, 1), 1);
  EXPECT_EQ(r.SwapEntries(0, 2), 1);
  // Results and fit curves are kept beside the entries, so a swap has to exchange all three or
  // they would describe the wrong entry.
  EXPECT_TRUE(r.GetEntry(0) == before.GetEntry(2));
  EXPECT_TRUE(r.GetResults(2) == before.GetResults(0));
  EXPECT_TRUE(r.GetFitCurve(0) == before.GetFitCurve(2));
}

TEST(Recording, SeriesScalesAndChangedFlags) {
  Recording r = rich::Make();
  EXPECT_EQ(r.SetSeriesScale(1, 3e-12, 1), 3e-12);
  EXPECT_EQ(r.GetSeriesScale(1, 1), 3e-12);
  EXPECT_EQ(r.GetEntry(4).GetChannelScale(0), 1e-12) << "only the current channel";
  // Until this call channel 0 of entry 4 keeps its old 1e-12; now the scale set for the series
  // reaches it.
  r.ApplySeriesScales();
  EXPECT_EQ(r.GetEntry(4).GetChannelScale(0), 3e-12);
  EXPECT_EQ(r.GetMaxNumPoints(1, 1), 50 + 10 * 5 + 1);

  r.MarkSeriesChanged(1);
  r.MarkEntryChanged(0);
  r.MarkEntryChanged(99);
  // Marking a series also marks its entries: entries 3 and 5, series 1 itself and the separately
  // marked entry 0 make 4. Entry 99 does not exist and is ignored.
  EXPECT_EQ(r.GetEntry(3).changed + r.GetEntry(5).changed + r.GetSeries(1).changed + r.GetEntry(0).changed, 4);
  // Clears the entries of series 1 as well, while entry 0 in the other series waits for
  // ClearAllChanged.
  r.ClearSeriesChanged(1);
  EXPECT_EQ(r.GetEntry(4).changed, 0);
  r.ClearAllChanged();
  EXPECT_EQ(r.GetEntry(0).changed, 0);
}

TEST(Recording, ResetAnalysisRecordsForgetsTheHandedOverParts) {
  Recording r = rich::Make();
  r.ResetAnalysisRecords();
  EXPECT_EQ(r.GetSeries(0).seriesFit.valid, 0);
  EXPECT_EQ(r.GetSeries(0).binomialFit.count, 0);
  EXPECT_EQ(r.GetEntry(0).baselineMarker, Entry::kNoBaselinePoints);
  EXPECT_EQ(r.GetEntry(0).baselinePoints.Count(), 0);
}

// GetXValue gives the x value of an entry from a chosen segment, in mV or ms although segments
// store volts and seconds. A choice of -1 means the entry number counted from 1, and -2 or less
// the entry's time.
TEST(Recording, GetXValueOfSteppedSegments) {
  struct Case {
    const char* what;
    StimSegment segment;
    int relevant;
    int source;
    bool voltage;
    int entry;
    double expected;
  };
  const StimSegment stepped = Segment(-0.08, 0.01, 0.01, 0.002, 1.2, 1.0);
  StimSegment linear = stepped;
  linear.type = StimSegment::kLinearType;
  // For entry 2 the HEKA form gives -80 + 10 * 1.2 = -68, the power form -80 * 1.2 * 1.2 = -115.2,
  // and type 3 gives -80 + 2 * 10 = -60. The duration has a factor of 1 and therefore steps
  // linearly: 10 + 2 * 2 = 14 ms.
  const std::vector<Case> cases = {
      {"HEKA form", stepped, 0, kSourceHeka, true, 2, -68.0},
      {"power form", stepped, 0, kSourceAbf, true, 2, -115.2},
      {"first entry", stepped, 0, kSourceAbf, true, 0, -80.0},
      {"type 3 ignores the factor", linear, 0, kSourceAbf, true, 2, -60.0},
      {"duration", stepped, 0, kSourceAbf, false, 2, 14.0},
      {"segment 5 of 3 is segment 2", stepped, 5, kSourceAbf, true, 0, 7.0},
      {"entry number", stepped, -1, kSourceAbf, true, 2, 3.0},
      {"time", stepped, -2, kSourceAbf, true, 2, 1.5},
      {"below -2", stepped, -9, kSourceAbf, true, 1, 0.75},
  };
  for (const Case& c : cases) {
    Recording r = StepSeries(3, {c.segment, Segment(0, 0.001), Segment(0.007, 0.001)});
    r.sourceFormat = c.source;
    // Times of 0, 0.75 and 1.5 differ from the entry numbers 1, 2 and 3, so the two choices cannot
    // be confused.
    for (int e = 0; e < 3; ++e) r.GetEntry(e).time = 0.75 * e;
    int used = 0;
    EXPECT_NEAR(r.GetXValue(c.entry, 0, 0, {c.relevant, c.voltage}, &used), c.expected, 1e-9) << c.what;
  }
  Recording none = StepSeries(2, {});
  EXPECT_EQ(none.GetXValue(1, 0, 0, {4, true}), 2.0) << "no segments leave the entry number";
}

// Segments of 10, 20 (+1 per entry), 5 and 1 ms: whole numbers of samples at
// every interval below, though 10 ms / 20 us is 499.99999999999994 in
// doubles. The spans, ranges, the segment of a sample and the stimulus
// trace all change segment at the same sample.
TEST(Recording, SegmentsAreWholeSamplesWhereverTheyArePlaced) {
  for (const double dt : {10e-6, 20e-6, 40e-6, 50e-6}) {
    Recording r = StepSeries(2, {Segment(-0.08, 0.010), Segment(-0.12, 0.020, 0, 0.001), Segment(-0.04, 0.005),
                                 Segment(-0.1, 0.001)},
                             dt);
    for (int e = 0; e < 2; ++e) {
      SCOPED_TRACE(testing::Message() << "dt " << dt << " entry " << e);
      // Rounded, because the quotient may lie just below the whole number and a plain conversion
      // would then lose a sample.
      const long long ms = std::llround(0.001 / dt);  // samples per ms
      // At 20 us there are 50 samples per ms, so entry 1 has segments of 500, 1050, 250 and 50
      // samples.
      const std::vector<long long> lengths{10 * ms, (20 + e) * ms, 5 * ms, ms};
      const std::vector<SegmentSpan> spans = r.GetSegmentSpans(e);
      ASSERT_EQ(spans.size(), 4u);
      long long first = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(spans[k].first, first) << k;
        EXPECT_EQ(spans[k].length, lengths[k]) << k;
        first += lengths[k];
      }
      // Seven samples beyond the last segment, to see what the trace holds there.
      const int points = static_cast<int>(first) + 7;
      r.GetEntry(e).SetChannelNumPoints(0, points);
      std::vector<double> trace;
      ASSERT_TRUE(r.GetStimulusTrace(e, 0, trace));
      ASSERT_EQ(trace.size(), static_cast<std::size_t>(points));
      for (int k = 0; k < 4; ++k) {
        const SegmentSpan& span = spans[static_cast<std::size_t>(k)];
        int start = -1, end = -1;
        ASSERT_TRUE(r.GetSegmentRange(k, e, &start, &end));
        EXPECT_EQ(start, span.first);
        // The range names its last sample, while End() is the first one after the span, hence the
        // 1 between them.
        EXPECT_EQ(end, span.End() - 1);
        EXPECT_EQ(r.FindStimSegment(e, start), k);
        EXPECT_EQ(r.FindStimSegment(e, end), k);
        EXPECT_DOUBLE_EQ(trace[static_cast<std::size_t>(start)], r.GetSegmentVoltage(k, e));
        EXPECT_DOUBLE_EQ(trace[static_cast<std::size_t>(end)], r.GetSegmentVoltage(k, e));
      }
      // Beyond the segments the answer is 0, the same number as the first segment, although the
      // trace below keeps the voltage of the last.
      EXPECT_EQ(r.FindStimSegment(e, static_cast<int>(spans.back().End())), 0) << "beyond the last segment";
      EXPECT_DOUBLE_EQ(trace.back(), -0.1) << "the last segment lasts to the end";
    }
  }
}

TEST(Recording, SegmentPlacementEdges) {
  // Segments start at 10.4, 16, 16.4 and 16.7 samples: each at the first
  // sample at or after that time (11, 16, 17, 17), so the last of 0.3
  // samples holds none.
  Recording r = StepSeries(
      1, {Segment(-0.05, 0.0104), Segment(0.02, 0.0056), Segment(0.01, 0.0004), Segment(0.03, 0.0003)});
  const std::vector<SegmentSpan> spans = r.GetSegmentSpans(0);
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[1].first, 11);
  // From sample 11 up to but not including 16. Lengths follow from the rounded starts and not from
  // rounding 5.6 by itself, so spans leave no gaps and never overlap.
  EXPECT_EQ(spans[1].length, 5);
  EXPECT_EQ(spans[2].first, 16);
  EXPECT_EQ(spans[2].length, 1);
  EXPECT_EQ(spans[3].first, 17);
  EXPECT_EQ(spans[3].length, 0);
  int start = -1, end = -1;
  ASSERT_TRUE(r.GetSegmentRange(3, 0, &start, &end));
  // An empty segment still has a range, with its end one before its start; only an index outside
  // the segments or entries returns false.
  EXPECT_EQ(end, start - 1);
  EXPECT_FALSE(r.GetSegmentRange(4, 0, &start, &end));
  // A negative duration holds no sample and moves nothing back.
  Recording shrinking = StepSeries(1, {Segment(0, 0.003), Segment(0, -0.002), Segment(0, 0.004)});
  const std::vector<SegmentSpan> kept = shrinking.GetSegmentSpans(0);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[1].first, 3);
  EXPECT_EQ(kept[1].length, 0);
  // The third segment starts at sample 3, where the first ended; counting the -2 ms would have put
  // it at 1, inside the first.
  EXPECT_EQ(kept[2].first, 3);
  EXPECT_EQ(kept[2].length, 4);
  EXPECT_FALSE(r.GetSegmentRange(0, 1, &start, &end)) << "no such entry";
  EXPECT_FALSE(r.GetSegmentRange(-1, 0, &start, &end));

  double v = 0, d = 0;
  EXPECT_EQ(r.GetStimSegmentValues(0, -1, 1, &v, &d), 1);
  // These values stay in volts and seconds, unlike those of GetXValue.
  EXPECT_DOUBLE_EQ(v, 0.02);
  EXPECT_DOUBLE_EQ(d, 0.0056);
  EXPECT_EQ(r.GetStimSegmentValues(0, -1, 4, &v, &d), 0);

  r.GetSeries(0).SampleTime = 0.0;
  EXPECT_TRUE(r.GetSegmentSpans(0).empty()) << "no sample interval places nothing";
  // Durations far beyond any trace stay finite and ordered.
  Recording huge = StepSeries(1, {Segment(0, 1e30), Segment(0, 1e30)});
  // 1e30 s are 1e33 samples, far more than 64 bits hold. The placement has to be limited so that
  // starts stay positive and adding a length does not overflow.
  const std::vector<SegmentSpan> far = huge.GetSegmentSpans(0);
  ASSERT_EQ(far.size(), 2u);
  EXPECT_GT(far[1].first, 0);
  EXPECT_GT(far[1].End(), far[1].first);

  Recording flat = StepSeries(1, {});
  flat.GetSeries(0).VHold = -0.07;
  flat.GetEntry(0).SetChannelNumPoints(0, 4);
  std::vector<double> trace;
  ASSERT_TRUE(flat.GetStimulusTrace(0, 0, trace));
  // Without segments the whole trace is the holding voltage of the series.
  EXPECT_EQ(trace, std::vector<double>(4, -0.07));
}

// Points stay sorted by index whatever the order of adding. Room for 7 comes with the first point,
// and the eighth raises it to 21.
TEST(BaselinePoints, GrowthSortingDeletionAndInterpolation) {
  BaselinePoints p;
  p.AddPoint(20, 200);
  EXPECT_EQ(p.Capacity(), 7);
  p.AddPoint(10, 100);
  EXPECT_EQ(p.items.front().index, 10) << "sorted";
  for (int i = 0; i < 5; ++i) p.AddPoint(100 + i, 0);
  EXPECT_EQ(p.Capacity(), 7);
  p.AddPoint(200, 0);
  EXPECT_EQ(p.Capacity(), 21);
  // Positions count from 0, so Count() is already one too far and nothing is deleted.
  EXPECT_EQ(p.DeletePoint(p.Count()), 0);
  while (p.Count() > 2) EXPECT_EQ(p.DeletePoint(2), 1);

  std::vector<std::int32_t> v(25, -1);
  p.Interpolate(v);
  EXPECT_EQ(v[0], 100);
  EXPECT_EQ(v[10], 100);
  // Halfway between 100 at index 10 and 200 at index 20. Before the first and after the last point
  // the nearest value is held.
  EXPECT_EQ(v[15], 150);
  EXPECT_EQ(v[20], 200);
  EXPECT_EQ(v[24], 200);

  BaselinePoints empty;
  empty.Interpolate(v);
  EXPECT_EQ(v[15], 150) << "an empty list leaves the values";
}

TEST(Entry, CopyBaselinePointsToFollowsTheMarker) {
  Entry with, without, target;
  with.baselineMarker = Entry::kHasBaselinePoints;
  with.baselinePoints.AddPoint(3, 4);
  with.CopyBaselinePointsTo(target);
  EXPECT_EQ(target.baselineMarker, Entry::kHasBaselinePoints);
  EXPECT_EQ(target.baselinePoints, with.baselinePoints);
  // The target still has the points of the first copy, so an entry without points must clear them
  // and not merely leave the target alone.
  without.CopyBaselinePointsTo(target);
  EXPECT_EQ(target.baselineMarker, Entry::kNoBaselinePoints);
  EXPECT_EQ(target.baselinePoints.valid, 0);
}

// Codes from 0 downwards name series and positive ones entries counted from 1. Code 17 is entry
// index 16; series 1 starts at 14, so within its series it is number 16 - 14 + 1 = 3.
TEST(ItemTextRecord, DefaultAndUserLabels) {
  Recording r;
  r.AllocTables(20, 2);
  r.GetSeries(1).firstEntry = 14;
  r.GetSeries(1).entryCount = 6;
  struct Case {
    ItemTextRecord text;
    int code;
    bool perSeries;
    const char* label;
  };
  const std::vector<Case> cases = {
      {{}, ItemTextRecord::kRootCode, false, "Root"},
      {{}, 0, false, "Series1"},
      {{}, -1, false, "Series2"},
      {{}, 17, false, "Entry17"},
      {{}, 17, true, "Entry3 (17 )"},
      {{0, 1, "IV"}, -1, false, "2 IV"},
      {{0, 1, "cell"}, ItemTextRecord::kRootCode, false, "cell"},
      {{0, 0, "sweep"}, 5, false, "sweep"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text.GetLabel(c.code, r, c.perSeries), c.label) << c.code;
}

TEST(AnalysisRecords, DefaultsAndHelpers) {
  SpectrumRecord sp;
  sp.valid = 1;
  sp.upperFrequency = 1.0;
  sp.Reset();
  EXPECT_EQ(sp.upperFrequency, 5000.0);
  EXPECT_EQ(sp.componentCount, 4);
  EXPECT_TRUE(std::all_of(sp.fitFlags.begin(), sp.fitFlags.end(), [](int f) { return f == 1; }));

  SeriesFitRecord f;
  f.SetUserFunction("");
  EXPECT_EQ(f.functionText, "1");
  // One more than the text, which leaves room for a closing NUL.
  EXPECT_EQ(f.FunctionTextLength(), 2);
  f.pointCount = 3;
  f.FillXFromTable(true, std::vector<double>{5.0, 6.0});
  // The table has two values for three points, so the last is filled with 0.
  EXPECT_EQ(f.xTable, (std::vector<double>{5.0, 6.0, 0.0}));

  DwellTimeRecord d;
  std::array<double, DwellTimeRecord::kMaxLevels> shares{};
  EXPECT_FALSE(d.GetLevelProbabilities(shares));
  d.valid = 1;
  d.levelCount = 2;
  d.levels = {0, -40};
  d.dwells[0] = {10, 20};
  d.dwells[1] = {10};
  ASSERT_TRUE(d.GetLevelProbabilities(shares));
  // Shares are of the total dwell time and not of the number of dwells: 10 + 20 of 40 gives 0.75.
  EXPECT_DOUBLE_EQ(shares[0], 0.75);
  EXPECT_DOUBLE_EQ(shares[1], 0.25);
  EXPECT_EQ(d.FindLevel(-40), 1);
  EXPECT_EQ(d.FindLevel(7), -1);

  AmpHistoRecord a;
  a.valid = 1;
  a.binCount = 0;
  a.AllocBins();
  // Allocating zero bins also withdraws the valid mark, so a record without bins does not pass as
  // a result.
  EXPECT_EQ(a.valid, 0);
  EXPECT_TRUE(a.binValues.empty());

  VarMeanRecord v(VarMeanDefaults{0.5, 2.0, 30.0, 0.1, 4.0});
  EXPECT_EQ(v.numberOfChannels, 30.0);

  PhGradientModel ph;
  EXPECT_EQ(ph.profiles.size(), 1u);
  EXPECT_EQ(ph.profiles[0].measured.size(), 1u);
  PhGradientModel other;
  other.beta = 1.0;
  other.pulseCount = 3;
  ph.CopyParameters(other);
  EXPECT_EQ(ph.beta, 1.0);
  EXPECT_EQ(ph.pulseCount, 25) << "the protocol is not a parameter";
}

TEST(IntArrays, MeanMaxMin) {
  const std::int32_t v[] = {-3, -4};
  // The mean of -3.5 is cut towards zero; rounding down would give -4. A count of 0 gives 0 and
  // does not divide.
  EXPECT_EQ(MeanOfInts(v, 2), -3);
  EXPECT_EQ(MeanOfInts(v, 0), 0);
  EXPECT_EQ(MaxOfInts(v, 2), -3);
  EXPECT_EQ(MinOfInts(v, 2), -4);
  EXPECT_EQ(MinOfInts(v, 0), 0);
  std::int32_t out[2] = {};
  CopyInts(v, out, 2);
  EXPECT_EQ(out[1], -4);
}
