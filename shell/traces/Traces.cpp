/*
 * Draws the selected entry or series into a cached bitmap and turns mouse gestures on it into
 * changes of cursors, levels, zoom and baseline points. OnDraw copies the cache back unless a
 * redraw is due; then DrawSelection sets the mapping ax, bx, ay, by and draws with it. The mouse
 * handlers invert that mapping, so it has to stay the one of the picture on the screen. They
 * change the live settings or the recording and then request a redraw. The main frame's work
 * arrays are scratch space shared by the drawing methods, and their content lasts only until the
 * next use.
 */
#include "shell/traces/Traces.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <numbers>

#include "platform/WaitCursor.h"
#include "platform/MessageBoxes.h"
#include "core/util/NumberText.h"
#include "platform/UiHelpers.h"
#include "platform/Backend.h"
#include "platform/Controls.h"
#include "platform/Frames.h"
#include "platform/Menu.h"
#include "platform/Printer.h"
#include "platform/WindowFactory.h"
#include "resources/CommandTable.h"
#include "core/numerics/FilterDispatch.h"
#include "shell/frame/MainFrame.h"
#include "shell/traces/OverviewTrace.h"
#include "shell/frame/Splitt.h"
#include "core/settings/VudSettings.h"

namespace {

bool HasEntry(const Recording& rec, int e) { return e >= 0 && e < rec.GetEntryCount(); }
bool HasSeries(const Recording& rec, int s) { return s >= 0 && s < rec.GetSeriesCount(); }

using platform::Canvas;
using platform::Point;
using platform::Rect;

// The value range of 65000 sample units fills the pane height at gain 1.
constexpr double kFullScale = 65000.0;
constexpr int kMarkerType = 4;  // filled circle
constexpr int kMarkerHalfSize = 15;
// HitTestBaselinePoint compares squared distances with the square of this, so a click hits within
// a circle of 15 pixels around the marker's centre.
constexpr int kBaselineHitRadius = 15;
// The row of Set buttons along the pane's top edge ends here; the texts of
// the sine mode start below it, where the buttons do not cover them.
constexpr int kButtonRowBottom = 20;
constexpr int kSineTextLeft = 10;
int SineTextTop(int line, Canvas& dc) { return kButtonRowBottom + 4 + line * (dc.GetTextHeight() + 2); }

// trunc() into an int for sample indices and levels; NaN gives 0.
int TruncInt(double value) {
  // std::clamp would let NaN through, and converting NaN to int is undefined behaviour.
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<int>::min();
  constexpr double hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(value, lo, hi));
}

// Keeps infinities and NaN, which extreme gains or offsets can produce, out of the pane mapping by
// turning them into 0.
double Finite(double value) { return std::isfinite(value) ? value : 0.0; }

