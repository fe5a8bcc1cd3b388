// The series fit of the analysis pane: the fit of the selected series'
// points (the engine in fitting/SeriesFit), its page, the point, general
// and rectangle menus, the clipboard copies and the paste, the Boltzmann
// parameter file and the series-resistance correction of the points.
#include <algorithm>
#include <cmath>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "editing/SeriesFitRsCorrection.h"
#include "fitting/FitLoop.h"
#include "fitting/SeriesFitPoints.h"
#include "platform/Clipboard.h"
#include "platform/MessageBoxes.h"
#include "platform/System.h"
#include "platform/UiHelpers.h"
#include "platform/WaitCursor.h"
#include "resources/CommandTable.h"
#include "shell/editing/DiagSeriesResist.h"
#include "shell/document/EntryResultsCompute.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/MainFrame.h"
#include "shell/fitting/SeriesFitCommands.h"
#include "shell/frame/Splitt.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/view/VudView.h"
#include "shell/fitting/PlatformFitLoopIo.h"

using platform::Canvas;
using platform::Point;
using platform::Rect;
using namespace series_fit_command;

namespace {

constexpr int kPointMenu = 169;
// Markers of DrawMarker.
constexpr int kCircle = 0;
constexpr int kCross = 3;
constexpr int kFilledCircle = 4;

// Five significant digits serve the title, the parameter box, the menu texts and the x-y pair;
// copying a single x or y takes eight instead.
std::string Sig5(double v) { return SignificantText(v, 5); }

}  // namespace

// --- the fit ---

void CVudView::SeriesFit(bool refit) {
  // Comes before the first use of seriesFit, which the fit below dereferences without a test of
  // its own.
  SetSeriesRecordPointers();
  CMainFrame& frame = GetMainFrame();
  VudSettings& live = frame.live;
  CVudDoc& doc = GetDocument();

  // New points take the cursor measurements of entries never shown too.
  if (!refit) ComputeRangeResults(doc, live, live.FirstRecord, live.LastRecord, live.SeriesOfRange);

  // With refit false the points are measured again beforehand; with refit true that step is
  // skipped, which is how pasted points reach the engine.
  SeriesFitRequest request;
  request.refit = refit;
  request.first = live.FirstRecord;
  request.last = live.LastRecord;
  request.series = live.SeriesOfRange;
  request.mainXTable = frame.xTable;
  // Only Yes counts as consent to keep the points; No or a closed box gives false.
  request.keepPoints = [](const std::string& question) {
    return AskYesNo(question, "Please confirm") == platform::IDYES;
  };
  // The loop's io and the request's stop question share this one check. The lambda holds its own
  // shared pointer, so the check lives as long as the request does.
  const auto check = std::make_shared<FitStopCheck>(live);
  FitLoopIo io = LiveFitLoopIo(live, check);
  // A plain pointer to a local: it holds good because RunSeriesFit is called and finished within
  // this function. The request must not be kept beyond it.
  request.io = &io;
  request.stop = [check] { return check->Stopped(); };

  SeriesFitOutcome out;
  {
    // The inner block ends the stop button guard and the wait cursor before a message box can open
    // below.
    StopButtonGuard stop(&frame);
    platform::WaitCursor wait;
    out = RunSeriesFit(*seriesFit, doc.recording, live, request);
  }
  if (!out.message.empty()) MessageBoxText(out.message, out.caption);
  // The outcome is taken over piece by piece. Without a residual, or without a usable Boltzmann
  // result, the value of an earlier fit stays in place.
  if (out.hasResidual) doc.lastFitError = out.residual;
  if (seriesFit->fitType == SeriesFitRecord::kUserFunctionFit) freeParameterCount = out.freeParameters;
  if (out.boltzmann.Usable()) boltzmannFit = out.boltzmann;
  if (seriesFit->valid) doc.SetModifiedFlag();
  if (out.showPage) SetPage(kSeriesFit);
  else Invalidate(true);
}

