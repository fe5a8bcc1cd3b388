/*
 * Exercises edits of leak traces and of baseline points on small recordings whose samples follow
 * simple formulas, so that results can be worked out by hand. The leak tests share a fixture that
 * gives each test a new recording and an empty clipboard; most copy the recording before an edit
 * and compare afterwards. The clipboard plays two parts: edits in place leave the earlier entries
 * there, while extracting, copying and folding deliver their result there. Samples are stored with
 * the leak already subtracted, so sample plus leak is the trace as recorded. The baseline point
 * tests need neither clipboard nor backend and go from finding peaks to the curve drawn through
 * the points.
 */
#include "editing/LeakTraces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "EditingFixture.h"
#include "editing/BaselinePointEditing.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::Uniform;

using editing_fixture::kContext;

using editing_fixture::Values;

class LeakTracesTest : public ::testing::Test {
 protected:
  // Three entries of 4 points, sample i of entry e 10 e + i; entries 0 and
  // 2 with the leak trace -i - 100 e.
  static Recording Make() {
    Recording r = Uniform({3}, 4, [](int e, int i) { return 10 * e + i; });
    // Entry 1 stays without a leak on purpose: edits over the whole series must cope with the gap
    // or refuse because of it.
    for (int e : {0, 2}) r.GetEntry(e).SetChannelLeak(0, {-100 * e, -1 - 100 * e, -2 - 100 * e, -3 - 100 * e});
    return r;
  }
  static EntryRange Series() { return {0, 0, 2, true}; }
  static EntryRange Alone(int e) { return {0, e, e, false}; }

  platform::ScriptedBackend ui;
  // Declared after ui because it is built from ui; members are destroyed in reverse order, so ui
  // outlives it.
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
  Recording r = Make();
};

TEST_F(LeakTracesTest, DiscardLeakAddsItBackWhereThereIsOne) {
  const Recording before = r;
  ASSERT_TRUE(DiscardLeak(clip, r, Series(), kContext));
  // Sample i plus leak -i gives 0. In entry 2 it is 20 + i - 200 - i = -180, while entry 1 has
  // nothing to add back.
  EXPECT_EQ(Samples(r.GetEntry(0)), Values({0, 0, 0, 0}));
  EXPECT_EQ(Samples(r.GetEntry(1)), Values({10, 11, 12, 13}));
  EXPECT_EQ(Samples(r.GetEntry(2)), Values({-180, -180, -180, -180}));
  for (int e = 0; e < 3; ++e) EXPECT_FALSE(r.GetEntry(e).HasLeak(0));
  ASSERT_EQ(clip.EntryCount(), 3) << "the whole series as it was";
  EXPECT_EQ(Leak(clip.recording.GetEntry(2)), Leak(before.GetEntry(2)));
  EXPECT_FALSE(DiscardLeak(clip, r, Series(), kContext)) << "no leak left";
}

TEST_F(LeakTracesTest, SwapTwiceRestoresAndMissingLeakRefuses) {
  // Kept as the reference for both halves of the test: two swaps must lead back to it, and the
  // refused edits must not depart from it.
  const Recording before = r;
  LeakEditResult result = SwapDataLeak(clip, r, Alone(2), kContext);
  ASSERT_TRUE(result.changed);
  EXPECT_EQ(Samples(r.GetEntry(2)), Leak(before.GetEntry(2)));
  EXPECT_EQ(Leak(r.GetEntry(2)), Samples(before.GetEntry(2)));
  ASSERT_TRUE(SwapDataLeak(clip, r, Alone(2), kContext).changed);
  EXPECT_TRUE(r == before);

  result = SwapDataLeak(clip, r, Alone(1), kContext);
  EXPECT_FALSE(result.changed);
  EXPECT_EQ(result.message, "") << "an entry without leak: silently nothing";
  // Entry 1 lacks a leak, so the whole range is refused. The comparison with before at the end
  // shows that entries 0 and 2 were not swapped on the way to the refusal.
  result = SwapDataLeak(clip, r, Series(), kContext);
  EXPECT_EQ(result.message, kNoLeakCurrentMessage);
  result = ExtractLeakAsTraces(clip, r, Series(), kContext);
  EXPECT_EQ(result.message, kNoLeakCurrentMessage);
  EXPECT_TRUE(r == before);
}