// Adds in 64 bits and clamps, so 2147483647 + 1 stays 2147483647 instead of overflowing.
std::int32_t SaturatedSum(std::int32_t a, std::int32_t b) {
  const long long sum = static_cast<long long>(a) + b;
  return static_cast<std::int32_t>(
      std::clamp<long long>(sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The state a fresh device context starts with.
void ResetCanvas(Canvas& dc) {
  dc.SelectPen(platform::Pen{});
  dc.SelectBrush(platform::Brush{});
  dc.SelectFont(platform::Font{});
  dc.SetTextColor(platform::RGB(0, 0, 0));
  dc.SetBkColor(platform::RGB(255, 255, 255));
  dc.SetBkMode(platform::BackgroundMode::Transparent);
  dc.SetTextAlign(platform::TA_LEFT | platform::TA_TOP);
  dc.SetROP2(platform::RasterOp::CopyPen);
}

}  // namespace

// ---------------------------------------------------------------- mapping

namespace {

// Samples may share a pixel column only when lines are drawn and a sample is at most one pixel
// wide. A NaN or negative scale fails the comparisons, and each sample is then mapped by itself.
bool ReducesColumns(bool columns, double xScale) { return columns && xScale >= 0.0 && xScale <= 1.0; }

}  // namespace

// At 0.25 pixels per sample a column holds about four samples, the number from which
// MapTracePoints searches for extremes; with fewer samples per column a summary would hardly be
// consulted.
bool WorthSummarising(bool columns, double xScale) { return columns && xScale >= 0.0 && xScale <= 0.25; }

// Upper limit of the points MapTracePoints writes for the same arguments, used to size the arrays
// beforehand. A reduced column yields at most three points: 10001 samples at a scale of 0.01 from
// first = 0 reach from pixel 0 to 100, so 101 columns and 303 points. Without reduction the limit
// is n.
int MappedPointBound(int n, long long first, double xScale, bool columns) {
  if (n <= 0) return 0;
  if (!ReducesColumns(columns, xScale)) return n;
  // x never falls with i, so the columns are those from the first x to the last.
  const long long span = static_cast<long long>(PanePixel(static_cast<double>(first + n - 1) * xScale)) -
                         PanePixel(static_cast<double>(first) * xScale);
  return static_cast<int>(std::min<long long>(n, 3 * (span + 1)));
}

// Turns samples into pane points and returns their number. `first` is the distance of v[0] from
// the sample that lies at xOffset. With reduction, consecutive samples of equal x form a run [i,
// j), and a run of more than three is replaced by its first, lowest and highest value. `out` needs
// room for MappedPointBound points.
int MapTracePoints(const std::int32_t* v, int n, long long first, double xScale, int xOffset, double yScale,
                   int yOffset, bool columns, Point* out, const SampleSummary* summary, std::size_t summaryFirst) {
  if (n <= 0) return 0;
  auto xOf = [&](long long i) { return PanePixel(static_cast<double>(first + i) * xScale) + xOffset; };
  auto yOf = [&](std::int32_t value) { return PanePixel(value * yScale) + yOffset; };
  if (!ReducesColumns(columns, xScale)) {
    for (int i = 0; i < n; ++i) out[i] = {xOf(i), yOf(v[i])};
    return n;
  }
  int count = 0;
  long long i = 0;
  while (i < n) {
    const int x = xOf(i);
    // The first sample of the next column: estimated from the scale, then
    // settled on the mapping itself.
    long long j = n;
    // At a scale of 0 each sample falls on the same column, so j stays at n and the whole trace
    // becomes one run.
    if (xScale > 0) {
      // Jumps close to the end of the column instead of testing each sample: column 5 at a scale
      // of 0.25, with both offsets 0, gives 24. The two loops below then move j to where xOf
      // really changes, as the rounding to pixels can put the border elsewhere.
      const double estimate = std::ceil((x - xOffset + 1) / xScale) - static_cast<double>(first);
      // The lower bound i + 1 makes each run at least one sample long; without it an estimate at
      // or before i could keep the outer loop from advancing.
      j = std::clamp<long long>(static_cast<long long>(std::clamp(estimate, 0.0, static_cast<double>(n))), i + 1, n);
      while (j > i + 1 && xOf(j - 1) > x) --j;
      while (j < n && xOf(j) <= x) ++j;
    }
    // Up to three samples are copied as they are, since the extremes would not save a point.
    if (j - i <= 3) {
      for (long long k = i; k < j; ++k) out[count++] = {xOf(k), yOf(v[k])};
    } else {
      std::int32_t low = v[i];
      std::int32_t high = v[i];
      if (summary) {
        // The summary counts from the channel's first sample, while v starts at summaryFirst. The
        // pointer is moved back and the indices forward by the same amount, so both name the same
        // samples.
        summary->Extremes(v - summaryFirst, summaryFirst + static_cast<std::size_t>(i),
                          summaryFirst + static_cast<std::size_t>(j), low, high);
      } else {
        for (long long k = i + 1; k < j; ++k) {
          low = std::min(low, v[k]);
          high = std::max(high, v[k]);
        }
      }
      // The first sample joins the line coming from the previous column; the step from low to high
      // then draws the full vertical extent of the column.
      out[count++] = {x, yOf(v[i])};
      out[count++] = {x, yOf(low)};
      out[count++] = {x, yOf(high)};
    }
    i = j;
  }
  return count;
}

// ---------------------------------------------------------------- scale bars

void ScaleBarLabel(double& length, const std::string& unit, std::string& label) {
  // Replaces the wished length by a round one and writes the matching label. For 0.037 and unit
  // "s" the prefix table gives "m" with divisor 0.001, the scaled 37 is below 41 and becomes 20,
  // so the length returns as 0.02 and the label reads "20 ms". Callers must draw the bar with the
  // changed length.
  struct Prefix {
    double below;
    const char* text;
    double divisor;
  };
  static constexpr Prefix kPrefixes[] = {
      {1e-21, "y", 1e-24}, {1e-18, "z", 1e-21}, {1e-15, "a", 1e-18}, {1e-12, "f", 1e-15}, {1e-9, "p", 1e-12},
      {1e-6, "n", 1e-9},   {1e-3, "\xC2\xB5", 1e-6}, {1.0, "m", 1e-3}, {1e3, " ", 1.0},     {1e6, "k", 1e3},
      {1e9, "M", 1e6},     {1e12, "G", 1e9},    {1e15, "T", 1e12},
  };
  struct Step {
    double below;
    int rounded;
  };
  // The first row whose limit lies above the scaled value wins, so the rows must stay in rising
  // order. The round number can be larger than the wished one: 8 becomes 10. From 751 on the
  // preset 750 is used.
  static constexpr Step kSteps[] = {{2, 1},    {3.1, 2},   {7.1, 5},   {16, 10},   {41, 20},
                                    {74, 50},  {80, 75},   {151, 100}, {401, 200}, {751, 500}};

  const double magnitude = std::fabs(length);
  const char* prefix = "";
  double divisor = 1.0;
  for (const Prefix& p : kPrefixes)
    if (magnitude < p.below) {
      prefix = p.text;
      divisor = p.divisor;
      break;
    }
  const double scaled = length / divisor;
  int rounded = 750;
  for (const Step& step : kSteps)
    if (scaled < step.below) {
      rounded = step.rounded;
      break;
    }
  length = rounded * divisor;
  // A ratio (unit "1", an open probability) is labelled by its number.
  label = unit == "1" ? ShortNumberText(length, 3) : std::to_string(rounded) + " " + prefix + unit;
}

// ---------------------------------------------------------------- life

Traces::Traces(Splitt& frame) : Pane(frame) {
  // Each button gets its index as slot number and a pointer to the main frame's history, which
  // therefore has to outlive the pane.
  for (int i = 0; i < static_cast<int>(quickSlotButtons.size()); ++i)
    quickSlotButtons[static_cast<std::size_t>(i)] = SettingsButton(&frame.GetMainFrame().history, i);
}

Traces::~Traces() = default;

VudSettings& Traces::Live() { return GetMainFrame().live; }

int Traces::Width() const { return GetClientRect().Width(); }
int Traces::Height() const { return GetClientRect().Height(); }

void Traces::OnCreate() {
  // Either this or the first OnDraw creates the controls, whichever runs first; the flag keeps the
  // other from creating them again.
  if (!firstDrawing) return;
  CreatePaneControls();
  firstDrawing = false;
}

void Traces::CreatePaneControls() {
  if (!Host()) return;  // an unplaced pane has nowhere to put them
  auto& windows = platform::Current().Windows();
  const Rect c = GetClientRect();
  const Rect places[5] = {
      {c.left + 2, c.top + 2, c.left + 60, c.top + kButtonRowBottom},
      {c.left + 62, c.top + 1, c.left + 120, c.top + kButtonRowBottom},
      {c.left + 122, c.top + 1, c.left + 180, c.top + kButtonRowBottom},
      {c.left + 182, c.top + 1, c.left + 240, c.top + kButtonRowBottom},
      {c.left + 242, c.top + 1, c.left + 300, c.top + kButtonRowBottom},
  };
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto& button = buttons_[i];
    button = windows.CreateButton(*this, kSettingsButtonId, places[i], platform::ButtonKind::Push,
                                  "Set " + std::to_string(i));
    button->Show(false);
    // A left click does nothing; the right button offers the quick slot.
    button->onClick = [] {};
    button->onContextMenu = [this, i](Point screen) {
      // The context-menu point is already in screen coordinates. With an empty button rectangle
      // OnRButtonDown adds no further offset to it.
      quickSlotButtons[i].SetWindowRect({});
      quickSlotButtons[i].OnRButtonDown(screen.x, screen.y);
    };
    button->Show(true);
  }
  // The strip goes straight to its corner, shown only when it is wanted: a
  // window system that skips painting what an opaque child covers would
  // otherwise never let the pane draw (and so hide or move the strip).
  overview_ = std::make_unique<OverviewTrace>(
      *this, Rect{c.right - kOverviewWidth, c.top, c.right, c.top + kOverviewHeight});
  overview_->ShowWindow(Live().ShowOverviewWindow && mode == 0);
}

void Traces::OnUpdate(CVudDoc&, CVudDoc::View*) { Invalidate(); }

// The flag is what forces new drawing. A plain Invalidate would make OnDraw copy the cached
// picture again as long as the pane size is unchanged.
void Traces::Refresh() {
  recompute = true;
  Invalidate(true);
}

// ---------------------------------------------------------------- drawing

void Traces::OnPaint(Canvas& canvas) { OnDraw(canvas); }

void Traces::OnDraw(Canvas& dc) {
  platform::WaitCursor wait;
  if (firstDrawing) {
    CreatePaneControls();
    firstDrawing = false;
  }
  const bool overlayAll = Live().OverlayAll != 0;
  bool restored = false;
  // The old picture is needed in two cases: nothing has changed, or new traces go on top of it.
  // The restore fails when there is no cache or the pane size differs, and then the code goes on
  // to draw even though recompute is false.
  if (!recompute || overlayAll) {
    restored = RestoreFromCache(dc);
    if (restored && !recompute) return;
  }
  // The picture is drawn into the cache and then shown; with "Overlay all"
  // the new traces go over the old picture.
  Canvas* picture = StoreCache(dc);
  Canvas& target = picture ? *picture : dc;
  ResetCanvas(target);
  // Clears the picture unless the old one is meant to show through. A bitmap that StoreCache has
  // just made also passes through here, because `restored` is false for it.
  if (picture && !(restored && overlayAll)) target.FillRect({0, 0, cacheWidth, cacheHeight}, platform::RGB(255, 255, 255));

  // The overview strip follows the pane's mode and switch.
  if (overview_) {
    const Rect c = GetClientRect();
    if (!Live().ShowOverviewWindow || mode != 0) {
      overview_->ShowWindow(false);
    } else {
      overview_->MoveWindow({c.right - kOverviewWidth, c.top, c.right, c.top + kOverviewHeight});
      overview_->ShowWindow(true);
      // Must run before DrawSelection, whose DrawTrace calls add their entries to the picture
      // started here.
      overview_->DrawFrame(dc);
    }
  }
  DrawSelection(target);
  recompute = false;
  if (picture) dc.DrawBitmap(0, 0, *cache_);
}

// `s` stays -1 when nothing is selected or the index does not fit the recording, and then no trace
// or plot is drawn. Modes 1 and 2 plot the whole series, also when just one of its entries is
// selected.
void Traces::DrawSelection(Canvas& dc) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  int s = -1;
  if (doc.seriesSelected) {
    if (HasSeries(rec, doc.selectedIndex)) {
      s = doc.selectedIndex;
      if (mode == 0) {
        // The zero line lies below the traces; a dense trace is a solid
        // band that would hide scale bars and cursors drawn before it.
        SetTraceMapping(s);
        DrawZeroLine(dc);
        DrawSeriesTraces(s, dc);
        DrawScalesAndCursors(rec.GetSeries(s).firstEntry, s, true, dc, false);
      }
    }
  } else if (doc.entrySelected) {
    const int e = doc.selectedIndex;
    if (HasEntry(rec, e)) {
      s = rec.FindSeriesOfEntry(e);
      if (mode == 0) {
        SetTraceMapping(s);
        DrawZeroLine(dc);
        DrawTrace(e, s, dc, false, true);
        DrawScalesAndCursors(e, s, true, dc, false);
      }
    }
  }
  if (s < 0) return;
  if (mode == 1) DrawNoisePlot(s, dc);
  else if (mode == 2) DrawSpectrumPlot(s, dc);
}

