/*
 * Checks the trace pane by the drawing operations it leaves on recording canvases, each with its
 * kind, pen and points. A test loads a made-up recording, selects an entry or a series, changes
 * the live display settings and draws; then it reads the cached picture, the pane's mapping (ax,
 * ay, bx, by) or the settings. Mouse tests need a paint first, because positions are read through
 * the mapping of the last drawing, and a menu's answer must be queued before the mouse action that
 * opens it. The last tests draw the same samples in two ways, which must agree operation by
 * operation.
 */
#include "shell/traces/Traces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/Menu.h"
#include "platform/Profile.h"
#include "platform/scripted/RecordingCanvas.h"
#include "platform/Printer.h"
#include "platform/scripted/ScriptedBackend.h"
#include "platform/scripted/ScriptedWindows.h"
#include "resources/CommandTable.h"
#include "shell/frame/MainFrame.h"
#include "shell/traces/OverviewTrace.h"
#include "shell/frame/Splitt.h"
#include "shell/document/VudDoc.h"
#include "noise/Spectrum.h"

namespace {

using platform::CanvasOp;
using platform::Point;
using platform::RGB;
using Kind = platform::CanvasOp::Kind;

// With this size a pane at gain 1 and offset 0 shows 65000 units on 650 pixels, so value v lies at
// y = 325 - v / 100, and a cursor's fraction times 1000 is its x. The pixel numbers expected below
// rest on both.
constexpr int kWidth = 1000;
constexpr int kHeight = 650;
constexpr platform::Color kBlack = RGB(0, 0, 0);

// One series per element of `sizes`: its entries' point counts. Sample i
// of every entry is value(e, i); scale 1e-12 A per sample unit.
Recording MakeRecording(const std::vector<std::vector<int>>& sizes, const std::function<int(int, int)>& value) {
  Recording r;
  int total = 0;
  // The entry table is allocated in one go, so the entries of the whole recording are counted
  // before any is filled.
  for (const auto& series : sizes) total += static_cast<int>(series.size());
  r.AllocTables(total, static_cast<int>(sizes.size()));
  // Entries are numbered on through the series, and firstEntry is the number reached when a series
  // begins: sizes {{1000}, {1000, 1000, 1000}} give first entries 0 and 1.
  int e = 0;
  for (int s = 0; s < static_cast<int>(sizes.size()); ++s) {
    Series& series = r.GetSeries(s);
    series.firstEntry = e;
    series.entryCount = static_cast<int>(sizes[static_cast<std::size_t>(s)].size());
    series.SampleTime = 1e-4;
    series.Gain = 1e-12;
    for (int points : sizes[static_cast<std::size_t>(s)]) {
      std::vector<std::int32_t> samples(static_cast<std::size_t>(points));
      for (int i = 0; i < points; ++i) samples[static_cast<std::size_t>(i)] = value(e, i);
      r.GetEntry(e).SetChannelData(0, samples);
      r.GetEntry(e).SetChannelScale(0, 1e-12);
      ++e;
    }
  }
  return r;
}

// Empty when both drew the same; else where and how they part.
std::string FirstDifference(const std::vector<CanvasOp>& a, const std::vector<CanvasOp>& b) {
  auto text = [](const std::vector<CanvasOp>& ops, std::size_t k) {
    // An index past the end is allowed and reads as "nothing", so the message also works when one
    // drawing has more operations than the other.
    if (k >= ops.size()) return std::string("nothing");
    std::string t = "kind " + std::to_string(static_cast<int>(ops[k].kind));
    for (const Point& p : ops[k].points) t += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return t;
  };
  // Runs to the end of the longer list, so two drawings that agree up to the point where one stops
  // still count as different.
  for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k)
    if (k >= a.size() || k >= b.size() || !(a[k] == b[k]))
      return "operation " + std::to_string(k) + ": " + text(a, k) + " against " + text(b, k);
  return "";
}

// Holds a main frame, a document and a split window whose lower view is the pane under test. The
// order of the members matters: guard puts ui in place before the frame and the windows are built
// and lets go of it only after they are destroyed, and traces is a reference into splitt.
class TracesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::CurrentProfile().FromText("");
    // Cursors are fractions of the window's width, so these stand at x = 100, 200, 300, 400 and
    // 250. The mouse tests place their clicks by these numbers.
    live().Cursor = {0.1, 0.2, 0.3, 0.4, 0.25};
    ui.Screen().Attach(traces, {kWidth, kHeight});
  }

  VudSettings& live() { return mainFrame.live; }

  void Load(Recording r) { doc.recording = std::move(r); }
  // selectedIndex counts entries or series depending on which flag is set, so both flags are
  // written each time; otherwise the flag of an earlier selection would remain.
  void SelectEntry(int e) {
    doc.entrySelected = 1;
    doc.seriesSelected = 0;
    doc.selectedIndex = e;
  }
  void SelectSeries(int s) {
    doc.entrySelected = 0;
    doc.seriesSelected = 1;
    doc.selectedIndex = s;
    doc.currentSeries = s;
  }

  // A full paint; returns the recorder of the cached picture, emptied first.
  const platform::RecordingCanvas& Draw() {
    // A paint without this only copies the cached picture to the screen. The reference returned is
    // the pane's own recorder, which the next Draw empties, so a caller that compares two drawings
    // must copy the operations in between.
    traces.SetRecompute();
    ClearPicture();
    traces.OnPaint(screen);
    return Picture();
  }
  const platform::RecordingCanvas& Picture() {
    // Needs a cached bitmap, so a paint must have come first. The cast to a reference throws
    // std::bad_cast if the bitmap is not a recording one.
    return dynamic_cast<const platform::RecordingBitmap&>(*traces.CacheBitmap()).Recorder();
  }
  // What the overview strip drew last (nothing while it has no picture).
  std::vector<CanvasOp> OverviewOps() const {
    const OverviewTrace* strip = traces.GetOverview();
    if (!strip || !strip->Picture()) return {};
    return dynamic_cast<const platform::RecordingBitmap&>(*strip->Picture()).Recorder().Ops();
  }
  // The strip hands out its picture as const. The test casts that away only to empty the recorder,
  // so that what is read later comes from one drawing alone.
  void ClearOverview() {
    const OverviewTrace* strip = traces.GetOverview();
    if (strip && strip->Picture())
      const_cast<platform::RecordingCanvas&>(
          dynamic_cast<const platform::RecordingBitmap&>(*strip->Picture()).Recorder())
          .Clear();
  }
  void ClearPicture() {
    if (traces.CacheBitmap())
      const_cast<platform::RecordingCanvas&>(Picture()).Clear();
  }

  // The polylines drawn with that pen colour, in drawing order.
  static std::vector<std::vector<Point>> Polylines(const platform::RecordingCanvas& canvas, platform::Color colour) {
    // The points are copied, so the result stays valid after another Draw has emptied the
    // recorder.
    std::vector<std::vector<Point>> out;
    for (const CanvasOp* op : canvas.OpsOf(Kind::Polyline))
      if (op->pen.color == colour) out.push_back(op->points);
    return out;
  }

  platform::ScriptedBackend ui;
  platform::ScopedBackend guard{ui};
  CMainFrame mainFrame;
  CVudDoc doc;
  Splitt splitt{doc, mainFrame};
  Traces& traces = *splitt.GetLowerView();
  platform::RecordingCanvas screen{kWidth, kHeight};
};