// first and last bound the changed entries. A record is measured again only if its own range
// overlaps them and it has one point per entry: entries 10 to 19 need a pointCount of 19 - 10 + 1
// = 10.
void CVudView::RemeasureSeriesFit(int series, int first, int last) {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  SeriesFitRecord& r = rec.GetSeries(series).seriesFit;
  // Typed or pasted points, or points of other entries, are no measurement
  // of these samples.
  if (!r.valid || r.pasted || r.firstEntry < 0 || r.lastEntry >= rec.GetEntryCount() ||
      r.pointCount != r.lastEntry - r.firstEntry + 1 || last < r.firstEntry || first > r.lastEntry)
    return;
  const VudSettings& live = Live();
  // Has to precede the loop, which reads these results. The record's whole range is computed, not
  // just the overlap: with entries 10 to 19 and changes in 15 to 30, all ten points are renewed.
  ComputeRangeResults(doc, live, r.firstEntry, r.lastEntry, series);
  // Only y is replaced; x and the include and highlight flags keep their values. The second test
  // stops the loop if the record counts more points than y holds.
  for (int i = 0; i < r.pointCount && static_cast<std::size_t>(i) < r.y.size(); ++i) {
    const double y = SeriesFitYValue(rec.GetResults(r.firstEntry + i), live.SeriesFitQuantity, live.SeriesFitIndex);
    r.y[static_cast<std::size_t>(i)] = live.InvertYData ? -y : y;
  }
  // A polynomial (a mean, an IV line) follows its points as the IV page
  // does; an iterative fit would need its start values and the user's say,
  // so its curve goes and the page says why.
  const bool fitted = r.fitType != SeriesFitRecord::kNoFit;
  // The record is passed by reference and may change here, so whether it had a fit was noted
  // beforehand.
  if (RefitPolynomialToPoints(r)) {
    r.fitWarning.clear();
    return;
  }
  // A record that held bare points without a fit gets no warning, since no curve was lost.
  if (fitted)
    r.fitWarning = "The traces changed after this fit: the points are measured again, the curve of the fit before "
                   "is gone. Series Fit fits them anew.";
}

double CVudView::EvaluateSeriesFit(double x) {
  SetSeriesRecordPointers();
  // The leading :: is needed: the member of the same name hides the free function inside this
  // class.
  return ::EvaluateSeriesFit(*seriesFit, Live().Variables, x);
}

double CVudView::EvaluateSeriesUserFunction(double x, double y) {
  SetSeriesRecordPointers();
  // The function object is built from the record for each call, so a changed function text or
  // setting takes effect at once, at the price of building it again for every point.
  return SeriesUserFunction(*seriesFit, Live().Variables)(x, y);
}

void CVudView::BuildSeriesFitCurve(std::vector<CurvePoint>& curve) {
  SetSeriesRecordPointers();
  curve = ::BuildSeriesFitCurve(*seriesFit, Live().Variables);
}

// Null stands for both no record and a record without points. Callers need this one test before
// they mark or copy points.
SeriesFitRecord* CVudView::PointsOfSeriesFit() {
  SetSeriesRecordPointers();
  return seriesFit && SeriesFitPointCount(*seriesFit) > 0 ? seriesFit : nullptr;
}

// --- the page ---

void CVudView::DrawSeriesFitPage(Canvas& dc) {
  const CVudDoc& doc = GetDocument();
  const SeriesFitRecord& r = *seriesFit;
  // Two points are the least that get drawn; a valid record with one point leaves the page empty.
  const bool drawn = (doc.entrySelected || doc.seriesSelected) && r.valid && SeriesFitPointCount(r) >= 2;
  // Shown or hidden once per paint: toggling it would post another paint.
  if (SaveButton()) SaveButton()->Show(drawn && r.fitType == SeriesFitRecord::kBoltzmannFit);
  // A page with nothing drawn keeps no numbers of the last one beside it.
  if (!drawn && FitText()) FitText()->SetText("");
  if (!drawn) return;
  const Rect client = ClientArea(dc);
  // How the fit ended stands under the title, above the plot.
  PlaceEndNote(dc, 100, NoteLine(dc), r.fitWarning);
  double xMin = 0.0, xMax = 0.0, yMin = 0.0, yMax = 0.0;
  // Sets the scale (ax, bx, ay, by) for the pixel conversions, so it must run before the frame,
  // the points and the curve are drawn. Later hit tests and rectangle marking work with the same
  // scale.
  MapSeriesFitPoints(client, xMin, xMax, yMin, yMax);
  dc.SelectFont(editFont);
  dc.SetROP2(platform::RasterOp::CopyPen);
  DrawSeriesFitFrame(dc, xMin, xMax, yMin, yMax);
  DrawSeriesFitPoints(dc);
  DrawSeriesFitTitle(dc);
  ShowSeriesFitParameters(dc, client);

  // The curve is built after the points are drawn and therefore lies over them. An empty curve, as
  // a record without a fit may give, draws no line.
  std::vector<CurvePoint> curve;
  BuildSeriesFitCurve(curve);
  std::vector<Point> line;
  line.reserve(curve.size());
  for (const CurvePoint& p : curve) line.push_back({XToPixel(p.x), YToPixel(p.y)});
  dc.SelectPen(nearRedPen);
  if (!line.empty()) dc.Polyline(line.data(), static_cast<int>(line.size()));
  // A default pen and brush replace the page's own, so that later drawing on this canvas does not
  // go on in red.
  dc.SelectPen(platform::Pen{});
  dc.SelectBrush(platform::Brush{});
}