// Sets the mapping that drawing and mouse code share: pixel x = (sample - firstVisibleSample) * ax
// + bx and pixel y = value * ay + by. Returns the number of visible samples, or 0 for an unknown
// series. With 10000 samples, OffsetXLeft 0.2 and OffsetXRight 0.3 the span is 5000, samples 2000
// to 6999 are visible, and a pane 1000 pixels wide gets ax = 0.2.
double Traces::SetTraceMapping(int s) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const VudSettings& live = Live();
  if (!HasSeries(rec, s)) return 0.0;
  const double W = Width();
  const double H = Height();

  // The zoom window [K L, K - K R) of the longest trace of the series.
  const double K = rec.GetMaxNumPoints(s, live.GetChannel());
  const double span = K - K * live.OffsetXRight - K * live.OffsetXLeft;
  doc.firstVisibleSample = TruncInt(K * live.OffsetXLeft);
  doc.lastVisibleSample = TruncInt(K - K * live.OffsetXRight - 1);

  ax = span > 0 ? Finite(W / span) : 0.0;
  bx = 0;
  // Negative because pixel rows count downwards. A pane 650 pixels high at gain 1 gets ay = -0.01;
  // with OffsetY 0 value 0 lies at row 325 and value 32500 at the top edge.
  ay = Finite(-H * live.DisplayGain / kFullScale);
  by = PanePixel(Finite(H / 2 - H * live.OffsetY / 2));
  return span;
}

void Traces::DrawScalesAndCursors(int e, int s, bool drawScaleBars, Canvas& dc, bool zeroLine) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  VudSettings& live = Live();
  if (!HasSeries(rec, s)) return;
  const int channel = live.GetChannel();
  const double H = Height();
  const double span = SetTraceMapping(s);
  dc.SetROP2(platform::RasterOp::CopyPen);

  const Series& series = rec.GetSeries(s);
  const int h = static_cast<int>(H);
  if (drawScaleBars) {
    // The labels stay readable on a trace drawn below them.
    dc.SetBkMode(platform::BackgroundMode::Opaque);
    const double dt = series.SampleTime;
    if (dt > 0 && span > 0) {
      // Aims at a fifth of the visible time. 5000 samples of 0.1 ms are 0.5 s, so the wish is 0.1
      // s and the label becomes "100 ms". The bar is then drawn from the rounded T, so that bar
      // and label agree.
      double T = span * dt / 5;
      std::string label;
      ScaleBarLabel(T, "s", label);
      const int samples = TruncInt(T / dt);
      const int length = PanePixel(samples * ax) + bx;
      dc.Line(50, h - 30, length + 50, h - 30);
      dc.TextOut(length / 3 + 50, h - 20, label);
    }
    const double scale = HasEntry(rec, series.firstEntry) ? rec.GetEntry(series.firstEntry).GetScale(channel) : 0.0;
    if (scale != 0 && ay != 0) {
      // A fifth of the pane height, divided by ay to get sample units and multiplied by the scale
      // to get the unit of the label. P takes the rounded A back to pixels the opposite way.
      double A = std::fabs(scale * H / (5 * ay));
      std::string label;
      ScaleBarLabel(A, rec.UnitOfSeries(s), label);
      const double P = std::fabs(A * ay / scale);
      dc.Line(20, h - 35, 20, PanePixel(H - 35 - P));
      dc.TextOut(25, PanePixel(H - 35 - P / 2), label);
    }
    dc.SetBkMode(platform::BackgroundMode::Transparent);
  }
  if (sineMode) {
    const std::string help = "Esc, f, F, p, P, a, A; g, G, freq= " + ShortNumberText(sineFrequency, 5);
    dc.TextOut(kSineTextLeft, SineTextTop(0, dc), help);
  }

  if (live.ShowCursors) {
    const platform::Pen* pens[5] = {&redPen, &redPen, &greenPen, &greenPen, &bluePen};
    for (int i = 0; i < 5; ++i) {
      if (live.OnlyGreenCursors && i != 2 && i != 3) continue;
      // Cursors are stored as fractions of the visible window, so they keep their place in the
      // pane when the zoom changes. The truncation puts the line on a whole sample.
      const int x = PanePixel(std::trunc(live.Cursor[static_cast<std::size_t>(i)] * span) * ax) + bx;
      DrawVerticalCursor(x, dc, pens[i], i == live.ActiveCursor);
      // OnLButtonDown measures its distance to the cursors with these pixels, so they have to
      // match what was drawn.
      cursorPixels[static_cast<std::size_t>(i)] = x;
    }
    if (!live.OnlyGreenCursors) {
      for (int i = 0; i < 2; ++i) {
        dc.SelectPen(i == live.ActiveLevel ? greyPen : redPen);
        DrawHorizontalLine(PanePixel(live.Level[static_cast<std::size_t>(i)] * ay) + by, dc);
      }
    }
  }
  if (zeroLine) DrawZeroLine(dc);
  dc.SelectPen(platform::Pen{});
}

void Traces::DrawZeroLine(Canvas& dc) {
  if (!Live().ShowZeroLine) return;
  dc.SelectPen(greyPen);
  DrawHorizontalLine(by, dc);
  dc.SelectPen(platform::Pen{});
}

// An inactive cursor is one solid line; with a null pen it uses whatever pen the caller selected,
// as the mouse drag does. An active cursor alternates its own colour with grey, in dashes of 40
// pixels, or of a third of the height in a pane lower than 120 pixels: 20 at a height of 60.
void Traces::DrawVerticalCursor(int x, Canvas& dc, const platform::Pen* pen, bool active) {
  const int H = Height();
  if (!active) {
    if (pen) dc.SelectPen(*pen);
    dc.Line(x, 0, x, H);
    return;
  }
  if (!pen) {
    dc.SelectPen(greyPen);
    dc.Line(x, 0, x, H);
    dc.SelectPen(platform::Pen{});
    return;
  }
  // Dashes of the cursor's colour and grey; a very low pane still gets
  // dashes of at least one pixel.
  const int d = std::max(1, H < 120 ? H / 3 : 40);
  bool own = true;
  for (int y = 0; y < H; y += d, own = !own) {
    dc.SelectPen(own ? *pen : greyPen);
    dc.Line(x, y, x, std::min(y + d, H));
  }
  dc.SelectPen(*pen);
}

void Traces::DrawHorizontalLine(int y, Canvas& dc) { dc.Line(bx, y, Width(), y); }