// A quarter is cut off at each side, which leaves 500 of the 1000 samples at 1000 / 500 = 2 pixels
// each. The last one, 749, therefore stands at (749 - 250) x 2 = 998 and not on the right edge.
TEST_F(TracesTest, ZoomWindowMapsItsSamplesAcrossTheWholeWidth) {
  Load(MakeRecording({{1000}}, [](int, int i) { return 10 * i; }));
  SelectEntry(0);
  live().OffsetXLeft = 0.25;
  live().OffsetXRight = 0.25;
  const auto traces = Polylines(Draw(), kBlack);
  ASSERT_EQ(traces.size(), 1u);
  const auto& points = traces[0];
  ASSERT_EQ(points.size(), 500u) << "samples 250 to 749";
  EXPECT_EQ(doc.firstVisibleSample, 250);
  EXPECT_EQ(doc.lastVisibleSample, 749);
  EXPECT_EQ(points.front().x, 0);
  EXPECT_EQ(points.back().x, 998) << "two pixels per sample";
  // Sample 250 holds 2500: 2500 x (-650 / 65000) + 325.
  EXPECT_EQ(points.front().y, 300);
  // Sample 749 holds 7490, and 7490 x -0.01 = -74.9 is cut to -74 before the zero line's 325 is
  // added; rounding the sum instead would give another pixel.
  EXPECT_EQ(points.back().y, 325 - 74);
}

// The longer entry sets the time axis for both. With a quarter cut off at each side the window is
// samples 125 to 374 at 4 pixels each; the short entry has 125 to 299 of them, 175 points, the
// last at 174 x 4 = 696. With 0.7 cut off on the left the window starts at sample 350, past its
// end.
TEST_F(TracesTest, ShorterEntryEndsAtItsLastSample) {
  Load(MakeRecording({{500, 300}}, [](int, int i) { return i; }));
  SelectSeries(0);
  struct Case {
    double left, right;
    std::size_t shortPoints;
    int lastX;
  } cases[] = {{0.0, 0.0, 300, 598}, {0.25, 0.25, 175, 696}, {0.7, 0.0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    live().OffsetXLeft = c.left;
    live().OffsetXRight = c.right;
    const auto drawn = Polylines(Draw(), kBlack);
    if (c.shortPoints == 0) {
      EXPECT_EQ(drawn.size(), 1u) << "the window begins after the short entry's end";
      continue;
    }
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].size(), c.shortPoints);
    EXPECT_EQ(drawn[1].back().x, c.lastX);
  }
}

TEST_F(TracesTest, FullScaleValuesLieOnTheEdges) {
  // The pane shows 65000 units, half of them above zero, so +32500 and -32500 are exactly the
  // values that reach y = 0 and y = 650.
  Load(MakeRecording({{4}}, [](int, int i) { return i % 2 ? -32500 : 32500; }));
  SelectEntry(0);
  live().DisplayGain = 1.0;
  live().OffsetY = 0.0;
  const auto drawn = Polylines(Draw(), kBlack);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0][0].y, 0);
  EXPECT_EQ(drawn[0][1].y, kHeight);
  // Offset 1 puts value 0 on the top edge, -1 on the bottom edge.
  for (auto [offset, zeroY] : {std::pair{1.0, 0}, std::pair{-1.0, kHeight}}) {
    live().OffsetY = offset;
    Draw();
    // by is the pixel row of value 0. The offset counts in half panes, so 1 moves the row from 325
    // up by 325 to 0 and -1 moves it down to 650.
    EXPECT_EQ(traces.by, zeroY);
  }
}

// The length is fitted to a prefix and then to a step: 3.46 ms becomes 5 ms, 940 µs becomes 750
// µs. The two extreme lengths end at fixed results, 1e16 A at 750 A and 1e-25 A at 1 yA.
TEST(ScaleBarLabel, RoundsToThePrefixSteps) {
  struct Case {
    double length;
    const char* unit;
    double rounded;
    const char* label;
  } cases[] = {
      {0.00346, "s", 0.005, "5 ms"},         {0.00094, "s", 0.00075, "750 \xC2\xB5s"}, {1.5e-12, "A", 1e-12, "1 pA"},
      {2.5, "s", 2.0, "2  s"},               {45.0, "V", 50.0, "50  V"},              {77.0, "s", 75.0, "75  s"},
      {3.2e4, "Hz", 2e4, "20 kHz"},          {1e16, "A", 750, "750 A"},    {1e-25, "A", 1e-24, "1 yA"},
      // A ratio (an open probability) is labelled by its number.
      {0.23, "1", 0.2, "0.2"},               {1.7, "1", 1.0, "1"},
  };
  for (const Case& c : cases) {
    // ScaleBarLabel overwrites its argument with the rounded length, so it gets a copy and
    // c.length stays intact for the messages.
    double length = c.length;
    std::string label;
    ScaleBarLabel(length, c.unit, label);
    EXPECT_NEAR(length, c.rounded, std::fabs(c.rounded) * 1e-12) << c.length;
    EXPECT_EQ(label, c.label) << c.length;
  }
}

// Cursor 1 and level 1 are made the active ones, so that cursor 0 and level 0 can be checked in
// their plain red. The levels 1000 and -2000 lie at 325 - 10 and 325 + 20.
TEST_F(TracesTest, ScaleBarsAndCursorsWhereTheMappingPutsThem) {
  Load(MakeRecording({{1000}}, [](int, int i) { return i; }));
  SelectEntry(0);
  live().ActiveCursor = 1;
  live().Level = {1000, -2000};
  live().ActiveLevel = 1;
  const auto& picture = Draw();
  // 1000 samples of 0.1 ms: a fifth of the window is 20 ms.
  EXPECT_TRUE(picture.HasText("20 ms"));
  bool timeBar = false;
  for (const CanvasOp* op : picture.OpsOf(Kind::LineTo))
    if (op->points == std::vector<Point>{{50, kHeight - 30}, {50 + 200, kHeight - 30}}) timeBar = true;
  EXPECT_TRUE(timeBar);
  // A fifth of 65000 units of 1 pA is 13 nA, shown as a 10 nA bar.
  EXPECT_TRUE(picture.HasText("10 nA"));
  // The first four cursors stand at 100 to 400. The fifth is set to 0.25, so the term in brackets
  // turns the 500 of the formula into 250.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(traces.GetCursorPixel(i), 100.0 * (i + 1) - (i == 4 ? 250 : 0));
  int redVertical = 0, greyHorizontalAt20 = 0, redHorizontalAtMinus10 = 0, blue = 0;
  for (const CanvasOp* op : picture.OpsOf(Kind::LineTo)) {
    const Point p = op->points.back();
    if (op->pen.color == RGB(255, 0, 0) && p.x == 100 && p.y == kHeight) ++redVertical;
    if (op->pen.color == RGB(0, 0, 255) && p.x == 250) ++blue;
    if (op->pen.color == RGB(150, 150, 150) && p == Point{kWidth, 325 + 20}) ++greyHorizontalAt20;
    if (op->pen.color == RGB(255, 0, 0) && p == Point{kWidth, 325 - 10}) ++redHorizontalAtMinus10;
  }
  EXPECT_EQ(redVertical, 1) << "cursor 0 is one plain line";
  EXPECT_EQ(blue, 1);
  EXPECT_EQ(greyHorizontalAt20, 1) << "the active horizontal cursor is grey";
  EXPECT_EQ(redHorizontalAtMinus10, 1);

  // Only the green cursors: no red, no blue, no horizontal cursors.
  live().OnlyGreenCursors = 1;
  // With the zero line off as well, fewer grey lines are left; the loop asks only that neither red
  // nor blue is used by any line.
  live().ShowZeroLine = 0;
  const auto& green = Draw();
  for (const CanvasOp* op : green.OpsOf(Kind::LineTo)) {
    EXPECT_NE(op->pen.color, RGB(255, 0, 0));
    EXPECT_NE(op->pen.color, RGB(0, 0, 255));
  }
}

