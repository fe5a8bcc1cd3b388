// The series fit as a user meets it: the commands of the recording
// window, the page drawn on the recording canvas, the point, general and
// rectangle menus answered by the script, the clipboard, the "-BOLTZ" file,
// the settings dialog and the series-resistance correction.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/VudViewFixture.h"
#include "core/util/NumberText.h"
#include "fitting/SeriesFitPoints.h"
#include "platform/Clipboard.h"
#include "resources/AvailableCommands.h"
#include "shell/fitting/DiagSeri.h"
#include "shell/editing/DiagSeriesResist.h"
#include "shell/editing/LeakCommands.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/FrameCommands.h"
#include "shell/fitting/SeriesFitCommands.h"
#include "support/TempDir.h"

using platform::DialogAction;
using namespace series_fit_command;

namespace {

class SeriesFitCommandsTest : public viewtest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    resources::SetAvailabilitySource([](int id) { return FindFrameCommand(id) != nullptr; });
    MakeSeries(6);
    SelectSeries(0);
    Place();
    mainFrame.live.ShowCursors = 1;
    mainFrame.live.MarkerSize = 4;
  }
  void TearDown() override { resources::SetAvailabilitySource({}); }

  SeriesFitRecord& Fit() { return doc.recording.GetSeries(0).seriesFit; }
  void SetPoints(const std::vector<std::pair<double, double>>& points) {
    SetPastedPoints(Fit(), points);
    Fit().pasted = 0;
  }
  // Draws the page and returns the canvas.
  platform::RecordingCanvas Page() {
    View().OnViewSeriesFit();
    return Paint();
  }
  platform::Point PixelOf(int i) {
    return {View().XToPixel(Fit().x[static_cast<std::size_t>(i)]), View().YToPixel(Fit().y[static_cast<std::size_t>(i)])};
  }
  std::string Clipboard() {
    std::string text;
    GetClipboardText(text);
    return text;
  }
  std::vector<std::string> MessageTexts() {
    std::vector<std::string> texts;
    for (const auto& m : ui.Messages()) texts.push_back(m.text);
    return texts;
  }
};

TEST_F(SeriesFitCommandsTest, CommandsAreEnabled) {
  for (int id : {kSeriesFit, kRedoSeriesFit, kSeriesFitSettings, kCopyUserFunction, kCorrectSeriesFitForRs, 33249,
                 33256, kCopyX, kRectCancel, kCopyFitParams, kHC4})
    EXPECT_NE(FindFrameCommand(id), nullptr) << id;
}

TEST_F(SeriesFitCommandsTest, CtrlFAsksTheRangeAndFits) {
  // Initial value (slot 3) of entry e: 10 e + 5 over entry numbers 1..6.
  for (int e = 0; e < 6; ++e) doc.recording.GetResults(e)[3] = 10.0 * e + 5.0;
  mainFrame.live.SeriesFitQuantity = 1;
  mainFrame.live.RelevantSegment = -1;
  mainFrame.live.SeriesFitFunction = 0;
  mainFrame.live.PolyComponents = 2;
  ui.AnswerDialogOk({DialogAction::Text(1009, "2"), DialogAction::Text(1010, "5")});
  splitt.OnCommand(kSeriesFit);
  ASSERT_FALSE(ui.Dialogs().empty());
  EXPECT_EQ(ui.Dialogs()[0].caption, "Series Fit");
  EXPECT_EQ(Fit().pointCount, 4);
  EXPECT_EQ(Fit().firstEntry, 1);
  EXPECT_NEAR(Fit().coefficients[0], -5.0, 1e-9);
  EXPECT_NEAR(Fit().coefficients[1], 10.0, 1e-9);
  EXPECT_EQ(mainFrame.live.ViewType, CVudView::kSeriesFit);
  EXPECT_TRUE(doc.IsModified());
  EXPECT_EQ(ui.StopWindowShows(), mainFrame.live.ShowStopButton ? 1 : 0);

  // The next Ctrl+F offers the present fit's range.
  ui.ClearRecords();
  ui.AnswerDialogCancel();
  splitt.OnCommand(kSeriesFit);
  ASSERT_EQ(ui.Dialogs().size(), 1u);
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(1009).text, "2");
  EXPECT_EQ(ui.Dialogs()[0].finalStates.at(1010).text, "5");
}