// Needs at least one point, because the minimum and maximum of an empty range cannot be
// dereferenced; the page asks for two before it calls. Excluded points count towards the range
// too, so they stay visible.
void CVudView::MapSeriesFitPoints(const Rect& client, double& xMin, double& xMax, double& yMin, double& yMax) {
  const SeriesFitRecord& r = *seriesFit;
  const auto n = static_cast<std::ptrdiff_t>(SeriesFitPointCount(r));
  const auto [x0, x1] = std::minmax_element(r.x.begin(), r.x.begin() + n);
  const auto [y0, y1] = std::minmax_element(r.y.begin(), r.y.begin() + n);
  xMin = *x0;
  xMax = *x1;
  yMin = *y0;
  yMax = *y1;
  // Equal values would make the divisions below divide by zero. If every y is 5, the axis runs
  // from 5 to 6 and the points lie on the lower edge.
  if (yMin == yMax) yMax = yMin + 1.0;
  if (xMin == xMax) xMax = xMin + 1.0;
  const int width = client.Width();
  const int height = client.Height();
  // xMin falls on pixel 25 and xMax on width - 125. With a width of 650 and x from 0 to 100, ax is
  // 5 and bx 25, so the frame ends at 525, ten pixels left of the parameter labels at 535.
  ax = (width - 150) / (xMax - xMin);
  bx = 25 - xMin * ax;
  const int top = PlotTop(20);
  // The scale is negative because pixels count downwards: yMax lands on top and yMin on height -
  // 30. With top 40, height 430 and y from 0 to 36, ay is -10 and by 400, so y = 0 lies at pixel
  // 400.
  ay = -(height - 30.0 - top) / (yMax - yMin);
  by = top - yMax * ay;
}

void CVudView::DrawSeriesFitFrame(Canvas& dc, double xMin, double xMax, double yMin, double yMax) {
  dc.SelectPen(platform::Pen{});
  // The first corner is repeated as the fifth, since a polyline does not close itself.
  const Point frame[5] = {{XToPixel(xMin), YToPixel(yMin)},
                          {XToPixel(xMax), YToPixel(yMin)},
                          {XToPixel(xMax), YToPixel(yMax)},
                          {XToPixel(xMin), YToPixel(yMax)},
                          {XToPixel(xMin), YToPixel(yMin)}};
  dc.Polyline(frame, 5);
  auto line = [&](double xa, double ya, double xb, double yb) {
    dc.MoveTo(XToPixel(xa), YToPixel(ya));
    dc.LineTo(XToPixel(xb), YToPixel(yb));
  };
  // Entry numbers and times get a grid of tenths.
  if (seriesFit->relevantSegment < 0)
    for (int k = 1; k <= 9; ++k) line(xMin + k * (xMax - xMin) / 10, yMin, xMin + k * (xMax - xMin) / 10, yMax);
  // The zero lines are drawn only when zero lies strictly inside the range; at a limit they would
  // coincide with the frame, and beyond it they would leave the plot.
  if (yMin < 0.0 && yMax > 0.0) line(xMin, 0.0, xMax, 0.0);
  if (xMin < 0.0 && xMax > 0.0) line(0.0, yMin, 0.0, yMax);
  DrawNumber(static_cast<float>(xMin), XToPixel(xMin) - 2, YToPixel(yMin) + 15, dc);
  DrawNumber(static_cast<float>(yMin), XToPixel(xMin) - 20, YToPixel(yMin) + 2, dc);
  DrawNumber(static_cast<float>(xMax), XToPixel(xMax) - 2, YToPixel(yMin) + 15, dc);
  DrawNumber(static_cast<float>(yMax), XToPixel(xMin) - 20, YToPixel(yMax) - 20, dc);
}

