/*
 * Tests that join, cut and extract traces on small recordings whose sample values encode the entry
 * they came from, so a misplaced trace shows up as a wrong number. Joining entries, cutting one
 * and extracting marked ones leave their result in the trace clipboard, whereas joining series
 * changes the recording itself and uses the clipboard along the way. An empty string means success
 * for the clipboard commands; the series command returns the target's index, or -1 with the reason
 * in a separate string. Refusals are checked by comparing whole recordings with a copy taken
 * before the call.
 */
#include "editing/Concatenation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "EditingFixture.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::kContext;

std::vector<int> PointCounts(const Recording& r) {
  std::vector<int> counts;
  for (const Entry& e : r.Entries()) counts.push_back(e.GetChannelNumPoints(0));
  return counts;
}

// One value per entry is enough to check order, since the tests using this give each entry a
// different first sample.
std::vector<std::int32_t> FirstSamples(const Recording& r) {
  std::vector<std::int32_t> v;
  // An entry without points yields -1 instead of indexing an empty vector; the samples compared
  // through this helper are not negative, so the marker cannot be mistaken for data.
  for (const Entry& e : r.Entries()) v.push_back(e.GetChannelNumPoints(0) ? Samples(e)[0] : -1);
  return v;
}

// The members are built afresh for each test but live through all cases of a loop inside one. The
// guard is constructed from ui, so ui has to be declared before it and is destroyed after it.
class ConcatenationTest : public ::testing::Test {
 protected:
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
};

TEST_F(ConcatenationTest, ConcatenateLaysTheEntriesEndToEnd) {
  Recording r = Uniform({4}, 1, [](int, int) { return 0; });
  const std::vector<int> sizes = {100, 200, 50};
  for (int e = 1; e <= 3; ++e) {
    // Each entry is filled with its own number, so the joined trace tells which entry a sample
    // came from.
    std::vector<std::int32_t> samples(static_cast<std::size_t>(sizes[static_cast<std::size_t>(e - 1)]), e);
    r.GetEntry(e).SetChannelData(0, samples);
  }
  // Only the middle entry gets a leak trace, which forces the join to fill in the leak of its
  // neighbours.
  r.GetEntry(2).SetChannelLeak(0, std::vector<std::int32_t>(200, -9));
  r.GetEntry(1).time = 12.5;
  const Recording before = r;

  EXPECT_EQ(ConcatenateTraces(clip, 1, 3, 0, r, kContext), "");
  EXPECT_TRUE(r == before);
  ASSERT_EQ(clip.EntryCount(), 1);
  const Entry& joined = clip.recording.GetEntry(0);
  ASSERT_EQ(joined.GetChannelNumPoints(0), 350);
  const std::vector<std::int32_t> samples = Samples(joined), leak = Leak(joined);
  // Entry 1 fills samples 0 to 99, entry 2 fills 100 to 299 and entry 3 fills 300 to 349; these
  // three indices sit on the seams.
  EXPECT_EQ(samples[99], 1);
  EXPECT_EQ(samples[100], 2);
  EXPECT_EQ(samples[300], 3);
  ASSERT_EQ(leak.size(), 350u);
  // The leak must stay aligned with the data: zeros stand in for the entries without one, and -9
  // appears just where entry 2 landed.
  for (int i = 0; i < 350; ++i) EXPECT_EQ(leak[static_cast<std::size_t>(i)], i >= 100 && i < 300 ? -9 : 0) << i;
  EXPECT_EQ(joined.time, 12.5) << "the fields of the first entry";

  const Recording clipBefore = clip.recording;
  EXPECT_EQ(ConcatenateTraces(clip, 2, 2, 0, r, kContext), "");
  EXPECT_TRUE(clip.recording == clipBefore) << "a range of one entry does nothing";
}