TEST_F(LeakTracesTest, ClipboardCopiesOfLeakAndLeakFreeSamples) {
  const Recording before = r;
  ASSERT_TRUE(ExtractLeakAsTraces(clip, r, Alone(0), kContext).changed);
  EXPECT_EQ(Samples(clip.recording.GetEntry(0)), Leak(before.GetEntry(0)));
  // The extracted leak becomes ordinary samples, so the clipboard entry must not claim a leak of
  // its own.
  EXPECT_FALSE(clip.recording.GetEntry(0).HasLeak(0));

  CopyDataWithoutLeak(clip, r, Series(), kContext);
  ASSERT_EQ(clip.EntryCount(), 3);
  // Stored samples are already free of leak, so they are copied as they stand; only the leak trace
  // is dropped from the copy.
  EXPECT_EQ(Samples(clip.recording.GetEntry(2)), Samples(before.GetEntry(2)));
  for (int e = 0; e < 3; ++e) EXPECT_FALSE(clip.recording.GetEntry(e).HasLeak(0));
  EXPECT_TRUE(r == before) << "the leak flags of the document stay";
}

TEST_F(LeakTracesTest, AddSecondHalfFoldsTheSweep) {
  // An odd count shows the rounding: 1001 / 2 gives halves of 500, and sample i is added to sample
  // i + 500.
  Recording odd = Uniform({1}, 1001, [](int, int i) { return i; });
  AddSecondHalf(clip, odd, Alone(0), kContext);
  const std::vector<std::int32_t> folded = Samples(clip.recording.GetEntry(0));
  ASSERT_EQ(folded.size(), 500u);
  EXPECT_EQ(folded[0], 0 + 500);
  EXPECT_EQ(folded[499], 499 + 999) << "sample 1000 is not used";
  EXPECT_EQ(odd.GetEntry(0).GetChannelNumPoints(0), 1001);

  AddSecondHalf(clip, r, Alone(2), kContext);
  // With 4 points the halves are 2 long, and the leak trace is folded in the same way as the
  // samples. The result sits in clipboard entry 0 although it comes from entry 2.
  EXPECT_EQ(Samples(clip.recording.GetEntry(0)), Values({20 + 22, 21 + 23}));
  EXPECT_EQ(Leak(clip.recording.GetEntry(0)), Values({-200 - 202, -201 - 203}));
}

TEST_F(LeakTracesTest, FlankingWindows) {
  using Windows = std::vector<std::pair<int, int>>;
  // A window of c entries starts c / 2 before its entry and is shifted, not shortened, at the ends
  // of the range. For c = 4, entry 3 gets 1..4, while entry 9 would start at 7 and is moved back
  // to 6..9.
  EXPECT_EQ(FlankingWindows(0, 9, 4), (Windows{{0, 3}, {0, 3}, {0, 3}, {1, 4}, {2, 5}, {3, 6}, {4, 7}, {5, 8}, {6, 9}, {6, 9}}));
  EXPECT_EQ(FlankingWindows(0, 9, 5), (Windows{{0, 4}, {0, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 9}, {5, 9}, {5, 9}}));
  EXPECT_EQ(FlankingWindows(3, 5, 3), (Windows{{3, 5}, {3, 5}, {3, 5}}));
}

// Leak trace of entry 1 + k: 8 k everywhere; the trace as recorded 1000.
TEST_F(LeakTracesTest, SubtractPnFlankingAveragesTheWindowsLeak) {
  // The extra series of one entry in front makes entry numbers differ from positions in the range
  // and gives an entry outside it to check.
  Recording series = Uniform({1, 10}, 3, [](int, int) { return 1000; });
  for (int e = 1; e <= 10; ++e) {
    const std::int32_t leak = 8 * (e - 1);
    series.GetEntry(e).SetChannelLeak(0, {leak, leak, leak});
    // Subtracting the leak here makes sample plus leak 1000 in every entry of the range, the sum
    // that the edit must preserve.
    for (std::int32_t& s : series.GetEntry(e).ChannelSamples(0)) s -= leak;
  }
  ASSERT_EQ(SubtractPnFlanking(clip, series, 1, 10, 1, 4, kContext), "");
  // Entry k averages the leak of its window: 8 (t + w) / 2 over entries t..w.
  const std::vector<int> expected = {12, 12, 12, 20, 28, 36, 44, 52, 60, 60};
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    const Entry& entry = series.GetEntry(1 + k);
    EXPECT_EQ(Leak(entry), std::vector<std::int32_t>(3, expected[static_cast<std::size_t>(k)]));
    EXPECT_EQ(Samples(entry)[0] + Leak(entry)[0], 1000) << "the recorded trace stays";
  }
  EXPECT_EQ(clip.EntryCount(), 10);
  EXPECT_EQ(series.GetEntry(0).changed, 0) << "only the range";
}