// A segment that does not step gives every point one x: a line through
// them would be vertical, so the user is told why.
TEST_F(SeriesFitCommandsTest, ASegmentThatDoesNotStepIsNamedInsteadOfFitted) {
  StimSegment flat, stepping;
  flat.V = -0.08;
  flat.T = 0.01;
  stepping.V = -0.06;
  stepping.DV = 0.01;
  stepping.T = 0.02;
  doc.recording.GetSeries(0).segments = {flat, stepping};
  for (int e = 0; e < 6; ++e) doc.recording.GetResults(e)[3] = 2.0 * e + 1.0;  // initial values
  mainFrame.live.SeriesFitQuantity = 1;
  struct Case {
    int segment, function, components, voltageAxis;
    std::string message;  // empty: fitted
  };
  const Case cases[] = {
      {0, 0, 2, 1,
       "Segment 0 has the same voltage (-80 mV) in every entry, so there is no x to fit over. Choose the segment "
       "that steps with the \"relevant segment\" buttons."},
      {0, 1, 2, 0,
       "Segment 0 has the same duration (10 ms) in every entry, so there is no x to fit over. Choose the segment "
       "that steps with the \"relevant segment\" buttons."},
      {1, 0, 2, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui.ClearRecords();
    mainFrame.live.RelevantSegment = c.segment;
    mainFrame.live.SeriesFitFunction = c.function;
    mainFrame.live.PolyComponents = c.components;
    mainFrame.live.SegmentVoltageAxis = c.voltageAxis;
    ui.AnswerDialogOk({DialogAction::Text(1009, "1"), DialogAction::Text(1010, "6")});
    splitt.OnCommand(kSeriesFit);
    if (c.message.empty()) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
      EXPECT_NE(Fit().fitType, SeriesFitRecord::kNoFit);
      continue;
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(ui.Messages().at(0).caption, "Sorry");
    EXPECT_EQ(Fit().fitType, SeriesFitRecord::kNoFit) << "no curve of an earlier fit over the new points";
    EXPECT_EQ(mainFrame.live.ViewType, CVudView::kSeriesFit) << "the points are shown";
    EXPECT_EQ(Paint().Count(platform::CanvasOp::Kind::Polyline), 1) << "the frame only";
  }
  // Segment 1 steps by 10 mV from -60 mV: y = 2 e + 1 = 0.2 x + 13.
  EXPECT_NEAR(Fit().coefficients[0], 13.0, 1e-9);
  EXPECT_NEAR(Fit().coefficients[1], 0.2, 1e-12);
}

// Fewer than two points with a finite x and y leave the page nothing to
// show: the user is told which range and segment gave them. Points without
// a value take no part in a fit of the others.
TEST_F(SeriesFitCommandsTest, ARangeThatGivesTooFewPointsSaysWhich) {
  StimSegment flat, stepping;
  flat.V = -0.08;
  stepping.V = -0.06;
  stepping.DV = 0.01;
  doc.recording.GetSeries(0).segments = {flat, stepping};
  mainFrame.live.SeriesFitQuantity = 1;  // the initial value of an exponential fit
  mainFrame.live.RelevantSegment = 1;
  mainFrame.live.SegmentVoltageAxis = 1;
  mainFrame.live.SeriesFitFunction = 0;
  mainFrame.live.PolyComponents = 1;
  const double nan = std::nan("");
  struct Case {
    const char* first;
    const char* last;
    std::vector<double> initialValues;  // of entries 1..6
    std::string message;                // empty: fitted
  };
  const Case cases[] = {
      {"3", "3", {1, 2, 3, 4, 5, 6},
       "Entries 3 to 3 of series 1 (x: the voltage of segment 1) give only one point with a finite x and y; a "
       "series fit needs two or more."},
      {"2", "6", {nan, nan, nan, nan, nan, nan},
       "Entries 2 to 6 of series 1 (x: the voltage of segment 1) give no point with a finite x and y; a series fit "
       "needs two or more."},
      {"1", "6", {nan, 2, nan, nan, 8, nan}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ui.ClearRecords();
    mainFrame.live.ViewType = 0;
    for (int e = 0; e < 6; ++e) doc.recording.GetResults(e)[3] = c.initialValues[static_cast<std::size_t>(e)];
    ui.AnswerDialogOk({DialogAction::Text(1009, c.first), DialogAction::Text(1010, c.last)});
    splitt.OnCommand(kSeriesFit);
    if (c.message.empty()) {
      EXPECT_EQ(MessageTexts(), std::vector<std::string>{});
      EXPECT_EQ(Fit().fitType, SeriesFitRecord::kPolynomialFit);
      EXPECT_EQ(Fit().coefficients[0], 5.0) << "the mean of the two values";
      EXPECT_EQ(mainFrame.live.ViewType, CVudView::kSeriesFit);
      continue;
    }
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{c.message});
    EXPECT_EQ(ui.Messages().at(0).caption, "Sorry");
    EXPECT_EQ(Fit().fitType, SeriesFitRecord::kNoFit);
  }
}

// Entries never shown get their means between the green cursors before the
// points are built, as if the series had been selected.
TEST_F(SeriesFitCommandsTest, NewPointsMeasureEveryEntryOfTheRange) {
  mainFrame.live.Cursor[2] = 0.0;
  mainFrame.live.Cursor[3] = 1.0;
  mainFrame.live.RelevantSegment = -1;
  mainFrame.live.SeriesFitFunction = 0;
  mainFrame.live.PolyComponents = 2;
  mainFrame.live.SeriesFitQuantity = 0;  // the mean
  ui.AnswerDialogOk({DialogAction::Text(1009, "1"), DialogAction::Text(1010, "6")});
  splitt.OnCommand(kSeriesFit);
  // Entry e holds 1000 + i + 100 e, i = 0..20, at 1 pA: its mean is
  // (1010 + 100 e) pA over the entry number e + 1.
  ASSERT_EQ(Fit().pointCount, 6);
  for (int e = 0; e < 6; ++e) EXPECT_NEAR(Fit().y[static_cast<std::size_t>(e)], (1010.0 + 100.0 * e) * 1e-12, 1e-20) << e;
  EXPECT_NEAR(Fit().coefficients[0], 910e-12, 1e-18);
  EXPECT_NEAR(Fit().coefficients[1], 100e-12, 1e-18);
}

TEST_F(SeriesFitCommandsTest, RedoWithoutPointsSaysSo) {
  splitt.OnCommand(kRedoSeriesFit);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, " no series fit present");
  EXPECT_EQ(ui.Messages()[0].caption, "Alert");
}