// A dense trace is a solid band: what it would hide is drawn after it, and
// only the zero line, which the trace should hide, before it.
TEST_F(TracesTest, ScaleBarsAndCursorsAreDrawnOverTheTraces) {
  Load(MakeRecording({{500, 500}}, [](int, int i) { return i % 2 ? -30000 : 30000; }));
  // The active level is drawn in grey like the zero line. At value 0 it would end in the same
  // point and be taken for it below.
  live().Level = {1000, -2000};  // horizontal cursors off the zero line
  for (bool series : {false, true}) {
    SCOPED_TRACE(series ? "series" : "entry");
    if (series) SelectSeries(0);
    else SelectEntry(0);
    const auto& ops = Draw().Ops();
    // The number of operations stands for "not found", as no index can reach it. The ASSERT_LT
    // lines below rely on this before the positions are compared.
    const std::size_t none = ops.size();
    std::size_t firstTrace = none, lastTrace = 0, firstCursor = none, firstLabel = none, zeroLine = none;
    for (std::size_t k = 0; k < ops.size(); ++k) {
      const CanvasOp& op = ops[k];
      if (op.kind == Kind::Polyline && op.pen.color == kBlack) {
        firstTrace = std::min(firstTrace, k);
        lastTrace = k;
      }
      if (op.kind == Kind::LineTo && op.pen.color == RGB(0, 255, 0)) firstCursor = std::min(firstCursor, k);
      // The window holds 500 samples of 0.1 ms, 50 ms in all, and the time bar is a fifth of that:
      // 10 ms.
      if (op.kind == Kind::Text && op.text == "10 ms") firstLabel = std::min(firstLabel, k);
      if (op.kind == Kind::LineTo && op.pen.color == RGB(150, 150, 150) && op.points.back() == Point{kWidth, 325})
        zeroLine = k;
    }
    ASSERT_LT(firstTrace, none);
    ASSERT_LT(firstCursor, none);
    ASSERT_LT(firstLabel, none);
    ASSERT_LT(zeroLine, none);
    EXPECT_GT(firstCursor, lastTrace);
    EXPECT_GT(firstLabel, lastTrace);
    // zeroLine keeps the last match and firstTrace the first, so this demands that no grey line on
    // row 325 comes after a trace has begun.
    EXPECT_LT(zeroLine, firstTrace);
  }
}

TEST_F(TracesTest, ActiveCursorIsDashedWithGrey) {
  Load(MakeRecording({{1000}}, [](int, int i) { return i; }));
  SelectEntry(0);
  live().ActiveCursor = 2;
  const auto& picture = Draw();
  std::vector<platform::Color> pieces;
  for (const CanvasOp* op : picture.OpsOf(Kind::LineTo))
    if (op->points[0].x == 300 && op->pen.color != kBlack) pieces.push_back(op->pen.color);
  // The line is cut into pieces of 40 pixels, and a rest counts as a piece: (650 + 39) / 40 = 17,
  // sixteen full ones and one of 10 pixels. Black lines that start at x = 300 are left out above,
  // as they cannot be the cursor.
  ASSERT_EQ(pieces.size(), static_cast<std::size_t>((kHeight + 39) / 40));
  EXPECT_EQ(pieces[0], RGB(0, 255, 0));
  EXPECT_EQ(pieces[1], RGB(150, 150, 150));
  EXPECT_EQ(pieces[2], RGB(0, 255, 0));
}

TEST_F(TracesTest, PlainRepaintRestoresTheCachedPicture) {
  Load(MakeRecording({{500}}, [](int, int i) { return i; }));
  SelectEntry(0);
  Draw();
  ASSERT_EQ(Polylines(Picture(), kBlack).size(), 1u);
  ClearPicture();
  screen.Clear();

  // Unlike Draw, this paint does not ask for a recomputation first. The picture's recorder was
  // emptied, so any trace drawn again would show up in it, while the screen receives one bitmap.
  traces.OnPaint(screen);  // uncovered: no recomputation
  EXPECT_TRUE(Picture().Ops().empty()) << "the traces were not drawn again";
  EXPECT_EQ(screen.Count(Kind::Bitmap), 1);
  EXPECT_EQ(screen.Ops().size(), 1u);

  splitt.RedrawPanes();
  traces.OnPaint(screen);
  EXPECT_EQ(Polylines(Picture(), kBlack).size(), 1u) << "RedrawPanes makes the next paint draw anew";

  // A new pane size makes a new picture.
  ClearPicture();
  // Only the size changes and no recomputation is requested; the pane has to notice by itself that
  // the cached picture no longer fits.
  ui.Screen().HostOf(traces)->SetGeometry({0, 0, 800, 400});
  traces.OnPaint(screen);
  EXPECT_EQ(traces.cacheWidth, 800);
  EXPECT_EQ(Polylines(Picture(), kBlack).size(), 1u);
}

TEST_F(TracesTest, OverlayAllDrawsOverTheOldPicture) {
  Load(MakeRecording({{500}}, [](int, int i) { return i; }));
  SelectEntry(0);
  for (int overlay : {0, 1}) {
    live().OverlayAll = overlay;
    // The first drawing only provides an old picture. The second is the one examined, and Draw
    // empties the recorder before it, so the counts belong to it alone: one background fill
    // normally, none when overlaying.
    Draw();
    const auto& again = Draw();
    EXPECT_EQ(again.Count(Kind::FillRect), overlay ? 0 : 1);
    EXPECT_EQ(Polylines(again, kBlack).size(), 1u);
  }
}

// --- mouse ---

class TracesMouseTest : public TracesTest {
 protected:
  // Entry 0 forms a series of its own and entries 1 to 3 form the second, so both a series with
  // one entry and one with several can be selected. The final Draw gives the pane the mapping that
  // the clicks are read with.
  void SetUp() override {
    TracesTest::SetUp();
    Load(MakeRecording({{1000}, {1000, 1000, 1000}}, [](int, int i) { return 10 * i; }));
    SelectEntry(0);
    Draw();
  }
  // Two moves, one to the middle and one to the end, make the pane take away and redraw its rubber
  // band as a real drag would. The release carries no button flag.
  void Drag(int x0, int y0, int x1, int y1) {
    traces.OnLButtonDown(x0, y0, platform::MK_LBUTTON);
    traces.OnMouseMove((x0 + x1) / 2, (y0 + y1) / 2, platform::MK_LBUTTON);
    traces.OnMouseMove(x1, y1, platform::MK_LBUTTON);
    traces.OnLButtonUp(x1, y1, 0);
  }
};

// Both sides must exceed 6 pixels, so 6 x 20 is still a click, and the direction does not matter.
// No answer is queued, which leaves the menu dismissed: it opens, but the settings stay as they
// were.
TEST_F(TracesMouseTest, SmallRectangleDoesNothingSevenBySevenOpensTheMenu) {
  struct Case {
    int dx, dy;
    bool menu;
  } cases[] = {{6, 20, false}, {20, 6, false}, {7, 7, true}, {-7, -7, true}};
  for (const Case& c : cases) {
    const std::size_t before = ui.Menus().size();
    const auto settings = live();
    Drag(600, 300, 600 + c.dx, 300 + c.dy);
    ASSERT_EQ(ui.Menus().size(), before + (c.menu ? 1 : 0)) << c.dx << " x " << c.dy;
    EXPECT_EQ(live().OffsetXLeft, settings.OffsetXLeft);
    EXPECT_EQ(live().Cursor, settings.Cursor);
    if (!c.menu) continue;
    const platform::Menu& menu = ui.Menus().back();
    EXPECT_EQ(menu.resourceId, 215);
    ASSERT_NE(menu.Find(33183), nullptr);
    EXPECT_EQ(menu.Find(33183)->text, "Zoom into");
    EXPECT_TRUE(menu.Find(33185)->enabled);
  }
}

TEST_F(TracesMouseTest, RubberBandIsDrawnInvertedAndTakenAwayAgain) {
  // Clears what SetUp drew, so that the rectangles found below belong to this one drag.
  ClearPicture();
  Drag(600, 300, 640, 340);
  std::vector<platform::Rect> drawn;
  for (const CanvasOp* op : Picture().OpsOf(Kind::Rectangle)) {
    // Inverting the same pixels twice restores them, so the band can be removed by drawing it
    // again, without painting the traces anew.
    EXPECT_EQ(op->rop, platform::RasterOp::Not);
    drawn.push_back(op->rect);
  }
  // start, (start,mid) removed, mid drawn, mid removed, end drawn: the last one stays.
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.back(), (platform::Rect{600, 300, 640, 340}));
  // Cancel draws it once more, which removes it.
  ClearPicture();
  // The command uses the rectangle that the dismissed menu left standing. It must repeat exactly
  // those corners, or part of the band would stay in the picture.
  traces.OnCommand(traces_command::kCancelRectangle);
  ASSERT_EQ(Picture().Count(Kind::Rectangle), 1);
  EXPECT_EQ(Picture().OpsOf(Kind::Rectangle)[0]->rect, (platform::Rect{600, 300, 640, 340}));
}

