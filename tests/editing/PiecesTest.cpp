/*
 * Checks the edits that cut, extract, paste and replace a stretch of a trace between two cursors,
 * and those that move values between samples and fit curves. The fixture gives each test three
 * entries whose samples encode entry and index, so a kept value tells where it came from. Cursor
 * positions reach the edits as a callable per entry, and most tests pass a fixed pair. Source data
 * travel through the clipboard: a test fills it, pastes into a recording, and compares the result
 * with the source and with a copy taken before. When clipboard and series have different scales,
 * the comparison is made in amperes.
 */
#include "editing/Pieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "EditingFixture.h"
#include "platform/scripted/ScriptedBackend.h"

namespace {

using editing_fixture::Leak;
using editing_fixture::Samples;
using editing_fixture::StepsApart;
using editing_fixture::Uniform;

using editing_fixture::kContext;

std::vector<std::int32_t> Iota(int from, int to) {  // from .. to inclusive
  // Both ends count, so Iota(0, 99) has 100 values and to = from - 1 gives none. A smaller to
  // would turn negative and become a huge size in the cast.
  std::vector<std::int32_t> v(static_cast<std::size_t>(to - from + 1));
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::vector<std::int32_t> Join(std::vector<std::int32_t> a, const std::vector<std::int32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

GreenCursorIndices Fixed(int left, int right) {
  // Captures by value, since the callable outlives the arguments. The entry index is ignored, so
  // the same pair holds for all entries.
  return [=](int) { return GreenCursors{left, right}; };
}

class PiecesTest : public ::testing::Test {
 protected:
  // One series of three entries of 100 points; sample i of entry e is
  // 1000 e + i, entry 0 with a leak trace.
  static Recording Make() {
    Recording made = Uniform({3}, 100, [](int e, int i) { return 1000 * e + i; });
    // Leak sample i is i - 100, that is, the sample of entry 0 minus 100. Expected leaks can
    // therefore be derived from expected samples.
    made.GetEntry(0).SetChannelLeak(0, Iota(-100, -1));
    return made;
  }
  EntryRange EntryAlone(int e) const { return {0, e, e, false}; }
  EntryRange WholeSeries() const { return {0, 0, 2, true}; }

  platform::ScriptedBackend ui;
  // Declared after ui because it is built from ui, and so destroyed before it.
  platform::ScopedBackend guard{ui};
  TraceClipboard clip;
  Recording r = Make();
};

TEST_F(PiecesTest, DeletePieceWindows) {
  struct Case {
    const char* what;
    int left, right;
    std::vector<std::int32_t> kept;  // of entry 0
  };
  // Both cursors belong to the piece, so 10 and 19 remove ten samples. Positions outside the entry
  // are limited to 0..99. With cursor 2 to the right of cursor 3 only the sample at cursor 3 goes:
  // 50 and 30 remove sample 30.
  const std::vector<Case> cases = {
      {"L 10, R 19", 10, 19, Join(Iota(0, 9), Iota(20, 99))},
      {"cursor 3 beyond the end", 60, 250, Iota(0, 59)},
      {"cursor 2 right of cursor 3", 50, 30, Join(Iota(0, 29), Iota(31, 99))},
      {"cursor 2 before the start", -5, 2, Iota(3, 99)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case cuts a recording of its own, so no cut shifts the indices of the next one.
    Recording rec = Make();
    DeletePiece(clip, rec, EntryAlone(0), Fixed(c.left, c.right), kContext);
    EXPECT_EQ(Samples(rec.GetEntry(0)), c.kept);
    std::vector<std::int32_t> leak = c.kept;
    for (auto& v : leak) v -= 100;
    EXPECT_EQ(Leak(rec.GetEntry(0)), leak) << "the leak trace loses the same points";
    EXPECT_EQ(rec.GetEntry(1).GetChannelNumPoints(0), 100) << "other entries stay";
    EXPECT_EQ(Samples(clip.recording.GetEntry(0)), Iota(0, 99)) << "the backup";
    EXPECT_EQ(rec.GetEntry(0).changed, 1);
  }
}

// The fit-curve table of Delete piece, for the piece 10..19.
TEST_F(PiecesTest, DeletePieceMovesFitCurves) {
  struct Case {
    int start, count;
    bool present;
    int newStart;
    std::vector<std::int32_t> values;  // as the old sample indices they stood for
  };
  const std::vector<Case> cases = {
      {5, 11, true, 5, Iota(5, 9)},                     // 5..15: ends inside
      {30, 21, true, 20, Iota(30, 50)},                 // 30..50: after
      {12, 19, true, 10, Iota(20, 30)},                 // 12..30: starts inside
      {12, 7, false, 12, {}},                           // 12..18: inside
      {0, 6, true, 0, Iota(0, 5)},                      // 0..5: before
      {5, 26, true, 5, Join(Iota(5, 9), Iota(20, 30))}, // 5..30: spans the piece
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    FitCurve fit;
    fit.present = 1;
    fit.start = c.start;
    // Each value is its own sample index, so the expected lists show which points survive the cut,
    // while start shows where they land. The curve 12..30 loses 12..19 and its rest begins at 10,
    // where sample 20 has moved.
    fit.values = Iota(c.start, c.start + c.count - 1);
    CutFitCurve(fit, 10, 19);
    EXPECT_EQ(fit.present != 0, c.present);
    // A curve wholly inside the piece is marked as not present; its start and values are then not
    // checked.
    if (!c.present) continue;
    EXPECT_EQ(fit.start, c.newStart);
    EXPECT_EQ(fit.values, c.values);
  }
}

// Entries without samples have no window: they are left alone, and nothing
// is read or written outside an entry.
TEST_F(PiecesTest, EntriesWithoutSamplesAreSkipped) {
  // The empty entry lies between two full ones, so the edit has to go on past it.
  r.GetEntry(1).SetChannelNumPoints(0, 0);
  DeletePiece(clip, r, WholeSeries(), Fixed(10, 19), kContext);
  EXPECT_EQ(r.GetEntry(0).GetChannelNumPoints(0), 90);
  EXPECT_EQ(r.GetEntry(1).GetChannelNumPoints(0), 0);
  EXPECT_EQ(r.GetEntry(2).GetChannelNumPoints(0), 90);

  ExtractPiece(clip, r, WholeSeries(), Fixed(3, 4), kContext);
  ASSERT_EQ(clip.EntryCount(), 3);
  // The empty entry still takes its place in the clipboard, which keeps clipboard entry 2 matched
  // with entry 2 of the series.
  EXPECT_EQ(clip.recording.GetEntry(1).GetChannelNumPoints(0), 0);
  EXPECT_EQ(Samples(clip.recording.GetEntry(2)), (std::vector<std::int32_t>{2003, 2004}));

  Recording empty = Uniform({1}, 0, [](int, int) { return 0; });
  // Fills the clipboard first, so that the refusal comes from the target having no samples and not
  // from an empty clipboard.
  clip.CopyEntry(0, 0, r, false, kContext);
  EXPECT_FALSE(ReplacePiece(clip, empty, EntryAlone(0), Fixed(0, 5), 0));
}

TEST_F(PiecesTest, ExtractPieceOfASeriesLeavesTheRecording) {
  const Recording before = r;
  ExtractPiece(clip, r, WholeSeries(), Fixed(40, 44), kContext);
  EXPECT_TRUE(r == before);
  ASSERT_EQ(clip.EntryCount(), 3);
  for (int e = 0; e < 3; ++e) EXPECT_EQ(Samples(clip.recording.GetEntry(e)), Iota(1000 * e + 40, 1000 * e + 44));
  // The leak is cut with the same window: samples 40..44 of -100 + i are -60..-56.
  EXPECT_EQ(Leak(clip.recording.GetEntry(0)), Iota(-60, -56));
  EXPECT_FALSE(clip.recording.GetEntry(1).HasLeak(0));
}

TEST_F(PiecesTest, PasteAsFit) {
  // A clipboard of 3 entries of 50 points onto a series of 5 entries.
  Recording source = Uniform({3}, 50, [](int e, int i) { return -100 * e - i; });
  clip.CopySeries(0, source, false, kContext);
  Recording target = Uniform({5}, 100, [](int, int) { return 0; });
  ASSERT_TRUE(PasteAsFit(clip, target, {0, 0, 4, true}, 0));
  // Entries are matched by position, and the two beyond the clipboard's three get no fit curve.
  for (int e = 0; e < 5; ++e) EXPECT_EQ(target.GetFitCurve(e).present != 0, e < 3) << e;
  EXPECT_EQ(target.GetFitCurve(2).start, 0);
  EXPECT_EQ(target.GetFitCurve(2).values, Samples(source.GetEntry(2)));

  // Between the green cursors: 50 values from L in a window of 200.
  Recording wide = Uniform({1}, 400, [](int, int) { return 0; });
  // A named variable, because PasteAsFit takes the cursors by pointer; without one, as above, the
  // curve starts at sample 0.
  const GreenCursorIndices window = Fixed(100, 299);
  ASSERT_TRUE(PasteAsFit(clip, wide, {0, 0, 0, false}, 0, &window));
  EXPECT_EQ(wide.GetFitCurve(0).start, 100);
  EXPECT_EQ(wide.GetFitCurve(0).values, Samples(source.GetEntry(0)));
  // A window of 10 takes 10 values; cursor 2 right of cursor 3 takes none.
  const GreenCursorIndices narrow = Fixed(395, 420);
  ASSERT_TRUE(PasteAsFit(clip, wide, {0, 0, 0, false}, 0, &narrow));
  EXPECT_EQ(wide.GetFitCurve(0).Count(), 5) << "never past the entry's end";
  const GreenCursorIndices reversed = Fixed(30, 20);
  // An empty window still counts as a paste: the call succeeds and the earlier curve is replaced
  // by one without values.
  ASSERT_TRUE(PasteAsFit(clip, wide, {0, 0, 0, false}, 0, &reversed));
  EXPECT_EQ(wide.GetFitCurve(0).Count(), 0);

  TraceClipboard empty;
  EXPECT_FALSE(PasteAsFit(empty, wide, {0, 0, 0, false}, 0));
}

TEST_F(PiecesTest, ReplacePieceWritesWhatTheClipboardHas) {
  Recording source = Uniform({1}, 5, [](int, int i) { return -1 - i; });
  source.GetEntry(0).SetChannelLeak(0, {7, 7, 7, 7, 7});
  clip.CopySeries(0, source, false, kContext);
  // The window has 20 samples but the clipboard only 5, so 10..14 are overwritten and 15..29 keep
  // their values. The rest is neither cleared nor cut out.
  ASSERT_TRUE(ReplacePiece(clip, r, WholeSeries(), Fixed(10, 29), 0));
  EXPECT_EQ(Samples(r.GetEntry(0)), Join(Join(Iota(0, 9), {-1, -2, -3, -4, -5}), Iota(15, 99)));
  EXPECT_EQ(Leak(r.GetEntry(0))[12], 7);
  // The first leak sample after the written ones is still -100 + 15 = -85.
  EXPECT_EQ(Leak(r.GetEntry(0))[15], -85);
  EXPECT_EQ(Samples(r.GetEntry(1)), Iota(1000, 1099)) << "beyond the clipboard's entries";
}

// Values in amperes on `step`.
std::vector<double> Amperes(std::span<const std::int32_t> values, double step) {
  std::vector<double> v;
  for (const std::int32_t x : values) v.push_back(x * step);
  return v;
}

// A clipboard trace written into an entry's samples or its fit curve: each
// value keeps within half of its own step. Where that step is finer, the
// series takes a common step on which its entries, with the fit curves and
// baseline points they read, keep their values as whole multiples; or
// nothing is written.
TEST_F(PiecesTest, ClipboardValuesKeepTheirOwnSteps) {
  struct Case {
    const char* what;
    double clipStep;          // A per unit; the series' is 1 pA
    std::int32_t seriesPeak;  // a value of entry 2
    double landing;           // the series' step afterwards; 0: refused
    std::string refusal;
  };
  // For 0.375 pA the common step is 0.125 pA: series values are multiplied by 8, clipboard values
  // by 3. In the fourth case 300000000 x 10 exceeds 2147483647, the largest 32-bit value. In the
  // last one 12345 A would need about 1.2e16 units of 1 pA.
  const std::vector<Case> cases = {
      {"0.1 pA into 1 pA", 1e-13, 2000, 1e-13, ""},
      // 1 pA is 8/3 of 0.375 pA: 1/8 pA holds both exactly.
      {"0.375 pA into 1 pA", 3.75e-13, 2000, 1.25e-13, ""},
      {"coarser steps land on the series' own", 4e-12, 2000, 1e-12, ""},
      {"the series' values would not fit on the finer steps", 1e-13, 300000000, 0.0,
       "Series 1 cannot take the finer steps of the clipboard's data: the values would not fit in 32 bits."},
      {"values the series' scale cannot hold", 1.0, 2000, 0.0,
       "The clipboard's data hold values that the scale of series 1 cannot store in 32 bits."},
  };
  for (const bool asFit : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (asFit ? ", pasted as fit" : ", replacing a piece"));
      Recording source = Uniform({1}, 30, [](int, int i) { return 12345 + 7 * i; }, c.clipStep);
      source.GetEntry(0).SetChannelLeak(0, Iota(-600, -571));
      clip.CopySeries(0, source, false, kContext);
      Recording target = Make();
      // The peak is put in entry 2 although only entry 0 is pasted into, because a finer step
      // applies to the whole series and has to fit each entry.
      target.GetEntry(2).GetChannelData(0)[50] = c.seriesPeak;
      // A fit curve in entry 1 and a baseline point in entry 2 hold values on the series' step
      // too. They must be converted with it, or they would change their size in amperes.
      target.AllocFitCurve(1, 20);
      target.GetFitCurve(1).start = 5;
      std::iota(target.GetFitCurve(1).values.begin(), target.GetFitCurve(1).values.end(), -4321);
      target.GetEntry(2).baselinePoints.AddPoint(7, -1234);
      const Recording before = target;

      // The window 10..59 is wider than the 30 clipboard values, so samples 10..39 are written and
      // 40..99 must keep their size.
      const PasteResult result = asFit ? PasteAsFit(clip, target, EntryAlone(0), 0)
                                       : ReplacePiece(clip, target, EntryAlone(0), Fixed(10, 59), 0);
      EXPECT_EQ(result.refusal, c.refusal);
      if (c.landing == 0.0) {
        EXPECT_FALSE(result);
        // A refusal has to be decided before anything is converted, so the whole recording is
        // compared, not just entry 0.
        EXPECT_TRUE(target == before);
        continue;
      }
      ASSERT_TRUE(result);
      for (int e = 0; e < 3; ++e) EXPECT_DOUBLE_EQ(target.GetEntry(e).GetChannelScale(0), c.landing) << e;
      // The series' Gain has to follow the scales of its entries.
      EXPECT_DOUBLE_EQ(target.GetSeries(0).Gain, c.landing);
      const Entry& from = source.GetEntry(0);
      const Entry& into = target.GetEntry(0);
      if (asFit) {
        // Rounding to the nearest unit costs at most half a step, and the clipboard's own step is
        // the measure here, even when the series' step is finer.
        EXPECT_LE(StepsApart(Amperes(target.GetFitCurve(0).values, c.landing), Amperes(from.ChannelSamples(0), c.clipStep),
                             c.clipStep),
                  0.5);
      } else {
        EXPECT_LE(StepsApart(Amperes(into.ChannelSamples(0).subspan(10, 30), c.landing),
                             Amperes(from.ChannelSamples(0), c.clipStep), c.clipStep),
                  0.5);
        EXPECT_LE(StepsApart(Amperes(into.ChannelLeak(0).subspan(10, 30), c.landing),
                             Amperes(from.ChannelLeak(0), c.clipStep), c.clipStep),
                  0.5);
        EXPECT_LE(StepsApart(Amperes(into.ChannelSamples(0).subspan(40, 60), c.landing),
                             Amperes(before.GetEntry(0).ChannelSamples(0).subspan(40, 60), 1e-12), 1e-12),
                  1e-9)
            << "the samples after the piece";
      }
      // Whole multiples of their own steps: no value moves by more than the rounding of the products.
      for (int e = 1; e < 3; ++e)
        EXPECT_LE(StepsApart(Amperes(target.GetEntry(e).ChannelSamples(0), c.landing),
                             Amperes(before.GetEntry(e).ChannelSamples(0), 1e-12), 1e-12),
                  1e-9)
            << e;
      EXPECT_LE(StepsApart(Amperes(target.GetFitCurve(1).values, c.landing),
                           Amperes(before.GetFitCurve(1).values, 1e-12), 1e-12),
                1e-9)
          << "another entry's fit curve";
      // The tolerance of 1e-21 A is a billionth of the 1 pA step, which leaves room for
      // floating-point error but not for a lost unit.
      EXPECT_NEAR(target.GetEntry(2).baselinePoints.items.at(0).value * c.landing, -1234 * 1e-12, 1e-21);
      if (!asFit) {
        EXPECT_LE(StepsApart(Amperes(target.GetEntry(0).ChannelLeak(0).subspan(40, 60), c.landing),
                             Amperes(before.GetEntry(0).ChannelLeak(0).subspan(40, 60), 1e-12), 1e-12),
                  1e-9);
      }
    }
  }
}

TEST_F(PiecesTest, SwapDataFitTwiceRestoresBoth) {
  r.AllocFitCurve(1, 10);
  FitCurve& fit = r.GetFitCurve(1);
  // Values 0..4 of the curve lie over samples 95..99, and values 5..9 have no sample to be
  // exchanged with.
  fit.start = 95;  // half of it lies beyond the samples
  std::iota(fit.values.begin(), fit.values.end(), -50);
  const Recording before = r;
  // Succeeds although entries 0 and 2 have no fit curve; one entry with a curve is enough. Entry 0
  // alone gives false at the end.
  ASSERT_TRUE(SwapDataFit(r, WholeSeries(), 0));
  EXPECT_EQ(Samples(r.GetEntry(1))[95], -50);
  // The last exchanged pair is sample 99 of entry 1, 1000 + 99, and value 4 of the curve.
  EXPECT_EQ(r.GetFitCurve(1).values[4], 1099);
  EXPECT_EQ(r.GetFitCurve(1).values[5], -45) << "values beyond the samples stay";
  ASSERT_TRUE(SwapDataFit(r, WholeSeries(), 0));
  EXPECT_TRUE(r == before);
  EXPECT_FALSE(SwapDataFit(r, EntryAlone(0), 0));
}

}  // namespace
