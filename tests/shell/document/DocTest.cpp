// The document's helpers: derived names, positions, means, fit curves,
// the record-range dialog.
#include "shell/document/VudDoc.h"

#include <gtest/gtest.h>

#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/DiagCCC.h"
#include "shell/document/FileNames.h"
#include "shell/frame/MainFrame.h"
#include "shell/RecordingFixture.h"

namespace {

using platform::DialogAction;

// Exercises the document's calculations directly, on fixture recordings whose sample values can be
// worked out by hand. The helpers take zoom, cursors and switches from frame.live, although no
// test hands the frame to the document, so a test sets those fields before the call. Settings made
// for one call stay in force for the next one within the same test.
class DocTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::CurrentProfile().FromText(""); }
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame frame;
  CVudDoc doc;
};

// The last two characters of the extension stay, in capitals, behind a new letter: D for Save, F
// for Save As, and E for .dat in both. So atf2 gives DF2. A two-letter extension gains a c
// instead, and a name without one gets .dat; the dot in the folder d.x does not count as an
// extension.
TEST(DerivedFileName, ExtensionLetterAndFolders) {
  struct Case {
    const char* path;
    bool saveAs;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"cell.pul", false, "cell.DUL"},         {"cell.dat", false, "cell.EAT"},
      {"cell.ab", false, "cell.abc"},          {"/x/cell.abf", false, "/x/cell.DBF"},
      {"/x/cell.abf", true, "/x/cell.FBF"},    {"/x/cell.dat", true, "/x/cell.EAT"},
      {"/data/d.x/f12", false, "/data/d.x/f12.dat"}, {"/x/cell.atf2", false, "/x/cell.DF2"},
  };
  for (const Case& c : cases) EXPECT_EQ(DerivedFileName(c.path, c.saveAs), c.expected) << c.path;
}

// Names count from 1 while indices count from 0: entry 3 of {2, 3} lies in series 1, hence s2 and
// e4. The dot in the folder a.b must not be cut off as an extension.
TEST_F(DocTest, ExportFileNames) {
  doc.recording = fixture::MakeRecording({2, 3});
  doc.SetPathName("/x/cell.dat", false);
  EXPECT_EQ(doc.MakeExportFileName(true, 3, "txt"), "/x/cell-s2.txt");
  EXPECT_EQ(doc.MakeExportFileName(false, 3, "txt"), "/x/cell-e4.txt");
  doc.SetPathName("/a.b/cell", false);
  EXPECT_EQ(doc.MakeExportFileName(false, 0, "asc"), "/a.b/cell-e1.asc");
}

TEST_F(DocTest, PositionsAndIndices) {
  doc.recording = fixture::MakeRecording({2}, 1000);
  // Entry 1 becomes shorter than entry 0, to show that an index is held at the entry's own last
  // sample, 499.
  doc.recording.GetEntry(1).SetChannelNumPoints(0, 500);
  struct Case {
    int entry;
    double pos, left, right;
    int index;
  };
  // With 0.1 cut off on both sides the window runs from sample 100 to 899, so position 0.5 is 100
  // + 0.5 * 799 = 499.5, cut to 499. Positions below 0 give sample 0 here, and so does entry 9,
  // which does not exist.
  const std::vector<Case> cases = {
      {0, 1.0, 0, 0, 999}, {1, 1.0, 0, 0, 499}, {0, 0.0, 0, 0, 0},      {0, -0.5, 0, 0, 0},
      {0, 0.0, 0.1, 0.1, 100}, {0, 0.5, 0.1, 0.1, 499}, {1, 0.5, 0.1, 0.1, 499}, {9, 0.5, 0, 0, 0},
  };
  for (const Case& c : cases) {
    frame.live.OffsetXLeft = c.left;
    frame.live.OffsetXRight = c.right;
    EXPECT_EQ(doc.PositionToIndex(c.entry, 0, c.pos), c.index) << c.entry << " " << c.pos;
  }
  frame.live.OffsetXLeft = frame.live.OffsetXRight = 0.1;
  EXPECT_DOUBLE_EQ(doc.IndexToPosition(0, 0, 100), 0.0);
  EXPECT_DOUBLE_EQ(doc.IndexToPosition(0, 0, 899), 1.0);
}