double Traces::GetCursorPixel(int i) const {
  if (i < 0 || i >= static_cast<int>(cursorPixels.size())) return 0.0;
  return cursorPixels[static_cast<std::size_t>(i)];
}

// Gives the n values to draw from sample `first` on, or an empty result when that range does not
// lie inside the channel or the work arrays cannot be provided. Without leak or filter the pointer
// goes straight to the stored samples and must not be written through. Otherwise it points into
// LeakTrace or FilteredTrace and holds only until those arrays are used again.
Traces::DisplayedValues Traces::DisplayValues(int e, int s, int first, int n, bool summarise) {
  const Recording& rec = GetDocument().recording;
  CMainFrame& mainFrame = GetMainFrame();
  const VudSettings& live = mainFrame.live;
  if (!HasEntry(rec, e) || n <= 0) return {};
  const Entry& entry = rec.GetEntry(e);
  const int channel = live.GetChannel();
  const auto samples = entry.ChannelSamples(channel);
  if (first < 0 || static_cast<std::size_t>(first) + static_cast<std::size_t>(n) > samples.size()) return {};
  // The stored samples count as leak-subtracted: when the subtraction is switched off, the leak is
  // added back.
  const bool withLeak = !live.LeakSubtract && entry.HasLeak(channel);
  const double cutoff = live.FilterCutoff;
  const bool filtered = cutoff > 0 && HasSeries(rec, s);
  if (!withLeak && !filtered) {
    // The stored samples as they are: nothing to compute, nothing to hold.
    DisplayedValues shown{samples.data() + first};
    // A summary describes the stored samples, so it is offered on this path alone; after leak or
    // filter its extremes would not fit the values drawn.
    if (summarise && drawFromSummary && samples.size() >= 2 * SampleSummary::kFanOut) {
      shown.summary = &entry.ChannelSummary(channel);
      shown.summaryFirst = static_cast<std::size_t>(first);
    }
    return shown;
  }
  // The filter reads samples beyond the shown ones: those of the trace, so
  // that a zoomed view shows the same values as the whole trace filtered,
  // not values bent toward the window's edges.
  const double fc = filtered ? cutoff * rec.GetSeries(s).SampleTime : 0.0;
  const FilterReach reach = filtered ? FilterReachOf(DigitalFilterOf(live), fc) : FilterReach{};
  // Widens the range by the filter's reach, but not past either end of the trace. With a reach of
  // 250 samples before, first = 1000 starts at 750, while first = 100 starts at 0.
  const int from = first - std::min(first, reach.before);
  const int tail = static_cast<int>(samples.size()) - (first + n);
  const int count = first + n + std::min(tail, reach.after) - from;
  if (!mainFrame.EnsureWorkArrays(count)) return {};
  const std::int32_t* values = samples.data() + from;
  if (withLeak) {
    const auto leak = entry.ChannelLeak(channel);
    // The leak trace may be shorter than the samples. `added` counts the samples that have a leak
    // value, and the rest are copied unchanged. The inner minimum keeps the unsigned subtraction
    // from wrapping when `from` lies beyond the leak's end.
    const int added = static_cast<int>(std::min<std::size_t>(leak.size() - std::min(leak.size(), std::size_t(from)),
                                                             static_cast<std::size_t>(count)));
    std::int32_t* out = mainFrame.LeakTrace.data();
    for (int i = 0; i < added; ++i) out[i] = SaturatedSum(values[i], leak[static_cast<std::size_t>(from + i)]);
    std::copy(values + added, values + count, out + added);
    values = out;
  }
  if (filtered) {
    platform::WaitCursor wait;
    std::int32_t* out = mainFrame.FilteredTrace.data();
    // Reads the stored samples or LeakTrace and writes FilteredTrace, so the input is not
    // overwritten while the filter runs.
    mainFrame.FilterInts(fc, values, out, count);
    // The shown samples first: the sine mode corrects them in place.
    if (from < first) std::copy(out + (first - from), out + (first - from) + n, out);
    values = out;
  }
  return {values};
}

// Draws one entry: baseline markers first, then the trace, then sine, leak and fit curve over it.
// SetTraceMapping must have run for the series, because the visible range and ax, bx, ay, by are
// taken as they stand. `dimmed` repeats the previous trace in grey beneath this one, and `single`
// asks for the baseline markers.
void Traces::DrawTrace(int e, int s, Canvas& dc, bool dimmed, bool single) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  if (!HasEntry(rec, e)) return;
  const VudSettings& live = Live();
  // A printed page has not started a new strip picture through DrawFrame, so drawing there would
  // put the traces on the screen's strip a second time.
  if (live.ShowOverviewWindow && !sineMode && overview_ && !drawingPage_) overview_->DrawTrace(e, s);

  const Entry& entry = rec.GetEntry(e);
  const int channel = live.GetChannel();
  const int N = entry.GetNumPoints(channel);
  const int f = doc.firstVisibleSample;
  // The window is measured on the longest trace of the series, so a shorter entry can end before
  // it begins.
  if (f >= N) return;
  // Samples before 0 (a window reaching left of the trace) are not there to draw.
  const int start = std::max(f, 0);
  const int last = std::min(doc.lastVisibleSample, N - 1);
  if (last < start) return;
  const int n = last - start + 1;
  // Not 0 only when the window begins before the trace: with f = -50, start is 0 and the offset of
  // 50 moves sample 0 to its place 50 samples right of the pane's edge.
  const int offset = start - f;

  // Only the extremes of a pixel column show when lines are drawn, so the
  // points need not outnumber the columns; the sine mode works on every sample.
  const bool columns = live.DrawLines != 0;
  CMainFrame& mainFrame = GetMainFrame();
  if (!mainFrame.EnsureWorkArrays(sineMode ? n : MappedPointBound(n, offset, ax, columns))) return;
  if (single) DrawBaselinePoints(e, start, last, dc);

  const DisplayedValues shown = DisplayValues(e, s, start, n, !sineMode && WorthSummarising(columns, ax));
  const std::int32_t* values = shown.values;
  if (!values) return;
  if (sineMode) {
    double before = 0.0;
    double after = 0.0;
    // `values` may already point to this array when the filter is on. Each element is read before
    // it is written, so the correction works in place.
    std::int32_t* corrected = mainFrame.FilteredTrace.data();
    for (int i = 0; i < n; ++i) {
      const double v = values[i];
      before += v * v;
      const double sine = std::trunc(SineValueAt(start + i));
      corrected[i] = TruncInt(v - sine);
      after += static_cast<double>(corrected[i]) * corrected[i];
    }
    // The change of the sum of squares over the visible samples: negative when subtracting the
    // sine took power out of the trace, positive when it added some.
    sinePower = after - before;
    values = corrected;
  }

  // Fetched only now, since DisplayValues may have enlarged the work arrays after the call above.
  platform::Point* points = mainFrame.WorkPoints.data();
  const int count =
      MapTracePoints(values, n, offset, ax, bx, ay, by, columns, points, shown.summary, shown.summaryFirst);

  dc.SetROP2(platform::RasterOp::CopyPen);
  // overlayPoints holds the trace drawn before this one. It is drawn once more in grey, so that
  // the newest trace stands out in the default pen.
  if (dimmed && overlayCount > 1) {
    dc.SelectPen(greyPen);
    mainFrame.DrawPolyline(overlayPoints.data(), overlayCount, dc);
  }
  dc.SelectPen(platform::Pen{});
  dc.SelectBrush(platform::Brush{});
  mainFrame.DrawPolyline(points, count, dc);
  if (live.DimmedOverlay) {
    // Saved before the sine, leak and fit curves reuse WorkPoints. The vector never shrinks here,
    // so overlayCount and not its size tells how many points are current.
    if (overlayPoints.size() < static_cast<std::size_t>(count)) overlayPoints.resize(static_cast<std::size_t>(count));
    std::copy(points, points + count, overlayPoints.begin());
    overlayCount = count;
  }

  if (sineMode) {
    // The corrected trace is in FilteredTrace; the sine goes into LeakTrace.
    std::int32_t* sine = mainFrame.LeakTrace.data();
    for (int i = 0; i < n; ++i) sine[i] = TruncInt(SineValueAt(start + i));
    mainFrame.DrawPolyline(points, MapTracePoints(sine, n, offset, ax, bx, ay, by, columns, points), dc);
    dc.TextOut(kSineTextLeft, SineTextTop(1, dc), ShortNumberText(sinePower, 5));
  }
  if (live.ShowLeak && entry.HasLeak(channel)) DrawLeak(e, start, n, dc);
  DrawFitCurve(e, start, n, dc);
  dc.SelectPen(platform::Pen{});
  dc.SelectBrush(platform::Brush{});
}

