// Stim Wave and SeriesParameters: editing what a reader took from the file.
#include <gtest/gtest.h>

#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/document/DiagPgf.h"
#include "shell/frame/MainFrame.h"
#include "shell/RecordingFixture.h"
#include "shell/document/SeriesParamsDiag.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::DialogAction;

// Runs the two stimulus dialogs against series 1 of a two-series recording, with the user's typing
// queued before each command. The scripted backend replays that answer while the command runs, and
// its record of messages and dialogs is then checked together with the series. SetUp selects
// series 1, which owns entries 2 to 4, so series 0 can show whether an edit reached too far.
class DocStimulusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    doc.recording = fixture::MakeRecording({2, 3});
    doc.SetPathName("/nonexistent/cell.dat", false);
    doc.seriesSelected = 1;
    doc.selectedIndex = 1;
  }
  Series& Selected() { return doc.recording.GetSeries(1); }
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame frame;
  CVudDoc doc;
};

TEST_F(DocStimulusTest, FourteenSegmentsKeepTheOnesBeyondTheGrid) {
  std::vector<StimSegment>& segments = Selected().segments;
  segments.resize(14);
  // Each segment gets its own voltage, so a lost or shifted one shows in the comparison below; row
  // 10 must then read 10 / 1000 = 0.01.
  for (int i = 0; i < 14; ++i) segments[static_cast<std::size_t>(i)].V = i / 1000.0;
  const std::vector<StimSegment> before = segments;
  ui.AnswerDialogOk({DialogAction::Text(DiagPgf::ControlId(0, DiagPgf::kV), "-0.09")});
  doc.OnStimWave();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Warning: more segments in file than can be edited");
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].result, platform::IDOK);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(DiagPgf::kCountId).text, "14");
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(DiagPgf::ControlId(10, DiagPgf::kV)).text, "0.01");
  const std::vector<StimSegment>& after = Selected().segments;
  ASSERT_EQ(after.size(), 14u);
  EXPECT_EQ(after[0].V, -0.09);
  for (std::size_t i = 1; i < 14; ++i) EXPECT_TRUE(after[i] == before[i]) << i;
  EXPECT_TRUE(doc.IsModified());
}

TEST_F(DocStimulusTest, AddedSegmentsTakeTheGridRows) {
  Selected().segments.resize(3);
  // Rows count from 0: with three segments present, rows 3 and 4 are the two added ones. One field
  // is typed in each, so the other values checked below are what an untouched row yields.
  ui.AnswerDialogOk({DialogAction::Text(DiagPgf::kCountId, "5"),
                     DialogAction::Text(DiagPgf::ControlId(3, DiagPgf::kT), "0.004"),
                     DialogAction::Text(DiagPgf::ControlId(4, DiagPgf::kDV), "0.002")});
  doc.OnStimWave();
  const std::vector<StimSegment>& after = Selected().segments;
  ASSERT_EQ(after.size(), 5u);
  EXPECT_EQ(after[3].T, 0.004);
  EXPECT_EQ(after[3].FV, 1.0);
  EXPECT_EQ(after[4].DV, 0.002);
  EXPECT_EQ(after[4].T, 0.0) << "a grid row starts at 0, not at a freshly sized segment's 1 ms";
  EXPECT_EQ(after[4].type, 0);
}

TEST_F(DocStimulusTest, RefusedOrCancelledDialogChangesNothing) {
  const Recording before = doc.recording;
  ui.AnswerDialogOk({DialogAction::Text(DiagPgf::kCountId, "0")});  // refused, then closed
  doc.OnStimWave();
  ui.AnswerDialogCancel();
  doc.OnSeriesParameters();
  EXPECT_TRUE(doc.recording == before);
  EXPECT_FALSE(doc.IsModified());
  doc.seriesSelected = 0;
  // Drops what the earlier dialogs recorded, so that the count below covers the last call alone.
  ui.ClearRecords();
  doc.OnStimWave();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "no entry or series selected");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
}

TEST_F(DocStimulusTest, SeriesParametersAndTheQuestionOnClosing) {
  const std::string comment(120, 'c');
  ui.AnswerDialogOk({DialogAction::Text(SeriesParamsDiag::kVHoldId, "-0.04"),
                     DialogAction::Text(SeriesParamsDiag::kGainId, "3e-12"),
                     DialogAction::Text(SeriesParamsDiag::kCommentId, comment)});
  doc.OnSeriesParameters();
  EXPECT_EQ(frame.commandTitle, "Edit Series parameters");
  EXPECT_EQ(frame.live.FirstRecord, 2);
  EXPECT_EQ(frame.live.LastRecord, 4);
  EXPECT_EQ(frame.live.SeriesOfRange, 1);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(SeriesParamsDiag::kSeriesId).text, "2");
  const Series& s = Selected();
  EXPECT_EQ(s.GetComment(), comment.substr(0, 98));
  EXPECT_EQ(s.VHold, -0.04);
  // The fixture gives segment 1 voltageSource 10 and V = 0.02, so it follows the new VHold;
  // segment 0 leaves voltageSource at its default.
  EXPECT_EQ(s.segments[1].V, -0.04) << "held at the holding potential";
  EXPECT_EQ(s.segments[0].V, -0.08) << "its own voltage";
  // The gain is stored per entry as well, so it has to reach entries 2 to 4; entry 0 belongs to
  // series 0 and keeps its scale.
  for (int e = 2; e <= 4; ++e) EXPECT_EQ(doc.recording.GetEntry(e).GetChannelScale(0), 3e-12);
  EXPECT_EQ(doc.recording.GetEntry(0).GetChannelScale(0), 1e-12);
  EXPECT_TRUE(doc.IsModified());

  // Cancel makes SaveModified return false, whereas an unmodified document returns true without
  // asking, so false shows that the question came.
  ui.AnswerMessage(platform::IDCANCEL);
  EXPECT_FALSE(doc.SaveModified()) << "closing asks after a series-level change";
}

TEST_F(DocStimulusTest, ZeroSampleTimeIsRefused) {
  ui.AnswerDialogOk({DialogAction::Text(SeriesParamsDiag::kSampleTimeId, "0")});
  doc.OnSeriesParameters();
  // Still the fixture's 1e-4 * (1 + 1) for series 1.
  EXPECT_EQ(Selected().SampleTime, 2e-4);
  EXPECT_FALSE(doc.IsModified());
}

}  // namespace
