// Hand edits of an idealised trace with the mouse: transitions dragged with
// the left button, the "Pick" menu of the right button.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/singlechannel/DiagCreateEvent.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::DialogAction;
using Values = std::vector<std::int32_t>;

constexpr int kPoints = 200;
using namespace pick_command;

// Runs of `level` over [from, to) on a baseline of 0.
Values Curve(std::initializer_list<std::array<int, 3>> runs) {
  Values v(kPoints, 0);
  for (const auto& r : runs)
    for (int i = r[0]; i < r[1]; ++i) v[static_cast<std::size_t>(i)] = r[2];
  return v;
}

class TracesPickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    ui.Screen().Attach(traces, {1000, 650});
    Recording& r = doc.recording;
    r.AllocTables(1, 1);
    r.GetSeries(0).SampleTime = 1e-4;
    r.GetSeries(0).Gain = 1e-12;
    r.GetEntry(0).SetChannelData(0, Values(kPoints, 0));
    r.GetEntry(0).SetChannelScale(0, 1e-12);
    doc.entrySelected = 1;
    doc.selectedIndex = 0;
    mainFrame.live.PickWithRightButton = 1;
    mainFrame.live.ShowCursors = 0;
    SetCurve(Curve({{100, 150, -50}}));
  }
  void SetCurve(const Values& v) {
    FitCurve& c = doc.recording.GetFitCurve(0);
    c.present = 1;
    c.start = 0;
    c.values = v;
    Draw();
  }
  void Draw() {
    traces.SetRecompute();
    traces.OnPaint(screen);
  }
  const Values& Now() { return doc.recording.GetFitCurve(0).values; }
  // The second pixel column of sample i (a transition is picked within 2 pixels).
  int X(int i) const { return static_cast<int>(std::trunc(i * traces.ax)) + traces.bx + 1; }
  void DragSample(int from, int to) {
    traces.OnLButtonDown(X(from), 300, platform::MK_LBUTTON);
    traces.OnMouseMove(X(to), 300, platform::MK_LBUTTON);
    traces.OnLButtonUp(X(to), 300, 0);
  }
  const platform::MenuItem* Item(int id) { return ui.Menus().back().Find(id); }
  bool Enabled(int id) { return Item(id) && Item(id)->enabled; }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame mainFrame;
  CVudDoc doc;
  Splitt splitt{doc, mainFrame};
  Traces& traces = *splitt.GetLowerView();
  platform::RecordingCanvas screen{1000, 650};
};

TEST_F(TracesPickTest, AClickAwayFromTransitionsStartsTheZoomRectangle) {
  ASSERT_GT(traces.ax, 4.0);
  traces.OnLButtonDown(X(50), 300, platform::MK_LBUTTON);
  EXPECT_FALSE(traces.transitionDrag);
  EXPECT_TRUE(traces.zoomRectangle);
}

TEST_F(TracesPickTest, DraggedTransitionsFillWithTheLevelTheyLeaveAndStopAtNeighbours) {
  SetCurve(Curve({{100, 150, -50}, {170, 180, -20}}));
  DragSample(100, 90);  // the opening starts earlier: filled with the right-hand level
  EXPECT_EQ(Now(), Curve({{90, 150, -50}, {170, 180, -20}}));
  EXPECT_EQ(traces.pick.undoEntry, 0);
  EXPECT_EQ(mainFrame.traceClipboard.recording.GetEntry(0).GetData(0)[100], -50) << "the undo copy";
  DragSample(150, 199);  // the closing cannot pass the next transition
  EXPECT_EQ(Now(), Curve({{90, 170, -50}, {170, 180, -20}}));
  EXPECT_TRUE(doc.IsModified());
  // Nor the right edge of the window.
  mainFrame.live.OffsetXRight = 0.5;
  Draw();
  ASSERT_LT(doc.lastVisibleSample, 105);
  DragSample(90, 200);
  EXPECT_EQ(Now()[98], 0);
  EXPECT_EQ(Now()[doc.lastVisibleSample + 2], -50);
  EXPECT_EQ(Now()[150], -50);
}