void Traces::DrawBaselinePoints(int e, int start, int last, Canvas& dc) {
  const Entry& entry = GetDocument().recording.GetEntry(e);
  if (!entry.baselinePoints.valid) return;
  const int f = GetDocument().firstVisibleSample;
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(redPen);
  dc.SelectBrush(platform::Brush{redPen.color});
  for (const BaselinePoint& point : entry.baselinePoints.items) {
    if (point.index < start || point.index > last) continue;
    // The same pixel formula as in HitTestBaselinePoint; if one is changed alone, clicks no longer
    // find the markers where they are drawn.
    DrawMarker(kMarkerType, PanePixel((static_cast<double>(point.index) - f) * ax) + bx, PanePixel(point.value * ay) + by,
               kMarkerHalfSize, dc);
  }
  dc.SelectPen(platform::Pen{});
  dc.SelectBrush(platform::Brush{});
}

void Traces::DrawLeak(int e, int start, int n, Canvas& dc) {
  const Entry& entry = GetDocument().recording.GetEntry(e);
  const auto leak = entry.ChannelLeak(Live().GetChannel());
  const int offset = start - GetDocument().firstVisibleSample;
  // With 1000 leak values and start = 900 at most 100 can be drawn. A start beyond the end gives a
  // negative count, which the next check turns away before the pointer is moved.
  const int count = static_cast<int>(std::min<long long>(n, static_cast<long long>(leak.size()) - start));
  if (count < 2) return;
  const bool columns = Live().DrawLines != 0;
  if (!GetMainFrame().EnsureWorkArrays(MappedPointBound(count, offset, ax, columns))) return;
  platform::Point* points = GetMainFrame().WorkPoints.data();
  const int drawn = MapTracePoints(leak.data() + start, count, offset, ax, bx, ay, by, columns, points);
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(greenPen);
  GetMainFrame().DrawPolyline(points, drawn, dc);
}

void Traces::DrawFitCurve(int e, int start, int n, Canvas& dc) {
  const FitCurve& curve = GetDocument().recording.GetFitCurve(e);
  if (!curve.present) return;
  const int f = GetDocument().firstVisibleSample;
  // Curve value k belongs to sample curve.start + k; only those in the window.
  const long long firstK = std::max<long long>(0, static_cast<long long>(start) - curve.start);
  // For a curve of 200 values starting at sample 500 and a window of 50 samples from 600, firstK
  // is 100 and endK is 150, so 50 values are drawn. A curve entirely outside the window gives endK
  // <= firstK.
  const long long endK = std::min<long long>(curve.Count(), static_cast<long long>(start) + n - curve.start);
  if (endK <= firstK) return;
  const int shown = static_cast<int>(endK - firstK);
  const long long first = curve.start + firstK - f;
  const bool columns = Live().DrawLines != 0;
  if (!GetMainFrame().EnsureWorkArrays(MappedPointBound(shown, first, ax, columns))) return;
  platform::Point* points = GetMainFrame().WorkPoints.data();
  const int count = MapTracePoints(curve.values.data() + firstK, shown, first, ax, bx, ay, by, columns, points);
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(bluePen);
  GetMainFrame().DrawPolyline(points, count, dc);
}

void Traces::DrawSeriesTraces(int s, Canvas& dc) {
  const Recording& rec = GetDocument().recording;
  if (!HasSeries(rec, s)) return;
  platform::WaitCursor wait;
  const Series& series = rec.GetSeries(s);
  CMainFrame& mainFrame = GetMainFrame();
  const bool dimmedOverlay = Live().DimmedOverlay != 0;
  for (int i = 0; i < series.entryCount; ++i) {
    // The STOP button of a running long command also ends the drawing;
    // what was drawn so far is kept like a complete picture.
    if (mainFrame.StopPressed()) break;
    // The first entry is not dimmed, because overlayPoints still holds a trace of an earlier
    // drawing at that moment. Baseline markers appear just for a series of one entry, the same
    // condition under which BaselinePointEntry lets them be edited.
    DrawTrace(series.firstEntry + i, s, dc, i > 0 && dimmedOverlay, series.entryCount == 1);
  }
}

// ---------------------------------------------------------------- cache

bool Traces::RestoreFromCache(Canvas& dc) {
  const Rect c = GetClientRect();
  if (!cache_ || c.Width() != cacheWidth || c.Height() != cacheHeight) return false;
  dc.DrawBitmap(0, 0, *cache_);
  return true;
}

// Returns the canvas of the cached bitmap, after making a new one if there is none or the pane
// size has changed; it copies no picture itself. Null tells OnDraw to draw straight onto the
// canvas it was given.
Canvas* Traces::StoreCache(Canvas& dc) {
  const Rect c = GetClientRect();
  if (!cache_ || c.Width() != cacheWidth || c.Height() != cacheHeight) {
    cache_ = dc.CreateCompatibleBitmap(c.Width(), c.Height());
    if (!cache_) {
      cacheWidth = cacheHeight = 0;
      // Once per failure: the box would otherwise come back with every paint.
      if (!cacheFailed_) {
        cacheFailed_ = true;
        MessageBoxText("could not create compatible DC", "Sorry");
      }
      return nullptr;
    }
    // A success rearms the message, so a later failure is reported again.
    cacheFailed_ = false;
    cacheWidth = c.Width();
    cacheHeight = c.Height();
  }
  return &cache_->GetCanvas();
}

// Mouse feedback is drawn into the cached picture and brought to the screen by ShowRubberBand.
// That leaves recompute alone, so the paint merely copies the cache. Null while there is no cached
// picture, and callers then skip the feedback.
platform::Canvas* Traces::ScreenCanvas() { return cache_ ? &cache_->GetCanvas() : nullptr; }

// ---------------------------------------------------------------- printing

bool Traces::OnPreparePrinting(platform::PrintJob& job) {
  printing = 1;
  job.pageCount = 1;
  return true;
}

platform::Size Traces::PrintedArea(platform::Size paper) const {
  const Rect c = GetClientRect();
  // Uses the full paper width and keeps the pane's shape: a pane of 800 by 400 on paper 2000 wide
  // gives a height of 1000. Panes under 200 by 100 pixels use 0.6 instead, and the height never
  // exceeds the paper.
  const double shape = c.Width() >= 200 && c.Height() >= 100 ? static_cast<double>(c.Height()) / c.Width() : 0.6;
  return {paper.cx, std::clamp(static_cast<int>(paper.cx * shape), 1, std::max(paper.cy, 1))};
}