TEST_F(SeriesFitCommandsTest, PageWithAllYEqualPutsThePointsOnTheBottomEdge) {
  SetPoints({{-60, 2.0}, {-40, 2.0}, {-20, 2.0}});
  Fit().fitType = SeriesFitRecord::kNoFit;
  const platform::RecordingCanvas canvas = Page();
  const auto circles = canvas.OpsOf(platform::CanvasOp::Kind::Ellipse);
  ASSERT_EQ(circles.size(), 3u);
  for (const auto* c : circles) EXPECT_EQ((c->rect.top + c->rect.bottom) / 2, height_ - 30);
  EXPECT_EQ((circles[0]->rect.left + circles[0]->rect.right) / 2, 25);
  EXPECT_EQ((circles[2]->rect.left + circles[2]->rect.right) / 2, 25 + width_ - 150);
  EXPECT_TRUE(canvas.HasText("series 1; entries from 1 to 1"));
  EXPECT_TRUE(canvas.HasText("-60."));
  EXPECT_EQ(canvas.Count(platform::CanvasOp::Kind::Polyline), 1) << "the frame only: no fit";
}

TEST_F(SeriesFitCommandsTest, QuadraticWithoutRealZeros) {
  SetPoints({{-1, 2.0}, {0, 1.0}, {1, 2.0}});
  mainFrame.live.SeriesFitFunction = 0;
  mainFrame.live.PolyComponents = 3;
  View().SeriesFit(true);
  const platform::RecordingCanvas canvas = Paint();
  EXPECT_TRUE(canvas.HasText("a[0] "));
  EXPECT_TRUE(canvas.HasText("a[2] "));
  EXPECT_FALSE(canvas.HasText("Er1 "));
  EXPECT_FALSE(canvas.HasText("Er2 "));
  ASSERT_NE(View().FitText(), nullptr);
  EXPECT_EQ(View().FitText()->GetText(), "1.\r\n0.\r\n1.\r\n\r\n");
  const auto lines = canvas.OpsOf(platform::CanvasOp::Kind::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]->points.size(), 201u) << "the fit curve";

  // With real zeros (y = x^2 - 1): Er1 and Er2.
  SetPoints({{-1, 0.0}, {0, -1.0}, {1, 0.0}, {2, 3.0}});
  View().SeriesFit(true);
  const platform::RecordingCanvas zeros = Paint();
  EXPECT_TRUE(zeros.HasText("Er1 "));
  EXPECT_EQ(View().FitText()->GetText(), "-1.\r\n0.\r\n1.\r\n\r\n1.\r\n-1.\r\n");
}

TEST_F(SeriesFitCommandsTest, BoltzmannPageAndTitle) {
  std::vector<std::pair<double, double>> points;
  const double p[4] = {-1e-9, 0.1, -40.0, -8.0};
  for (int i = 0; i < 12; ++i) points.emplace_back(-100 + 10 * i, BoltzmannFit::Value(-100 + 10 * i, p));
  SetPoints(points);
  Fit().rsCorrected = 1;
  Fit().fittedRsUsed = 0;
  mainFrame.live.SeriesFitFunction = 1;
  mainFrame.live.SeriesResistance = 2e6;
  View().SeriesFit(true);
  const platform::RecordingCanvas canvas = Paint();
  for (const char* label : {"Max ", "offset", "V1/2 ", "k "}) EXPECT_TRUE(canvas.HasText(label)) << label;
  EXPECT_TRUE(canvas.HasText("; SERIES RESISTANCE CORRECTED (2000. kOhm)"));
  EXPECT_TRUE(View().SaveButton()->IsVisible());
  const std::string values = View().FitText()->GetText();
  EXPECT_EQ(std::count(values.begin(), values.end(), '\n'), 3) << "no CR LF after k";
  EXPECT_NE(View().boltzmannFit.Params()[0], 0.0);
}