void CVudView::DrawSeriesFitPoints(Canvas& dc) {
  const SeriesFitRecord& r = *seriesFit;
  const VudSettings& live = Live();
  const int size = live.MarkerSize;
  const platform::Brush previous{};
  dc.SelectPen(nearRedPen);
  if (live.FillSymbols) dc.SelectBrush(redBrush);
  for (int i = 0; i < SeriesFitPointCount(r); ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int px = XToPixel(r.x[k]);
    const int py = YToPixel(r.y[k]);
    DrawMarker(kCircle, px, py, size, dc);
    // A highlighted point shows the opposite of the usual symbol: hollow where symbols are filled,
    // filled where they are hollow.
    if (r.highlightFlags[k]) {
      if (live.FillSymbols) {
        // Drawn again with the brush the page had, so that it shows hollow.
        dc.SelectBrush(previous);
        DrawMarker(kCircle, px, py, size, dc);
        // The fill brush must come back here, or the points after a highlighted one would be
        // hollow as well.
        dc.SelectBrush(redBrush);
      } else {
        DrawMarker(kFilledCircle, px, py, size, dc);
      }
    }
    // Despite its name, a non-zero includeFlags entry means excluded, so the cross marks the
    // points that were taken out. It is two larger than the circle, to show beyond its edge.
    if (r.includeFlags[k]) DrawMarker(kCross, px, py, size + 2, dc);
  }
  dc.SelectBrush(previous);
}

void CVudView::DrawSeriesFitTitle(Canvas& dc) {
  const SeriesFitRecord& r = *seriesFit;
  const Recording& rec = GetDocument().recording;
  // Series and entries are stored from 0 and shown from 1: a firstEntry of 9 reads as 10.
  std::string title = "series " + std::to_string(rec.FindSeriesOfEntry(r.firstEntry) + 1) + "; entries from " +
                      std::to_string(r.firstEntry + 1) + " to " + std::to_string(r.lastEntry + 1);
  if (r.fitType == SeriesFitRecord::kUserFunctionFit) {
    title += "     FUNC= " + r.functionText;
    if (r.takeRsIntoAccount)
      title += "; SERIES RESISTANCE (" + Sig5(r.seriesResistance / 1e6) + " MOHM) taken into account";
  }
  // The resistance is held in ohms. A value of 5e6 is given as 5 MOHM in the user function part
  // above, but as 5000 kOhm here.
  if (r.rsCorrected) {
    title += "; SERIES RESISTANCE CORRECTED (";
    title += r.fittedRsUsed ? std::string("used fitted value)") : Sig5(r.seriesResistance / 1000.0) + " kOhm)";
  }
  dc.TextOut(100, 5, title);
}