void Traces::OnEndPrinting() { printing = 0; }

void Traces::OnPrint(Canvas& printer, int) {
  ResetCanvas(printer);
  // Overlaid traces of earlier selections exist only as pixels in the cache. Drawing the present
  // selection anew would lose them, so the bitmap itself is printed.
  if (Live().OverlayAll && cache_ && !recompute) {
    printer.DrawBitmap(0, 0, *cache_);
    return;
  }
  const platform::Size area = PrintedArea(printer.GetSize());
  PrintCaption(printer, area);
  ResetCanvas(printer);
  printer.IntersectClipRect({0, 0, area.cx, area.cy});
  {
    const PageScope page(*this, area);
    // The page must not move what the mouse finds on the screen.
    const int savedBx = bx, savedBy = by;
    const double savedAx = ax, savedAy = ay;
    // The visible sample range needs no such copy: it follows from the zoom window and the trace
    // length, not from the size of the drawing area.
    const auto savedPixels = cursorPixels;
    drawingPage_ = true;
    DrawSelection(printer);
    drawingPage_ = false;
    bx = savedBx;
    by = savedBy;
    ax = savedAx;
    ay = savedAy;
    cursorPixels = savedPixels;
  }
  printer.SelectPen(platform::Pen{});
  printer.SelectBrush(platform::Brush{platform::RGB(255, 255, 255), true});
  printer.Rectangle({0, 0, area.cx, area.cy});
}

// Under the traces, what they are: the file and the series or entry.
void Traces::PrintCaption(Canvas& printer, platform::Size area) {
  const CVudDoc& doc = GetDocument();
  std::string what;
  // Indices count from 0, the printed numbers from 1.
  if (doc.seriesSelected) what = "series " + std::to_string(doc.selectedIndex + 1);
  else if (doc.entrySelected) what = "entry " + std::to_string(doc.selectedIndex + 1);
  const std::string file = std::filesystem::path(doc.GetPathName()).filename().string();
  const std::string caption = file.empty() || what.empty() ? file + what : file + ", " + what;
  if (caption.empty()) return;
  // Without room for a full line of text below the picture, the caption is left out instead of
  // being cut off.
  if (area.cy + 4 + printer.GetTextHeight() > printer.GetSize().cy) return;
  printer.TextOut(0, area.cy + 4, caption);
}

// ---------------------------------------------------------------- mode

void Traces::OnLowerWindowTraces() {
  mode = 0;
  UpdateLowerWindowMenu();
  Refresh();
}

void Traces::OnLowerWindowNoise() {
  mode = 1;
  UpdateLowerWindowMenu();
  Refresh();
}

void Traces::OnLowerWindowSpectrum() {
  mode = 2;
  UpdateLowerWindowMenu();
  Refresh();
}

void Traces::UpdateLowerWindowMenu(platform::Menu& menu) const {
  menu.SetCheck(traces_command::kLowerWindowTraces, mode == 0);
  menu.SetCheck(traces_command::kLowerWindowNoise, mode == 1);
  menu.SetCheck(traces_command::kLowerWindowSpectrum, mode == 2);
}

void Traces::UpdateLowerWindowMenu() {
  if (!mainWindow) return;
  platform::FrameWindow* window = mainWindow();
  if (!window) return;
  UpdateLowerWindowMenu(window->GetMenu());
  window->MenuChanged();
}

void Traces::OnActivateView(bool active) {
  // The check marks sit in the main window's menu, so a pane that becomes active sets them to its
  // own mode.
  if (active) UpdateLowerWindowMenu();
}

// ---------------------------------------------------------------- mouse

void Traces::ShowRubberBand() { Invalidate(false); }

// Decides what the drag will do: move a cursor within kGrabDistance, else work on a picked
// transition if that setting is on and PickTransition accepts the point, else span a zoom
// rectangle. OnMouseMove and OnLButtonUp read the decision from zoomRectangle and transitionDrag;
// when neither is set, the drag belongs to grabbedCursor.
void Traces::OnLButtonDown(int x, int y, int) {
  leftDrag = 1;
  SetCapture();
  const VudSettings& live = Live();
  if (live.ShowCursors) {
    // The nearest cursor; the lower index on equal distances.
    int nearest = 0;
    double distance = std::fabs(cursorPixels[0] - x);
    for (int i = 1; i < static_cast<int>(cursorPixels.size()); ++i) {
      const double d = std::fabs(cursorPixels[static_cast<std::size_t>(i)] - x);
      if (d < distance) {
        nearest = i;
        distance = d;
      }
    }
    grabbedCursor = nearest;
    if (distance <= kGrabDistance) return;
  }
  if (live.PickWithRightButton && PickTransition(x, y)) return;
  zoomRectangle = true;
  zoomStartX = zoomEndX = x;
  zoomStartY = zoomEndY = y;
  DrawZoomRectangle();
}

void Traces::OnMouseMove(int x, int y, int) {
  if (leftDrag) {
    if (zoomRectangle) {
      // The first call erases the rectangle by inverting it again, which works only while the
      // corners are still those it was drawn with. The end corner may change only between the two
      // calls.
      DrawZoomRectangle();
      zoomEndX = x;
      zoomEndY = y;
      DrawZoomRectangle();
    } else if (transitionDrag) {
      if (Canvas* screen = ScreenCanvas()) DrawTransitionMarker(x, *screen);
    } else if (Canvas* screen = ScreenCanvas()) {
      // The cursor being dragged; the lines stay until the release redraws.
      screen->SetROP2(platform::RasterOp::CopyPen);
      screen->SelectPen(platform::Pen{});
      DrawVerticalCursor(x, *screen, nullptr, false);
      ShowRubberBand();
    }
  } else if (rightDrag) {
    Canvas* screen = ScreenCanvas();
    if (!screen) return;
    if (baselineDrag) {
      DrawDraggedBaselinePoint(y, *screen);
    } else {
      screen->SetROP2(platform::RasterOp::CopyPen);
      screen->SelectPen(platform::Pen{});
      DrawHorizontalLine(y, *screen);
    }
    ShowRubberBand();
  }
}

void Traces::OnLButtonUp(int x, int y, int) {
  if (!leftDrag) return;
  ReleaseCapture();
  leftDrag = 0;
  if (zoomRectangle) {
    // The rectangle on the screen ends where the button came up.
    if (x != zoomEndX || y != zoomEndY) {
      DrawZoomRectangle();
      zoomEndX = x;
      zoomEndY = y;
      DrawZoomRectangle();
    }
    releaseX = x;
    releaseY = y;
    zoomRectangle = false;
    if (std::abs(zoomEndX - zoomStartX) < kMinimumRectangle || std::abs(zoomEndY - zoomStartY) < kMinimumRectangle)
      return;
    const CVudDoc& doc = GetDocument();
    const Recording& rec = doc.recording;
    // A baseline point belongs to a single entry, so the menu offers it just when the selection
    // comes down to one.
    const bool oneEntry = doc.entrySelected ||
                          (doc.seriesSelected && HasSeries(rec, doc.selectedIndex) &&
                           rec.GetSeries(doc.selectedIndex).entryCount <= 1);
    platform::Menu menu = resources::LoadPopupMenu(kSelectRectangleMenu, [this](int id) { return HandlesFrameCommand(id); });
    menu.Enable(traces_command::kDefineBaselinePoint, oneEntry);
    const int chosen = TrackPopup(std::move(menu), releaseX, releaseY);
    if (chosen != 0) OnCommand(chosen);
    return;
  }
  if (transitionDrag) {
    MoveTransition(x);
    return;
  }
  VudSettings& live = Live();
  const int W = Width();
  // The inverse of the drawing in DrawScalesAndCursors, where ax times the span is the pane width:
  // a release at pixel 250 of 1000 stores 0.25. Releases outside the pane end at 0 or 1.
  if (grabbedCursor >= 0 && grabbedCursor < static_cast<int>(live.Cursor.size()) && W > 0)
    live.Cursor[static_cast<std::size_t>(grabbedCursor)] = std::clamp(static_cast<double>(x - bx) / W, 0.0, 1.0);
  // Clamping comes before the undo step, so that the step records the settings as they remain.
  live.ClampCursors();
  GetMainFrame().PushSettingsUndo();
  Refresh();
}

