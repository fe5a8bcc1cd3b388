// The child frame's commands as the user gives them (keys, menu ids) on the
// sample recording: pane cycling, the display and cursor commands, settings
// files, help and closing.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <set>
#include <string>

#include "editing/TraceClipboard.h"
#include "platform/Profile.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/App.h"
#include "shell/traces/DisplayCommands.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/HelpDialogs.h"
#include "platform/InputQuery.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"
#include "support/TempDir.h"

namespace {

using platform::Accelerator;
using platform::DialogAction;

const std::string kSample = VUD_BINARY_DIR "/tools/make-sample/sample.dat";

class SplittCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    // Returning here also skips the body of the test, which would otherwise use a child frame that
    // was never opened.
    if (!std::filesystem::exists(kSample)) GTEST_SKIP() << "the sample recording was not built: " << kSample;
    ASSERT_TRUE(app.InitInstance({kSample}));
    ASSERT_NE(app.GetActiveChildFrame(), nullptr);
    // A silent start is required because many tests count messages from zero.
    ASSERT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  }

  // The cast to a reference throws if the main window is not a scripted one. It succeeds because
  // the backend is installed before InitInstance builds the window.
  platform::ScriptedMdiFrame& Frame() { return dynamic_cast<platform::ScriptedMdiFrame&>(*app.GetMainWnd()); }
  Splitt& Child() { return *app.GetActiveChildFrame(); }
  CVudDoc& Doc() { return *Child().GetDoc(); }
  VudSettings& Live() { return app.GetMainFrame()->live; }
  // The index runs in a ring of 20 steps, so tests compare it with (undo + 1) % 20: after 19 comes
  // 0.
  int UndoIndex() { return app.GetMainFrame()->history.UndoIndex(); }
  bool Key(int key, int modifiers = 0) { return Frame().UserPressKey(key, modifiers); }
  // Clears the series selection as well, since a command acts on either an entry or a series. The
  // index counts from 0, while messages name the entry from 1: index 3 is entry 4.
  void SelectEntry(int entry) {
    Doc().entrySelected = 1;
    Doc().seriesSelected = 0;
    Doc().selectedIndex = entry;
  }
  // The answer for a one-value question: it types the text into the value field before OK is
  // pressed.
  static std::vector<DialogAction> Value(const std::string& text) {
    return {DialogAction::Text(IODiag::kValueId, text)};
  }

  // Keep this order: app is destroyed first and its windows close while the backend is still
  // installed.
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CVudApp app;
};