TEST_F(SeriesFitCommandsTest, UserFunctionTitleAndParameters) {
  SetPoints({{-60, 1e-9}, {-40, 2e-9}, {-20, 1.5e-9}});
  mainFrame.live.SeriesFitFunction = 2;
  mainFrame.live.UserFunction = "A[0]+A[1]*X";
  mainFrame.live.AFit = {};
  mainFrame.live.AFit[1] = 1;
  mainFrame.live.MaxIter = 10;
  mainFrame.live.TakeRsIntoAccount = 1;
  mainFrame.live.SeriesResistance = 5e6;
  View().SeriesFit(true);
  const platform::RecordingCanvas canvas = Paint();
  EXPECT_TRUE(canvas.HasText("     FUNC= A[0]+A[1]*X; SERIES RESISTANCE (5. MOHM) taken into account"));
  EXPECT_TRUE(canvas.HasText("A[0] :"));
  EXPECT_TRUE(canvas.HasText("* A[1] :"));
  EXPECT_EQ(View().freeParameterCount, 1);
  // The curve joins the points in entry order.
  const auto lines = canvas.OpsOf(platform::CanvasOp::Kind::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  ASSERT_EQ(lines[1]->points.size(), 3u);
  EXPECT_EQ(lines[1]->points[0].x, PixelOf(0).x);
  EXPECT_EQ(lines[1]->points[2].x, PixelOf(2).x);
  // Ten rounds do not settle A[1]: the page says so under its title, where
  // a long list of parameters in the narrow column cannot push it out of view.
  const auto notes = canvas.OpsOf(platform::CanvasOp::Kind::Text);
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes.back()->text, "Not converged: stopped at the iteration limit (10)");
  EXPECT_EQ(notes.back()->points[0].x, 100);
  EXPECT_EQ(View().FitText()->GetText().find("Not converged"), std::string::npos) << "not in the column";
  mainFrame.live.MaxIter = 1000;
  View().SeriesFit(true);
  EXPECT_FALSE(Paint().HasText("Not converged"));

  mainFrame.live.UserFunction = "";
  splitt.OnCommand(kCopyUserFunction);
  EXPECT_EQ(mainFrame.live.UserFunction, "A[0]+A[1]*X");
}

// The Boltzmann and user-function fits of the series end at the key s,
// held from their start: the page says they were stopped, and their
// progress named s. Without the key they converge and say nothing.
TEST_F(SeriesFitCommandsTest, FitsEndAtTheKeySAndSayHowToStop) {
  std::vector<std::pair<double, double>> points;
  const double p[4] = {-1e-9, 0.1, -40.0, -8.0};
  for (int i = 0; i < 12; ++i) points.emplace_back(-100 + 10 * i, BoltzmannFit::Value(-100 + 10 * i, p));
  mainFrame.live.AllowKeyboardInput = 1;
  mainFrame.live.UserFunction = "A[0]+A[1]*X";
  for (const int function : {1, 2}) {
    for (const bool hold : {true, false}) {
      SetPoints(points);
      mainFrame.live.SeriesFitFunction = function;
      mainFrame.live.A = {};
      mainFrame.live.A[0] = 1e-10;
      mainFrame.live.A[1] = 1e-12;
      mainFrame.live.AFit = {};
      mainFrame.live.AFit[0] = mainFrame.live.AFit[1] = 1;
      mainFrame.live.MaxIter = 5000;
      ui.ClearRecords();
      ui.HoldKey(platform::KeyCodeOfChar('s'), hold);
      View().SeriesFit(true);
      ui.HoldKey(platform::KeyCodeOfChar('s'), false);
      EXPECT_EQ(Page().HasText("Not converged: stopped by the user"), hold) << function;
      bool named = false;
      for (const auto& t : ui.MainWindowTexts()) named = named || t.text.ends_with("   (s ends the fit)");
      EXPECT_TRUE(named) << function;
    }
  }
}

