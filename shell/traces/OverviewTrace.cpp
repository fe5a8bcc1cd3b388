/*
 * Draws whole traces small into a bitmap that the strip owns, and copies that bitmap to the screen
 * on each paint. DrawFrame starts a picture: it makes or clears the bitmap, sets the scales and
 * offsets for the selected series and fills the band of the zoom window. DrawTrace must come after
 * it and adds one entry with that mapping, so the entries of a series lie over one another. Both
 * end by invalidating the strip, which leads to OnPaint.
 */
#include "shell/traces/OverviewTrace.h"

#include <algorithm>
#include <cmath>

#include "platform/Backend.h"
#include "platform/WindowFactory.h"
#include "shell/frame/MainFrame.h"
#include "shell/traces/Traces.h"
#include "core/settings/VudSettings.h"

namespace {

bool HasEntry(const Recording& rec, int e) { return e >= 0 && e < rec.GetEntryCount(); }
bool HasSeries(const Recording& rec, int s) { return s >= 0 && s < rec.GetSeriesCount(); }

constexpr double kFullScale = 65000.0;

}  // namespace

OverviewTrace::OverviewTrace(Traces& parent, const platform::Rect& rect) : parent_(parent), rect_(rect) {
  platform::Current().Windows().CreateChildWindow(parent, *this, rect);
  ShowWindow(true);
}

OverviewTrace::~OverviewTrace() = default;

void OverviewTrace::DrawFrame(platform::Canvas& dc) {
  const platform::Rect c = GetClientRect();
  const int width = c.Width();
  const int height = c.Height();
  // The bitmap is kept while the size stays the same. If a new one cannot be made, picture_ is
  // null, and DrawTrace and OnPaint then leave the picture out.
  if (!picture_ || picture_->GetSize() != platform::Size{width, height}) picture_ = dc.CreateCompatibleBitmap(width, height);
  if (!picture_) return;
  platform::Canvas& strip = picture_->GetCanvas();
  strip.SelectPen(platform::Pen{});
  strip.SelectBrush(platform::Brush{});
  strip.SetROP2(platform::RasterOp::CopyPen);
  strip.FillRect(c, platform::Brush{}.color);

  const CVudDoc& doc = parent_.GetDocument();
  const Recording& rec = doc.recording;
  const VudSettings& live = parent_.GetMainFrame().live;
  int series = -1;
  if (doc.seriesSelected) series = doc.selectedIndex;
  else if (doc.entrySelected && HasEntry(rec, doc.selectedIndex)) series = rec.FindSeriesOfEntry(doc.selectedIndex);
  const int longest = HasSeries(rec, series) ? rec.GetMaxNumPoints(series, live.GetChannel()) : 0;
  if (longest > 0) {
    // The longest trace of the series fills the width: 300 pixels for 60000 samples give 0.005.
    // Shorter entries end further left.
    xScale = static_cast<double>(width) / longest;
    xOffset = 0;
    const double y = -height * live.DisplayGain / kFullScale;
    yScale = std::isfinite(y) ? y : 0.0;
    // An OffsetY of 0 puts value 0 at half height, and an OffsetY of 1 puts it at the top edge.
    const double middle = height / 2.0 - height * live.OffsetY / 2;
    yOffset = PanePixel(std::isfinite(middle) ? middle : 0.0);
  }
  // The zoomed part of the trace.
  const int left = c.left + PanePixel(std::trunc(width * live.OffsetXLeft));
  // The offsets are the fractions hidden at either end: a width of 200 with 0.25 and 0.5 gives a
  // band from pixel 50 to 100.
  const int right = c.right - PanePixel(std::trunc(width * live.OffsetXRight));
  strip.FillRect({left, c.top, right, c.bottom}, kGreen);
  Invalidate(false);
}

void OverviewTrace::DrawTrace(int e, int s) {
  if (!picture_) return;
  const Recording& rec = parent_.GetDocument().recording;
  if (!HasEntry(rec, e)) return;
  CMainFrame& mainFrame = parent_.GetMainFrame();
  const int n = rec.GetEntry(e).GetNumPoints(mainFrame.live.GetChannel());
  const bool columns = mainFrame.live.DrawLines != 0;
  if (!mainFrame.EnsureWorkArrays(MappedPointBound(n, 0, xScale, columns))) return;
  const Traces::DisplayedValues shown = parent_.DisplayValues(e, s, 0, n, WorthSummarising(columns, xScale));
  if (!shown.values) return;
  // Fetched after DisplayValues, which may itself enlarge the work arrays.
  platform::Point* points = mainFrame.WorkPoints.data();
  const int count = MapTracePoints(shown.values, n, 0, xScale, xOffset, yScale, yOffset, columns, points,
                                   shown.summary, shown.summaryFirst);
  platform::Canvas& strip = picture_->GetCanvas();
  strip.SelectPen(platform::Pen{});
  mainFrame.DrawPolyline(points, count, strip);
  Invalidate(false);
}

void OverviewTrace::OnPaint(platform::Canvas& canvas) {
  if (picture_) canvas.DrawBitmap(0, 0, *picture_);
  // The strip's border.
  const platform::Rect c = GetClientRect();
  canvas.SetROP2(platform::RasterOp::CopyPen);
  canvas.SelectPen(platform::Pen{platform::RGB(128, 128, 128)});
  canvas.SelectBrush(platform::Brush{platform::RGB(255, 255, 255), true});
  canvas.Rectangle(c);
}