TEST_F(SplittCommandsTest, TabCyclesTheThreePanes) {
  platform::MdiChild& child = *Child().GetChildWindow();
  // The tree has the focus at the start, so it comes third. The fourth Tab leads to the main view
  // again and proves that the cycle closes.
  const std::vector<platform::Window*> expected = {Child().GetMainView(), Child().GetLowerView(),
                                                   Child().GetTreeView(), Child().GetMainView()};
  ASSERT_EQ(child.ActivePane(), Child().GetTreeView());
  for (platform::Window* next : expected) {
    ASSERT_TRUE(Key(platform::VK_TAB));
    EXPECT_EQ(child.ActivePane(), next);
  }
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(SplittCommandsTest, RecordRangeAsked) {
  Doc().seriesSelected = 1;
  Doc().entrySelected = 0;
  Doc().selectedIndex = 1;
  app.GetMainFrame()->commandTitle = "Average";
  // The dialog counts records from 1, the fields from 0: 12 and 15 typed become 11 and 14, in the
  // child frame as well as in the live settings.
  ui.AnswerDialogOk({DialogAction::Text(1009, "12"), DialogAction::Text(1010, "15")});
  ASSERT_EQ(Child().GetRecordRange(1), 1);
  EXPECT_EQ(ui.Dialogs().back().caption, "Average");
  EXPECT_EQ(Child().firstRecord, 11);
  EXPECT_EQ(Child().lastRecord, 14);
  EXPECT_EQ(Child().rangeSeries, 1);
  EXPECT_EQ(Live().FirstRecord, 11);
  EXPECT_EQ(Live().LastRecord, 14);
  EXPECT_EQ(Live().SeriesOfRange, 1);
  ui.AnswerDialogCancel();
  // Cancel returns 0, the sign for the calling command to stop, and brings up no message.
  EXPECT_EQ(Child().GetRecordRange(1), 0);
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
}

TEST_F(SplittCommandsTest, CursorKeys) {
  VudSettings& s = Live();
  s.ActiveCursor = 1;
  s.Cursor[0] = 0.5;
  s.Cursor[1] = 0.999;
  const int undo = UndoIndex();
  // The step would carry the cursor past the right edge; it is held at exactly 1.0, and the move
  // still counts as one undo step.
  ASSERT_TRUE(Key(platform::VK_RIGHT, Accelerator::kShift));
  EXPECT_EQ(s.Cursor[1], 1.0) << "Shift+Right at 0.999 stops at 1.0";
  EXPECT_EQ(UndoIndex(), (undo + 1) % 20);

  // Cursor 0 moved past cursor 1 swaps the red pair; the index stays 0.
  s.ActiveCursor = 0;
  s.Cursor[0] = 0.40;
  s.Cursor[1] = 0.41;
  // Ctrl+Right moves by 0.02, so cursor 0 would go from 0.40 to 0.42, past cursor 1 at 0.41. The
  // pair is then sorted: 0.41 stays on the left as cursor 0, and the moved position becomes cursor
  // 1.
  ASSERT_TRUE(Key(platform::VK_RIGHT, Accelerator::kControl));
  EXPECT_DOUBLE_EQ(s.Cursor[0], 0.41);
  EXPECT_DOUBLE_EQ(s.Cursor[1], 0.42);
  EXPECT_EQ(s.ActiveCursor, 0);

  ASSERT_TRUE(Key(platform::VK_SPACE));
  EXPECT_EQ(s.ActiveCursor, 1);
  const int level = s.Level[s.ActiveLevel];
  ASSERT_TRUE(Key(platform::VK_PRIOR));
  EXPECT_EQ(s.Level[s.ActiveLevel], level + 1000);
}

TEST_F(SplittCommandsTest, GainOffsetAndTheirUndoSteps) {
  VudSettings& s = Live();
  // Odd starting values, compared exactly after the two keys: enlarging and then reducing must not
  // leave even a rounding error behind.
  s.DisplayGain = 1.7;
  s.OffsetY = -0.3;
  ASSERT_TRUE(Key(platform::VK_ADD));
  ASSERT_TRUE(Key(platform::VK_SUBTRACT));
  EXPECT_EQ(s.DisplayGain, 1.7);
  EXPECT_EQ(s.OffsetY, -0.3);
  // One click moves the offset by 0.2, from -0.3 to -0.1.
  ASSERT_TRUE(Frame().UserClickToolbar(display_command::kShiftUp));
  EXPECT_DOUBLE_EQ(s.OffsetY, -0.1);

  ASSERT_TRUE(Key('0', Accelerator::kControl));
  EXPECT_EQ(s.OffsetY, 0.0);
  // Read after the first Ctrl+0, so that the second one, which finds the offset at 0 already, is
  // measured alone.
  const int undo = UndoIndex();
  ASSERT_TRUE(Key('0', Accelerator::kControl));
  EXPECT_EQ(UndoIndex(), undo) << "Ctrl+0 at offset 0 pushes no undo step";

  // The switches redraw without an undo step; the trace pane recomputes.
  Child().GetLowerView()->recompute = false;
  ASSERT_TRUE(Key('H', Accelerator::kControl));
  EXPECT_EQ(s.ShowCursors, 0);
  EXPECT_EQ(UndoIndex(), undo);
  EXPECT_TRUE(Child().GetLowerView()->recompute);

  // F1 shows the whole trace again, and unlike the switches it pushes an undo step.
  s.OffsetXLeft = 0.25;
  ASSERT_TRUE(Key(platform::VK_F1));
  EXPECT_EQ(s.OffsetXLeft, 0.0);
  EXPECT_EQ(UndoIndex(), (undo + 1) % 20);
}

TEST_F(SplittCommandsTest, AltKeysMoveByTheSegmentIncrement) {
  // Segment 1 of the first series grows by 1 ms (20 samples) per entry; the
  // trace pane shows 200 samples.
  Doc().recording.GetSeries(0).segments[1].DT = 0.001;
  Live().RelevantSegment = 1;
  SelectEntry(0);
  Doc().firstVisibleSample = 0;
  Doc().lastVisibleSample = 200;
  // Cursors are fractions of the shown part. The increment of 20 samples out of 200 shown is 0.1,
  // so Alt+Left takes the first cursor from 0.2 to 0.3 and Alt+Right takes it back.
  Live().Cursor = {0.2, 0.3, 0.4, 0.5, 0.6};
  ASSERT_TRUE(Key(platform::VK_LEFT, Accelerator::kAlt));
  EXPECT_NEAR(Live().Cursor[0], 0.3, 1e-12) << "to the right, towards later times";
  ASSERT_TRUE(Key(platform::VK_RIGHT, Accelerator::kAlt));
  EXPECT_NEAR(Live().Cursor[0], 0.2, 1e-12);
  // With Ctrl added, the same step of 0.1 goes to the blue cursor, from 0.6 to 0.7, and the first
  // one stays.
  ASSERT_TRUE(Key(platform::VK_LEFT, Accelerator::kControl | Accelerator::kAlt));
  EXPECT_NEAR(Live().Cursor[0], 0.2, 1e-12);
  EXPECT_NEAR(Live().Cursor[4], 0.7, 1e-12);
}

TEST_F(SplittCommandsTest, CursorsOnASegment) {
  // Series 1 with segments of 100, 200 and 50 samples before segment 3.
  Series& series = Doc().recording.GetSeries(1);
  ASSERT_EQ(series.GetSegmentCount(), 4);
  const double dt = series.SampleTime;
  // Segment 3 begins at 100 + 200 + 50 = 350 samples and, being 300 long, ends at 650. These are
  // the positions expected for the left and the right green cursor.
  series.segments[0].T = 100 * dt;
  series.segments[1].T = 200 * dt;
  series.segments[2].T = 50 * dt;
  series.segments[3].T = 300 * dt;
  const int entry = series.firstEntry + 2;
  SelectEntry(entry);
  Live().Cursor = {0.01, 0.02, 0.03, 0.04, 0.05};

  ui.AnswerDialogOk(Value("3"));
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kGreenOnSegment));
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(Doc().PositionToIndex(entry, 1, Live().Cursor[2]), 350);
  EXPECT_DOUBLE_EQ(Live().Cursor[2], Doc().IndexToPosition(entry, 1, 350));
  EXPECT_DOUBLE_EQ(Live().Cursor[3], Doc().IndexToPosition(entry, 1, 650));
  EXPECT_EQ(Live().Cursor[0], 0.01) << "the red pair stays";

  // The blue cursor on the end of a segment leaves the four others; a
  // segment beyond the protocol is the last one, and the user is told.
  const auto before = Live().Cursor;
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  ui.AnswerDialogOk(Value("9"));
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kBlueOnEnd));
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(Live().Cursor[i], before[i]);
  EXPECT_DOUBLE_EQ(Live().Cursor[4], Doc().IndexToPosition(entry, 1, 650));
  EXPECT_EQ(ui.MessageLog(),
            "[put cursors] The protocol has no segment 9 (its segments are 0 to 3), so the cursors went onto "
            "segment 3.\n");

  // A segment that ends with the trace puts the cursor on its last sample
  // in silence; one the protocol takes past the trace is told about.
  const int points = Doc().recording.GetEntry(entry).GetNumPoints(0);
  // Segment 3 starts at 350, so the first length ends it at exactly the number of points and the
  // second 1000 beyond. Both put the right cursor on the last sample, points - 1, but only the
  // second brings a message.
  for (const int length : {points - 350, points - 350 + 1000}) {
    SCOPED_TRACE(length);
    series.segments[3].T = length * dt;
    ui.ClearRecords();
    ui.AnswerDialogOk(Value("3"));
    ASSERT_TRUE(Frame().TriggerCommand(display_command::kGreenOnSegment));
    EXPECT_EQ(Doc().PositionToIndex(entry, 1, Live().Cursor[2]), 350);
    EXPECT_EQ(Doc().PositionToIndex(entry, 1, Live().Cursor[3]), points - 1);
    EXPECT_EQ(ui.MessageLog(), length == points - 350 ? std::string()
                                                      : "[put cursors] Sample " + std::to_string(points + 1000) +
                                                            " lies past the last sample (" + std::to_string(points - 1) +
                                                            ") of entry " + std::to_string(entry + 1) +
                                                            ", so cursor 3 (right green) was put at " +
                                                            std::to_string(points - 1) + ".\n");
  }

  // Cancel leaves everything.
  ui.ClearRecords();
  // The command name is set even when the dialog is cancelled, as the check of commandTitle shows.
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kRedOnSegment));
  EXPECT_EQ(Live().Cursor[0], 0.01);
  EXPECT_EQ(app.GetMainFrame()->commandTitle, "put cursors");
  EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();

  // Without a selection nothing is asked.
  Doc().entrySelected = 0;
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kRedOnSegment));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "no entry or series selected");
}

