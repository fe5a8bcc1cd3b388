// Baseline points placed, grabbed and moved with the mouse of the trace
// pane, as the scripted window system delivers its events.
#include <gtest/gtest.h>

#include "editing/EditingFixture.h"
#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/scripted/ScriptedBackend.h"
#include "platform/scripted/ScriptedWindows.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 650;

// Fixture that drives the trace pane through its mouse handlers instead of a real window. The
// members are built in this order and destroyed in reverse: the backend and its guard precede the
// frame and splitter, which use the platform layer, and traces is only a reference into splitt, so
// splitt must come first.
class TracesBaselinePointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    ui.Screen().Attach(traces, {kWidth, kHeight});
    // A series of one entry and one of two; sample i is 10 i.
    doc.recording = editing_fixture::Uniform({1, 2}, 1000, [](int, int i) { return 10 * i; });
    Select(true, 0);
  }
  // Sets the selection in the document directly and then paints, because the tests read the pane's
  // scaling right afterwards and it has to belong to the new selection.
  void Select(bool series, int index) {
    doc.entrySelected = series ? 0 : 1;
    doc.seriesSelected = series ? 1 : 0;
    doc.selectedIndex = index;
    traces.SetRecompute();
    traces.OnPaint(screen);
  }
  void LeftDrag(int x0, int y0, int x1, int y1) {
    traces.OnLButtonDown(x0, y0, platform::MK_LBUTTON);
    traces.OnMouseMove(x1, y1, platform::MK_LBUTTON);
    traces.OnLButtonUp(x1, y1, 0);
  }
  void RightDrag(int x0, int y0, int x1, int y1) {
    traces.OnRButtonDown(x0, y0, platform::MK_RBUTTON);
    traces.OnMouseMove(x1, y1, platform::MK_RBUTTON);
    traces.OnRButtonUp(x1, y1, 0);
  }
  const BaselinePoints& Points(int e) const { return doc.recording.GetEntry(e).baselinePoints; }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame mainFrame;
  CVudDoc doc;
  Splitt splitt{doc, mainFrame};
  Traces& traces = *splitt.GetLowerView();
  platform::RecordingCanvas screen{kWidth, kHeight};
};

// Both sides must reach 7 pixels: 6 x 7 and 7 x 6 fail, 7 x 7 passes, and -7 x -9 shows that the
// direction of the drag does not matter. The define command is called even after a refused drag
// and must then add nothing.
TEST_F(TracesBaselinePointsTest, ARectangleOfSevenBySevenPixelsDefinesAPoint) {
  struct Case {
    int dx, dy, points;
  } cases[] = {{6, 7, 0}, {7, 6, 0}, {7, 7, 1}, {-7, -9, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + " x " + std::to_string(c.dy));
    doc.recording.GetEntry(0).baselinePoints.Clear();
    const std::size_t menus = ui.Menus().size();
    LeftDrag(600, 300, 600 + c.dx, 300 + c.dy);
    EXPECT_EQ(ui.Menus().size(), menus + (c.points ? 1 : 0)) << "menu 215 only for a rectangle";
    // The item chosen for the rectangle (the menu itself was dismissed).
    traces.OnDefineBaselinePoint();
    EXPECT_EQ(Points(0).Count(), c.points);
  }
}

// The press lands 2 pixels beside and 3 below the point and still grabs it. Only the value follows
// the mouse: the index stays 500 although the button is released at x 502.
TEST_F(TracesBaselinePointsTest, ADraggedPointTakesTheReleasedY) {
  doc.recording.GetEntry(0).baselinePoints.AddPoint(500, 1000);
  doc.recording.GetEntry(0).baselineMarker = Entry::kHasBaselinePoints;
  Select(true, 0);
  const int y = static_cast<int>(1000 * traces.ay) + traces.by;
  // Queued before the drag, because the menu is opened and answered while the drag's own events
  // are handled.
  ui.AnswerMenu(traces_command::kMoveBaselinePoint);
  RightDrag(502, y + 3, 502, y - 60);
  ASSERT_EQ(Points(0).Count(), 1);
  EXPECT_EQ(Points(0).items[0].index, 500);
  EXPECT_EQ(Points(0).items[0].value, static_cast<int>((y - 60 - traces.by) / traces.ay));
  EXPECT_TRUE(doc.IsModified());
}

// Entry 1 is the first of the two entries in series 1. The press is exactly on its point, yet no
// drag starts and no menu opens; the move and delete handlers, called directly, must leave the
// point alone too.
TEST_F(TracesBaselinePointsTest, ASeriesOfTwoEntriesHoldsNothing) {
  doc.recording.GetEntry(1).baselinePoints.AddPoint(500, 1000);
  doc.recording.GetEntry(1).baselineMarker = Entry::kHasBaselinePoints;
  Select(true, 1);
  const int y = static_cast<int>(1000 * traces.ay) + traces.by;
  const std::size_t menus = ui.Menus().size();
  RightDrag(500, y, 500, y - 60);
  EXPECT_FALSE(traces.baselineDrag);
  EXPECT_EQ(ui.Menus().size(), menus) << "no baseline-point menu";
  EXPECT_EQ(Points(1).items[0].value, 1000);
  traces.OnMoveBaselinePoint();
  traces.OnDeleteBaselinePoint();
  EXPECT_EQ(Points(1).Count(), 1);
}

}  // namespace