// The reach is 5 pixels to either side. A click beyond it starts a rectangle, which here ends on
// the row where it began; with no height it opens no menu, and the cursor stays at 0.4.
TEST_F(TracesMouseTest, ClickNearACursorGrabsItFartherStartsAZoom) {
  // Cursor 3 is at x = 400.
  struct Case {
    int x;
    bool grabs;
  } cases[] = {{405, true}, {395, true}, {406, false}, {394, false}};
  for (const Case& c : cases) {
    // An earlier case may have moved cursor 3 to 0.45, so each case puts the cursors back and
    // draws, which also renews the pixel positions used to find the nearest one.
    live().Cursor = {0.1, 0.2, 0.3, 0.4, 0.25};
    Draw();
    traces.OnLButtonDown(c.x, 300, platform::MK_LBUTTON);
    EXPECT_EQ(traces.zoomRectangle, !c.grabs) << c.x;
    if (c.grabs) {
      EXPECT_EQ(traces.grabbedCursor, 3);
    }
    traces.OnMouseMove(450, 300, platform::MK_LBUTTON);
    traces.OnLButtonUp(450, 300, 0);
    EXPECT_DOUBLE_EQ(live().Cursor[3], c.grabs ? 0.45 : 0.4) << c.x;
    EXPECT_EQ(traces.leftDrag, 0);
  }
}

TEST_F(TracesMouseTest, CursorReleasedBesideTheTracesGoesToTheEdge) {
  struct Case {
    int grab, release;
    std::array<double, 5> cursors;
  } cases[] = {
      {100, -20, {0.0, 0.2, 0.3, 0.4, 0.25}},
      {200, 1200, {0.1, 1.0, 0.3, 0.4, 0.25}},
      {300, 450, {0.1, 0.2, 0.4, 0.45, 0.25}},  // green cursors swapped into order
  };
  for (const Case& c : cases) {
    live().Cursor = {0.1, 0.2, 0.3, 0.4, 0.25};
    Draw();
    const int undo = mainFrame.history.UndoIndex();
    traces.OnLButtonDown(c.grab, 300, platform::MK_LBUTTON);
    traces.OnMouseMove(c.release, 300, platform::MK_LBUTTON);
    traces.OnLButtonUp(c.release, 300, 0);
    EXPECT_EQ(live().Cursor, c.cursors) << c.release;
    EXPECT_NE(mainFrame.history.UndoIndex(), undo) << "the new cursor is an undo step";
    EXPECT_TRUE(traces.recompute);
  }
}

// What counts is how many entries the selection covers, not its kind. Series 0 has one entry and
// allows the command, series 1 has three and does not, while entry 2 of that series, selected by
// itself, allows it again.
TEST_F(TracesMouseTest, DefineBaselinePointNeedsOneEntry) {
  struct Case {
    bool series;
    int index;
    bool enabled;
  } cases[] = {{false, 0, true}, {true, 0, true}, {true, 1, false}, {false, 2, true}};
  for (const Case& c : cases) {
    if (c.series) SelectSeries(c.index);
    else SelectEntry(c.index);
    Draw();
    Drag(600, 300, 620, 320);
    ASSERT_FALSE(ui.Menus().empty());
    const platform::MenuItem* item = ui.Menus().back().Find(33184);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text, "Define a baseline point");
    EXPECT_EQ(item->enabled, c.enabled) << c.series << " " << c.index;
  }
}

TEST_F(TracesMouseTest, DefineBaselinePointAddsTheMeanOfTheRectangle) {
  // Queued ahead of the drag, because the menu opens inside OnLButtonUp and runs the chosen
  // command there.
  ui.AnswerMenu(traces_command::kDefineBaselinePoint);
  Drag(600, 300, 620, 320);
  const BaselinePoints& list = doc.recording.GetEntry(0).baselinePoints;
  ASSERT_EQ(list.Count(), 1);
  // Samples 599 .. 619 (10 x i): mean 6090 at index 609.
  EXPECT_EQ(list.items[0], (BaselinePoint{609, 6090}));
  EXPECT_EQ(doc.recording.GetEntry(0).baselineMarker, Entry::kHasBaselinePoints);
  EXPECT_TRUE(doc.IsModified());

  // With a series of three entries the command only redraws.
  SelectSeries(1);
  Draw();
  // Called directly, because for this selection the menu item would be disabled. The loop looks at
  // entries 1 to 3, the ones in the selected series.
  traces.OnDefineBaselinePoint();
  for (int e = 1; e < 4; ++e) EXPECT_EQ(doc.recording.GetEntry(e).baselinePoints.Count(), 0);
}

TEST_F(TracesMouseTest, ZoomIntoTheRectangle) {
  live().DisplayGain = 1.0;
  live().OffsetY = 0.0;
  live().ShowCursors = 0;  // nothing to grab near the edges
  Draw();
  ui.AnswerMenu(traces_command::kZoomInto);
  Drag(251, 100, 751, 500);
  // Pixel x stands for the fraction (x - 1) / 1000, so the rectangle from 251 to 751 spans 0.25 to
  // 0.75 and cuts a quarter off at each side.
  EXPECT_NEAR(live().OffsetXLeft, 0.25, 1e-12);
  EXPECT_NEAR(live().OffsetXRight, 0.25, 1e-12);
  // The values at y 100 and 500 now lie on the top and bottom edges.
  const double a = (100 - 325.0) / -0.01;
  // a is 22500 and b is -17500, so the rectangle is 40000 units high. Stretched over 650 pixels
  // this needs a gain of 65000 / 40000 = 1.625, and the two checks below hold to within a pixel.
  const double b = (500 - 325.0) / -0.01;
  Draw();
  EXPECT_NEAR(a * traces.ay + traces.by, 0.0, 1.0);
  EXPECT_NEAR(b * traces.ay + traces.by, kHeight, 1.0);
  EXPECT_EQ(doc.firstVisibleSample, 250);

  // A rectangle reaching left of the traces starts the window at 0.
  ui.AnswerMenu(traces_command::kZoomInto);
  // The window now shows half of the trace, so x = -600 stands for 0.25 - 0.5 x 0.601, about
  // -0.05, which is before the first sample and is limited to 0.
  Drag(-600, 100, 500, 500);
  EXPECT_EQ(live().OffsetXLeft, 0.0);
}

// Zooming on and on stops at a window of a few samples, which is drawn.
TEST_F(TracesMouseTest, ZoomStopsAtAFewSamples) {
  live().ShowCursors = 0;
  for (int i = 0; i < 4; ++i) {
    // Each zoom is measured in the window left by the one before, so the mapping has to be renewed
    // by a drawing first. A rectangle of 10 pixels leaves a hundredth of the width; unlimited,
    // four of them would leave 1e-8 of it.
    Draw();
    ui.AnswerMenu(traces_command::kZoomInto);
    Drag(400, 100, 410, 500);
  }
  const double width = 1.0 - live().OffsetXLeft - live().OffsetXRight;
  EXPECT_NEAR(width, Traces::kMinimumVisibleSamples / 1000.0, 1e-12);
  const auto drawn = Polylines(Draw(), kBlack);
  ASSERT_EQ(drawn.size(), 1u);
  // The points drawn must match the visible range that the pane reports to the document, with both
  // its ends included.
  EXPECT_EQ(static_cast<int>(drawn[0].size()), doc.lastVisibleSample - doc.firstVisibleSample + 1);
  // One sample less than the minimum is accepted, since the edges of the window may fall between
  // two samples.
  EXPECT_GE(drawn[0].size(), static_cast<std::size_t>(Traces::kMinimumVisibleSamples - 1));
}