TEST_F(SplittCommandsTest, OneCursorAtAnIndex) {
  SelectEntry(3);
  // The command asks twice, first for the cursor and then for the sample, so the answers are
  // queued in that order.
  ui.AnswerDialogOk(Value("2"));
  ui.AnswerDialogOk(Value("123"));
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kCursorAtIndex));
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_EQ(Doc().PositionToIndex(3, 0, Live().Cursor[2]), 123);
  // The cursor lands on the sample typed (of the 1200, 21 and 111 are two
  // whose quotient rounds below them), and the next question shows it; the
  // blue cursor has no partner that could swap places with it.
  for (const int index : {21, 111, 1199, 0}) {
    SCOPED_TRACE(index);
    ui.ClearRecords();
    ui.AnswerDialogOk(Value("4"));
    ui.AnswerDialogOk(Value(std::to_string(index)));
    ASSERT_TRUE(Frame().TriggerCommand(display_command::kCursorAtIndex));
    EXPECT_EQ(Doc().PositionToIndex(3, 0, Live().Cursor[4]), index);
    // Runs the command a second time only to see what its second question proposes, and cancels
    // there. Each run opens two dialogs, so of the four recorded ones index 3 is that question.
    ui.AnswerDialogOk(Value("4"));
    ui.AnswerDialogCancel();
    ASSERT_TRUE(Frame().TriggerCommand(display_command::kCursorAtIndex));
    ASSERT_EQ(ui.Dialogs().size(), 4u);
    EXPECT_EQ(ui.Dialogs()[3].finalStates.at(IODiag::kValueId).text, std::to_string(index));
    EXPECT_EQ(ui.Dialogs()[3].finalStates.at(IODiag::kPromptId).text, "Put at what index");
  }
  EXPECT_TRUE(ui.Messages().empty()) << "each went where asked: " << ui.MessageLog();
  ui.ClearRecords();
  // A cursor outside 0..4 ends the command after the first question.
  ui.AnswerDialogOk(Value("5"));
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kCursorAtIndex));
  EXPECT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.MessageLog(),
            "[Sorry] There is no cursor 5: the cursors are 0 (left red), 1 (right red), 2 (left green), "
            "3 (right green) and 4 (blue).\n");
}