// Every sample of the zoom window is found again from its own position,
// for window sizes and zooms where the quotient rounds below the sample
// (1200 points: samples 21, 25, 111, ...; 39200 points: 25, 50, 163, ...).
TEST_F(DocTest, EverySampleComesBackFromItsPosition) {
  struct Case {
    int points;
    double left, right;
  };
  const Case cases[] = {{1200, 0, 0}, {39200, 0, 0}, {3000, 0.1, 0.2}, {1000, 0.25, 0}, {4000, 0, 0.3}};
  for (const Case& c : cases) {
    doc.recording = fixture::MakeRecording({1}, c.points);
    frame.live.OffsetXLeft = c.left;
    frame.live.OffsetXRight = c.right;
    // Misses are counted and reported once per case, as a check per sample could print thousands
    // of failures.
    int wrong = 0, first = -1;
    // Covers the whole entry, so in the zoomed cases samples outside the window have to come back
    // as well.
    for (int i = 0; i < c.points; ++i) {
      if (doc.PositionToIndex(0, 0, doc.IndexToPosition(0, 0, i)) == i) continue;
      if (wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0) << c.points << " points, zoom " << c.left << " " << c.right << ": first at " << first;
  }
}

TEST_F(DocTest, MeansAndPeaksFollowTheLeakSwitch) {
  doc.recording = fixture::MakeRecording({2}, 20);
  Entry& e = doc.recording.GetEntry(1);  // has a leak trace of -3
  for (int i = 0; i < 20; ++i) e.GetChannelData(0)[i] = i;
  e.GetChannelData(0)[15] = -30;
  e.GetChannelData(0)[16] = 30;
  const double scale = doc.recording.GetSeries(0).Gain;
  double variance = 0;
  EXPECT_DOUBLE_EQ(doc.MeanBetween(1, 10, 5, &variance), scale * 7.5);  // samples 5..10
  // Six consecutive integers have variance (36 - 1) / 12, so the sum of squares is divided by n;
  // dividing by n - 1 would give 3.5.
  EXPECT_NEAR(variance / (scale * scale), 35.0 / 12.0, 1e-9);
  EXPECT_DOUBLE_EQ(doc.MeanBetween(1, -5, 2, nullptr), scale * 1.0) << "indices held inside the entry";
  frame.live.LeakSubtract = 0;
  // The stored samples are already leak-corrected: switching the subtraction off adds the leak
  // trace back, 7.5 + (-3) = 4.5.
  EXPECT_DOUBLE_EQ(doc.MeanBetween(1, 5, 10, nullptr), scale * 4.5);
  EXPECT_EQ(doc.recording.GetEntry(1).GetChannelData(0)[5], 5) << "the stored samples stay";
  frame.live.LeakSubtract = 1;
  EXPECT_DOUBLE_EQ(doc.PeakBetweenPositions(1, 0.0, 1.0), scale * -30) << "the first of equal magnitudes";
}

TEST(EvaluateExponentials, CountsModesAndClipping) {
  struct Case {
    int last, mode;
    double c0, amplitude;
    std::vector<std::int32_t> expected;  // the rest of out stays -7
  };
  // Mode 1 fills samples 0 to last, mode 2 leaves out the last one, and mode 0 writes nothing.
  // Values are cut, not rounded: 10 + 100 * exp(-1) = 46.79 gives 46. Results beyond 2140000000 in
  // either direction are held there, inside the 32-bit range.
  const std::vector<Case> cases = {
      {3, 1, 10, 100, {110, 46, 23, 14}},
      {3, 2, 10, 100, {110, 46, 23, -7}},
      {3, 0, 10, 100, {-7, -7, -7, -7}},
      {1, 1, 3e9, 0, {2140000000, 2140000000, -7, -7}},
      {1, 1, -3e9, 0, {-2140000000, -2140000000, -7, -7}},
  };
  const double t[] = {0, 1, 2, 3};
  const double rates[] = {1.0};
  for (const Case& c : cases) {
    std::vector<std::int32_t> out(4, -7);
    const double coef[] = {c.c0, c.amplitude};
    double first = 0;
    EvaluateExponentials(c.last, 1, c.mode, t, out.data(), rates, coef, &first);
    EXPECT_EQ(out, c.expected) << c.mode << " " << c.c0;
    if (c.mode) {
      // The first value is reported before clipping, so it is 3e9 where the curve holds
      // 2140000000.
      EXPECT_DOUBLE_EQ(first, c.c0 + c.amplitude);
    }
  }
}

TEST_F(DocTest, FitCurveSpan) {
  struct Case {
    int c4;
    int mode, length, start, movedC4;
  };
  // Cursors 2 and 3 enclose 40 - 20 + 1 = 21 fitted samples. Cursor 4 between them is moved back
  // to 20; beyond them it extends the curve to 50 - 20 + 1 = 31 samples in mode 2; before them it
  // becomes the start, giving 40 - 5 + 1 = 36.
  const std::vector<Case> cases = {{30, 1, 21, 20, 20}, {50, 2, 31, 20, 50}, {5, 1, 36, 5, 5}};
  for (const Case& c : cases) {
    int cursors[5] = {0, 10, 20, 40, c.c4};
    int mode = 0, fitted = 0, length = 0, start = 0;
    doc.GetFitCurveSpan(cursors, &mode, &fitted, &length, &start);
    EXPECT_EQ(fitted, 21);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(start, c.start);
    EXPECT_EQ(cursors[4], c.movedC4);
  }
}

TEST_F(DocTest, FitResultsAndTheSpecialCurrentOfThePreviousSeries) {
  doc.recording = fixture::MakeRecording({2, 2}, 20);
  doc.recording.AllocFitCurve(3, 4);
  FitCurve& fit = doc.recording.GetFitCurve(3);
  fit.start = 5;
  // -8 and 8 tie in magnitude and the first one wins, so the peak is at sample 5 + 1 = 6.
  fit.values = {3, -8, 8, 2};
  frame.live.ShowSpecialI = 1;
  doc.StoreFitResults(3);
  const Series& ser = doc.recording.GetSeries(1);
  const EntryResults& r = doc.recording.GetResults(3);
  EXPECT_DOUBLE_EQ(r[9], 6 * ser.SampleTime);
  EXPECT_DOUBLE_EQ(r[5], ser.Gain * -8);
  EXPECT_DOUBLE_EQ(r[6], ser.Gain * 8);
  EXPECT_DOUBLE_EQ(r[7], ser.Gain * -8);
  EXPECT_DOUBLE_EQ(r[108], ser.Gain * 2);
  // Entry 3 is the second of its series, so the special current goes to the second entry of the
  // series before, entry 1, read at the same sample 6 but with that series' gain.
  EXPECT_DOUBLE_EQ(doc.recording.GetResults(1)[10],
                   doc.recording.GetSeries(0).Gain * doc.recording.GetEntry(1).GetChannelData(0)[6]);

  doc.SubtractFitMinusFirst(3);
  // Sample 6 held 4 * 1000 + 6 * 2 = 4012 and loses fit value 1 minus fit value 0, which gives
  // 4023.
  EXPECT_EQ(doc.recording.GetEntry(3).GetChannelData(0)[6], 4012 + 3 - (-8));
  fit.start = 18;  // runs past the entry's end: only the samples inside change
  doc.SubtractFitCurve(3);
  EXPECT_EQ(doc.recording.GetEntry(3).GetChannelData(0)[19], 4000 + 38 - 7 - (-8));
  doc.entrySelected = 1;
  doc.selectedIndex = 3;
  doc.ClearSelectedFitCurves();
  EXPECT_FALSE(doc.recording.GetFitCurve(3).present);
}

TEST_F(DocTest, RecordRangeDialog) {
  doc.recording = fixture::MakeRecording({2, 4});
  doc.seriesSelected = 1;
  doc.selectedIndex = 1;
  frame.commandTitle = "Average";
  frame.live.FirstRecord = 3;
  frame.live.LastRecord = 4;
  // Typed numbers count from 1 and may come in reverse: 6 and 4 become indices 5 and 3, then the
  // range 3 to 5.
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "6"), DialogAction::Text(DiagCCC::kLastId, "4")});
  EXPECT_EQ(doc.AskRecordRange(), 1);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "Average");
  EXPECT_EQ(frame.live.FirstRecord, 3);
  EXPECT_EQ(frame.live.LastRecord, 5);

  // Use all takes the whole series, entries 2 to 5, and the 99 typed beside it does not matter.
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true), DialogAction::Text(DiagCCC::kFirstId, "99")});
  EXPECT_EQ(doc.AskRecordRange(), 1);
  EXPECT_EQ(frame.live.FirstRecord, 2);
  EXPECT_EQ(frame.live.LastRecord, 5);

  // Number 1 is entry 0, which lies outside series 1; the range accepted before must survive.
  ui.AnswerDialogOk({DialogAction::Text(DiagCCC::kFirstId, "1")});  // refused by the dialog, then closed
  EXPECT_EQ(doc.AskRecordRange(), 0);
  EXPECT_EQ(frame.live.FirstRecord, 2);

  doc.seriesSelected = 0;
  EXPECT_EQ(doc.AskRecordRange(), 0) << "nothing selected";
}