TEST_F(TracesMouseTest, RightDragMovesTheNearerHorizontalCursor) {
  live().Level = {1000, -2000};  // lines at y 315 and 345
  Draw();
  // Row 340 is 5 pixels from the second level's line and 25 from the first, so level 1 is taken.
  // Where the click lies along the width plays no part.
  traces.OnRButtonDown(10, 340, platform::MK_RBUTTON);
  EXPECT_EQ(traces.grabbedCursor, 1);
  traces.OnMouseMove(10, 200, platform::MK_RBUTTON);
  traces.OnRButtonUp(10, 200, 0);
  // The level follows the mouse: row 200 is (200 - 325) / -0.01 = 12500.
  EXPECT_EQ(live().Level[1], 12500);
  EXPECT_EQ(live().Level[0], 1000);
  EXPECT_EQ(traces.rightDrag, 0);
}

TEST_F(TracesMouseTest, BaselinePointsAreGrabbedMovedAndDeleted) {
  Entry& entry = doc.recording.GetEntry(0);
  entry.baselinePoints.AddPoint(500, 1000);  // at (500, 315)
  entry.baselinePoints.AddPoint(520, 1000);  // at (520, 315)
  Draw();
  // Counts drawing operations, not markers: each filled marker is made of 15 ellipses.
  EXPECT_EQ(Picture().Count(Kind::Ellipse), 2 * 15) << "two filled markers";

  // 16 pixels off: nothing held, the right button moves a level instead.
  traces.OnRButtonDown(500, 331, platform::MK_RBUTTON);
  EXPECT_FALSE(traces.baselineDrag);
  traces.OnRButtonUp(500, 331, 0);

  ui.AnswerMenu(traces_command::kMoveBaselinePoint);
  // Both points are within reach of this click, 12 pixels to the left and 8 to the right, so it
  // shows that the nearer one is chosen and not the first one found.
  traces.OnRButtonDown(512, 318, platform::MK_RBUTTON);  // nearer the second point
  EXPECT_TRUE(traces.baselineDrag);
  EXPECT_EQ(traces.baselinePointIndex, 1);
  traces.OnMouseMove(512, 200, platform::MK_RBUTTON);
  // The menu opens on release. The point is held until then, and the answer decides whether it is
  // moved, deleted or left alone.
  traces.OnRButtonUp(512, 200, 0);
  EXPECT_EQ(ui.Menus().back().resourceId, 216);
  EXPECT_FALSE(traces.baselineDrag);
  // Only the value follows the mouse, from row 315 to row 200. The index stays at 520 although the
  // click was at x = 512.
  EXPECT_EQ(entry.baselinePoints.items[1], (BaselinePoint{520, 12500}));

  Draw();
  ui.AnswerMenu(traces_command::kDeleteBaselinePoint);
  traces.OnRButtonDown(500, 315, platform::MK_RBUTTON);
  traces.OnRButtonUp(500, 315, 0);
  ASSERT_EQ(entry.baselinePoints.Count(), 1);
  // Deleting closes the gap in the list, so the moved point has become item 0. It now lies at
  // (520, 200), where the next click looks for it.
  EXPECT_EQ(entry.baselinePoints.items[0].index, 520);

  // A dismissed menu lets the point go.
  Draw();
  // No answer is queued for this click, which is how the scripted menu is dismissed.
  traces.OnRButtonDown(520, 200, platform::MK_RBUTTON);
  EXPECT_TRUE(traces.baselineDrag);
  traces.OnRButtonUp(520, 200, 0);
  EXPECT_FALSE(traces.baselineDrag);
  EXPECT_EQ(entry.baselinePoints.Count(), 1);

  // A series of several entries holds no point.
  SelectSeries(1);
  doc.recording.GetEntry(1).baselinePoints.AddPoint(500, 1000);
  Draw();
  // The click is exactly on the point at (500, 315), so only the selection of several entries can
  // make this fail.
  EXPECT_FALSE(traces.HitTestBaselinePoint(500, 315));
}

// The recording has no fit curve, so the pick option finds nothing to act on. The right click then
// does not fall back to moving a level either, which rightDrag being 0 shows.
TEST_F(TracesMouseTest, PickOptionWithoutIdealisedTraceShowsNoMenu) {
  live().PickWithRightButton = 1;
  traces.OnRButtonDown(600, 300, platform::MK_RBUTTON);
  EXPECT_TRUE(ui.Menus().empty()) << "no idealised trace: nothing to pick";
  EXPECT_EQ(traces.rightDrag, 0);
  // A left click starts the zoom rectangle, not a transition drag.
  traces.OnLButtonDown(600, 300, platform::MK_LBUTTON);
  EXPECT_FALSE(traces.transitionDrag);
  EXPECT_TRUE(traces.zoomRectangle);
}

// --- overlays and modes ---

TEST_F(TracesTest, LeakAndFitCurveOverlays) {
  Load(MakeRecording({{1000}}, [](int, int i) { return i; }));
  SelectEntry(0);
  // A constant leak of 500 raises the trace by 5 pixels and gives the green line a known row, 325
  // - 5 = 320.
  doc.recording.GetEntry(0).SetChannelLeak(0, std::vector<std::int32_t>(1000, 500));
  FitCurve& curve = doc.recording.GetFitCurve(0);
  curve.present = 1;
  curve.start = 100;
  // The curve has values only for samples 100 to 149. The window begins at sample 120, so its
  // first 20 values are skipped and the rest must start at x = 0.
  curve.values.assign(50, -1000);
  live().ShowLeak = 1;
  live().LeakSubtract = 0;
  live().OffsetXLeft = 0.12;  // the window starts at sample 120
  const auto& picture = Draw();
  const auto black = Polylines(picture, kBlack);
  const auto green = Polylines(picture, RGB(0, 255, 0));
  const auto blue = Polylines(picture, RGB(0, 0, 255));
  ASSERT_EQ(black.size(), 1u);
  ASSERT_EQ(green.size(), 1u);
  ASSERT_EQ(blue.size(), 1u);
  // The recorded trace (samples + leak) while "Leak Subtract" is off.
  const double ay = -kHeight / 65000.0;
  EXPECT_EQ(black[0][0].y, static_cast<int>((120 + 500) * ay) + 325);
  EXPECT_EQ(green[0][0].y, static_cast<int>(500 * ay) + 325);
  // Curve values 20 .. 49 belong to samples 120 .. 149.
  EXPECT_EQ(blue[0].size(), 30u);
  EXPECT_EQ(blue[0].front().x, 0);
  EXPECT_EQ(blue[0].back().x, static_cast<int>(29 * traces.ax));
}

// Entries differ by 100 units, one pixel, so their lines can be told apart. From the second on,
// the line before is repeated in grey, which gives three black lines and two grey ones.
TEST_F(TracesTest, DimmedOverlayDrawsThePreviousEntryGrey) {
  Load(MakeRecording({{100, 100, 100}}, [](int e, int i) { return 100 * e + i; }));
  SelectSeries(0);
  live().DimmedOverlay = 1;
  const auto& picture = Draw();
  const auto black = Polylines(picture, kBlack);
  const auto grey = Polylines(picture, RGB(150, 150, 150));
  ASSERT_EQ(black.size(), 3u);
  ASSERT_EQ(grey.size(), 2u);
  EXPECT_EQ(grey[0], black[0]);
  EXPECT_EQ(grey[1], black[1]);
  // The points of the last entry are kept as the line to dim under the next drawing. A test that
  // compares two drawings with this option on has to set the count to 0 before each.
  EXPECT_EQ(traces.overlayCount, 100);
}