// Where a cursor cannot go where it was asked (past the trace, outside the
// shown part for the active cursor, beyond the other cursor of its pair),
// the user is told where it went and why. Entry 4 holds 1200 samples.
TEST_F(SplittCommandsTest, OneCursorAtAnIndexSaysWhereItWent) {
  // Each case starts with the cursors at 300, 600, 400, 800 and 500. Cursor 0 sent to 900 passes
  // its partner at 600, so the pair ends as 600 and 900. A target outside the trace is held at the
  // nearest end: 5000 becomes 1199 and -3 becomes 0.
  const struct {
    int cursor;
    int index;
    double zoomLeft;  // OffsetXLeft: 0.5 shows samples 600..1199
    std::array<int, 5> after;
    const char* message;  // "" for none
  } cases[] = {
      {1, 900, 0.0, {300, 900, 400, 800, 500}, ""},
      {0, 900, 0.0, {600, 900, 400, 800, 500},
       "Cursor 0 (left red) cannot lie right of cursor 1 (right red) at 600: the two changed places. Cursor 0 is at "
       "600, cursor 1 at 900. To set the pair, set cursor 1 first."},
      {3, 100, 0.0, {300, 600, 100, 400, 500},
       "Cursor 3 (right green) cannot lie left of cursor 2 (left green) at 400: the two changed places. Cursor 2 is "
       "at 100, cursor 3 at 400. To set the pair, set cursor 2 first."},
      {4, 5000, 0.0, {300, 600, 400, 800, 1199},
       "Sample 5000 lies past the last sample (1199) of entry 4, so cursor 4 (blue) was put at 1199."},
      {4, -3, 0.0, {300, 600, 400, 800, 0},
       "Sample -3 lies before the first sample of entry 4, so cursor 4 (blue) was put at 0."},
      {2, 100, 0.5, {300, 600, 600, 800, 500},
       "Sample 100 lies outside the shown part of the trace (samples 600 to 1199), where the active cursor stays, so "
       "cursor 2 (left green) went to 600. \"show 100%\" (F1) shows the whole trace."},
      {1, 1300, 0.0, {300, 1199, 400, 800, 500},
       "Sample 1300 lies past the last sample (1199) of entry 4, so cursor 1 (right red) was put at 1199."},
  };
  SelectEntry(3);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cursor " << c.cursor << " to " << c.index);
    Live().OffsetXLeft = c.zoomLeft;
    Live().OffsetXRight = 0.0;
    // Only the active cursor is kept within the shown part, and so cursor 2 sent to 100 stops at
    // 600 when samples 600 to 1199 are shown. The other cursors may stay outside it, as the red
    // one at 300 does.
    Live().ActiveCursor = 2;
    // The positions are set again for each case, after the zoom, since the command of the case
    // before has moved them.
    for (const auto& [cursor, index] : {std::pair{0, 300}, {1, 600}, {2, 400}, {3, 800}, {4, 500}})
      Live().Cursor[static_cast<std::size_t>(cursor)] = Doc().IndexToPosition(3, 0, index);
    ui.ClearRecords();
    ui.AnswerDialogOk(Value(std::to_string(c.cursor)));
    ui.AnswerDialogOk(Value(std::to_string(c.index)));
    const int undo = UndoIndex();
    ASSERT_TRUE(Frame().TriggerCommand(display_command::kCursorAtIndex));
    EXPECT_NE(UndoIndex(), undo);
    // The cursors are read back as sample numbers, so the table can state whole samples and not
    // fractions.
    std::array<int, 5> after{};
    for (int i = 0; i < 5; ++i) after[static_cast<std::size_t>(i)] = Doc().PositionToIndex(3, 0, Live().Cursor[static_cast<std::size_t>(i)]);
    EXPECT_EQ(after, c.after);
    if (*c.message == '\0') {
      EXPECT_TRUE(ui.Messages().empty()) << ui.MessageLog();
    } else {
      EXPECT_EQ(ui.MessageLog(), std::string("[Put 1 cursor at specific index] ") + c.message + "\n");
    }
  }
}