TEST_F(TracesPickTest, MenuOfAClosingBetweenTwoOpenings) {
  SetCurve(Curve({{50, 100, -50}, {110, 150, -50}}));
  ui.AnswerMenu(kMoveDown1);
  traces.OnRButtonDown(X(105), 300, platform::MK_RBUTTON);
  ASSERT_EQ(ui.Menus().size(), 1u);
  EXPECT_FALSE(Enabled(kMoveUp1));
  EXPECT_TRUE(Enabled(kMoveDown1));
  EXPECT_FALSE(Enabled(kMoveUp2));
  EXPECT_FALSE(Enabled(kMoveDown2));
  EXPECT_EQ(Now(), Curve({{50, 150, -50}}));
  // An event that fills the whole trace has no menu.
  SetCurve(Values(kPoints, 0));
  traces.OnRButtonDown(X(105), 300, platform::MK_RBUTTON);
  EXPECT_EQ(ui.Menus().size(), 1u);
}

TEST_F(TracesPickTest, CreateEventCentredOnTheClick) {
  struct Case {
    const char* ms;
    int from, to;
  } cases[] = {{"1", 55, 66}, {"0.15", 60, 61}};  // ten sample intervals; below two
  for (const Case& c : cases) {
    SetCurve(Curve({{100, 150, -50}}));
    ui.AnswerMenu(kCreateEvent);
    ui.AnswerDialogOk({DialogAction::Text(DiagCreateEvent::kDurationId, c.ms),
                       DialogAction::Text(DiagCreateEvent::kLevelsId, "-49 pA")});
    traces.OnRButtonDown(X(60), 300, platform::MK_RBUTTON);
    EXPECT_EQ(Now(), Curve({{c.from, c.to, -50}, {100, 150, -50}})) << c.ms;
  }
  // Without a chosen level nothing changes.
  SetCurve(Curve({{100, 150, -50}}));
  ui.AnswerMenu(kCreateEvent);
  ui.AnswerDialogOk({DialogAction::Text(DiagCreateEvent::kLevelsId, "")});
  traces.OnRButtonDown(X(60), 300, platform::MK_RBUTTON);
  EXPECT_EQ(Now(), Curve({{100, 150, -50}}));
}

TEST_F(TracesPickTest, UndoAfterADragStaysEnabledOutOfView) {
  DragSample(100, 90);
  mainFrame.live.OffsetXLeft = 0.8;  // the edit scrolls out of view
  Draw();
  ui.AnswerMenu(kUndo);
  traces.OnRButtonDown(X(5), 300, platform::MK_RBUTTON);  // sample 165 + 5, baseline
  ASSERT_EQ(ui.Menus().size(), 1u);
  EXPECT_TRUE(Enabled(kUndo));
  EXPECT_EQ(Now(), Curve({{100, 150, -50}}));
  // After a move from the menu the edit must be in view.
  mainFrame.live.OffsetXLeft = 0.0;
  SetCurve(Curve({{100, 150, -50}, {185, 190, -50}}));
  ui.AnswerMenu(kMoveUp1);
  traces.OnRButtonDown(X(120), 300, platform::MK_RBUTTON);
  EXPECT_EQ(Now(), Curve({{185, 190, -50}}));
  mainFrame.live.OffsetXLeft = 0.9;
  Draw();
  traces.OnRButtonDown(X(7), 300, platform::MK_RBUTTON);  // sample 187
  ASSERT_EQ(ui.Menus().size(), 3u);
  EXPECT_FALSE(Enabled(kUndo));
}

TEST_F(TracesPickTest, UndoRestoresTheEditAfterTheClipboardWasReplaced) {
  DragSample(100, 90);
  ASSERT_EQ(Now(), Curve({{90, 150, -50}}));
  // A later command copies the recorded samples into the trace clipboard.
  doc.recording.GetEntry(0).SetChannelData(0, Values(kPoints, 7));
  mainFrame.CopyEntriesToClipboard(0, 0, 0, doc.recording, false);
  ui.AnswerMenu(kUndo);
  traces.OnRButtonDown(X(120), 300, platform::MK_RBUTTON);
  ASSERT_TRUE(Enabled(kUndo));
  EXPECT_EQ(Now(), Curve({{100, 150, -50}}));
}

}  // namespace