// The points of a long trace are bounded by the pixel columns, so the work
// arrays keep their size; the display filter needs them for every sample.
TEST_F(TracesTest, LongTracesReduceToColumnsAndGrowTheWorkArraysOnlyToFilter) {
  const int n = 3 * CMainFrame::kInitialWorkSize;
  Load(MakeRecording({{n}}, [](int, int i) { return (i % 7) * 100; }));
  SelectEntry(0);
  const auto& picture = Draw();
  EXPECT_EQ(mainFrame.workSize, CMainFrame::kInitialWorkSize);
  // The main frame joins points with one polyline only while they are no denser than the pixel
  // columns. Beyond that each column becomes a vertical line, so the loop below looks at LineTo
  // operations instead.
  EXPECT_EQ(picture.Count(Kind::Polyline), 0) << "more points than columns: one span per column";
  int rightmost = 0;
  for (const CanvasOp* op : picture.OpsOf(Kind::LineTo))
    if (op->pen.color == kBlack) rightmost = std::max(rightmost, op->points.back().x);
  EXPECT_EQ(rightmost, kWidth - 1);

  // Each output value of the filter depends on its neighbours, so the samples can no longer be
  // reduced to columns before it has run, and the arrays must hold the whole trace.
  live().FilterCutoff = 1000;
  Draw();
  EXPECT_GE(mainFrame.workSize, n);
}

// A zoomed window shows the same filtered values as the whole trace filtered:
// the filter reads the trace's own samples beyond the window's edges.
TEST_F(TracesTest, ZoomedFilteredWindowShowsTheWholeTraceFiltered) {
  const int n = 1000;
  Load(MakeRecording({{n}}, [](int, int i) { return 10 * i + (i % 13) * 37 - 3000; }));
  std::vector<std::int32_t> leak(n);
  for (int i = 0; i < n; ++i) leak[static_cast<std::size_t>(i)] = (i % 29) * 11;
  doc.recording.GetEntry(0).SetChannelLeak(0, leak);
  SelectEntry(0);
  live().FilterCutoff = 200;  // fc 0.02 at 100 us: a half width of 26 samples
  for (const int kind : {0, 1, 2})
    for (const int leakSubtract : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " leak subtract " << leakSubtract);
      live().FilterKind = kind;
      live().LeakSubtract = leakSubtract;
      std::vector<std::int32_t> whole(doc.recording.GetEntry(0).GetData(0), doc.recording.GetEntry(0).GetData(0) + n);
      // With leak subtraction off the pane shows samples plus leak. The sum must be made before
      // filtering, as the pane does, because filtered values are rounded and adding afterwards
      // could differ by a unit.
      if (!leakSubtract)
        for (int i = 0; i < n; ++i) whole[static_cast<std::size_t>(i)] += leak[static_cast<std::size_t>(i)];
      // Input and output are the same array, which FilterInts has to allow. The first argument is
      // the cutoff times the sample time, 200 Hz x 1e-4 s = 0.02.
      mainFrame.FilterInts(200 * 1e-4, whole.data(), whole.data(), n);
      // Besides a middle part and the whole trace, this takes ten samples at each end. They are
      // fewer than the filter's half width of 26, so a filter that saw only the window would give
      // other values.
      for (const auto& [first, count] : {std::pair{250, 500}, std::pair{0, 10}, std::pair{990, 10}, std::pair{0, n}}) {
        const Traces::DisplayedValues shown = traces.DisplayValues(0, 0, first, count);
        ASSERT_NE(shown.values, nullptr);
        // Copies the values at once, as the pointer leads to storage of the pane that a later call
        // may fill again.
        const std::vector<std::int32_t> got(shown.values, shown.values + count);
        EXPECT_EQ(got, std::vector<std::int32_t>(whole.begin() + first, whole.begin() + first + count))
            << "samples " << first << " to " << first + count - 1;
      }
    }
}

// The page is the screen's picture drawn afresh across the paper's width,
// in the shape of the pane, framed; the screen's mapping stays.
TEST_F(TracesTest, PrintedPageIsTheScreenPictureDrawnAcrossThePaper) {
  Load(MakeRecording({{100}}, [](int, int i) { return 10 * i; }));
  SelectEntry(0);
  const auto onScreen = Polylines(Draw(), kBlack);
  // Copied before printing starts, because drawing the page computes cursor positions for the
  // paper; both this and by are compared again at the end.
  const auto screenPixels = traces.cursorPixels;
  const int screenBy = traces.by;
  platform::PrintJob job;
  ASSERT_TRUE(traces.OnPreparePrinting(job));
  EXPECT_EQ(traces.printing, 1);
  EXPECT_EQ(job.pageCount, 1);

  // A paper twice as wide as the pane: everything twice as far apart.
  platform::RecordingCanvas printer(2 * kWidth, 4 * kHeight);
  // The paper is 2000 x 2600. Its width is used in full, and the height follows from the pane's
  // shape: 2000 x 650 / 1000 = 1300, half of the page.
  EXPECT_EQ(traces.PrintedArea(printer.GetSize()), (platform::Size{2 * kWidth, 2 * kHeight}));
  traces.OnPrint(printer, 0);
  // A bitmap here would be the screen's picture enlarged; the page has to be drawn with its own
  // lines.
  EXPECT_EQ(printer.Count(Kind::Bitmap), 0);
  const auto printed = Polylines(printer, kBlack);
  ASSERT_EQ(printed.size(), onScreen.size());
  ASSERT_EQ(printed[0].size(), onScreen[0].size());
  EXPECT_EQ(onScreen[0][50].x, 500) << "ten pixels per sample";
  EXPECT_EQ(printed[0][50].x, 1000) << "twenty page units per sample";
  // Screen and page cut their fractions off separately, so twice the screen's row can be one off.
  // Sample 7 holds 70: 0.7 becomes 0 on the screen and 1.4 becomes 1 on the page, 2 x 325 against
  // 649.
  for (std::size_t i = 0; i < printed[0].size(); ++i) EXPECT_NEAR(printed[0][i].y, 2 * onScreen[0][i].y, 1) << i;
  EXPECT_TRUE(printer.HasText(" ms")) << "the time scale bar";
  const auto frames = printer.OpsOf(Kind::Rectangle);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()->rect, (platform::Rect{0, 0, 2 * kWidth, 2 * kHeight}));
  traces.OnEndPrinting();
  EXPECT_EQ(traces.printing, 0);
  // The page was drawn with positions twice as far apart. Left in place, they would make the next
  // click on the screen miss the cursors.
  EXPECT_EQ(traces.cursorPixels, screenPixels) << "the screen's mapping stays for the mouse";
  EXPECT_EQ(traces.by, screenBy);
  EXPECT_EQ(traces.GetClientRect(), (platform::Rect{0, 0, kWidth, kHeight}));

  // "Overlay all" builds its picture from many drawings: the cache is printed.
  live().OverlayAll = 1;
  Draw();
  traces.OnPaint(screen);
  platform::RecordingCanvas overlaid(kWidth, kHeight);
  traces.OnPrint(overlaid, 0);
  EXPECT_EQ(overlaid.Count(Kind::Bitmap), 1);
  EXPECT_EQ(overlaid.Count(Kind::Polyline), 0);
}

// The command goes to the split window, which passes it on to its lower view. The last case
// returns to mode 0, so leaving the plots is tested too.
TEST_F(TracesTest, LowerWindowModes) {
  Load(MakeRecording({{100}}, [](int, int i) { return i; }));
  SelectEntry(0);
  platform::Menu menu = resources::LoadMenu(resources::kDocumentMenu, [](int) { return true; });
  struct Case {
    int command, mode;
  } cases[] = {{traces_command::kLowerWindowNoise, 1}, {traces_command::kLowerWindowSpectrum, 2},
               {traces_command::kLowerWindowTraces, 0}};
  for (const Case& c : cases) {
    // Drawing first uses up an earlier request to recompute, so the flag checked below was set by
    // the command.
    Draw();
    EXPECT_TRUE(splitt.OnCommand(c.command));
    EXPECT_EQ(traces.mode, c.mode);
    EXPECT_TRUE(traces.recompute);
    traces.UpdateLowerWindowMenu(menu);
    EXPECT_EQ(menu.Find(traces_command::kLowerWindowTraces)->checked, c.mode == 0);
    EXPECT_EQ(menu.Find(traces_command::kLowerWindowNoise)->checked, c.mode == 1);
    EXPECT_EQ(menu.Find(traces_command::kLowerWindowSpectrum)->checked, c.mode == 2);
  }
}