TEST_F(ConcatenationTest, CutEntryInPieces) {
  struct Case {
    int points, pieces;
    std::vector<int> counts;
    std::string message;
  };
  // The piece length is the point count divided by the pieces, rounded up, and the last pieces
  // take what remains: 10 in 3 gives 4, 4, 2, and 9 in 4 gives 3, 3, 3 and an empty entry.
  const std::vector<Case> cases = {
      {10, 3, {4, 4, 2}, ""},
      {9, 4, {3, 3, 3, 0}, ""},
      {1, 2, {}, "NCut > NData"},
      {10, 1, {}, "NCut <2"},
      {10, 10, std::vector<int>(10, 1), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " in " + std::to_string(c.pieces));
    Recording r = Uniform({1, 1}, c.points, [](int e, int i) { return 100 * e + i; });
    r.GetEntry(1).SetChannelLeak(0, std::vector<std::int32_t>(static_cast<std::size_t>(c.points), -4));
    r.GetEntry(1).SetChannelScale(0, 3e-12);
    Recording source = Uniform({1}, 2, [](int, int) { return 0; });
    // Puts one known entry of two points on the clipboard, so that a refusal can be seen to leave
    // it and a success to replace it.
    clip.CopySeries(0, source, false, kContext);
    const Recording clipBefore = clip.recording;
    EXPECT_EQ(CutEntryInPieces(clip, 1, c.pieces, r, kContext), c.message);
    if (!c.message.empty()) {
      EXPECT_TRUE(clip.recording == clipBefore);
      continue;
    }
    EXPECT_EQ(PointCounts(clip.recording), c.counts);
    EXPECT_EQ(clip.recording.GetSeries(0).entryCount, c.pieces);
    // The second piece must start where the first ended: for 10 points in 3 pieces that is sample
    // 4 of entry 1, with the value 104.
    EXPECT_EQ(Samples(clip.recording.GetEntry(1))[0], 100 + c.counts[0]);
    EXPECT_EQ(Leak(clip.recording.GetEntry(0)).size(), static_cast<std::size_t>(c.counts[0]));
    EXPECT_EQ(clip.recording.GetEntry(0).GetChannelScale(0), 3e-12);
    EXPECT_EQ(clip.clipboardHoldsOneEntry, 0);
  }
}