TEST_F(SplittCommandsTest, AutoScaleFitsTheSelection) {
  VudSettings& s = Live();
  s.DisplayGain = 1.0;
  s.OffsetY = 0.0;
  SelectEntry(4);
  int min = 0, max = 0;
  ASSERT_TRUE(Doc().FindMinMaxInWindow(4, 4, &min, &max));
  ASSERT_LT(min, max);
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kAutoScale));
  // The span of the trace is stretched to 65000 units, and the offset brings its middle to zero.
  // With a minimum of 1000 and a maximum of 3000, the gain would be 65000 / 2000 = 32.5 and the
  // offset -4000 / 2000 = -2.
  EXPECT_DOUBLE_EQ(s.DisplayGain, 65000.0 / (max - min));
  EXPECT_NEAR(s.OffsetY, -(static_cast<double>(max) + min) / (max - min), 1e-12);

  // A flat trace changes nothing.
  auto samples = Doc().recording.GetEntry(4).ChannelSamples(0);
  // All samples equal make the span 0, by which the gain would be divided; the command must leave
  // the gain at 3 instead.
  std::fill(samples.begin(), samples.end(), 17);
  s.DisplayGain = 3.0;
  ASSERT_TRUE(Frame().TriggerCommand(display_command::kAutoScale));
  EXPECT_EQ(s.DisplayGain, 3.0);
}