void CVudView::ShowSeriesFitParameters(Canvas& dc, const Rect& client) {
  const SeriesFitRecord& r = *seriesFit;
  const int lh = dc.GetTextHeight();
  const int labelX = client.Width() - 115;
  std::string values;
  int line = 0;
  // Draws a label on the canvas and appends its value to the text of the box. Both advance one
  // line per call, so labels and values stay side by side only if each line goes through add or
  // empty. lineEnd false leaves out the break after the last value.
  auto add = [&](const std::string& label, double value, bool lineEnd = true) {
    if (!label.empty()) dc.TextOut(labelX, 30 + line * lh, label);
    values += Sig5(value);
    if (lineEnd) values += "\r\n";
    ++line;
  };
  auto empty = [&] {
    values += "\r\n";
    ++line;
  };
  const auto c = [&](int k) { return r.coefficients[static_cast<std::size_t>(k)]; };
  switch (r.fitType) {
    case SeriesFitRecord::kPolynomialFit: {
      // The degree is limited to the highest coefficient index; a negative degree shows no numbers
      // at all.
      const int d = std::min(r.polyDegree, series_fit::kMaxPolyComponents - 1);
      if (d < 0) break;
      if (d == 0) {
        add("Mean", c(0));
        empty();
      } else if (d == 1) {
        // For y = c0 + c1 * x the slope is c1 and the zero crossing -c0 / c1: with c0 = 20 and c1
        // = 0.5, Er is -40.
        add("G ", c(1));
        add("Er", -c(0) / c(1));
        empty();
      }
      for (int k = 0; k <= d; ++k) add("a[" + std::to_string(k) + "] ", c(k));
      if (d == 2) {
        empty();
        // v is the x of the parabola's vertex, and the zeros lie sqrt(disc) to either side. For c0
        // = 3, c1 = -4, c2 = 1, v is 2 and disc 4 - 3 = 1, so Er1 is 3 and Er2 is 1.
        const double v = -0.5 * c(1) / c(2);
        const double disc = v * v - c(0) / c(2);
        // A parabola that misses the x axis, or only touches it, gets no Er lines.
        if (disc > 0.0) {
          add("Er1 ", v + std::sqrt(disc));
          add("Er2 ", v - std::sqrt(disc));
        }
      }
      break;
    }
    case SeriesFitRecord::kBoltzmannFit:
      add("Max ", c(0));
      add("offset", c(1));
      add("V1/2 ", c(2));
      add("k ", c(3), false);
      break;
    case SeriesFitRecord::kUserFunctionFit: {
      // The star marks parameters whose flag is set in the live settings at the time of painting;
      // the flags are not read from the record. Indices above 127 are cut off.
      const auto& flags = Live().AFit;
      for (int i = 0; i <= std::min(r.maxParameterIndex, 127); ++i) {
        const std::string name = "A[" + std::to_string(i) + "] :";
        add(flags[static_cast<std::size_t>(i)] ? "* " + name : name, r.parameterTable[static_cast<std::size_t>(i)]);
      }
      break;
    }
    default:
      break;
  }
  // The box holds what the record holds, so that no number of a fit the
  // points have left behind stays beside them.
  if (FitText()) {
    FitText()->SetFont(editFont);
    FitText()->SetText(values);
    FitText()->Show(true);
  }
}

// Tests a square around each point: a MarkerSize of 4 reaches 5 pixels to each side. Where markers
// overlap, the lowest index wins; -1 means no point was hit.
int CVudView::HitTestSeriesFitPoint(int px, int py) {
  if (!seriesFit) return -1;
  const SeriesFitRecord& r = *seriesFit;
  const int reach = Live().MarkerSize + 1;
  for (int i = 0; i < SeriesFitPointCount(r); ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (std::abs(px - XToPixel(r.x[k])) <= reach && std::abs(py - YToPixel(r.y[k])) <= reach) return i;
  }
  return -1;
}

// --- menus ---

void CVudView::ShowSeriesFitPointMenu(int x, int y) {
  SetSeriesRecordPointers();
  const int i = HitTestSeriesFitPoint(x, y);
  if (i < 0) {
    ShowSeriesFitMenu(x, y);
    return;
  }
  // Remembered for OnSeriesFitMenuCommand, which receives only a command id and not the place of
  // the click.
  menuPointIndex = i;
  const SeriesFitRecord& r = *seriesFit;
  const auto k = static_cast<std::size_t>(i);
  platform::Menu menu = resources::LoadPopupMenu(kPointMenu);
  if (platform::MenuItem* item = menu.Find(kCopyX)) item->text = "x: " + Sig5(r.x[k]);
  if (platform::MenuItem* item = menu.Find(kCopyY)) item->text = "y: " + Sig5(r.y[k]);
  // Only the action that changes something is offered: Exclude while the flag is 0, Include while
  // it is set.
  menu.Enable(kExcludePoint, r.includeFlags[k] == 0);
  menu.Enable(kIncludePoint, r.includeFlags[k] != 0);
  const Point screen = ClientToScreen({x, y});
  const int chosen = platform::Current().TrackPopupMenu(menu, screen.x, screen.y);
  // 0 means the menu was closed without a choice.
  if (chosen != 0) GetFrame().OnCommand(chosen);
}

// The corners are pixels of the view, so the points are compared through the current scale of the
// page. The document counts as modified whenever there are points, even if the rectangle held
// none.
void CVudView::MarkPointsInRectangle(int x1, int y1, int x2, int y2, bool useY, bool onlyInside) {
  if (SeriesFitRecord* r = PointsOfSeriesFit()) {
    ::MarkPointsInRectangle(
        *r, {x1, y1, x2, y2}, [this](double v) { return XToPixel(v); }, [this](double v) { return YToPixel(v); },
        useY, onlyInside);
    GetDocument().SetModifiedFlag();
  }
  Invalidate(true);
}