TEST_F(TracesTest, NoiseAndSpectrumPlotsDrawTheirFrameOnlyWithResults) {
  Load(MakeRecording({{100}}, [](int, int i) { return i; }));
  SelectEntry(0);
  Series& series = doc.recording.GetSeries(0);
  for (int mode : {1, 2}) {
    traces.mode = mode;
    const auto& empty = Draw();
    // Scale bars and cursors belong to the traces, so without results a plot has neither lines,
    // frames nor text.
    EXPECT_EQ(empty.Count(Kind::Polyline) + empty.Count(Kind::Rectangle) + empty.Count(Kind::Text), 0) << mode;
  }
  // With results: the mean (black) and the variance (blue) over the 100
  // visible points, and the spectrum's positive values on a log scale.
  series.noisePresent = 1;
  // The arrays get one element per visible sample, 100, and stay at zero except for the second,
  // which rises from 0 to 99 and supplies the blue variance line.
  for (auto& a : series.noiseArrays) a.assign(100, 0.0);
  for (int i = 0; i < 100; ++i) series.noiseArrays[1][static_cast<std::size_t>(i)] = i;
  series.spectrumPresent = 1;
  series.spectrumCount = 4;
  series.spectrumArray1 = {8, 4, 0, 1};
  traces.mode = 1;
  const auto& noise = Draw();
  ASSERT_EQ(Polylines(noise, kBlack).size(), 1u);
  EXPECT_EQ(Polylines(noise, kBlack)[0].size(), 100u);
  ASSERT_EQ(Polylines(noise, RGB(0, 0, 255)).size(), 1u);
  const auto variance = Polylines(noise, RGB(0, 0, 255))[0];
  // Pixel rows count downwards, so a larger value has a smaller y.
  EXPECT_LT(variance.back().y, variance.front().y) << "the largest variance highest";
  traces.mode = 2;
  const auto spectrum = Polylines(Draw(), kBlack);
  ASSERT_EQ(spectrum.size(), 1u);
  EXPECT_EQ(spectrum[0].size(), 3u) << "the value 0 has no logarithm";
}

// A trace alternating ±100 units has all its power at the Nyquist
// frequency, the spectrum's last bin, and none in the others: the page
// draws that one value, a decade from either end of the range it is given
// (H/1.2 − H/2.2 from the top).
TEST_F(TracesTest, ASpectrumWithItsPowerInOneBinMarksThatBin) {
  constexpr int F = 32, kPoints = 128;
  Load(MakeRecording({{kPoints}}, [](int, int i) { return i % 2 ? -100 : 100; }));
  SelectEntry(0);
  doc.recording.AllocSpectrumArrays(0, F);
  Series& series = doc.recording.GetSeries(0);
  AverageSpectrum(series.spectrumArray1, F, doc.recording, 0, 0, 0, {1}, 0, kPoints - 1, false);
  const std::vector<double>& S = series.spectrumArray1;
  // Compares with exactly 0.0, so the other 31 bins must cancel without any rounding remainder.
  // The plot skips zeros, and a tiny positive rest would add points to the single one expected.
  ASSERT_EQ(std::count(S.begin(), S.end(), 0.0), F - 1);
  ASSERT_GT(S.back(), 0.0);
  traces.mode = 2;
  const auto& picture = Draw();
  // Bin F - 1 stands at sample trunc((F - 1)·R/F) = 124 of the 128 across the pane.
  const Point at{static_cast<int>(124.0 * kWidth / kPoints), static_cast<int>(kHeight / 1.2 - kHeight / 2.2)};
  // A line from the bottom up to the value, with a short bar across its top.
  const auto marks = Polylines(picture, kBlack);
  // A single point would make a polyline without length, which shows nothing. The value is
  // therefore marked by two lines, an upright one at x = 968 and a bar across its top at y = 246.
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_EQ(marks[0], (std::vector<Point>{{at.x, kHeight}, at}));
  ASSERT_EQ(marks[1].size(), 2u);
  EXPECT_EQ(marks[1][0].y, at.y);
  EXPECT_EQ(marks[1][1].y, at.y);
  EXPECT_LT(marks[1][0].x, at.x);
  EXPECT_GT(marks[1][1].x, at.x);
  EXPECT_LE(marks[1][1].x - marks[1][0].x, 10) << "a mark, no line across the pane";
}

TEST_F(TracesTest, QuickSlotButtonsAndOverviewStrip) {
  auto* button = ui.Screen().Find<platform::ScriptedButton>(traces, Traces::kSettingsButtonId);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->GetText(), "Set 0");
  EXPECT_EQ(button->GetRect(), (platform::Rect{2, 2, 60, 20}));
  ASSERT_NE(traces.GetOverview(), nullptr);

  Load(MakeRecording({{1000}}, [](int, int i) { return i; }));
  SelectEntry(0);
  live().ShowOverviewWindow = 1;
  live().OffsetXLeft = 0.25;
  live().OffsetXRight = 0.5;
  Draw();
  OverviewTrace& strip = *traces.GetOverview();
  EXPECT_TRUE(strip.IsWindowVisible());
  EXPECT_EQ(ui.Screen().HostOf(strip)->Geometry(), (platform::Rect{kWidth - 200, 0, kWidth, 100}));
  const auto& picture = dynamic_cast<const platform::RecordingBitmap&>(*strip.Picture()).Recorder();
  const auto fills = picture.OpsOf(Kind::FillRect);
  // The first fill is the background and the second marks the part shown in the pane. On a strip
  // of 200 pixels it runs from 0.25 x 200 = 50 to (1 - 0.5) x 200 = 100.
  ASSERT_EQ(fills.size(), 2u);
  EXPECT_EQ(fills[1]->color, OverviewTrace::kGreen);
  EXPECT_EQ(fills[1]->rect, (platform::Rect{50, 0, 100, 100}));
  // The whole trace: 1000 samples on 200 pixels.
  EXPECT_GT(picture.Count(Kind::LineTo), 0);
  EXPECT_DOUBLE_EQ(strip.xScale, 0.2);

  // The strip belongs to the traces view and is hidden while a plot is shown, although
  // ShowOverviewWindow is still set.
  traces.mode = 1;
  Draw();
  EXPECT_FALSE(strip.IsWindowVisible());
}

TEST_F(TracesTest, TinyPaneAndEmptySelectionsDrawWithoutFault) {
  // Series 0 has an entry without samples and series 1 one with five. Series 7 and entry 9 do not
  // exist, so the selection points past both tables.
  Load(MakeRecording({{0}, {5}}, [](int, int i) { return i; }));
  for (auto [series, index] : {std::pair{true, 0}, std::pair{true, 1}, std::pair{true, 7}, std::pair{false, 9}}) {
    if (series) SelectSeries(index);
    else SelectEntry(index);
    for (platform::Rect size : {platform::Rect{0, 0, 2, 2}, platform::Rect{0, 0, 0, 0}, platform::Rect{0, 0, 300, 1}}) {
      ui.Screen().HostOf(traces)->SetGeometry(size);
      Draw();
    }
  }
  // A sample or level times this gain lies far beyond the range of int. Converting such a double
  // to int is undefined in C++, so the pane has to limit its coordinates first.
  live().DisplayGain = 1e300;
  live().Level = {2000000000, -2000000000};
  ui.Screen().HostOf(traces)->SetGeometry({0, 0, kWidth, kHeight});
  SelectSeries(1);
  Draw();
  // Nothing is compared: the test passes when each of these drawings returns without a crash or an
  // exception.
  SUCCEED();
}

}  // namespace