TEST_F(SeriesFitCommandsTest, RightClickMenus) {
  SetPoints({{-40, 1.0}, {-80, 2.0}, {-60, 3.0}, {-80, 4.0}, {-20, 5.0}});
  Page();
  // Between the points: the general menu.
  View().OnRButtonDown(width_ - 140, 10, platform::MK_RBUTTON);
  ASSERT_EQ(ui.Menus().size(), 1u);
  EXPECT_EQ(ui.Menus()[0].resourceId, 183);

  // On the point with the smallest x: exclude it and all left of it.
  ui.ClearRecords();
  ui.AnswerMenu(kExcludeLeft);
  const platform::Point p1 = PixelOf(1);
  View().OnRButtonDown(p1.x + 2, p1.y - 1, platform::MK_RBUTTON);
  ASSERT_EQ(ui.Menus().size(), 1u);
  const platform::Menu& menu = ui.Menus()[0];
  EXPECT_EQ(menu.resourceId, 169);
  EXPECT_EQ(menu.Find(kCopyX)->text, "x: -80.");
  EXPECT_EQ(menu.Find(kCopyY)->text, "y: 2.");
  EXPECT_TRUE(menu.Find(kExcludePoint)->enabled);
  EXPECT_FALSE(menu.Find(kIncludePoint)->enabled);
  EXPECT_EQ(Fit().includeFlags, (std::vector<std::int32_t>{0, 1, 0, 1, 0}));
  EXPECT_EQ(View().menuPointIndex, 1);

  // Copy "x (space) y" of that point.
  ui.AnswerMenu(kCopyXY);
  View().OnRButtonDown(p1.x, p1.y, platform::MK_RBUTTON);
  EXPECT_EQ(Clipboard(), "-80. 2.");

  // A span with one highlighted point on one side does nothing.
  Fit().highlightFlags[0] = 1;
  ui.AnswerMenu(kIncludeSpan);
  const platform::Point p2 = PixelOf(2);
  View().OnRButtonDown(p2.x, p2.y, platform::MK_RBUTTON);
  EXPECT_EQ(Fit().includeFlags, (std::vector<std::int32_t>{0, 1, 0, 1, 0}));
  // Highlight toggled through the menu.
  ui.AnswerMenu(kToggleHighlight);
  View().OnRButtonDown(p2.x, p2.y, platform::MK_RBUTTON);
  EXPECT_EQ(Fit().highlightFlags[2], 1);
}

TEST_F(SeriesFitCommandsTest, RectangleMenus) {
  SetPoints({{-40, 1.0}, {-80, 2.0}, {-60, 3.0}});
  Page();
  // An empty rectangle, include only within it: every point excluded.
  ui.AnswerMenu(kRectIncludeOnlyInside);
  View().OnLButtonDown(width_ - 130, 5, platform::MK_LBUTTON);
  View().OnLButtonUp(width_ - 120, 12, 0);
  EXPECT_EQ(Fit().includeFlags, (std::vector<std::int32_t>{1, 1, 1}));
  // The x band of points 1 and 2, whatever their y: include only them.
  const int left = PixelOf(1).x - 3;
  const int right = PixelOf(2).x + 3;
  ui.AnswerMenu(kRectIncludeOnlyXBand);
  View().OnLButtonDown(left, 1, platform::MK_LBUTTON);
  View().OnLButtonUp(right, 2, 0);
  EXPECT_EQ(Fit().includeFlags, (std::vector<std::int32_t>{1, 0, 0}));
}

TEST_F(SeriesFitCommandsTest, PasteAndCopies) {
  mainFrame.live.SeriesFitFunction = 0;
  mainFrame.live.PolyComponents = 2;
  CopyTextToClipboard("Voltage Current\r\n-60 1.2e-10\r\nmV A\r\n-40 2.5e-10\r\n");
  splitt.OnCommand(kPastePoints);
  ASSERT_EQ(Fit().pointCount, 2) << "the header and the units row hold no point";
  EXPECT_EQ(Fit().x[0], -60.0);
  EXPECT_EQ(Fit().pasted, 1);
  EXPECT_EQ(Fit().y[1], 2.5e-10);
  EXPECT_EQ(Fit().fitType, 0) << "fitted at once";
  EXPECT_EQ(mainFrame.live.ViewType, CVudView::kSeriesFit);

  CopyTextToClipboard("\r\n-60 1\r\n");
  splitt.OnCommand(kPastePoints);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "NData = 0");
  EXPECT_EQ(ui.Messages()[0].caption, "Sorry");
  EXPECT_EQ(Fit().pointCount, 2);

  SetPoints({{-60, 1.0}, {-40, 2.0}, {-20, 3.0}});
  View().SeriesFit(true);
  splitt.OnCommand(kCopyAllPoints);
  const std::string all = Clipboard();
  EXPECT_EQ(all, "-60.\t1.\r\n-40.\t2.\r\n-20.\t3.");
  splitt.OnCommand(kCopyYValues);
  EXPECT_EQ(Clipboard(), "1.\r\n2.\r\n3.");
  splitt.OnCommand(kCopyFitPoints);
  EXPECT_EQ(Clipboard(), "-60.\t1.\r\n-40.\t2.\r\n-20.\t3.");
  splitt.OnCommand(kCopyFitLine);
  const std::string line = Clipboard();
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 200);
  mainFrame.live.A = {};
  splitt.OnCommand(kCopyFitParams);
  EXPECT_NEAR(mainFrame.live.A[0], 4.0, 1e-9);
  EXPECT_NEAR(mainFrame.live.A[1], 0.05, 1e-9);
  EXPECT_EQ(mainFrame.live.A[2], 0.0);
}