void CVudView::OnSeriesFitMenuCommand(int id) {
  SeriesFitRecord* r = PointsOfSeriesFit();
  const int i = menuPointIndex;
  // menuPointIndex may stem from an earlier menu and a longer list of points, so it is checked
  // against the present count before each use.
  const bool onPoint = r && i >= 0 && i < SeriesFitPointCount(*r);
  // A negative index would turn into a huge unsigned number; the 0 in its place is not used,
  // because onPoint is false then.
  const auto k = static_cast<std::size_t>(std::max(i, 0));
  // Every change to the flags goes through here, so that none misses the modified mark or the
  // repaint; without points it does nothing.
  auto flags = [&](auto change) {
    if (!r) return;
    change(*r);
    GetDocument().SetModifiedFlag();
    Invalidate(true);
  };
  switch (id) {
    case kCopyX:
      if (onPoint) CopyTextToClipboard(SignificantText(r->x[k], 8));
      break;
    case kCopyY:
      if (onPoint) CopyTextToClipboard(SignificantText(r->y[k], 8));
      break;
    case kCopyXY:
      if (onPoint) CopyTextToClipboard(Sig5(r->x[k]) + " " + Sig5(r->y[k]));
      break;
    case kExcludePoint:
    case kIncludePoint:
      if (onPoint) flags([&](SeriesFitRecord& f) { f.includeFlags[k] = id == kExcludePoint; });
      break;
    case kExcludeLeft:
    case kExcludeRight:
    case kIncludeLeft:
    case kIncludeRight:
      if (onPoint)
        flags([&](SeriesFitRecord& f) {
          // The third argument picks the left side, the fourth excludes: kIncludeRight passes
          // false and false, kExcludeLeft true and true.
          SetExcludedBySide(f, i, id == kExcludeLeft || id == kIncludeLeft, id == kExcludeLeft || id == kExcludeRight);
        });
      break;
    case kExcludeAllPoints:
    case kIncludeAllPoints:
      if (onPoint) flags([&](SeriesFitRecord& f) { SetAllExcluded(f, id == kExcludeAllPoints); });
      break;
    case kExcludeSpan:
    case kIncludeSpan:
      if (onPoint) flags([&](SeriesFitRecord& f) { SetExcludedBetweenHighlighted(f, i, id == kExcludeSpan); });
      break;
    case kToggleHighlight:
      if (onPoint) flags([&](SeriesFitRecord& f) { ToggleHighlight(f, i); });
      break;
    case kCopyAllPoints:
      if (r) CopyTextToClipboard(SeriesFitPointsClipboardText(*r));
      break;
    case kCorrectForRs:
      CorrectSeriesFitForRs();
      break;
    case kPastePoints:
      PasteSeriesFitPoints();
      break;
    case kCopyYValues:
      if (r) CopyTextToClipboard(SeriesFitYValuesText(*r));
      break;
    case kIncludeAllInSeriesFit:
    case kExcludeAllFromSeriesFit:
      // Does the same as the point menu's pair above, but needs no clicked point.
      flags([&](SeriesFitRecord& f) { SetAllExcluded(f, id == kExcludeAllFromSeriesFit); });
      break;
    case kCopyFitLine:
      if (r) {
        platform::WaitCursor wait;
        std::vector<CurvePoint> curve;
        BuildSeriesFitCurve(curve);
        std::vector<std::pair<double, double>> points;
        for (const CurvePoint& p : curve) points.emplace_back(p.x, p.y);
        CopyTextToClipboard(CurveText(points));
      }
      break;
    case kCopyFitPoints:
      if (r) {
        platform::WaitCursor wait;
        CopyTextToClipboard(SeriesFitFitPointsText(*r, [this](double x) { return EvaluateSeriesFit(x); }));
      }
      break;
    case kCopyFitParams:
      CopyFitParamsToSettings();
      break;
    case kRectIncludeOnlyInside:
    case kRectIncludeOnlyXBand:
    case kRectExcludeInside:
    case kRectExcludeXBand:
      // useY is false for the two x band commands, and onlyInside is true for the two include
      // commands. kRectExcludeXBand thus passes false and false.
      MarkPointsInRectangle(bandStart.x, bandStart.y, bandEnd.x, bandEnd.y,
                            id == kRectIncludeOnlyInside || id == kRectExcludeInside,
                            id == kRectIncludeOnlyInside || id == kRectIncludeOnlyXBand);
      break;
    case kRectCancel:
      Invalidate(true);
      break;
    default:
      break;
  }
}

