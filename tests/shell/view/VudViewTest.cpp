// The analysis pane: pages and their controls, the View items, the maps,
// the Gaussian drag handles, the selection rectangle, menus and printing.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/WindowFactory.h"
#include "resources/CommandTable.h"
#include "shell/VudViewFixture.h"

namespace {

using platform::ScriptedButton;
using platform::ScriptedEdit;
using viewtest::ViewTest;

// Drives the pane through commands, mouse calls and button clicks, then reads the outcome from its
// public fields, the settings in mainFrame.live, the scripted controls, and the recorded canvases,
// menus and print jobs. Where a test needs data, it makes and selects a series before it paints or
// presses. The Gaussian tests share a fixture with hand-set coordinate maps, so that pixel
// positions can be worked out on paper. A drag there runs from press to release and ends in the
// fit parameters of the selected series.
TEST_F(ViewTest, EachPageShowsItsControls) {
  MakeSeries(2);
  SelectSeries(0);
  CVudView& view = Place(640, 480);
  struct Case {
    int page;
    bool copy, fitColumn, results, numbers;
  };
  const std::vector<Case> cases = {
      {0, false, false, false, false},  {1, false, true, false, false},  {2, false, false, false, false},
      {3, true, true, false, false},    {6, false, true, false, false},  {10, false, false, true, false},
      {11, false, true, false, false},  {12, false, false, false, true}, {13, false, false, false, false},
      {77, false, false, false, false},
  };
  for (const Case& c : cases) {
    // The command table has entries only for pages below kPageCount, and indexing it with 77 would
    // run past its end, so that number goes straight into the settings.
    if (c.page < CVudView::kPageCount) {
      ASSERT_TRUE(view.HandleFrameCommand(view_command::kPageCommands[static_cast<std::size_t>(c.page)]));
    } else {
      mainFrame.live.ViewType = c.page;  // a page number from a foreign settings file
    }
    // For the foreign page number this paint is the only step that can bring the controls in line,
    // so visibility is read after it. The paint must also leave the stored number as it is.
    platform::RecordingCanvas canvas = Paint();
    EXPECT_EQ(mainFrame.live.ViewType, c.page);
    EXPECT_EQ(Control<ScriptedButton>(CVudView::kCopyButtonId)->IsVisible(), c.copy) << c.page;
    EXPECT_EQ(Control<ScriptedEdit>(CVudView::kFitTextId)->IsVisible(), c.fitColumn) << c.page;
    EXPECT_EQ(Control<ScriptedEdit>(CVudView::kResultsEditId)->IsVisible(), c.results) << c.page;
    EXPECT_EQ(Control<ScriptedEdit>(CVudView::kNumbersEditId)->IsVisible(), c.numbers) << c.page;
    EXPECT_FALSE(Control<ScriptedButton>(CVudView::kSaveButtonId)->IsVisible()) << c.page;
    if (c.page == 77) {
      EXPECT_TRUE(canvas.HasText("Series 1; 2 entries;")) << "an unknown page shows the general page";
    }
  }
  // The numbers edit fills the pane, the fit column keeps to the right edge.
  view.OnViewNumbers();
  Paint();
  EXPECT_EQ(Control<ScriptedEdit>(CVudView::kNumbersEditId)->GetRect(), (platform::Rect{0, 0, 640, 480}));
  // The right edge stays 5 pixels inside the pane, 640 - 5 = 635, and the height of 2500 pixels
  // reaches far below the pane's 480.
  EXPECT_EQ(Control<ScriptedEdit>(CVudView::kFitTextId)->GetRect(), (platform::Rect{560, 30, 635, 2530}));
  EXPECT_EQ(Control<ScriptedButton>(CVudView::kCopyButtonId)->GetText(), "Copy params to array");
  EXPECT_EQ(Control<ScriptedButton>(CVudView::kSaveButtonId)->GetText(), "Save Boltz. params");
}

TEST_F(ViewTest, ViewItemsFollowThePage) {
  class Owner : public platform::Window {} owner;
  auto frame = platform::Current().Windows().CreateMdiFrame(owner);
  frame->SetMenu(resources::LoadMenu(resources::kDocumentMenu));
  CVudView::SetMenuWindow(frame.get());
  // The menu window is static and would outlive this test. The destructor also runs when an ASSERT
  // returns early, and since forget is declared after frame, the pointer is cleared before the
  // frame is destroyed.
  struct Forget {
    ~Forget() { CVudView::SetMenuWindow(nullptr); }
  } forget;
  Place();
  for (int page : {3, 12, 0}) {
    View().SetPage(page);
    EXPECT_EQ(mainFrame.live.ViewType, page);
    // The loop covers the unchosen items too, so a check mark left over from the previous page
    // fails the test.
    for (int p = 0; p < CVudView::kPageCount; ++p) {
      const platform::MenuItem* item = frame->GetMenu().Find(view_command::kPageCommands[static_cast<std::size_t>(p)]);
      ASSERT_NE(item, nullptr);
      EXPECT_EQ(item->checked, p == page) << "page " << page << " item " << p;
    }
  }
}

TEST_F(ViewTest, FrameRoutesPageAndPrintCommands) {
  Place();
  for (int id : view_command::kPageCommands) EXPECT_TRUE(View().HandlesFrameCommand(id));
  for (int id : {32823, 32840}) EXPECT_TRUE(View().HandlesFrameCommand(id));
  for (int id : {57607, 57608, 57609}) EXPECT_TRUE(splitt.HandlesCommand(id)) << "the frame's print commands";
  EXPECT_FALSE(View().HandlesFrameCommand(33073));
  // The command enters at the splitter and must reach both the view and the stored setting: 32849
  // selects page 3.
  EXPECT_TRUE(splitt.OnCommand(32849));
  EXPECT_EQ(View().GetPage(), 3);
  EXPECT_EQ(mainFrame.live.ViewType, 3);
}

TEST_F(ViewTest, MarkerRadiusFollowsThePaneWidth) {
  struct Case {
    int width, radius;
  };
  // The radii fit width / 80 in whole pixels with a lower limit of 3: 239 / 80 gives 2 and is
  // raised to 3, 800 / 80 gives 10.
  for (const Case& c : std::vector<Case>{{200, 3}, {239, 3}, {800, 10}, {1600, 20}}) {
    Splitt frame(doc, mainFrame);
    ui.Screen().Attach(*frame.GetMainView(), {c.width, 300});
    platform::RecordingCanvas canvas(c.width, 300);
    frame.GetMainView()->OnPaint(canvas);
    EXPECT_EQ(frame.GetMainView()->markerRadius, c.radius) << c.width;
  }
}

TEST_F(ViewTest, CoordinateMaps) {
  CVudView& view = View();
  // A pixel is a * value + b. For x, 2.5 * 3.9 + 10 = 19.75, and back, (20 - 10) / 2.5 = 4.
  view.ax = 2.5;
  view.bx = 10;
  view.ay = -4;
  view.by = 300;
  EXPECT_EQ(view.XToPixel(3.9), 19);  // 19.75 truncated
  EXPECT_EQ(view.XToPixel(-5.9), -4);  // -4.75 toward zero
  // -4 * 10.1 + 300 = 259.6, cut to 259.
  EXPECT_EQ(view.YToPixel(10.1), 259);
  EXPECT_DOUBLE_EQ(view.PixelToX(20), 4.0);
  EXPECT_DOUBLE_EQ(view.PixelToY(260), 10.0);
  mainFrame.live.AmpHistoLogScale = 1;
  // (292 - 300) / -4 = 2, which the log scale turns into 10^2.
  EXPECT_DOUBLE_EQ(view.PixelToY(292), 100.0);
  EXPECT_EQ(view.XToPixel(1e300), 1000000000) << "no undefined conversion";
}

TEST_F(ViewTest, RecordPointersFollowTheSelection) {
  CVudView& view = View();
  view.SetSeriesRecordPointers();
  ASSERT_NE(view.ampHisto, nullptr) << "no series: the pane's own records";
  AmpHistoRecord* own = view.ampHisto;
  MakeSeries(3);
  doc.recording.AllocSeriesTable(2);
  // Entries 0 and 1 belong to series 0 and entry 2 to series 1, so selecting entry 2 must lead to
  // the records of the second series.
  doc.recording.GetSeries(1).firstEntry = 2;
  doc.recording.GetSeries(1).entryCount = 1;
  doc.recording.GetSeries(0).entryCount = 2;
  SelectEntry(2);
  view.SetSeriesRecordPointers();
  EXPECT_EQ(view.ampHisto, &doc.recording.GetSeries(1).ampHisto);
  EXPECT_EQ(view.seriesFit, &doc.recording.GetSeries(1).seriesFit);
  SelectSeries(0);
  view.SetSeriesRecordPointers();
  EXPECT_EQ(view.binomial, &doc.recording.GetSeries(0).binomialFit);
  // Only series 0 and 1 exist, so this number must neither index past the table nor leave the
  // pointers on series 0.
  SelectSeries(5);
  view.SetSeriesRecordPointers();
  EXPECT_EQ(view.ampHisto, own) << "a stale selection keeps the own records";
}

// --- Gaussian handles ---

class HandleTest : public ViewTest {
 protected:
  // 100 bins of 0.01 pA whose centres lie at 0, 0.01, ..., 0.99 pA: bin b
  // (amplitude b / 100 at its centre) is at pixel 4 b + 50, amplitude a at
  // row 500 - 2 a.
  void SetUp() override {
    ViewTest::SetUp();
    MakeSeries(2);
    SelectSeries(0);
    Place();
    View().OnViewAmplitudeHistogram();
    AmpHistoRecord& r = Record();
    r.binCount = 100;
    r.AllocBins();
    // These are the lower bin edges, half a bin below the centres. Bin 99 starts at -0.005 + 0.99
    // = 0.985, the value stored in value2.
    for (int b = 0; b < 100; ++b) r.binValues[static_cast<std::size_t>(b)] = -0.005 + 0.01 * b;
    r.value1 = -0.005;
    r.value2 = 0.985;
    CVudView& view = View();
    view.ax = 4;
    view.bx = 50;
    view.ay = -2;
    view.by = 500;
  }
  AmpHistoRecord& Record() { return doc.recording.GetSeries(0).ampHisto; }
  // Each triple is mean, width, amplitude, and component c starts at fitParameters[3 * c].
  // Parameters behind the last triple keep their former values.
  void SetGaussians(const std::vector<std::array<double, 3>>& gaussians) {
    AmpHistoRecord& r = Record();
    r.value3 = r.componentCount = static_cast<int>(gaussians.size());
    for (std::size_t c = 0; c < gaussians.size(); ++c)
      for (std::size_t k = 0; k < 3; ++k) r.fitParameters[3 * c + k] = gaussians[c][k];
  }
};

TEST_F(HandleTest, MeanHandleWithinTenPixels) {
  struct Case {
    int x;
    bool grabbed;
  };
  // One Gaussian at 0.5: pixel 250; its width handles are far above the clicks.
  for (const Case& c : std::vector<Case>{{260, true}, {261, false}, {240, true}, {239, false}, {250, true}}) {
    // Set anew for each case, because a release after a grab writes the mean.
    SetGaussians({{0.5, 0.01, 10}});
    // The width handles lie one bin, 4 pixels, to either side of the mean, so only the row keeps
    // them out of reach: the top is at 500 - 2 * 10 = 480, 80 pixels above the press.
    View().OnLButtonDown(c.x, 560, platform::MK_LBUTTON);
    EXPECT_EQ(View().meanDrag, c.grabbed) << c.x;
    View().OnLButtonUp(c.x, 560, 0);
    EXPECT_FALSE(View().meanDrag);
  }
}

TEST_F(HandleTest, EquidistantMeansGiveTheLowerComponent) {
  // Component 0 at pixel 266, component 1 at 250: the press at 258 is 8 from both.
  SetGaussians({{0.54, 0.01, 10}, {0.5, 0.01, 10}});
  View().OnLButtonDown(258, 560, platform::MK_LBUTTON);
  ASSERT_TRUE(View().meanDrag);
  EXPECT_EQ(View().handleComponent, 0);
  // The move already writes the mean, before the release: (290 - 50) / 4 = 60 bins, which is 0.6.
  // The release at 298 gives 62 bins, 0.62.
  View().OnMouseMove(290, 560, platform::MK_LBUTTON);
  EXPECT_DOUBLE_EQ(Record().fitParameters[0], 0.6);
  View().OnLButtonUp(298, 560, 0);
  EXPECT_DOUBLE_EQ(Record().fitParameters[0], 0.62);
  EXPECT_DOUBLE_EQ(Record().fitParameters[3], 0.5) << "the other Gaussian stays";
  // The dropped Gaussians are the next fit's start values.
  const auto& start = mainFrame.live.SeriesFitValues;
  // Seven values are compared: two triples, then a 0 that shows no third Gaussian follows them.
  EXPECT_EQ((std::vector<double>(start.begin(), start.begin() + 7)),
            (std::vector<double>{0.62, 0.01, 10, 0.5, 0.01, 10, 0}));
}

TEST_F(HandleTest, AmplitudeDragNeedsTheBoxAroundTheTop) {
  struct Case {
    int x, y;
    bool dragged;
  };
  // Mean at pixel 250, amplitude 100 at row 300.
  const std::vector<Case> cases = {
      {289, 250, true}, {290, 250, false}, {289, 249, false}, {211, 350, true}, {250, 351, false}, {210, 300, false},
  };
  for (const Case& c : cases) {
    SetGaussians({{0.5, 0.01, 100}});
    // The box is less than 40 pixels to either side of the mean and up to 50 rows above or below
    // the top: 289 is inside and 290 is not, while rows 250 and 350 are both inside.
    View().OnRButtonDown(c.x, c.y, platform::MK_RBUTTON);
    EXPECT_EQ(View().amplitudeDrag, c.dragged) << c.x << "," << c.y;
    View().OnRButtonUp(c.x, 200, 0);
    // The release at row 200 means (200 - 500) / -2 = 150; a press outside the box must leave 100
    // even though the button is released there too.
    EXPECT_DOUBLE_EQ(Record().fitParameters[2], c.dragged ? 150.0 : 100.0) << c.x << "," << c.y;
  }
  EXPECT_TRUE(ui.Menus().empty()) << "the right button drags here, it shows no menu";
}

TEST_F(HandleTest, LogScaleDropStoresTheValueItself) {
  mainFrame.live.AmpHistoLogScale = 1;
  View().ay = -100;  // log10 of the amplitude: 1 at row 400, 2 at row 300
  SetGaussians({{0.5, 0.01, 10}});
  View().OnRButtonDown(250, 400, platform::MK_RBUTTON);
  ASSERT_TRUE(View().amplitudeDrag);
  // YToPixel takes the logarithm here, so 2.0 is row 500 - 100 * 2 = 300. The way back raises 10
  // to that 2, and 100 is stored.
  View().OnRButtonUp(250, View().YToPixel(2.0), 0);
  EXPECT_DOUBLE_EQ(Record().fitParameters[2], 100.0);
  EXPECT_DOUBLE_EQ(mainFrame.live.SeriesFitValues[2], 100.0);
}

TEST_F(HandleTest, WidthHandlesComeFirst) {
  // Mean 0.5 +- 0.1: handles at pixels 210 and 290, row 300; radius 10 at 800 pixels.
  Paint();
  View().ax = 4;
  View().bx = 50;
  View().ay = -2;
  View().by = 500;
  ASSERT_EQ(View().markerRadius, 10);
  SetGaussians({{0.5, 0.1, 100}});
  View().OnLButtonDown(296, 307, platform::MK_LBUTTON);
  ASSERT_TRUE(View().widthDrag);
  EXPECT_EQ(View().widthSide, 0);
  EXPECT_FALSE(View().meanDrag);
  // The new width is the distance from the mean to the release: (330 - 50) / 4 = 70 bins, 0.7 -
  // 0.5 = 0.2.
  View().OnLButtonUp(330, 307, 0);
  EXPECT_NEAR(Record().fitParameters[1], 0.2, 1e-12);
  // Now 0.5 +- 0.2: the left handle is at pixel 170.
  View().OnLButtonDown(176, 306, platform::MK_LBUTTON);
  EXPECT_TRUE(View().widthDrag);
  EXPECT_EQ(View().widthSide, 1);
  // Releasing where the button went down still changes the width, because the press was 6 pixels
  // off the handle: (176 - 50) / 4 = 31.5 bins, and 0.5 - 0.315 = 0.185.
  View().OnLButtonUp(176, 306, 0);
  EXPECT_NEAR(Record().fitParameters[1], 0.185, 1e-12);
}

TEST_F(HandleTest, HiddenCursorsStopDragsAndMenusButNotTheBand) {
  SetGaussians({{0.5, 0.01, 100}});
  for (int showCursors : {0, 1}) {
    mainFrame.live.ShowCursors = showCursors;
    ui.ClearRecords();
    // The previous round ended on the series-fit page, so the histogram page has to be chosen
    // again before the mean can be grabbed.
    View().OnViewAmplitudeHistogram();
    View().OnLButtonDown(250, 560, platform::MK_LBUTTON);
    EXPECT_EQ(View().meanDrag, showCursors == 1);
    View().OnLButtonUp(250, 560, 0);
    std::vector<int> shown;
    for (int page : {0, 1, 5}) {
      View().SetPage(page);
      View().OnRButtonDown(100, 100, platform::MK_RBUTTON);
    }
    // Each of the three pages opens one menu, so the ids come in page order; with hidden cursors
    // the list stays empty.
    for (const platform::Menu& menu : ui.Menus()) shown.push_back(menu.resourceId);
    EXPECT_EQ(shown, showCursors ? (std::vector<int>{184, 183, 234}) : std::vector<int>{});

    // The series-fit selection rectangle works either way; its menu comes on release.
    ui.ClearRecords();
    View().OnViewSeriesFit();
    View().OnLButtonDown(30, 40, platform::MK_LBUTTON);
    EXPECT_TRUE(View().bandActive);
    View().OnMouseMove(90, 20, platform::MK_LBUTTON);
    platform::RecordingCanvas canvas = Paint();
    const auto rects = canvas.OpsOf(platform::CanvasOp::Kind::Rectangle);
    ASSERT_FALSE(rects.empty());
    // The band runs from (30, 40) to (90, 20), upwards, but is drawn with its corners sorted.
    EXPECT_EQ(rects.back()->rect, (platform::Rect{30, 20, 90, 40}));
    EXPECT_EQ(rects.back()->rop, platform::RasterOp::Not);
    View().OnLButtonUp(100, 10, 0);
    EXPECT_FALSE(View().bandActive);
    // The stored corners keep the order of the drag, so bandEnd may lie above bandStart.
    EXPECT_EQ(View().bandStart, (platform::Point{30, 40}));
    EXPECT_EQ(View().bandEnd, (platform::Point{100, 10}));
    ASSERT_EQ(ui.Menus().size(), 1u);
    EXPECT_EQ(ui.Menus()[0].resourceId, 230);
  }
}

TEST_F(ViewTest, BandNeedsASelection) {
  Place();
  View().OnViewSeriesFit();
  // No series has been made or selected, so the press must not start a band.
  View().OnLButtonDown(30, 40, platform::MK_LBUTTON);
  EXPECT_FALSE(View().bandActive);
}

TEST_F(ViewTest, CopyButtonReachesThePaneThroughTheMainFrame) {
  std::vector<int> kinds;
  // The click travels from the button to the main frame's hook and from there back into the pane.
  // Without this forwarding lambda OnPaneButton would not be called here.
  mainFrame.hooks.forwardButton = [&](int kind) {
    kinds.push_back(kind);
    View().OnPaneButton(kind);
  };
  Place();
  View().OnViewAmplitudeHistogram();
  Paint();
  Control<ScriptedButton>(CVudView::kCopyButtonId)->UserClick();
  EXPECT_EQ(kinds, std::vector<int>{1});
}

TEST_F(ViewTest, PrintingDrawsTheCurrentPage) {
  MakeSeries(2);
  SelectSeries(0);
  Place(500, 300);
  EXPECT_TRUE(splitt.OnCommand(view_command::kFilePrint));
  ASSERT_EQ(ui.PrintJobs().size(), 1u) << "one job per command, without a paint";
  const platform::PrintedJob& job = ui.PrintJobs()[0];
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_TRUE(job.pages[0].HasText("Series 1; 2 entries;"));
  EXPECT_EQ(View().GetClientRect(), (platform::Rect{0, 0, 500, 300})) << "the pane keeps its size on the screen";

  // The results table lives in an edit field on the screen; on paper its
  // lines are printed where the field lies, cells on tab stops.
  View().SetPage(CVudView::kResultsTable);
  // The paint fills the edit field, whose text is then compared with the print.
  Paint();
  const std::string table = Control<ScriptedEdit>(CVudView::kResultsEditId)->GetText();
  ASSERT_FALSE(table.empty());
  EXPECT_TRUE(splitt.OnCommand(view_command::kFilePrint));
  ASSERT_EQ(ui.PrintJobs().size(), 2u);
  const platform::RecordingCanvas& page = ui.PrintJobs()[1].pages.at(0);
  const std::string firstCell = table.substr(0, table.find('\t'));
  EXPECT_TRUE(page.HasText(firstCell)) << table;
  // Cells are drawn as separate texts, so no printed piece may still contain a tab.
  for (const std::string& text : page.Texts()) EXPECT_EQ(text.find('\t'), std::string::npos) << text;
  // Laid out on the paper: the lines go on below the pane's 300 pixels.
  int lowest = 0;
  for (const platform::CanvasOp* op : page.OpsOf(platform::CanvasOp::Kind::Text))
    lowest = std::max(lowest, op->points[0].y);
  const int lines = static_cast<int>(std::count(table.begin(), table.end(), '\n'));
  if (lines * 11 > 320) EXPECT_GT(lowest, 300) << table;
  EXPECT_LT(lowest, platform::ScriptedBackend::kPageSize.cy);
}

TEST_F(ViewTest, ShowNowCommandsDrawTheirPageOnce) {
  MakeSeries(2);
  SelectSeries(0);
  Place();
  for (int id : {view_command::kShowSomePointsNow, view_command::kShowStimWaveNow}) {
    ASSERT_TRUE(View().HandleFrameCommand(id));
    // This paint uses up the one-time request, so the page is captured here and the next Paint
    // must show the general page.
    platform::RecordingCanvas once = Paint();
    // Both marker texts are tested for both commands, so a command that drew the other one's page
    // would fail as well.
    EXPECT_EQ(once.HasText("  <-------"), id == view_command::kShowSomePointsNow);
    EXPECT_EQ(once.HasText("Data points (max) 21"), id == view_command::kShowStimWaveNow);
    EXPECT_FALSE(once.HasText("entries;"));
    EXPECT_TRUE(Paint().HasText("Series 1; 2 entries;")) << "the next redraw shows the page again";
    EXPECT_EQ(View().GetPage(), 0);
  }
}

}  // namespace