namespace {

// Whole-run and reduced points drawn by the main frame give the same picture.
TEST(MapTracePoints, ColumnReductionDrawsWhatTheWholeTraceDraws) {
  platform::ScriptedBackend ui;
  platform::ScopedBackend guard(ui);
  CMainFrame mainFrame;
  std::vector<std::int32_t> values(5000);
  std::uint32_t state = 7;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A small generator with a fixed start repeats the same noise in each run; its unsigned
    // arithmetic wraps round by definition. The upper 12 bits less 2048 give values from -2048 to
    // 2047.
    state = state * 1103515245u + 12345u;
    // Noise with flat stretches, so that single-valued columns occur too.
    values[i] = (i / 300) % 2 ? 40 : static_cast<std::int32_t>(state >> 20) - 2048;
  }
  struct Case {
    int n;
    long long first;
    // The scales range from one pixel per sample down to 0, where all samples share a column. At
    // 0.9999 almost each sample has its own column and few are shared, and the nonzero first
    // samples make the columns begin at odd places.
    double xScale;
  } cases[] = {{5000, 0, 0.2}, {5000, 13, 0.0731}, {5000, 0, 1.0}, {4999, 250, 0.9999}, {3, 0, 0.001},
               {5000, 0, 0.0}, {700, 5, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xScale);
    std::vector<Point> whole(static_cast<std::size_t>(c.n));
    std::vector<Point> reduced(static_cast<std::size_t>(c.n));
    ASSERT_EQ(MapTracePoints(values.data(), c.n, c.first, c.xScale, 3, -0.07, 200, false, whole.data()), c.n);
    const int m = MapTracePoints(values.data(), c.n, c.first, c.xScale, 3, -0.07, 200, true, reduced.data());
    EXPECT_LE(m, c.n);
    // Callers size their arrays by this bound, so it must not be less than the number of points
    // written.
    EXPECT_LE(m, MappedPointBound(c.n, c.first, c.xScale, true));
    if (c.xScale < 0.1 && c.n > 1000) {
      // At 0.0731 pixels about 14 samples fall into one column, so less than half of the points
      // should remain; otherwise the reduction saves nothing.
      EXPECT_LT(m, c.n / 2);
    }
    platform::RecordingCanvas a, b;
    mainFrame.DrawPolyline(whole.data(), c.n, a);
    mainFrame.DrawPolyline(reduced.data(), m, b);
    ASSERT_EQ(a.Ops().size(), b.Ops().size());
    for (std::size_t k = 0; k < a.Ops().size(); ++k) {
      EXPECT_EQ(a.Ops()[k].kind, b.Ops()[k].kind) << k;
      EXPECT_EQ(a.Ops()[k].points, b.Ops()[k].points) << k;
    }
  }
}

// Long traces are drawn from their entries' min/max summaries: every pixel
// column must come out exactly as when every sample is read, whatever the
// trace, the zoom window and the pane's size.
TEST_F(TracesTest, SummaryDrawsExactlyWhatEverySampleDraws) {
  // The fixed seed makes a failing round come back in the next run, and the trace message names
  // the round, the width and the number of points.
  std::mt19937 gen(2144);
  auto uniform = [&gen](double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); };
  platform::ScriptedHost& host = *ui.Screen().HostOf(traces);
  for (int round = 0; round < 24; ++round) {
    const int entries = round % 4 == 3 ? 3 : 1;
    std::vector<std::vector<std::int32_t>> walks;
    std::vector<int> sizes;
    for (int e = 0; e < entries; ++e) {
      // The logarithm is drawn evenly, so short traces of about a hundred samples come up as often
      // as ones of a million; an even draw of the length itself would give almost only long ones.
      const int points = static_cast<int>(std::exp(uniform(std::log(50.0), std::log(3.0e6))));
      std::vector<std::int32_t> walk(static_cast<std::size_t>(points));
      std::int32_t x = 0;
      for (std::int32_t& v : walk) {
        x += static_cast<std::int32_t>(gen() % 201) - 100;
        // About one sample in 5000 stands 50000 above the walk, which itself goes on unchanged.
        // Such a single peak must survive in the summary of its block. The walk stays below 3e6 x
        // 100 = 3e8, well inside 32 bits.
        v = gen() % 5000 == 0 ? x + 50000 : x;
      }
      walks.push_back(std::move(walk));
      sizes.push_back(points);
    }
    Load(MakeRecording({sizes}, [&walks](int e, int i) { return walks[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)]; }));
    if (entries == 1) SelectEntry(0);
    else SelectSeries(0);
    const int width = static_cast<int>(uniform(40, 1700));
    host.SetGeometry({0, 0, width, static_cast<int>(uniform(60, 900))});
    live().OffsetXLeft = round % 3 == 0 ? 0.0 : uniform(0.0, 0.6);
    // The two cuts together stay below 0.95, so at least a twentieth of the trace is visible.
    // Rounds divisible by 3 or 5 keep the trace's own start or end in the window.
    live().OffsetXRight = round % 5 == 0 ? 0.0 : uniform(0.0, 0.95 - live().OffsetXLeft);
    live().DisplayGain = std::exp(uniform(std::log(0.05), std::log(50.0)));
    live().OffsetY = uniform(-1.0, 1.0);
    live().ShowOverviewWindow = round % 2;
    // Rounds 3, 11 and 19, which are among those with three entries, since a dimmed copy needs a
    // line drawn before it.
    live().DimmedOverlay = round % 8 == 3;
    SCOPED_TRACE(testing::Message() << "round " << round << " width " << width << " points " << sizes[0]);

    // Both start without a dimmed copy of an earlier drawing.
    traces.drawFromSummary = true;
    traces.overlayCount = 0;
    ClearOverview();
    // A copy, because the second Draw below empties the same recorder. The strip's operations are
    // copied for the same reason.
    const std::vector<CanvasOp> summarised = Draw().Ops();
    const std::vector<CanvasOp> stripSummarised = OverviewOps();
    traces.drawFromSummary = false;
    traces.overlayCount = 0;
    ClearOverview();
    const std::vector<CanvasOp> everySample = Draw().Ops();
    ASSERT_EQ(FirstDifference(summarised, everySample), "");
    ASSERT_EQ(FirstDifference(stripSummarised, OverviewOps()), "") << "overview strip";
  }
}

// A filter or a paste changes the samples under the pane; the next drawing
// shows the new samples, not the summary of the old ones.
TEST_F(TracesTest, EditedEntriesAreDrawnFromTheirNewSamples) {
  const int n = 300000;
  Load(MakeRecording({{n, n}}, [](int e, int i) { return e == 0 ? (i % 1000) * (i % 7) : 4000 - (i % 333) * 9; }));
  SelectEntry(0);
  // Draws with and without the summary and returns the first picture. A summary left over from old
  // samples would differ from the drawing that reads each sample, so calling this after an edit is
  // the actual test.
  auto drawBoth = [this] {
    traces.drawFromSummary = true;
    const std::vector<CanvasOp> summarised = Draw().Ops();
    traces.drawFromSummary = false;
    EXPECT_EQ(FirstDifference(summarised, Draw().Ops()), "");
    return summarised;
  };
  const auto before = drawBoth();

  // In place, as the filter commands write their results.
  Entry& entry = doc.recording.GetEntry(0);
  std::int32_t* samples = entry.GetData(0);
  // Writes straight through the pointer from GetData, so the entry is not told about the change by
  // any setter.
  mainFrame.FilterInts(0.002, samples, samples, n);
  const auto filtered = drawBoth();
  // Makes sure that the edit shows in the picture at all; if it did not, the comparison in
  // drawBoth would also pass with an old summary.
  EXPECT_NE(filtered, before);

  mainFrame.CopyEntryToClipboard(1, 0, doc.recording, false);
  // The copy of entry 1 goes in before entry 0 and becomes entry 0 itself. The selection keeps its
  // index, so the pane now shows other samples under the same number.
  mainFrame.PasteEntryBefore(0, 0, doc.recording);
  const auto pasted = drawBoth();
  EXPECT_NE(pasted, filtered);
}

}  // namespace