TEST_F(ConcatenationTest, ConcatenateSeriesAppendsToTheFirstTicked) {
  Recording r = Uniform({1, 2, 1, 2, 3}, 2, [](int e, int) { return e; });
  std::vector<int> ticked(50, 0);
  ticked[1] = ticked[3] = ticked[4] = 1;  // series 2, 4 and 5
  ticked[30] = 1;                         // a series the recording does not have
  std::string refusal;
  EXPECT_EQ(ConcatenateSeries(clip, ticked, r, kContext, refusal), 1);
  EXPECT_EQ(refusal, "");
  ASSERT_EQ(r.GetSeriesCount(), 5);
  EXPECT_EQ(r.GetSeries(1).entryCount, 7);
  // Entries 4 to 8 are copied in behind entries 1 and 2, which pushes the old entry 3 and the
  // original series 4 and 5 back by five places.
  EXPECT_EQ(FirstSamples(r), (std::vector<std::int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(r.GetSeries(3).firstEntry, 9) << "series 4 and 5 are still there";
  EXPECT_EQ(r.GetSeries(4).firstEntry, 11);
  EXPECT_EQ(clip.EntryCount(), 3) << "the copy of the last appended series";

  std::vector<int> one(50, 0);
  one[0] = 1;
  const Recording before = r;
  // A single ticked series leaves nothing to append, so the call returns -1 and the recording
  // stays equal.
  EXPECT_EQ(ConcatenateSeries(clip, one, r, kContext, refusal), -1);
  EXPECT_TRUE(r == before);

  // A series sampled at another interval is not stretched into the first:
  // nothing is appended, and the refusal names both intervals.
  ticked.assign(50, 0);
  ticked[0] = ticked[1] = ticked[2] = 1;
  // Series 2 still matches series 1 and could be joined; the comparison below shows that it is not
  // appended on its own before series 3 is refused.
  r.GetSeries(2).SampleTime = 5e-5;
  const Recording unequal = r;
  EXPECT_EQ(ConcatenateSeries(clip, ticked, r, kContext, refusal), -1);
  EXPECT_EQ(refusal, "Series 3 is sampled every 50 µs, series 1 every 100 µs.");
  EXPECT_TRUE(r == unequal);
}

// Series of other gains join the first ticked one with their currents: it
// takes a step that holds every series' values (exactly, for these steps),
// or nothing is appended when the values would not fit in 32 bits on it.
TEST_F(ConcatenationTest, ConcatenateSeriesKeepsTheCurrentsOfEverySeries) {
  struct Case {
    const char* what;
    double steps[3];      // A per unit of series 1, 2 and 3
    std::int32_t peak3;   // a value of series 3
    double step;          // series 1's step afterwards; 0: refused
    std::string refusal;
  };
  // The limit is 2147483647. A peak of 500000000 at 2e-12 would need 4000000000 units of 2.5e-13,
  // and 1000000000 at 4e-12 would need as many units of 1e-12; a peak of 4000 becomes at most
  // 32000.
  const std::vector<Case> cases = {
      {"one gain", {1e-12, 1e-12, 1e-12}, 4000, 1e-12, ""},
      {"coarser series", {1e-12, 2e-12, 5e-12}, 4000, 1e-12, ""},
      {"a finer series", {1e-12, 2.5e-13, 2e-12}, 4000, 2.5e-13, ""},
      {"finer steps the third series cannot take", {1e-12, 2.5e-13, 2e-12}, 500000000, 0.0,
       "Series 1 cannot take the finer steps of series 2: the values would not fit in 32 bits."},
      {"a coarser series the first's scale cannot hold", {1e-12, 1e-12, 4e-12}, 1000000000, 0.0,
       "Series 3 holds values that the scale of series 1 cannot store in 32 bits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recording r = Uniform({2, 1, 2, 1}, 3, [](int e, int i) { return 100 * e + i + 1; });
    for (int s = 0; s < 3; ++s)
      for (int e = r.GetSeries(s).firstEntry; e < r.GetSeries(s).firstEntry + r.GetSeries(s).entryCount; ++e)
        r.GetEntry(e).SetChannelScale(0, c.steps[s]);
    // Entry 4 is the second entry of series 3, so the large value is found only if the check looks
    // beyond a series' first entry.
    r.GetEntry(4).GetChannelData(0)[1] = c.peak3;
    // The currents are worked out before the call, because afterwards both the stored integers and
    // their scale may differ.
    std::vector<std::vector<double>> amperes;
    for (int e = 0; e < 5; ++e) {
      std::vector<double> v;
      for (const std::int32_t x : r.GetEntry(e).ChannelSamples(0)) v.push_back(x * r.GetEntry(e).GetChannelScale(0));
      amperes.push_back(v);
    }
    const Recording before = r;
    std::vector<int> ticked(50, 0);
    ticked[0] = ticked[1] = ticked[2] = 1;
    std::string refusal;
    const int target = ConcatenateSeries(clip, ticked, r, kContext, refusal);
    EXPECT_EQ(refusal, c.refusal);
    if (c.step == 0.0) {
      EXPECT_EQ(target, -1);
      EXPECT_TRUE(r == before);
      continue;
    }
    ASSERT_EQ(target, 0);
    ASSERT_EQ(r.GetSeries(0).entryCount, 5);
    const double read = r.GetSeriesScale(0, 0);
    EXPECT_DOUBLE_EQ(read, c.step);
    // Series 1's entries, then those of series 2 and 3, in order.
    for (int e = 0; e < 5; ++e) {
      const std::vector<std::int32_t> got = Samples(r.GetEntry(e));
      const std::vector<double>& want = amperes[static_cast<std::size_t>(e)];
      ASSERT_EQ(got.size(), 3u);
      // The tolerance is relative to the expected current: these are around 1e-10 A, so a fixed
      // 1e-9 would accept anything.
      for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i] * read, want[i], 1e-9 * std::fabs(want[i])) << e << " " << i;
    }
    EXPECT_EQ(Samples(r.GetEntry(5)), Samples(before.GetEntry(2))) << "series 2 is still there, as it was";
  }
}

TEST_F(ConcatenationTest, ExtractRecordsTakesTheMarkedEntriesAsTheyAre) {
  Recording r = Uniform({2, 10}, 3, [](int e, int i) { return 10 * e + i; });
  r.GetEntry(5).SetChannelScale(0, 7e-12);
  r.GetEntry(5).time = 42.0;
  r.GetEntry(9).SetChannelLeak(0, {1, 2, 3});
  // Marks are indexed by the entry's position in the whole recording, not from the start of the
  // range, hence twelve of them for 2 + 10 entries.
  std::vector<std::int32_t> marks(12, 0);
  marks[5] = marks[9] = 1;  // entries 3 and 7 of the second series
  marks[0] = 1;             // outside the range: not taken
  EXPECT_EQ(ExtractRecords(clip, 2, 11, marks, r, kContext), "");
  ASSERT_EQ(clip.EntryCount(), 2);
  EXPECT_EQ(FirstSamples(clip.recording), (std::vector<std::int32_t>{50, 90}));
  EXPECT_EQ(clip.recording.GetEntry(0).GetChannelScale(0), 7e-12) << "its own scale";
  EXPECT_EQ(clip.recording.GetEntry(0).time, 42.0);
  EXPECT_FALSE(clip.recording.GetEntry(0).HasLeak(0));
  EXPECT_EQ(Leak(clip.recording.GetEntry(1)), (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(clip.recording.GetSeries(0).entryCount, 2);
  EXPECT_EQ(clip.recording.GetSeries(0).itemText.text, "S1");

  EXPECT_EQ(ExtractRecords(clip, 2, 4, {}, r, kContext), "");
  EXPECT_EQ(FirstSamples(clip.recording), (std::vector<std::int32_t>{20, 30, 40})) << "no list: the whole range";

  const Recording clipBefore = clip.recording;
  // Entries 5 and 9 are marked but lie just outside 6 to 8, so a list that selects nothing is
  // refused, unlike the empty list above.
  EXPECT_EQ(ExtractRecords(clip, 6, 8, marks, r, kContext), "No records selected");
  EXPECT_TRUE(clip.recording == clipBefore);
}

}  // namespace
