// What the trace and segment records state that the data or the stimulus
// model cannot hold as stated: point counts that run into the next trace or
// state no point, and segments that are not steps. Each is said once, with
// its count, when the bundle opens.
#include <gtest/gtest.h>

#include "PatchMasterBundleBuilder.h"
#include "PatchMasterFixture.h"
#include "support/ShapesNotice.h"

namespace {

// Two series of 2 and 3 sweeps; every sweep holds a current trace of 8
// points (sweep k: 100 k, 100 k + 1, ...) and a voltage trace of 8 points
// (sweep k: 5000 + 100 k, ...), stored one after the other.
pmtest::Bundle TwoChannelBundle() {
  pmtest::Bundle b = pmtest::Simple({2, 3});
  for (auto& series : b.groups[0].series)
    for (auto& sweep : series.sweeps) {
      pmtest::Trace voltage = sweep.traces[0];
      voltage.unit = "V";
      for (double& v : voltage.values) v += 5000;
      sweep.traces.push_back(voltage);
    }
  return b;
}

}  // namespace

TEST_F(PatchMasterTest, PointCountsThatTheDataDoNotHoldAreCutOrEmptiedWithOneNotice) {
  enum Which { kEvery, kFirst, kLast };
  struct Case {
    const char* what;
    Which which;              // the traces whose point count is changed
    std::int32_t points;      // their new count
    const char* message;      // what opening the bundle shows
    bool ok;
    int firstPoints;          // the first entry's current samples
  } cases[] = {
      {"every trace states 2^24", kEvery, 1 << 24,
       "\"cell.dat\": Traces that state more points than lie before the next trace or the end of the data in 5 sweeps of series 1 "
       "and 2: they were cut there (sweep 1: 8 of 16777216 points).",
       true, 8},
      {"the first trace states 2^31 - 1", kFirst, 2147483647,
       "\"cell.dat\": Traces that state more points than lie before the next trace or the end of the data in 1 sweep of series 1: "
       "they were cut there (sweep 1: 8 of 2147483647 points).",
       true, 8},
      {"the last trace runs past the end of the data", kLast, 20,
       "\"cell.dat\": Traces that state more points than lie before the next trace or the end of the data in 1 sweep of series 2: "
       "they were cut there (sweep 5: 8 of 20 points).",
       true, 8},
      {"the first trace states 0", kFirst, 0,
       "\"cell.dat\": Traces of point count 0 in 1 sweep of series 1: its entry holds no samples for them.", true, 0},
      {"every trace states 0", kEvery, 0,
       "Error reading Patchmaster file \"cell.dat\": none of its traces holds a sample.",
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.ClearRecords();
    pmtest::Bundle b = TwoChannelBundle();
    std::string bytes = pmtest::Build(b);
    const std::vector<std::size_t>& counts = b.marks["points"];
    ASSERT_EQ(counts.size(), 10u);
    if (c.which == kEvery)
      for (std::size_t at : counts) bytes = pmtest::WithInt(bytes, at, c.points);
    else
      bytes = pmtest::WithInt(bytes, c.which == kFirst ? counts.front() : counts.back(), c.points);
    ui.AnswerMessage(platform::IDNO);  // no retry
    Loaded loaded = Load(bytes);
    ASSERT_EQ(loaded.result.ok, c.ok) << ui.MessageLog();
    ASSERT_FALSE(ui.Messages().empty());
    EXPECT_EQ(ui.Messages()[0].text, c.message);
    if (!c.ok) continue;
    EXPECT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
    // Every trace keeps exactly its own samples, none of its neighbour's.
    const Recording& r = loaded.recording;
    ASSERT_EQ(r.GetEntryCount(), 5);
    for (int k = 0; k < 5; ++k) {
      const Entry& entry = r.GetEntry(k);
      ASSERT_EQ(entry.GetChannelCount(), 2);
      for (int channel : {0, 1}) {
        const auto samples = entry.ChannelSamples(channel);
        const int expected = k == 0 && channel == 0 ? c.firstPoints : 8;
        ASSERT_EQ(static_cast<int>(samples.size()), expected) << "entry " << k << " channel " << channel;
        for (int i = 0; i < expected; ++i)
          EXPECT_EQ(samples[static_cast<std::size_t>(i)], 5000 * channel + 100 * k + i)
              << "entry " << k << " channel " << channel << " sample " << i;
      }
    }
  }
}

TEST_F(PatchMasterTest, SegmentsThatAreNotConstantLevelsAreNamedOnce) {
  pmtest::Bundle b = pmtest::Simple({1, 1});
  // Classes: constant, ramp, sine, square, chirp, continuous.
  std::vector<pmtest::Segment>& segments = b.stimulations[0].channels[0];
  segments.clear();
  for (int segmentClass : {0, 1, 3, 4, 5, 2}) {
    pmtest::Segment s;
    s.voltage = segmentClass == 0 ? -0.07 : -0.02;
    s.segmentClass = segmentClass;
    segments.push_back(s);
  }
  Loaded loaded = Load(pmtest::Build(b));
  ASSERT_TRUE(loaded.result.ok) << ui.MessageLog();
  // Both series take the stimulation: eight segments, four of them named.
  ASSERT_EQ(ui.Messages().size(), 1u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].text,
            ShapesNotice("cell.dat",
                         "series 1 segment 1, a ramp from -70 mV to -20 mV, as a step at -20 mV, the level it reaches; "
                         "series 1 segment 2, a sine wave, as a step at -20 mV; series 1 segment 3, a square wave, as "
                         "a step at -20 mV; series 1 segment 4, a chirp wave, as a step at -20 mV; and 4 more "
                         "segments"));
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
  // The stimulus model itself is unchanged: steps at each segment's level.
  const Series& s = loaded.recording.GetSeries(1);
  ASSERT_EQ(s.GetSegmentCount(), 6);
  EXPECT_DOUBLE_EQ(s.segments[1].V, -0.02);
  EXPECT_EQ(s.segments[1].type, 0);
}