// A baseline marker under the click comes first, then the pick menu, and last the drag of a level
// line, which needs the cursors to be shown.
void Traces::OnRButtonDown(int x, int y, int) {
  if (HitTestBaselinePoint(x, y)) {
    rightDrag = 1;
    return;
  }
  const VudSettings& live = Live();
  if (live.PickWithRightButton) {
    ShowPickMenu(x, y);
    return;
  }
  if (!live.ShowCursors) return;
  rightDrag = 1;
  const long long line0 = by + static_cast<long long>(PanePixel(live.Level[0] * ay));
  const long long line1 = by + static_cast<long long>(PanePixel(live.Level[1] * ay));
  // Shares the field with the left button, but holds the index of a level here. On equal distances
  // level 0 is taken.
  grabbedCursor = std::llabs(line1 - y) < std::llabs(line0 - y) ? 1 : 0;
}

void Traces::OnRButtonUp(int x, int y, int) {
  if (!rightDrag) return;
  rightDrag = 0;
  if (baselineDrag) {
    ShowBaselinePointMenu(x, y);
    return;
  }
  VudSettings& live = Live();
  // Inverts value * ay + by: with ay = -0.01 and by = 325 a release at row 125 gives 20000. When
  // ay is 0, as at gain 0, no value belongs to the row and the level stays.
  if (ay != 0 && grabbedCursor >= 0 && grabbedCursor < static_cast<int>(live.Level.size()))
    live.Level[static_cast<std::size_t>(grabbedCursor)] = TruncInt((y - by) / ay);
  live.ClampCursors();
  GetMainFrame().PushSettingsUndo();
  Refresh();
}

void Traces::DrawZoomRectangle() {
  Canvas* screen = ScreenCanvas();
  if (!screen) return;
  // Inverting, so that drawing it again takes it away.
  screen->SetROP2(platform::RasterOp::Not);
  screen->SelectPen(platform::Pen{});
  screen->SelectBrush(platform::Brush{platform::RGB(255, 255, 255), true});
  screen->Rectangle({zoomStartX, zoomStartY, zoomEndX, zoomEndY});
  screen->SetROP2(platform::RasterOp::CopyPen);
  screen->SelectBrush(platform::Brush{});
  ShowRubberBand();
}

// Inverts the rectangle a second time to take it off the picture, which needs the zoom corners
// unchanged since it was drawn.
void Traces::OnCancelRectangle() { DrawZoomRectangle(); }

void Traces::OnZoomInto() {
  DrawZoomRectangle();
  ZoomIntoRectangle(releaseX, releaseY);
}

// Changes zoom, gain and offset so that the rectangle between the press and (x1, y1) fills the
// pane. The corners are sorted first, so the drag may go in any direction. The horizontal and
// vertical parts are independent, and each is skipped when it would have to divide by zero.
void Traces::ZoomIntoRectangle(int x1, int y1) {
  zoomEndX = x1;
  zoomEndY = y1;
  int x0 = zoomStartX;
  int y0 = zoomStartY;
  if (std::abs(x1 - x0) < kMinimumRectangle || std::abs(y1 - y0) < kMinimumRectangle) return;
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);

  VudSettings& live = Live();
  const Rect c = GetClientRect();
  const double L = live.OffsetXLeft;
  const double R = live.OffsetXRight;
  const double g = bx + c.left;
  if (c.right - g > 0) {
    // With L = 0.2, R = 0.3 and 1000 pixels, h is 0.0005. Pixels 201 and 601 then become the
    // window from 0.3 to 0.5, stored as 0.3 hidden on the left and 0.5 on the right.
    const double h = (std::max(1 - R, L) - L) / (c.right - g);  // window fraction per pixel
    double l = L - g * h + (x0 - 1) * h;
    if (l < 0) l = 0;
    double m = L - g * h + (x1 - 1) * h;
    if (m <= l) m = l + 0.0001;
    if (m < 0) m = 0.001;
    else if (m > 1) m = 1;
    // A window narrower than a few samples holds no sample to draw: the
    // zoom stops there, centred on the rectangle.
    const CVudDoc& doc = GetDocument();
    const Recording& rec = doc.recording;
    int s = -1;
    if (doc.seriesSelected) s = doc.selectedIndex;
    else if (doc.entrySelected && HasEntry(rec, doc.selectedIndex)) s = rec.FindSeriesOfEntry(doc.selectedIndex);
    const double K = HasSeries(rec, s) ? rec.GetMaxNumPoints(s, live.GetChannel()) : 0.0;
    if (K > 0) {
      // The fraction of the trace that holds the minimum number of samples, capped at 1 for traces
      // shorter than that. The clamp below shifts a window widened near either end so that it
      // stays within 0 to 1.
      const double least = std::min(1.0, kMinimumVisibleSamples / K);
      if (m - l < least) {
        l = std::clamp((l + m - least) / 2, 0.0, 1.0 - least);
        m = l + least;
      }
    }
    live.OffsetXLeft = l;
    live.OffsetXRight = 1 - m;
  }
  const double D = c.Height();
  const double G = live.DisplayGain;
  if (y1 > y0 && D > 0.9 && G != 0) {
    const double v = D * live.OffsetY / 2;
    // a and b are the sample values at the top and bottom rows of the rectangle. At height 650,
    // gain 1 and offset 0, rows 100 and 200 give 22500 and 12500. The new gain is then 65000 /
    // 10000 = 6.5 and, with c.top = 0, the new offset is -3.5, which puts 22500 on the top row.
    const double a = (y0 + v - D / 2) * kFullScale / (-D) / G;
    const double b = (y1 + v - D / 2) * kFullScale / (-D) / G;
    if (a != b) {
      const double gain = kFullScale / (a - b);
      live.DisplayGain = gain;
      live.OffsetY = (D - 2 * gain * a * D / kFullScale - 2 * c.top) / D;
    }
  }
  GetMainFrame().PushSettingsUndo();
  RedrawFrame();
}

int Traces::TrackPopup(platform::Menu menu, int x, int y) {
  const Point screen = ClientToScreen({x, y});
  return platform::Current().TrackPopupMenu(menu, screen.x, screen.y);
}

void Traces::RedrawFrame() { GetFrame().RedrawPanes(); }

// ---------------------------------------------------------------- baseline points

int Traces::BaselinePointEntry() {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  // Points can be edited when the selection is an entry or a series of exactly one entry; -1 tells
  // the callers that there is no such entry.
  if (doc.entrySelected) return HasEntry(rec, doc.selectedIndex) ? doc.selectedIndex : -1;
  if (doc.seriesSelected && HasSeries(rec, doc.selectedIndex)) {
    const Series& series = rec.GetSeries(doc.selectedIndex);
    if (series.entryCount == 1 && HasEntry(rec, series.firstEntry)) return series.firstEntry;
  }
  return -1;
}

