/*
 * Checks the splitter that fills an MDI child with three panes: the order of its views, how a
 * selection in the document becomes a range of records, and how redraw requests reach the lower
 * view. A selection is read from the document, and the resulting range must appear both in the
 * splitter and in the main frame's live settings. The fixture supplies a scripted user interface
 * and a small recording.
 */
#include "shell/frame/Splitt.h"

#include <gtest/gtest.h>

#include "platform/Frames.h"
#include "platform/Profile.h"
#include "platform/WindowFactory.h"
#include "platform/scripted/ScriptedBackend.h"
#include "shell/frame/MainFrame.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

class Owner : public platform::Window {};

class SplittTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    // Series 0 owns entries 0 to 2 and series 1 owns 3 and 4, so index 2 is no series and index 5
    // no entry.
    doc.recording.AllocTables(5, 2);
    doc.recording.GetSeries(0).firstEntry = 0;
    doc.recording.GetSeries(0).entryCount = 3;
    doc.recording.GetSeries(1).firstEntry = 3;
    doc.recording.GetSeries(1).entryCount = 2;
  }
  platform::ScriptedBackend ui;
  // Members are built in this order and destroyed in reverse, so the frame and document go before
  // the guard, and the guard before the backend it refers to.
  platform::ScopedBackend guard{ui};
  CMainFrame mainFrame;
  CVudDoc doc;
};

}  // namespace

TEST_F(SplittTest, ThreePanesInViewOrder) {
  Owner owner;
  auto frame = platform::Current().Windows().CreateMdiFrame(owner);
  Splitt splitt(doc, mainFrame);
  platform::MdiChild& child = frame->CreateChild(splitt, "Vud1");
  auto panes = child.Panes();
  ASSERT_EQ(panes.size(), 3u);
  EXPECT_EQ(panes[0], splitt.GetTreeView());
  EXPECT_EQ(panes[1], splitt.GetMainView());
  EXPECT_EQ(panes[2], splitt.GetLowerView());
  EXPECT_TRUE(child.IsMaximized());
}

TEST_F(SplittTest, RecordRangeWithoutAsking) {
  Splitt splitt(doc, mainFrame);
  EXPECT_EQ(splitt.GetRecordRange(0), 0);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "no entry or series selected");

  struct Case {
    bool series;
    int index;
    int result, first, last, rangeSeries;
  } cases[] = {
      {true, 0, 1, 0, 2, 0}, {true, 1, 1, 3, 4, 1}, {false, 4, 1, 4, 4, 1}, {true, 2, 0, -1, -1, -1}, {false, 5, 0, -1, -1, -1},
  };
  for (const auto& c : cases) {
    doc.seriesSelected = c.series;
    doc.entrySelected = !c.series;
    doc.selectedIndex = c.index;
    // Reset for each case, so a refused selection can be shown to leave the live settings
    // untouched.
    mainFrame.live.FirstRecord = -1;
    EXPECT_EQ(splitt.GetRecordRange(0), c.result);
    if (c.result) {
      EXPECT_EQ(splitt.firstRecord, c.first);
      EXPECT_EQ(splitt.lastRecord, c.last);
      EXPECT_EQ(splitt.rangeSeries, c.rangeSeries);
      EXPECT_EQ(mainFrame.live.FirstRecord, c.first) << "the frame and the live settings agree";
      EXPECT_EQ(mainFrame.live.LastRecord, c.last);
      EXPECT_EQ(mainFrame.live.SeriesOfRange, c.rangeSeries);
    } else {
      EXPECT_EQ(mainFrame.live.FirstRecord, -1);
    }
  }
}

TEST_F(SplittTest, RedrawMakesTheTracePaneRecompute) {
  Splitt splitt(doc, mainFrame);
  // Cleared first, so a true value afterwards must come from the redraw.
  splitt.GetLowerView()->recompute = false;
  splitt.RedrawPanes();
  EXPECT_TRUE(splitt.GetLowerView()->recompute);
  splitt.GetLowerView()->recompute = false;
  doc.UpdateViews(nullptr);
  EXPECT_TRUE(splitt.GetLowerView()->recompute) << "document updates reach the third view";
}