TEST_F(LeakTracesTest, SubtractPnFlankingRefusals) {
  struct Case {
    int first, last, c;
    const char* message;
  };
  const std::vector<Case> cases = {
      {0, 2, 1, "Number <= 1"},
      {0, 2, 4, "Number of flanking entries > NEntries"},
      {0, 2, 2, "Not all entries have p/n"},
  };
  const Recording before = r;
  for (const Case& c : cases) EXPECT_EQ(SubtractPnFlanking(clip, r, c.first, c.last, 0, c.c, kContext), c.message);
  Recording uneven = r;
  // Entry 1 gets a leak so that the check for missing p/n passes and the differing point counts
  // are what is refused.
  uneven.GetEntry(1).SetChannelLeak(0, {0, 0, 0, 0});
  uneven.GetEntry(2).SetChannelNumPoints(0, 3);
  EXPECT_EQ(SubtractPnFlanking(clip, uneven, 0, 2, 0, 2, kContext), "Not all entries have the same number of points");
  EXPECT_TRUE(r == before);
  // A refusal comes before the backup, so the clipboard is still empty.
  EXPECT_EQ(clip.EntryCount(), 0);
}

TEST_F(LeakTracesTest, SubtractSelectedRecords) {
  // One selected entry becomes zeros and is subtracted from the others.
  std::vector<std::int32_t> flags = {0, 1, 0};
  ASSERT_EQ(SubtractSelectedRecords(clip, r, 0, 2, flags, kContext), "");
  EXPECT_EQ(Samples(r.GetEntry(1)), Values({0, 0, 0, 0}));
  EXPECT_EQ(Samples(r.GetEntry(0)), Values({-10, -10, -10, -10}));
  EXPECT_EQ(Samples(r.GetEntry(2)), Values({10, 10, 10, 10}));
  EXPECT_EQ(clip.EntryCount(), 3);

  // Two selected: the mean 5 + i truncated; a shorter entry takes part up to its end.
  Recording s = Make();
  s.GetEntry(2).SetChannelNumPoints(0, 2);
  flags = {1, 0, 1};
  ASSERT_EQ(SubtractSelectedRecords(clip, s, 0, 2, flags, kContext), "");
  // The mean is taken over the selected entries that reach the sample: (0 + 20) / 2 = 10 and (1 +
  // 21) / 2 = 11 at first. From sample 2 on entry 0 is alone, so it subtracts itself and leaves 0.
  EXPECT_EQ(Samples(s.GetEntry(0)), Values({-10, -10, 0, 0}));
  EXPECT_EQ(Samples(s.GetEntry(2)), Values({10, 10}));

  const Recording before = r;
  flags = {0, 0, 0};
  EXPECT_EQ(SubtractSelectedRecords(clip, r, 0, 2, flags, kContext), "no recs selected");
  EXPECT_TRUE(Samples(r.GetEntry(0)) == Samples(before.GetEntry(0)));
}

TEST(BaselinePointEditing, PeaksAndCounts) {
  // A top of two equal samples gives both indices. The 5 at index 1 is higher than both neighbours
  // but is not returned.
  EXPECT_EQ(FindPeaks(std::vector<std::int32_t>{0, 5, 1, 7, 7, 2, 0, 0}), (std::vector<int>{3, 4}));
  EXPECT_EQ(FindPeaks(std::vector<std::int32_t>{-5, -1, -3, -1, -4, -2, -6}), std::vector<int>{});
  EXPECT_EQ(FindPeaks(std::vector<std::int32_t>{0, 0, 4, 4, 4, 0, 0}), std::vector<int>{}) << "a plateau of three";

  Recording r = Uniform({3}, 8, [](int, int i) { return std::vector<std::int32_t>{0, 5, 1, 7, 7, 2, 0, 0}[static_cast<std::size_t>(i)]; });
  AddPeaksAsBaselinePoints(r, 1, 1, 0);
  AddPeaksAsBaselinePoints(r, 1, 2, 0);
  EXPECT_EQ(r.GetEntry(1).baselinePoints.Count(), 4) << "twice adds every point twice";
  EXPECT_EQ(r.GetEntry(1).baselinePoints.items[0], (BaselinePoint{3, 7}));
  EXPECT_EQ(r.GetEntry(1).baselineMarker, Entry::kHasBaselinePoints);
  EXPECT_EQ(r.GetEntry(0).baselinePoints.Count(), 0);
  r.GetEntry(2).baselinePoints.DeletePoint(0);
  // One line per entry with index, tab and count, joined by CR LF with none after the last. Entry
  // 2 had two peaks and lost one.
  EXPECT_EQ(BaselinePointCountTable(r, 0, 2), "0\t0\r\n1\t4\r\n2\t1");
}