// Finds the marker nearest to the click, the first in the list on equal distances, and on a hit
// also starts holding it: index, pixel column and baselineDrag are set. The hold lasts until the
// move, delete or cancel handler clears baselineDrag.
bool Traces::HitTestBaselinePoint(int x, int y) {
  const int e = BaselinePointEntry();
  if (e < 0) return false;
  const CVudDoc& doc = GetDocument();
  const Entry& entry = doc.recording.GetEntry(e);
  const BaselinePoints& list = entry.baselinePoints;
  if (!list.valid || list.Count() == 0) return false;
  const int f = doc.firstVisibleSample;
  if (f >= entry.GetNumPoints(Live().GetChannel())) return false;
  int held = -1;
  int heldX = 0;
  long long nearest = 0;
  for (int i = 0; i < list.Count(); ++i) {
    const BaselinePoint& point = list.items[static_cast<std::size_t>(i)];
    const int px = PanePixel((static_cast<double>(point.index) - f) * ax) + bx;
    const int py = PanePixel(point.value * ay) + by;
    // Squared in 64 bits, because at high gain or zoom a marker can lie so far outside the pane
    // that the square would overflow an int.
    const long long dx = px - x;
    const long long dy = py - y;
    const long long d = dx * dx + dy * dy;
    if (d > kBaselineHitRadius * kBaselineHitRadius) continue;
    if (held < 0 || d < nearest) {
      held = i;
      heldX = px;
      nearest = d;
    }
  }
  if (held < 0) return false;
  baselinePointIndex = held;
  baselinePixelX = heldX;
  baselineDrag = true;
  return true;
}

void Traces::DrawDraggedBaselinePoint(int y, Canvas& dc) {
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(redPen);
  dc.SelectBrush(platform::Brush{redPen.color});
  // The column stays that of the held marker and only the row follows the mouse, since a move
  // changes the point's value and not its sample.
  DrawMarker(kMarkerType, baselinePixelX, y, kMarkerHalfSize, dc);
  dc.SelectPen(platform::Pen{});
  dc.SelectBrush(platform::Brush{});
}

void Traces::ShowBaselinePointMenu(int x, int y) {
  // Stored before the menu opens, because OnMoveBaselinePoint takes the new value from this row.
  baselinePixelY = y;
  const int chosen = TrackPopup(
      resources::LoadPopupMenu(kBaselinePointMenu, [this](int id) { return HandlesFrameCommand(id); }), x, y);
  // A dismissed menu drops the point as "Cancel" does; a hold left behind
  // would turn the next right click anywhere into a baseline-point drag.
  if (chosen != 0) OnCommand(chosen);
  else OnCancelBaselinePoint();
}

// Adds a point at the middle sample of the rectangle, with the mean over its horizontal extent as
// value. The height of the rectangle only has to reach the minimum size and does not enter the
// value. A rectangle that cannot be used still ends in a redraw.
void Traces::OnDefineBaselinePoint() {
  const int e = BaselinePointEntry();
  CVudDoc& doc = GetDocument();
  int left = zoomStartX, right = releaseX, top = zoomStartY, bottom = releaseY;
  if (e < 0 || std::abs(right - left) < kMinimumRectangle || std::abs(bottom - top) < kMinimumRectangle) {
    RedrawFrame();
    return;
  }
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const int first = doc.firstVisibleSample;
  const int last = doc.lastVisibleSample;
  const double x0 = bx;
  const double W = GetClientRect().right;
  Entry& entry = doc.recording.GetEntry(e);
  const int channel = Live().GetChannel();
  const double scale = entry.GetScale(channel);
  if (W - x0 <= 0 || scale == 0) {
    RedrawFrame();
    return;
  }
  // Interpolates between the first and last visible sample. With samples 2000 to 6999 on 1000
  // pixels and bx = 0, columns 200 and 400 become samples 2999 and 3999, and the point goes to
  // sample 3499.
  const long long l = first + static_cast<long long>(TruncInt((left - x0) / (W - x0) * (last - first)));
  const long long r = first + static_cast<long long>(TruncInt(static_cast<double>(last - first) * (right - x0) / (W - x0)));
  if (l < 0 || l > r || r >= entry.GetNumPoints(channel)) {
    RedrawFrame();
    return;
  }
  // Dividing by the scale gives sample units, in which the points are stored and which ay maps to
  // rows.
  const int value = TruncInt(doc.MeanBetween(e, static_cast<int>(l), static_cast<int>(r), nullptr) / scale);
  entry.baselinePoints.AddPoint(static_cast<int>((l + r) / 2), value);
  entry.baselineMarker = Entry::kHasBaselinePoints;
  doc.SetModifiedFlag(true);
  RedrawFrame();
}

// Gives the held point the value that belongs to the row of the release and leaves its sample
// index alone. The hold ends first, so it is gone even when the entry or the index no longer fits
// and nothing is changed.
void Traces::OnMoveBaselinePoint() {
  baselineDrag = false;
  const int e = BaselinePointEntry();
  if (e >= 0 && ay != 0) {
    BaselinePoints& list = GetDocument().recording.GetEntry(e).baselinePoints;
    if (list.valid && baselinePointIndex >= 0 && baselinePointIndex < list.Count()) {
      list.items[static_cast<std::size_t>(baselinePointIndex)].value = TruncInt((baselinePixelY - by) / ay);
      GetDocument().SetModifiedFlag(true);
    }
  }
  RedrawFrame();
}

void Traces::OnDeleteBaselinePoint() {
  baselineDrag = false;
  const int e = BaselinePointEntry();
  if (e >= 0) {
    BaselinePoints& list = GetDocument().recording.GetEntry(e).baselinePoints;
    // The document is marked as changed only when DeletePoint reports success.
    if (list.valid && list.DeletePoint(baselinePointIndex)) GetDocument().SetModifiedFlag(true);
  }
  RedrawFrame();
}

void Traces::OnCancelBaselinePoint() {
  baselineDrag = false;
  RedrawFrame();
}

// ---------------------------------------------------------------- commands

bool Traces::OnCommand(int id) { return HandlesFrameCommand(id) && HandleFrameCommand(id); }

// Has to name the same ids as HandleFrameCommand. OnCommand asks here first, so an id missing from
// this list would not reach its handler that way, and the two popup menus pass this test on when
// they are loaded.
bool Traces::HandlesFrameCommand(int id) const {
  using namespace traces_command;
  switch (id) {
    case kLowerWindowTraces:
    case kLowerWindowNoise:
    case kLowerWindowSpectrum:
    case kZoomInto:
    case kDefineBaselinePoint:
    case kCancelRectangle:
    case kMoveBaselinePoint:
    case kDeleteBaselinePoint:
    case kCancelBaselinePoint: return true;
    default: return false;
  }
}

// True means that the id was taken, not that something changed: a handler may find no usable entry
// or rectangle and just redraw.
bool Traces::HandleFrameCommand(int id) {
  using namespace traces_command;
  switch (id) {
    case kLowerWindowTraces: OnLowerWindowTraces(); return true;
    case kLowerWindowNoise: OnLowerWindowNoise(); return true;
    case kLowerWindowSpectrum: OnLowerWindowSpectrum(); return true;
    case kZoomInto: OnZoomInto(); return true;
    case kDefineBaselinePoint: OnDefineBaselinePoint(); return true;
    case kCancelRectangle: OnCancelRectangle(); return true;
    case kMoveBaselinePoint: OnMoveBaselinePoint(); return true;
    case kDeleteBaselinePoint: OnDeleteBaselinePoint(); return true;
    case kCancelBaselinePoint: OnCancelBaselinePoint(); return true;
    default: return false;
  }
}