TEST_F(DocTest, AddScaledTraceBetweenTheGreenCursors) {
  doc.recording = fixture::MakeRecording({2}, 11);
  // A copy, since the call overwrites entry 0 and the expected values need its old samples.
  const std::vector<std::int32_t> before(doc.recording.GetEntry(0).ChannelSamples(0).begin(),
                                         doc.recording.GetEntry(0).ChannelSamples(0).end());
  frame.live.UseAddMultiplier = 1;
  frame.live.AddMultiplier = -0.5;
  frame.live.AddBetweenCursors = 1;
  frame.live.Cursor[2] = 0.2;
  frame.live.Cursor[3] = 0.4;
  doc.AddScaledTrace(0, 1);
  const auto after = doc.recording.GetEntry(0).ChannelSamples(0);
  const auto source = doc.recording.GetEntry(1).ChannelSamples(0);
  for (int i = 0; i < 11; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // With 11 points, positions 0.2 and 0.4 are samples 2 and 4, both included. The sum is cut
    // toward zero: sample 3 is 1003 - 0.5 * 2003 = 1.5, stored as 1.
    const std::int32_t expected = (i >= 2 && i <= 4) ? static_cast<std::int32_t>(before[k] - 0.5 * source[k]) : before[k];
    EXPECT_EQ(after[k], expected) << i;
  }
}

}  // namespace