// --- clipboard, parameters, file ---

void CVudView::PasteSeriesFitPoints() {
  SetSeriesRecordPointers();
  std::string text;
  GetClipboardText(text);
  const auto points = ParseSeriesFitPoints(text);
  // Text that yields no points leaves the record as it was.
  if (points.empty()) {
    MessageBoxText("NData = 0", "Sorry");
    return;
  }
  SetPastedPoints(*seriesFit, points);
  GetDocument().SetModifiedFlag();
  // The pasted points must already be in the record. refit is true, because measuring the entries
  // would have nothing to do with them.
  SeriesFit(true);
}

// Overwrites only as many entries of A as the fit has parameters; the others keep their values. A
// polynomial of degree 2 fills A[0] to A[2], a Boltzmann fit A[0] to A[3] in the order Max,
// offset, V1/2, k. Without a fit nothing changes.
void CVudView::CopyFitParamsToSettings() {
  SetSeriesRecordPointers();
  const SeriesFitRecord& r = *seriesFit;
  auto& a = Live().A;
  switch (r.fitType) {
    case SeriesFitRecord::kPolynomialFit:
      for (int k = 0; k <= std::min(r.polyDegree, series_fit::kMaxPolyComponents - 1); ++k)
        a[static_cast<std::size_t>(k)] = r.coefficients[static_cast<std::size_t>(k)];
      break;
    case SeriesFitRecord::kBoltzmannFit:
      std::copy(r.coefficients.begin(), r.coefficients.begin() + 4, a.begin());
      break;
    case SeriesFitRecord::kUserFunctionFit:
      for (int k = 0; k <= std::min(r.maxParameterIndex, 127); ++k)
        a[static_cast<std::size_t>(k)] = r.parameterTable[static_cast<std::size_t>(k)];
      break;
    default:
      break;
  }
}

void CVudView::CopyUserFunctionToSettings() {
  SetSeriesRecordPointers();
  // An empty function text does not erase the one in the settings.
  if (!seriesFit->functionText.empty()) Live().UserFunction = seriesFit->functionText;
}

void CVudView::SaveBoltzmannParams() {
  SetSeriesRecordPointers();
  const auto path = AskExportFileName(BoltzmannFileName(GetDocument().GetPathName()));
  if (!path) return;
  // The text is complete before the file is written, so the writer below has a single block to put
  // out.
  const std::string text = BoltzmannFileText(*seriesFit);
  ReportExport(WriteExportFile(*path, [&](ExportFile& file) {
    file.Write(text.data(), text.size());
    return ExportEnd::Complete;
  }));
}

// --- series-resistance correction ---

void CVudView::CorrectSeriesFitForRs() {
  SetSeriesRecordPointers();
  SeriesFitRecord& r = *seriesFit;
  if (!CanCorrectSeriesFitForRs(r)) return;
  // Yes means quit here; any other answer goes on and corrects the points once more.
  if (r.rsCorrected &&
      AskYesNo("Data have already been corrected. Quit this correction?", "Please confirm") == platform::IDYES)
    return;
  VudSettings& live = Live();
  DiagSeriesResist dialog;
  // Resistance and the fitted-value option start from the live settings, voltage and reversal
  // potential from the record.
  dialog.resistance = live.SeriesResistance;
  dialog.voltage = r.rsVoltage;
  dialog.reversal = r.rsReversal;
  dialog.useFittedRs = live.UseFittedRs;
  if (r.xIsVoltage) {
    // Each point's own x is its voltage.
    dialog.enableVoltage = false;
    CommonVoltageOfPoints(r, dialog.voltage);
  }
  if (dialog.DoModal() != platform::IDOK) return;
  // Reached only after OK, so a cancelled dialog changes neither the settings nor the points.
  live.SeriesResistance = dialog.resistance;
  live.UseFittedRs = dialog.useFittedRs;
  {
    platform::WaitCursor wait;
    ::CorrectSeriesFitForRs(r, GetDocument().recording,
                          {dialog.resistance, dialog.voltage, dialog.reversal, dialog.useFittedRs != 0});
  }
  // Read back from the record after the correction, not from the dialog.
  live.RsCorrectionValue = r.rsVoltage;
  live.RsReversalPotential = r.rsReversal;
  GetDocument().SetModifiedFlag();
  Invalidate(true);
}