TEST_F(SeriesFitCommandsTest, BoltzmannFileNamedAfterTheDocument) {
  TempDir dir;
  doc.SetPathName(dir.File("cell.dat"), false);
  SetPoints({{-60, 1.0}, {-40, 2.0}, {-20, 3.0}});
  mainFrame.live.SeriesFitFunction = 0;
  View().SeriesFit(true);
  const std::string target = dir.File("out-BOLTZ.dat");
  ui.AnswerFile(target);
  View().OnPaneButton(2);
  ASSERT_EQ(ui.FileRequests().size(), 1u);
  EXPECT_EQ(ui.FileRequests()[0].fileName, dir.File("cell-BOLTZ.dat"));
  EXPECT_FALSE(ui.FileRequests()[0].open);
  ASSERT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(std::filesystem::file_size(target), 0u) << "a polynomial fit writes nothing";

  Fit().fitType = SeriesFitRecord::kBoltzmannFit;
  Fit().coefficients = {};
  Fit().coefficients[0] = 2.0;
  ui.AnswerFile(target);
  View().SaveBoltzmannParams();
  std::ifstream in(target, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "2.  \r\n0.  \r\n0.  \r\n0.  \r\n");

  // A folder that does not take the file: the user is told.
  ui.AnswerFile(dir.File("missing/x-BOLTZ.dat"));
  View().SaveBoltzmannParams();
  ASSERT_FALSE(ui.Messages().empty());
  EXPECT_EQ(ui.Messages().back().caption, "Sorry");
}

TEST_F(SeriesFitCommandsTest, SettingsDialog) {
  mainFrame.live.SeriesFitQuantity = 6;
  mainFrame.live.FirstRecord = 4;
  mainFrame.live.UserFunction = "A[0]*X";
  mainFrame.AddUserFunction("A[1]");
  ui.AnswerDialogWith([](platform::Dialog& d) {
    EXPECT_TRUE(d.IsDlgButtonChecked(1071)) << "Mean (between green cursors)";
    EXPECT_EQ(d.GetDlgItemText(DiagSeri::kFromEntryId), "5") << "the fifth entry, counted as the tree counts";
    d.SetDlgItemText(DiagSeri::kToEntryId, "6");
    EXPECT_EQ(d.State(DiagSeri::kUserFunctionId).text, "A[0]*X");
    EXPECT_EQ(d.State(DiagSeri::kUserFunctionId).items, (std::vector<std::string>{"A[1]"}));
    d.SetDlgItemText(DiagSeri::kUserFunctionId, "A[2]*X");
    d.Click(platform::IDOK);
  });
  splitt.OnCommand(kSeriesFitSettings);
  EXPECT_EQ(mainFrame.live.SeriesFitQuantity, 0);
  EXPECT_EQ(mainFrame.live.FirstRecord, 4);
  EXPECT_EQ(mainFrame.live.LastRecord, 5);
  EXPECT_EQ(mainFrame.live.UserFunction, "A[2]*X");
  EXPECT_EQ(mainFrame.GetUserFunction(mainFrame.GetUserFunctionCount() - 1), "A[2]*X");

  for (const char* components : {"0", "9"}) {
    ui.ClearRecords();
    bool stayedOpen = false;
    ui.AnswerDialogWith([&](platform::Dialog& d) {
      d.SetDlgItemText(DiagSeri::kPolyComponentsId, components);
      d.Click(platform::IDOK);
      stayedOpen = !d.Ended();
    });
    splitt.OnCommand(kSeriesFitSettings);
    EXPECT_TRUE(stayedOpen) << components;
    EXPECT_FALSE(ui.Messages().empty()) << "the range check's message";
    EXPECT_EQ(mainFrame.live.PolyComponents, 1);
  }

  // Radio groups and the X values.
  ui.AnswerDialogWith([](platform::Dialog& d) {
    d.CheckRadioButton(1039, 1041, DiagSeri::kBoltzmannId);
    d.CheckDlgButton(1071, false);
    d.CheckDlgButton(1163, true);
    d.CheckRadioButton(1434, 1436, DiagSeri::kExternalId);
    d.Click(platform::IDOK);
  });
  splitt.OnCommand(kSeriesFitSettings);
  EXPECT_EQ(mainFrame.live.SeriesFitFunction, 1);
  EXPECT_EQ(mainFrame.live.SeriesFitQuantity, 16);
  EXPECT_EQ(mainFrame.live.UseXTable, 1);
}