// Peaks added to a list that already holds points (some of them at the
// same indices) land where adding them one by one and sorting stably puts
// them: the earlier points first at an index.
TEST(BaselinePointEditing, PeaksMergeIntoTheListInOrder) {
  Recording r = Uniform({1}, 5000, [](int, int i) { return ((i * 7919) % 613) - 150; });
  BaselinePoints& points = r.GetEntry(0).baselinePoints;
  const std::vector<std::int32_t> samples = Samples(r.GetEntry(0));
  const std::vector<int> peaks = FindPeaks(samples);
  std::vector<BaselinePoint> reference;
  // Added out of order, with two of them exactly on peaks, so that both the sorting and the order
  // among equal indices are tested.
  for (int i : {4000, peaks[100], 3, peaks[7], 2500}) {
    points.AddPoint(i, -1);
    reference.push_back({i, -1});
  }
  for (int pass = 0; pass < 2; ++pass) {
    // -1 means that the search ran to the end; a stopped search returns the entry it was in.
    EXPECT_EQ(AddPeaksAsBaselinePoints(r, 0, 0, 0), -1);
    for (int j : FindPeaks(samples)) reference.push_back({j, samples[static_cast<std::size_t>(j)]});
  }
  std::stable_sort(reference.begin(), reference.end(),
                   [](const BaselinePoint& a, const BaselinePoint& b) { return a.index < b.index; });
  EXPECT_GT(reference.size(), 500u);
  EXPECT_EQ(points.items, reference);
}

// STOP while entry 2 is searched: entry 1 keeps its peaks, entries 2 and
// 3 get none, and entry 2 is named.
TEST(BaselinePointEditing, StopLeavesTheCurrentEntryWithoutNewPoints) {
  Recording r = Uniform({4}, 200000, [](int, int i) { return i % 3 == 1 ? 10 : 0; });
  // Entry 1 uses polls 1 to 4, so poll 6 is the second one in entry 2. Peaks from its first
  // stretch must not be left behind.
  int polls = 0;
  // 200000 samples are searched in 4 stretches: poll 6 falls in entry 2.
  EXPECT_EQ(AddPeaksAsBaselinePoints(r, 1, 3, 0, [&polls] { return ++polls == 6; }), 2);
  EXPECT_EQ(r.GetEntry(1).baselinePoints.Count(), static_cast<int>(FindPeaks(Samples(r.GetEntry(1))).size()));
  EXPECT_GT(r.GetEntry(1).baselinePoints.Count(), 0);
  for (int e : {0, 2, 3}) {
    EXPECT_EQ(r.GetEntry(e).baselinePoints.Count(), 0) << e;
    EXPECT_EQ(r.GetEntry(e).baselineMarker, Entry::kNoBaselinePoints) << e;
  }
}

TEST(BaselinePointEditing, BaselineFromPointsAndDeletion) {
  Recording r = Uniform({3}, 10, [](int, int) { return 0; });
  r.GetEntry(0).baselinePoints.AddPoint(4, 70);
  r.GetEntry(0).baselineMarker = Entry::kHasBaselinePoints;
  r.GetEntry(1).baselinePoints.AddPoint(2, 0);
  r.GetEntry(1).baselinePoints.AddPoint(6, 40);
  r.GetEntry(1).baselineMarker = Entry::kHasBaselinePoints;
  // Gives the entry without points an existing curve of 3 values, to show that it is not cleared
  // or resized.
  r.AllocFitCurve(2, 3);
  CalculateBaselineFromPoints(r, 0, 2, 0);
  EXPECT_EQ(r.GetFitCurve(0).values, std::vector<std::int32_t>(10, 70)) << "one point: flat";
  EXPECT_EQ(r.GetFitCurve(0).start, 0);
  // The curve is level up to the first point and after the last. Between (2, 0) and (6, 40) it
  // rises by 40 / 4 = 10 per sample.
  EXPECT_EQ(r.GetFitCurve(1).values, (std::vector<std::int32_t>{0, 0, 0, 10, 20, 30, 40, 40, 40, 40}));
  EXPECT_EQ(r.GetFitCurve(2).Count(), 3) << "no points: its fit curve stays";

  DeleteBaselinePoints(r, 0, 1);
  EXPECT_EQ(r.GetEntry(1).baselinePoints.Count(), 0);
  EXPECT_EQ(r.GetEntry(1).baselineMarker, Entry::kNoBaselinePoints);
}

}  // namespace