TEST_F(SplittCommandsTest, SettingsFilesHelpAndTestGamma) {
  TempDir temp;
  const std::string file = temp.File("mine.set");
  Live().DisplayGain = 4.0;
  ui.AnswerFile(file);
  ASSERT_TRUE(Key('S', Accelerator::kControl));
  // Changed after saving, so that the 4.0 read below can have come only from the file.
  Live().DisplayGain = 1.0;
  const int undo = UndoIndex();
  ui.AnswerFile(file);
  ASSERT_TRUE(Key('L', Accelerator::kControl));
  EXPECT_EQ(Live().DisplayGain, 4.0);
  EXPECT_EQ(UndoIndex(), (undo + 1) % 20);
  ui.AnswerFile(std::nullopt);
  ASSERT_TRUE(Key('L', Accelerator::kControl));
  EXPECT_EQ(UndoIndex(), (undo + 1) % 20) << "a cancelled load pushes nothing";

  ui.AnswerDialogOk();
  ASSERT_TRUE(Frame().TriggerCommand(child_command::kHelpKeys));
  ui.AnswerDialogOk();
  ASSERT_TRUE(Frame().TriggerCommand(child_command::kHelpRcFit));
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_EQ(ui.Dialogs()[0].resourceId, KeyDiag::kResourceId);
  EXPECT_EQ(ui.Dialogs()[1].resourceId, HelpCursorRCFiltExpFit::kResourceId);

  ui.AnswerDialogOk(Value("0.5"));
  ui.AnswerDialogOk(Value("0.5"));
  // No text is typed, so x keeps the 0.5 of the first round. With y = 1 the function is 1 / x = 2,
  // which the second message has to show; the cancel after it ends the questions.
  ui.AnswerDialogOk();  // x as the first round left it
  ui.AnswerDialogOk(Value("1"));
  ui.AnswerDialogCancel();
  ASSERT_TRUE(Frame().TriggerCommand(child_command::kTestGamma));
  ASSERT_EQ(ui.Messages().size(), 2u) << ui.MessageLog();
  EXPECT_EQ(ui.Messages()[0].caption, "beta(x, y)");
  EXPECT_EQ(ui.Messages()[0].text.substr(0, 7), "3.14159") << "beta(1/2, 1/2) = pi";
  EXPECT_EQ(ui.Messages()[1].text.substr(0, 3), "2") << "beta(1/2, 1) with x kept from the first round";
  EXPECT_EQ(ui.UnscriptedCount(), 0);
}