TEST_F(SeriesFitCommandsTest, CorrectionDialog) {
  SetPoints({{-80, -2e-9}, {-80, -1e-9}});
  Fit().xIsVoltage = 1;
  mainFrame.live.SeriesResistance = 1e7;
  ui.AnswerDialogWith([](platform::Dialog& d) {
    EXPECT_EQ(d.GetDlgItemText(DiagSeriesResist::kVoltageId), "-80");
    EXPECT_FALSE(d.State(DiagSeriesResist::kVoltageId).enabled);
    EXPECT_TRUE(d.State(DiagSeriesResist::kReversalId).enabled);
    d.Click(platform::IDCANCEL);
  });
  splitt.OnCommand(kCorrectSeriesFitForRs);
  EXPECT_EQ(Fit().rsVoltage, -80.0) << "kept although cancelled";
  EXPECT_EQ(Fit().y[0], -2e-9);
  EXPECT_EQ(Fit().rsCorrected, 0);

  ui.AnswerDialogOk({DialogAction::Text(DiagSeriesResist::kReversalId, "0")});
  splitt.OnCommand(kCorrectForRs);
  EXPECT_EQ(Fit().rsCorrected, 1);
  EXPECT_NEAR(Fit().y[0], -2e-9 * 80 / 60, 1e-20);
  EXPECT_EQ(mainFrame.live.RsCorrectionValue, -80.0);
  EXPECT_EQ(mainFrame.live.RsReversalPotential, 0.0);

  // Yes to "already corrected" changes nothing.
  const auto y = Fit().y;
  ui.AnswerMessage(platform::IDYES);
  splitt.OnCommand(kCorrectSeriesFitForRs);
  EXPECT_EQ(MessageTexts().back(), "Data have already been corrected. Quit this correction?");
  EXPECT_EQ(Fit().y, y);
}

TEST_F(SeriesFitCommandsTest, HC4CopiesTheYValuesAfterACancelledCorrection) {
  for (int e = 0; e < 6; ++e) doc.recording.GetResults(e)[3] = e + 0.5;  // initial values
  mainFrame.live.SeriesFitQuantity = 1;
  mainFrame.live.RelevantSegment = -1;
  mainFrame.live.SeriesFitFunction = 0;
  std::vector<std::pair<int, int>> baselines;
  ui.AnswerDialogOk({DialogAction::Text(1009, "1"), DialogAction::Text(1010, "3")});
  ui.AnswerDialogCancel();  // the correction
  splitt.RunHC4([&](int first, int last) { baselines.emplace_back(first, last); });
  EXPECT_EQ(baselines, (std::vector<std::pair<int, int>>{{0, 2}}));
  ASSERT_EQ(ui.Dialogs().size(), 2u);
  EXPECT_EQ(ui.Dialogs()[0].caption, "hC4");
  EXPECT_EQ(ui.Dialogs()[1].resourceId, DiagSeriesResist::kResourceId);
  EXPECT_EQ(Clipboard(), "0.5\r\n1.5\r\n2.5");
}

TEST_F(SeriesFitCommandsTest, HC4ThroughItsMenuItemSubtractsEachEntrysBaselineFirst) {
  // Entry e holds 1000 + i + 100 e: once each entry's mean between the red
  // cursors is taken away, the three entries of the range are equal and the
  // fourth keeps its samples.
  for (int e = 0; e < 6; ++e) doc.recording.GetResults(e)[3] = e + 0.5;  // initial values
  mainFrame.live.SeriesFitQuantity = 1;
  mainFrame.live.RelevantSegment = -1;
  mainFrame.live.SeriesFitFunction = 0;
  ui.AnswerDialogOk({DialogAction::Text(1009, "1"), DialogAction::Text(1010, "3")});
  ui.AnswerDialogCancel();  // the correction
  splitt.OnCommand(kHC4);
  const auto first = doc.recording.GetEntry(0).ChannelSamples(0);
  for (int e : {1, 2}) {
    const auto samples = doc.recording.GetEntry(e).ChannelSamples(0);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), samples.begin(), samples.end())) << e;
  }
  EXPECT_NE(first[0], 1000);
  EXPECT_EQ(doc.recording.GetEntry(3).ChannelSamples(0)[0], 1300);
  EXPECT_TRUE(doc.IsModified());
}

// An IV of the means between the cursors (entries 1..6, each 100 pA above
// the one before), fitted by a polynomial (a mean, a line) or by a user
// function; Subtract Baseline then takes each entry's mean between the red
// cursors away, so that every entry holds the same mean. The page shows the
// points measured on the new samples. A polynomial has one answer for them
// and follows them, in the page and in the box beside it, as the IV page
// does; the user function's curve is gone, and the page says so.
struct RemeasuredFit {
  int function;  // SeriesFitFunction
  int polyComponents;
  const char* label;  // on the page while the fit stands
};

class SubtractBaselineSeriesFitTest : public SeriesFitCommandsTest,
                                      public ::testing::WithParamInterface<RemeasuredFit> {};

