#include "shell/traces/DisplayCommands.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"

namespace {

using namespace display_command;

TEST(DisplayCommands, CursorKeysLimitAndOrderTheCursors) {
  VudSettings s;
  s.ActiveCursor = 3;
  s.Cursor[2] = 0.5;
  s.Cursor[3] = 0.999;
  EXPECT_EQ(ApplyDisplayCommand(s, 32792, 0.0), DisplayFollowUp::UndoAndRedraw);  // Shift+Right
  EXPECT_EQ(s.Cursor[3], 1.0) << "limited, not 1.001";

  // Red cursor 0 pushed past cursor 1: the pair swaps, the index stays, and
  // the next key moves the cursor that is now the left one.
  s.ActiveCursor = 0;
  s.Cursor[0] = 0.30;
  s.Cursor[1] = 0.31;
  ApplyDisplayCommand(s, 32782, 0.0);  // Ctrl+Right, +0.02
  EXPECT_DOUBLE_EQ(s.Cursor[0], 0.31);
  EXPECT_DOUBLE_EQ(s.Cursor[1], 0.32);
  EXPECT_EQ(s.ActiveCursor, 0);
  ApplyDisplayCommand(s, 32791, 0.0);  // Shift+Left, -0.002
  EXPECT_DOUBLE_EQ(s.Cursor[0], 0.308);
  EXPECT_DOUBLE_EQ(s.Cursor[1], 0.32);
}

TEST(DisplayCommands, SegmentStepsOfTheCursors) {
  struct Case {
    int id;
    double f;
    std::vector<double> expected;
  } cases[] = {
      {kAllCursorsOn, 0.1, {0.2, 0.3, 0.4, 0.5, 0.6}},     // Alt+Left: later times
      {kAllCursorsBack, 0.1, {0.0, 0.1, 0.2, 0.3, 0.4}},   // Alt+Right
      {kLateCursorsOn, 0.1, {0.1, 0.2, 0.4, 0.5, 0.6}},    // only 2, 3 and 4
      {kLateCursorsBack, 0.1, {0.1, 0.2, 0.2, 0.3, 0.4}},
      {kAllCursorsOn, 0.0, {0.1, 0.2, 0.3, 0.4, 0.5}},     // no increment: still a step
  };
  for (const Case& c : cases) {
    VudSettings s;
    s.Cursor = {0.1, 0.2, 0.3, 0.4, 0.5};
    s.ActiveCursor = 4;
    EXPECT_EQ(ApplyDisplayCommand(s, c.id, c.f), DisplayFollowUp::UndoAndRedraw) << c.id;
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(s.Cursor[i], c.expected[i], 1e-12) << c.id << " cursor " << i;
  }
  VudSettings back;
  back.Cursor[0] = 0.2;
  ApplyDisplayCommand(back, kAllCursorsOn, 0.1);
  ApplyDisplayCommand(back, kAllCursorsBack, 0.1);
  EXPECT_NEAR(back.Cursor[0], 0.2, 1e-12);
}

TEST(DisplayCommands, GainAndOffset) {
  for (double gain : {1.0, 1.3, 1e-5}) {
    for (double offset : {0.0, 0.7, -0.123456789}) {
      VudSettings s;
      s.DisplayGain = gain;
      s.OffsetY = offset;
      ApplyDisplayCommand(s, kGainUp, 0.0);
      EXPECT_EQ(s.DisplayGain, 2 * gain);
      ApplyDisplayCommand(s, kGainDown, 0.0);
      EXPECT_EQ(s.DisplayGain, gain) << "powers of two restore exactly";
      EXPECT_EQ(s.OffsetY, offset);
    }
  }
  VudSettings s;
  EXPECT_EQ(ApplyDisplayCommand(s, kOffsetToZero, 0.0), DisplayFollowUp::Nothing) << "no undo step at offset 0";
  ApplyDisplayCommand(s, kShiftUp, 0.0);
  ApplyDisplayCommand(s, kShiftUp, 0.0);
  EXPECT_DOUBLE_EQ(s.OffsetY, 0.4);
  ApplyDisplayCommand(s, kShiftDown, 0.0);
  EXPECT_DOUBLE_EQ(s.OffsetY, 0.2);
  EXPECT_EQ(ApplyDisplayCommand(s, kOffsetToZero, 0.0), DisplayFollowUp::UndoAndRedraw);
  EXPECT_EQ(s.OffsetY, 0.0);
}

TEST(DisplayCommands, SwitchesAndZoomReset) {
  VudSettings s;
  s.ShowCursors = 5;
  EXPECT_EQ(ApplyDisplayCommand(s, kToggleCursors, 0.0), DisplayFollowUp::RedrawOnly);
  EXPECT_EQ(s.ShowCursors, 0) << "any nonzero value switches off";
  ApplyDisplayCommand(s, kToggleCursors, 0.0);
  EXPECT_EQ(s.ShowCursors, 1);
  const int zeroLine = s.ShowZeroLine;
  EXPECT_EQ(ApplyDisplayCommand(s, kToggleZeroLine, 0.0), DisplayFollowUp::RedrawOnly);
  EXPECT_NE(s.ShowZeroLine, zeroLine);
  EXPECT_EQ(ApplyDisplayCommand(s, kToggleOnlyGreen, 0.0), DisplayFollowUp::RedrawOnly);
  EXPECT_EQ(s.OnlyGreenCursors, 1);

  s.OffsetXLeft = 0.3;
  s.OffsetXRight = 0.2;
  EXPECT_EQ(ApplyDisplayCommand(s, kShowAll, 0.0), DisplayFollowUp::UndoAndUpdateViews);
  EXPECT_EQ(s.OffsetXLeft, 0.0);
  EXPECT_EQ(s.OffsetXRight, 0.0);

  EXPECT_FALSE(ApplyDisplayCommand(s, kAutoScale, 0.0).has_value()) << "not a settings-only command";
  EXPECT_FALSE(ApplyDisplayCommand(s, 57601, 0.0).has_value());
}

// One series of 100 us samples whose segments last 10, 20, 5 and 8 ms
// (100, 200, 50 and 80 samples); the second segment grows by 1 ms per entry.
Recording SegmentRecording() {
  Recording rec;
  rec.AllocTables(3, 1);
  Series& ser = rec.GetSeries(0);
  ser.firstEntry = 0;
  ser.entryCount = 3;
  ser.SampleTime = 1e-4;
  const double durations[] = {0.010, 0.020, 0.005, 0.008};
  for (double t : durations) {
    StimSegment seg;
    seg.T = t;
    ser.segments.push_back(seg);
  }
  ser.segments[1].DT = 0.001;
  return rec;
}

TEST(DisplayCommands, SegmentBoundsInSamples) {
  const Recording rec = SegmentRecording();
  struct Case {
    int entry, k;
    bool ok;
    int start, end;
  } cases[] = {
      {0, 0, true, 0, 100},  {0, 3, true, 350, 430}, {2, 3, true, 370, 450},  // 2 ms more before it
      {2, 1, true, 100, 320}, {0, 4, false, 0, 0},   {0, -1, false, 0, 0},
  };
  for (const Case& c : cases) {
    int start = -1, end = -1;
    EXPECT_EQ(SegmentSampleBounds(rec, c.entry, 0, c.k, &start, &end), c.ok) << c.entry << "/" << c.k;
    if (!c.ok) continue;
    EXPECT_EQ(start, c.start) << c.entry << "/" << c.k;
    EXPECT_EQ(end, c.end) << c.entry << "/" << c.k;
  }
  int start = 0, end = 0;
  EXPECT_FALSE(SegmentSampleBounds(rec, 0, 1, 0, &start, &end)) << "no such series";
}

TEST(DisplayCommands, AutoScaleFillsThePane) {
  double gain = 0, offset = 0;
  ASSERT_TRUE(AutoScaleValues(-100, 300, 0, 400, &gain, &offset));
  EXPECT_DOUBLE_EQ(gain, 65000.0 / 400);
  EXPECT_DOUBLE_EQ(offset, -0.5) << "-(max + min) / (max - min) for a pane starting at 0";
  ASSERT_TRUE(AutoScaleValues(-100, 300, 0, 0, &gain, &offset));
  EXPECT_DOUBLE_EQ(offset, -0.5);
  gain = offset = 7;
  EXPECT_FALSE(AutoScaleValues(20, 20, 0, 400, &gain, &offset)) << "a flat trace changes nothing";
  EXPECT_EQ(gain, 7);
  EXPECT_EQ(offset, 7);
}

// The pane draws sample v at the fraction 1/2 - gain v / 65000 - offset / 2
// of its height from the top; a tenth of the pane is a range of 6500 / gain.
TEST(DisplayCommands, AStoredScaleIsKeptOnlyWhenItShowsTheTrace) {
  struct Case {
    std::vector<std::int32_t> samples;
    double gain;
    double offset;
    bool shown;
    const char* why;
  };
  const Case cases[] = {
      {{0, 3000, 6500}, 1.0, 0.0, true, "a tenth of the pane, inside it"},
      {{0, 3000, 6499}, 1.0, 0.0, false, "just under a tenth"},
      {{0, 650}, 10.0, 0.0, true, "the gain widens the range"},
      {{100000, 106500}, 1.0, 0.0, false, "all of it below the pane: 2 v / 65000 > 1"},
      {{100000, 106500}, 1.0, -3.1, true, "the offset brings its first sample into the pane"},
      {{-40000, 40000}, 1.0, 0.0, false, "only the two ends, both outside the pane"},
      {{-40000, 0, 40000}, 1.0, 0.0, false, "one sample inside, the bulk outside"},
      {{-3250, 3250}, -1.0, 0.0, true, "an inverted gain"},
      {{5, 5, 5}, 1.0, 0.0, false, "a flat trace fills nothing"},
      {{}, 1.0, 0.0, true, "nothing to show: nothing to change"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleShowsSamples(c.samples, c.gain, c.offset), c.shown) << c.why;
}

// 1000 samples: a baseline 0 .. 979 in steps of one, and 20 samples of a
// transient at +-50000. The bulk is the 10th and the 989th smallest
// (ranks 0.01 and 0.99 of 999, rounded), whatever the order.
TEST(DisplayCommands, TheBulkLeavesOutTransientsAndStraySamples) {
  std::vector<std::int32_t> trace;
  for (int i = 0; i < 980; ++i) trace.push_back(979 - i);
  for (int i = 0; i < 10; ++i) trace.insert(trace.begin() + 100 + i, -50000);
  for (int i = 0; i < 10; ++i) trace.insert(trace.begin() + 500 + i, 50000);
  // The baseline's 0th smallest is the 10th of all; its 979th is the 989th.
  const SampleBulk bulk = BulkOfSamples(trace);
  EXPECT_EQ(bulk.low, 0);
  EXPECT_EQ(bulk.high, 979);

  struct Case {
    double gain;
    double offset;
    bool shown;
    const char* why;
  };
  // A gain of 10 puts v at v / 3250 + offset (inside within +-1); the
  // baseline fills 0.15 of the pane, the whole trace 30 times the pane.
  const Case cases[] = {
      {10.0, 0.0, true, "the baseline inside the pane, the transients through and beyond it"},
      {10.0, 0.69, true, "the baseline's top just inside the pane's edge"},
      {10.0, 0.8, false, "the baseline's top beyond the pane's edge"},
      {10.0, -1.2, false, "the baseline's bottom beyond the pane's other edge"},
      {1000.0, -15.0, false, "the baseline clipped from top to bottom"},
      {5.0, -0.07, false, "the baseline fills less than a tenth, the transients more"},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleShowsSamples(trace, c.gain, c.offset), c.shown) << c.why;
}

}  // namespace