TEST_F(SplittCommandsTest, ClosingAWindowWithChangedEntriesAsksToSave) {
  platform::MdiChild* child = Child().GetChildWindow();
  // Marks only the entry, while the document itself still counts as unmodified. The question on
  // closing therefore has to come from looking at the entries.
  Doc().recording.GetEntry(5).changed = 1;
  ASSERT_FALSE(Doc().IsModified());
  ui.AnswerMessage(platform::IDCANCEL);
  EXPECT_FALSE(child->Close());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("has been changed. Do you want to save it?"), std::string::npos);
  EXPECT_EQ(Frame().Children().size(), 1u);

  ui.AnswerMessage(platform::IDNO);
  EXPECT_TRUE(child->Close());
  EXPECT_TRUE(Frame().Children().empty());
  EXPECT_TRUE(app.GetChildFrames().empty());
  app.OnIdle();  // the closed recording is freed
  EXPECT_EQ(app.GetActiveChildFrame(), nullptr);

  // A window without changes closes without asking.
  ASSERT_NE(app.OpenDocumentFile(kSample), nullptr);
  EXPECT_TRUE(Frame().ActiveChild()->Close());
  // Still the two questions asked above: the unchanged window closed without a third.
  EXPECT_EQ(ui.Messages().size(), 2u);
}

}  // namespace

TEST_F(SplittCommandsTest, IgorWaveBecomesTheClipboardEntryOrLeavesItAlone) {
  const std::string wave = std::string(VUD_TESTDATA_DIR) + "/igor/win-double.ibw";
  if (!std::filesystem::exists(wave)) GTEST_SKIP() << "shared test recording not present: " << wave;
  TraceClipboard& clipboard = app.GetMainFrame()->traceClipboard;
  ui.AnswerFile(wave);
  EXPECT_TRUE(Child().OnCommand(child_command::kLoadIgorBinaryWave));
  ASSERT_EQ(clipboard.EntryCount(), 1) << ui.MessageLog();
  EXPECT_EQ(clipboard.recording.GetEntry(0).GetChannelNumPoints(0), 5);
  EXPECT_EQ(clipboard.clipboardHoldsOneEntry, 1);
  EXPECT_EQ(clipboard.pasteReminder, 1);

  TempDir dir;
  // Forty equal bytes are no valid wave. The load has to fail before it touches the clipboard,
  // whose entry of 5 points must still be there.
  ui.AnswerFile(dir.Write("bad.ibw", std::string(40, '\x07')));
  EXPECT_TRUE(Child().OnCommand(child_command::kLoadIgorBinaryWave));
  EXPECT_FALSE(ui.Messages().empty()) << "a wave that cannot be read is reported";
  ASSERT_EQ(clipboard.EntryCount(), 1) << "and the clipboard keeps what it held";
  EXPECT_EQ(clipboard.recording.GetEntry(0).GetChannelNumPoints(0), 5);
}

// Every analysis command is listed once, and none takes an id that a pane
// or the document already runs: the frame would run the list's handler and
// the pane's would never be reached.
TEST_F(SplittCommandsTest, AnalysisCommandListsDoNotOverlap) {
  std::set<int> seen;
  for (FrameCommandList list : AllFrameCommandLists())
    for (const FrameCommand& command : list) {
      // The set spans all lists, so an id that appears in two different lists is caught as well as
      // one repeated within a list.
      EXPECT_TRUE(seen.insert(command.id).second) << "listed twice: " << command.id;
      EXPECT_NE(command.run, nullptr) << command.id;
      EXPECT_FALSE(Child().GetTreeView()->HandlesFrameCommand(command.id)) << command.id;
      EXPECT_FALSE(Child().GetMainView()->HandlesFrameCommand(command.id)) << command.id;
      EXPECT_FALSE(Child().GetLowerView()->HandlesFrameCommand(command.id)) << command.id;
      // Compares addresses, not contents: the search must return this very element. That works
      // only because the loop takes the command by reference.
      EXPECT_EQ(FindFrameCommand(command.id), &command);
    }
}