TEST_P(SubtractBaselineSeriesFitTest, RedrawsThePointsFromTheNewSamples) {
  const RemeasuredFit& c = GetParam();
  VudSettings& live = mainFrame.live;
  live.Cursor = {0.0, 0.2, 0.5, 0.9, 0.0};
  live.SeriesFitQuantity = 0;  // the mean
  live.RelevantSegment = -1;   // over entry numbers
  live.SeriesFitFunction = c.function;
  live.PolyComponents = c.polyComponents;
  live.UserFunction = "A[0]+A[1]*X";
  live.AFit = {};
  live.AFit[0] = live.AFit[1] = 1;
  ui.AnswerDialogOk({DialogAction::Text(1009, "1"), DialogAction::Text(1010, "6")});
  splitt.OnCommand(kSeriesFit);
  ASSERT_EQ(Fit().pointCount, 6);
  const double rise = Fit().y[5] - Fit().y[0];
  ASSERT_GT(rise, 0.0) << "the old IV rises";
  ASSERT_TRUE(Page().HasText(c.label));
  ASSERT_NE(View().FitText(), nullptr);
  const double oldFirst = c.function == 0 ? Fit().coefficients[c.polyComponents - 1] : Fit().parameterTable[0];
  EXPECT_EQ(View().FitText()->GetText().rfind(SignificantText(oldFirst, 5) + "\r\n", 0), 0u)
      << "the box shows the fit: " << View().FitText()->GetText();

  ui.ClearRecords();
  ui.AnswerDialogOk({DialogAction::Check(DiagCCC::kUseAllId, true)});
  splitt.OnCommand(leak_command::kSubtractBaseline);
  ASSERT_TRUE(ui.Messages().empty()) << ui.MessageLog();
  for (int e = 0; e < 6; ++e) {
    SCOPED_TRACE(e);
    EXPECT_EQ(Fit().y[static_cast<std::size_t>(e)], doc.recording.GetResults(e)[1]) << "measured on the new samples";
    EXPECT_NEAR(Fit().y[static_cast<std::size_t>(e)], Fit().y[0], 1e-6 * rise);
  }
  const platform::RecordingCanvas page = Page();
  bool noted = false;
  for (const std::string& text : page.Texts()) noted = noted || text.find("The traces changed after this fit") == 0;
  if (c.function == 0) {
    // The least-squares line through the new points by its closed form.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int e = 0; e < 6; ++e) {
      const double x = Fit().x[static_cast<std::size_t>(e)], y = Fit().y[static_cast<std::size_t>(e)];
      sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    const double slope = (6 * sxy - sx * sy) / (6 * sxx - sx * sx);
    const double mean = sy / 6;
    ASSERT_EQ(Fit().fitType, SeriesFitRecord::kPolynomialFit);
    EXPECT_FALSE(noted);
    EXPECT_TRUE(page.HasText(c.label));
    const double shown = c.polyComponents == 1 ? Fit().coefficients[0] : Fit().coefficients[1];
    EXPECT_NEAR(shown, c.polyComponents == 1 ? mean : slope, 1e-9 * rise);
    if (c.polyComponents == 2) {
      EXPECT_NEAR(Fit().coefficients[0], (sy - slope * sx) / 6, 1e-9 * rise);
      EXPECT_LT(std::abs(Fit().coefficients[1]), 1e-6 * rise) << "the new points are level";
    }
    EXPECT_EQ(View().FitText()->GetText().rfind(SignificantText(shown, 5) + "\r\n", 0), 0u)
        << "the box shows the new fit: " << View().FitText()->GetText();
  } else {
    EXPECT_EQ(Fit().fitType, SeriesFitRecord::kNoFit);
    EXPECT_TRUE(noted);
    // The labels and the box beside the page hold no number of the fit
    // that is gone.
    for (const char* label : {"A[0] :", "* A[1] :"}) EXPECT_FALSE(page.HasText(label)) << label;
    EXPECT_EQ(View().FitText()->GetText(), "");
  }
}

// With no series or entry selected the page draws nothing, and the box
// beside it holds no number of the fit it showed before.
TEST_F(SeriesFitCommandsTest, APageThatDrawsNothingEmptiesTheBoxBesideIt) {
  SetPoints({{-60, 1e-9}, {-40, 2e-9}, {-20, 1.5e-9}});
  mainFrame.live.SeriesFitFunction = 0;
  mainFrame.live.PolyComponents = 1;
  View().SeriesFit(true);
  ASSERT_TRUE(Page().HasText("Mean"));
  ASSERT_NE(View().FitText()->GetText(), "");
  doc.seriesSelected = 0;
  doc.entrySelected = 0;
  EXPECT_FALSE(Page().HasText("Mean"));
  EXPECT_EQ(View().FitText()->GetText(), "");
}

INSTANTIATE_TEST_SUITE_P(MeanLineAndUserFunction, SubtractBaselineSeriesFitTest,
                         ::testing::Values(RemeasuredFit{0, 1, "Mean"}, RemeasuredFit{0, 2, "G "},
                                           RemeasuredFit{2, 2, "A[1] :"}));

}  // namespace
