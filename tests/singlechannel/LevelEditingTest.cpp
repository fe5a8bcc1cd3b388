// Editing the levels of idealised traces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/recording/DwellTimeRecord.h"
#include "core/recording/Recording.h"
#include "singlechannel/LevelEditing.h"

namespace {

using Trace = std::vector<std::int32_t>;

// Entries of samples 100, 101, ...; each trace becomes an idealised trace
// starting at sample `start` (none for an empty trace).
Recording WithTraces(const std::vector<Trace>& traces, int start = 0, int points = 20) {
  Recording r;
  const int n = static_cast<int>(traces.size());
  r.AllocTables(n, 1);
  r.GetSeries(0).entryCount = n;
  for (int e = 0; e < n; ++e) {
    Trace samples(static_cast<std::size_t>(points));
    // The hundreds give the entry and the rest the sample index: 202 is sample 2 of entry 1.
    for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = 100 * (e + 1) + i;
    r.GetEntry(e).SetChannelData(0, samples);
    // Skipping here leaves `present` unset, which is how an entry without an idealised trace is
    // made.
    if (traces[static_cast<std::size_t>(e)].empty()) continue;
    r.GetFitCurve(e).present = 1;
    r.GetFitCurve(e).start = start;
    r.GetFitCurve(e).values = traces[static_cast<std::size_t>(e)];
  }
  return r;
}

// The order of the list matters, because a baseline is later given as an index into it. std::copy
// does not enlarge the record's array, so the list has to fit.
DwellTimeRecord LevelsRecord(const Trace& levels) {
  DwellTimeRecord d;
  d.valid = 1;
  d.levelCount = static_cast<std::int32_t>(levels.size());
  std::copy(levels.begin(), levels.end(), d.levels.begin());
  return d;
}

TEST(LevelEditing, ChangeLevelsComparesWithTheOldValuesOnly) {
  Recording r = WithTraces({{0, -2, -2, 0}, {-2, 0}});
  DwellTimeRecord d = LevelsRecord({0, -2});
  // Replacing one level after the other in place would turn 0 into -2 and then every -2 into 0,
  // merging both levels. Each sample must be matched against its old value once. The record's own
  // list changes along with the traces.
  ChangeLevels(r, 0, 1, d, {-2, 0});  // swapped
  EXPECT_EQ(r.GetFitCurve(0).values, (Trace{-2, 0, 0, -2}));
  EXPECT_EQ(r.GetFitCurve(1).values, (Trace{0, -2}));
  EXPECT_EQ(d.levels[0], -2);
  EXPECT_EQ(d.levels[1], 0);
}

TEST(LevelEditing, UniteLevels) {
  Recording r = WithTraces({{0, -2, -4, -6}});
  UniteLevels(r, 0, 0, {}, -4);
  EXPECT_EQ(r.GetFitCurve(0).values, (Trace{0, -2, -4, -6}));
  UniteLevels(r, 0, 0, {-2, -6}, -4);
  EXPECT_EQ(r.GetFitCurve(0).values, (Trace{0, -4, -4, -4}));
}

TEST(LevelEditing, RemoveEventsNotConnectedWithBaseline) {
  const DwellTimeRecord d = LevelsRecord({0, -2, -4});
  // The baseline is index 0, so the level assigned is index 2, -4. A -2 reached from -4 becomes
  // -4, even just before the closing baseline as in the first case. In the second case only the
  // first of two -2 samples changes, as the other follows a -2. Events parted by baseline stay as
  // they are.
  struct Case {
    Trace before, after;
  } cases[] = {{{0, -2, -4, -2, -4, -2, 0}, {0, -2, -4, -4, -4, -4, 0}},
               {{0, -2, -4, -2, -2, 0}, {0, -2, -4, -4, -2, 0}},
               {{0, -2, 0, -4, 0}, {0, -2, 0, -4, 0}}};
  for (const Case& c : cases) {
    Recording r = WithTraces({c.before});
    std::string error;
    EXPECT_TRUE(RemoveEventsNotConnectedWithBaseline(r, 0, 0, d, 0, error));
    EXPECT_EQ(r.GetFitCurve(0).values, c.after);
  }
  // A baseline in the lower half of the list assigns the first (highest) level.
  EXPECT_EQ(LevelToAssign(3, 0), 2);
  // The middle of three still counts as the upper half, as 2 * 1 < 3, and gives the last index.
  // Index 2 of four does not, as 2 * 2 = 4, and gives index 0.
  EXPECT_EQ(LevelToAssign(3, 1), 2);
  EXPECT_EQ(LevelToAssign(3, 2), 0);
  EXPECT_EQ(LevelToAssign(4, 2), 0);

  // The 7 in entry 1 is not in the list and ends the work there. Entry 2 holds a -2 after a -4
  // that would otherwise have changed, so its unchanged trace proves the stop.
  Recording bad = WithTraces({{0, -2, 0}, {0, 7, 0}, {0, -2, -4, -2, 0}});
  std::string error;
  EXPECT_FALSE(RemoveEventsNotConnectedWithBaseline(bad, 0, 2, d, 0, error));
  EXPECT_EQ(error, "Error: found a value not represented in the dwell times");
  EXPECT_EQ(bad.GetFitCurve(2).values, (Trace{0, -2, -4, -2, 0}));  // not reached
}

TEST(LevelEditing, ExtractOneLevelKeepsLongRunsOfTheLevel) {
  // The curve starts at sample 2: runs of -5 of 4 and 5 samples.
  const Trace curve{0, -5, -5, -5, -5, 0, -5, -5, -5, -5, -5, 0};
  const Recording document = WithTraces({curve, {0, -5, 0}, {}}, 2);
  // The copies have no idealised traces of their own: the runs are read from `doc`, and the
  // samples and leak values are cut in `copies`. With a minimum of 5, the run of four is dropped
  // and the run of five stays.
  Recording copies = WithTraces({{}, {}, {}}, 0);
  copies.GetEntry(0).SetChannelLeak(0, Trace(20, 7));
  Recording doc = document;
  doc.GetEntry(0).SetChannelLeak(0, Trace(20, 3));
  ExtractOneLevel(copies, doc, 0, 2, -5, 5, 0);
  // Samples 8..12 of entry 0 (curve indexes 6..10).
  EXPECT_EQ(copies.GetEntry(0).ChannelSamples(0).size(), 5u);
  EXPECT_EQ(copies.GetEntry(0).GetData(0)[0], 108);
  EXPECT_EQ(copies.GetEntry(0).GetData(0)[4], 112);
  EXPECT_EQ(copies.GetEntry(0).ChannelLeak(0).size(), 5u);
  // Nothing qualifies: one sample stays.
  EXPECT_EQ(copies.GetEntry(1).GetNumPoints(0), 1);
  // The one -5 in entry 1 is too short a run. The sample kept is number 2, where the curve starts,
  // not sample 0 of the entry.
  EXPECT_EQ(copies.GetEntry(1).GetData(0)[0], 202);
  // No idealised trace: the copy stays whole.
  EXPECT_EQ(copies.GetEntry(2).GetNumPoints(0), 20);
}

}  // namespace
