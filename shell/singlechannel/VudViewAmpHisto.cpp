// The amplitude histogram in the analysis pane: its construction from the
// selection, a trace taken as histogram, its file, and pages 3 and 9.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/settings/VudSettings.h"
#include "core/util/NumberText.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "platform/UiHelpers.h"
#include "shell/formats/ExportSupport.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/VudView.h"
#include "singlechannel/AmpHistogram.h"
#include "shell/singlechannel/SingleChannelDialogs.h"

using platform::Canvas;
using platform::Pen;
using platform::Point;

namespace {

constexpr platform::Color kHandleGreen = platform::RGB(0, 255, 0);
constexpr const char* kNoSampleCounted = "No sample lies in the range of the histogram";

// The value drawn for a count: its log10 on a log scale (0 for no count).
double Shown(double count, bool logScale) {
  // A count of 1 also maps to 0, and a Gaussian sum below 1 goes negative: 1000 gives 3, 0.1 gives
  // -1.
  if (!logScale) return count;
  return count > 0.0 ? std::log10(count) : 0.0;
}

}  // namespace

// --- construction ---

bool CVudView::ConstructAmpHisto(bool askUser, int entry) {
  // With askUser the entries come from the tree selection and the dialog; without it only the
  // given entry is used, with the bin width, jump and cursor options already in the live settings.
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int series = 0, first = entry, last = entry;
  AmpHistoOptions options;
  if (askUser) {
    int root = 0, isSeries = 0, isEntry = 0, index = 0;
    if (!GetTreeSelection(&root, &isSeries, &isEntry, &index)) {
      Sorry("nothing selected");
      return false;
    }
    if (!isSeries && !isEntry) {
      Sorry("No entry and no series selected");
      return false;
    }
    if (isSeries && (index < 0 || index >= rec.GetSeriesCount())) return false;
    if (isEntry && (index < 0 || index >= rec.GetEntryCount())) return false;
    series = isSeries ? index : rec.FindSeriesOfEntry(index);
    const Series& s = rec.GetSeries(series);
    first = isSeries ? s.firstEntry : index;
    last = isSeries ? s.firstEntry + s.entryCount - 1 : index;

    AmpHistoConstructDiag dialog;
    // Entries are 0-based in the recording and 1-based in the dialog: a series with firstEntry 4
    // and three entries holds 4 to 6 and is offered as 5 to 7.
    dialog.entryMin = s.firstEntry + 1;
    dialog.entryMax = s.firstEntry + s.entryCount;
    // The live record numbers are 1-based only while the dialog is open. Both the Cancel and the
    // OK path must lower them again, or the next reader would be one entry off.
    live.FirstRecord = first + 1;
    live.LastRecord = last + 1;
    dialog.settings = live;
    // Without a valid histogram in this series the remembered limits mean nothing here, so the
    // dialog starts with autoscale on and both limits 0.
    if (!s.ampHisto.valid) ampHistoRestart = true;
    dialog.settings.AmpHistoAutoScale = ampHistoRestart ? 1 : 0;
    dialog.minCurrent = ampHistoRestart ? 0.0 : ampHistoMin;
    dialog.maxCurrent = ampHistoRestart ? 0.0 : ampHistoMax;
    if (dialog.DoModal() != platform::IDOK) {
      --live.FirstRecord;
      --live.LastRecord;
      return false;
    }
    live = dialog.settings;
    --live.FirstRecord;
    --live.LastRecord;
    // Overrides whatever stands in the entry edits, and is already 0-based, so it comes after the
    // decrement.
    if (dialog.allEntries) {
      live.FirstRecord = s.firstEntry;
      live.LastRecord = s.firstEntry + s.entryCount - 1;
    }
    first = live.FirstRecord;
    last = live.LastRecord;
    options.useRange = !live.AmpHistoAutoScale;
    options.rangeMin = dialog.minCurrent;
    options.rangeMax = dialog.maxCurrent;
  } else {
    if (entry < 0 || entry >= rec.GetEntryCount()) return false;
    series = rec.FindSeriesOfEntry(entry);
  }
  // Also catches an entry for which no series was found.
  if (series < 0 || series >= rec.GetSeriesCount()) return false;

  options.channel = live.GetChannel();
  options.binWidth = live.AmpHistoBinWidth;
  options.jumps = live.IdealizeJumps != 0;
  options.absoluteJumps = live.AbsoluteJumpValues != 0;
  if (live.AmpHistoGreenOnly) {
    const double from = live.Cursor[2], to = live.Cursor[3];
    // Turns the two cursor positions into sample indices separately for each entry it is asked
    // about. The document is captured by reference, so the callback must not outlive this call;
    // the positions are captured by value.
    options.span = [&doc, series, from, to](int e, int& a, int& b) {
      a = doc.PositionToIndex(e, series, from);
      b = doc.PositionToIndex(e, series, to);
    };
  }
  AmpHistoRecord& record = rec.GetSeries(series).ampHisto;
  const AmpHistoConstruction made = ConstructAmpHistogram(rec, series, first, last, options, record);
  // The range is remembered whenever it is known, even if no histogram came of it, so that the
  // next dialog can show it.
  if (made.rangeKnown) {
    ampHistoMin = made.shownMin;
    ampHistoMax = made.shownMax;
  }
  doc.SetModifiedFlag();
  switch (made.outcome) {
    case AmpHistoOutcome::kBuilt:
      // Cleared only by a successful build; after a failure a pending restart stays pending and
      // the dialog opens with autoscale again.
      ampHistoRestart = false;
      return true;
    case AmpHistoOutcome::kTooFewBins:
      Sorry("Nata=1");
      return false;
    case AmpHistoOutcome::kTooManyBins:
      Sorry("The bin width is too small for the range of the data");
      return false;
    case AmpHistoOutcome::kNoneCounted:
      Sorry(kNoSampleCounted);
      return false;
    case AmpHistoOutcome::kNothing:
      break;
  }
  return false;
}

void CVudView::TreatTraceAsAmpHisto() {
  // Takes the samples of one entry as the counts of a histogram. It shares the dialog with
  // ConstructAmpHisto, but only a single entry will do.
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int root = 0, isSeries = 0, isEntry = 0, entry = 0;
  if (!GetTreeSelection(&root, &isSeries, &isEntry, &entry)) return Sorry("nothing selected");
  if (!isEntry) return Sorry("A single entry has to be selected");
  if (entry < 0 || entry >= rec.GetEntryCount() || rec.GetSeriesCount() == 0) return;
  const int series = rec.FindSeriesOfEntry(entry);
  AmpHistoRecord& record = rec.GetSeries(series).ampHisto;

  AmpHistoConstructDiag dialog;
  // Equal limits leave the selected entry as the one number the edits accept.
  dialog.entryMin = dialog.entryMax = entry + 1;
  live.FirstRecord = live.LastRecord = entry + 1;
  dialog.settings = live;
  if (!record.valid) ampHistoRestart = true;
  dialog.settings.AmpHistoAutoScale = ampHistoRestart ? 1 : 0;
  dialog.minCurrent = ampHistoRestart ? 0.0 : ampHistoMin;
  dialog.maxCurrent = ampHistoRestart ? 0.0 : ampHistoMax;
  if (dialog.DoModal() != platform::IDOK) {
    live.FirstRecord = live.LastRecord = entry;
    return;
  }
  live = dialog.settings;
  // The dialog's record is taken over whole, so its 1-based numbers are replaced here by the
  // 0-based entry.
  live.FirstRecord = live.LastRecord = entry;

  AmpHistoOptions options;
  options.channel = live.GetChannel();
  options.useRange = !live.AmpHistoAutoScale;
  options.rangeMin = dialog.minCurrent;
  options.rangeMax = dialog.maxCurrent;
  // Both ends are inclusive: 1000 points give 0 to 999. The green cursors replace them below when
  // that option is set.
  int from = 0, to = rec.GetEntry(entry).GetNumPoints(options.channel) - 1;
  if (live.AmpHistoGreenOnly) {
    from = doc.PositionToIndex(entry, series, live.Cursor[2]);
    to = doc.PositionToIndex(entry, series, live.Cursor[3]);
  }
  const AmpHistoConstruction made = TraceAsAmpHistogram(rec, series, entry, from, to, options, record);
  if (made.rangeKnown) {
    ampHistoMin = made.shownMin;
    ampHistoMax = made.shownMax;
  }
  // Leaves before the document is marked as modified; the outcomes handled below do mark it.
  if (made.outcome == AmpHistoOutcome::kNothing) return;
  doc.SetModifiedFlag();
  if (made.outcome == AmpHistoOutcome::kTooFewBins) return Sorry("Nata=1");
  ampHistoRestart = false;
  SetPage(kAmplitudeHistogram);
}

void CVudView::ExportAmpHisto() {
  // Must come first: it sets the ampHisto pointer that is dereferenced next.
  SetSeriesRecordPointers();
  const AmpHistoRecord& record = *ampHisto;
  if (record.binCount <= 0) return;
  const auto path = AskExportFileName(GetDocument().MakeExportFileName(false, record.firstRecord, "his"));
  // No path means that no name was chosen, and nothing is written.
  if (!path) return;
  ReportExport(WriteExportFile(*path, [&record](ExportFile& file) {
    file.WriteText(AmpHistoExportText(record));
    return ExportEnd::Complete;
  }));
}

// --- pages 3 and 9 ---

void CVudView::DrawAmpHistoFrame(Canvas& dc) {
  // Sets ax, bx, ay and by, which XToPixel and YToPixel use, so curves and handles must be drawn
  // after this call. When it returns early the old scale stays in force.
  AmpHistoRecord& r = *ampHisto;
  const int n = r.binCount;
  if (GetDocument().recording.GetEntryCount() == 0 || n <= 0 || static_cast<int>(r.binCounts.size()) < n) return;
  // Refreshed from the counts at each drawing; DrawGaussianHandles and DrawBetaFitPage read it
  // afterwards.
  r.maximum = *std::max_element(r.binCounts.begin(), r.binCounts.begin() + n);
  const bool logScale = Live().AmpHistoLogScale != 0;
  const platform::Rect client = ClientArea(dc);
  const double top = Shown(r.maximum, logScale);
  // A page whose largest count maps to 0 keeps a unit height.
  const double height = top > 0.0 ? top : 1.0;
  // Under the notes of the page, with room for the drag handles of the
  // highest Gaussians between them and the plot.
  const int belowNotes = PlotTop(20);
  // Notes that need more than the usual 20 pixels push the plot down, by a marker radius more than
  // their own height.
  const int plotTop = belowNotes > 20 ? belowNotes + markerRadius : 20;
  // n points span n - 1 steps: a width of 950 and 101 bins give 800 / 100 = 8 pixels per bin. A
  // single bin divides by 1 instead of 0.
  ax = (client.Width() - 150.0) / (n > 1 ? n - 1 : n);
  bx = 25.0;
  // Negative because pixel rows grow downwards. With client height 430, plotTop 20 and height 1000
  // it is -0.38 and by becomes 400: count 0 lies on row 400, 30 above the lower edge, and count
  // 1000 on row 20.
  ay = (plotTop + 30.0 - client.Height()) / height;
  by = plotTop - ay * height;

  dc.SelectFont(platform::Font{});
  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SetBkMode(platform::BackgroundMode::Transparent);
  dc.SelectPen(Pen{});
  dc.SelectBrush(platform::Brush{platform::RGB(255, 255, 255), true});
  const int x0 = XToPixel(0), y0 = YToPixel(0);
  const int yTop = YToPixel(top);
  dc.Rectangle({x0, std::min(y0, yTop), XToPixel(n - 1), std::max(y0, yTop)});

  std::vector<Point> points(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    points[static_cast<std::size_t>(i)] = {XToPixel(i), YToPixel(Shown(r.binCounts[static_cast<std::size_t>(i)], logScale))};
  dc.Polyline(points.data(), n);

  DrawNumber(static_cast<float>(r.value1), x0 - 2, y0 + 15, dc);
  dc.TextOut(x0 - 20, y0 + 2, "0");
  DrawNumber(static_cast<float>(r.value2), XToPixel(n) - 2, y0 + 15, dc);
  DrawInt(r.maximum, x0 - 20, yTop - 20, dc);
  // Ten equal parts of the bin axis, whatever the number of bins. With value1 = -1 and value2 = 4,
  // the line k = 2 is labelled 0.
  for (int k = 1; k <= 10; ++k) {
    const int x = XToPixel(k * (n - 1) / 10.0);
    dc.MoveTo(x, y0);
    dc.LineTo(x, yTop);
    DrawNumber(static_cast<float>(r.value1 + (r.value2 - r.value1) * k / 10.0), x - 2, y0 + 15, dc);
  }

  const Recording& rec = GetDocument().recording;
  std::string header = "Series " + std::to_string(rec.FindSeriesOfEntry(r.firstRecord) + 1) + "; entries from " +
                       std::to_string(r.firstRecord + 1) + " to " + std::to_string(r.lastRecord + 1);
  if (r.equidistant) header += "   Equidistant means!";
  // The bin width is held in pA, so 0.05 is shown as 50 fA.
  header += " ;       Bin width = " + SignificantText(r.binWidth * 1000.0, 5) + " fA";
  dc.TextOut(100, 5, header);
}

void CVudView::DrawSimulatedAmpHisto(Canvas& dc) {
  // Relies on the scale left by DrawAmpHistoFrame. The smaller of the two sizes is used, so a
  // shorter simulated histogram is drawn as far as it reaches.
  const AmpHistoRecord& r = *ampHisto;
  const int n = std::min(r.binCount, static_cast<int>(r.thirdBins.size()));
  if (n <= 0) return;
  const bool logScale = Live().AmpHistoLogScale != 0;
  std::vector<Point> points(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    points[static_cast<std::size_t>(i)] = {XToPixel(i), YToPixel(Shown(r.thirdBins[static_cast<std::size_t>(i)], logScale))};
  dc.SelectPen(colourPens[1]);
  dc.Polyline(points.data(), n);
}

void CVudView::DrawAmpHistoPage(Canvas& dc) {
  AmpHistoRecord& r = *ampHisto;
  // The box is filled once per paint: emptied and filled again, it would
  // paint again, and the pane under it with it, for as long as the page shows.
  if (GetDocument().recording.GetEntryCount() == 0 || r.binCount <= 0 ||
      static_cast<int>(r.binValues.size()) < r.binCount)
    return ShowFitText("");
  // Limits the stored count to what a record can hold before it is used to index the parameters,
  // which lie in threes: mean, sigma and W of component i at 3i, 3i + 1 and 3i + 2.
  const int n = std::clamp(r.componentCount, 0, kRecordComponents);
  const std::vector<double> centres = BinCentres(r);
  // Rebuilt on each paint that has 1 to kMaxGaussians components; otherwise the previous object
  // stays. The list and the sum curve below do not depend on it.
  if (n >= 1 && n <= kMaxGaussians)
    gaussFit = std::make_unique<AmpHistoGaussFit>(r.binCount, n, centres.data(), r.binCounts.data(), 1,
                                                  r.equidistant, r.fitParameters.data(), Live().StepSize);
  // The closing note of the last fit is shown only for the series it belongs to, and only while
  // that histogram still counts as fitted.
  if (!r.betaMode && gaussFitEnd.series == SelectedSeries() && r.fitFlag1)
    PlaceEndNote(dc, 100, NoteLine(dc), gaussFitEnd.text);
  // Comes before any curve, since it sets the scale and paints the white plot area.
  DrawAmpHistoFrame(dc);
  if (r.betaMode) {
    ShowFitText("");
    return DrawSimulatedAmpHisto(dc);
  }
  // Every component, each value after its label, in the results box, which
  // scrolls when they are more than the pane's height holds.
  const double* c = r.fitParameters.data();
  std::string values;
  for (int i = 0; i < n; ++i) {
    const char* labels[5] = {"mean ", "sigma ", "W ", "area ", "diff prev. "};
    // The first component has no predecessor, so its last number is a filler that the loop below
    // does not print. Means of 0.5 and 2 give a difference of 1.5 for the second.
    const double numbers[5] = {c[3 * i], c[3 * i + 1], c[3 * i + 2], ComponentArea(r, n, i),
                               i > 0 ? c[3 * i] - c[3 * (i - 1)] : 0.0};
    // A component that is no level shows why in place of its area.
    const std::string note = r.fitFlag1 ? GaussComponentNote(r, i) : std::string();
    // Index 3 is the area, the one value that a note can replace.
    for (int k = 0; k < (i > 0 ? 5 : 4); ++k)
      values += labels[k] + (k == 3 && !note.empty() ? note : SignificantText(numbers[k], 5)) + "\r\n";
    values += "\r\n";
  }
  ShowFitText(values);

  if (n > 0) {
    const bool logScale = Live().AmpHistoLogScale != 0;
    std::vector<Point> points(static_cast<std::size_t>(r.binCount));
    for (int i = 0; i < r.binCount; ++i) {
      // The components are summed first and the logarithm is taken of the sum, as the histogram's
      // counts are totals too.
      const double sum = AmpHistoGaussFit::SumOfGaussians(centres[static_cast<std::size_t>(i)], c, n);
      points[static_cast<std::size_t>(i)] = {XToPixel(i), YToPixel(Shown(sum, logScale))};
    }
    dc.SelectPen(colourPens[1]);
    dc.Polyline(points.data(), r.binCount);
  }
  // Drawn last so that the handles lie on top of the curves.
  if (Live().ShowCursors)
    for (int i = 0; i < HandledComponents(); ++i) DrawGaussianHandles(i, dc);
}

void CVudView::DrawGaussianHandles(int i, Canvas& dc) {
  const AmpHistoRecord& r = *ampHisto;
  const bool logScale = Live().AmpHistoLogScale != 0;
  dc.SelectPen(Pen{kHandleGreen, 1});
  // The vertical line takes its mean from the live fit values, the horizontal bar from the
  // record's parameters, so the two can stand apart.
  const double fittedMean = Live().SeriesFitValues[static_cast<std::size_t>(3 * i)];
  const int x = AmplitudeToPixel(fittedMean);
  dc.MoveTo(x, YToPixel(0));
  dc.LineTo(x, YToPixel(Shown(r.maximum, logScale)));
  const double mean = r.fitParameters[static_cast<std::size_t>(3 * i)];
  const double sigma = r.fitParameters[static_cast<std::size_t>(3 * i + 1)];
  const int y = AmplitudeRow(r.fitParameters[static_cast<std::size_t>(3 * i + 2)]);
  // The bar spans one sigma to each side: mean 1 and sigma 0.2 put the markers at 0.8 and 1.2.
  const int left = AmplitudeToPixel(mean - sigma), right = AmplitudeToPixel(mean + sigma);
  dc.MoveTo(left, y);
  dc.LineTo(right, y);
  DrawMarker(0, left, y, markerRadius, dc);
  DrawMarker(0, right, y, markerRadius, dc);
}

void CVudView::DrawBetaFitPage(Canvas& dc) {
  AmpHistoRecord& r = *ampHisto;
  if (GetDocument().recording.GetEntryCount() == 0 || r.binCount < 1 ||
      static_cast<int>(r.binValues.size()) < r.binCount)
    return;
  DrawAmpHistoFrame(dc);
  // The curve is on the linear count scale whatever the histogram's scale.
  const platform::Rect client = ClientArea(dc);
  // A histogram without counts gets a unit height, which avoids a division by zero below.
  const double top = r.maximum > 0 ? r.maximum : 1.0;
  // Replaces the scale that DrawAmpHistoFrame has just set. Count 0 comes to lie 30 pixels above
  // the lower edge and the largest count on row 20.
  ax = (client.Width() - 150.0) / r.binCount;
  bx = 25.0;
  ay = (50.0 - client.Height()) / top;
  by = 20.0 - ay * top;
  const double* p = r.fitValues.data();
  // With these two parameters equal there is no curve to compute, and the frame stands alone.
  if (!(p[4] != p[5])) return;
  // Called for the curve it leaves in betaWork, which is drawn next; the returned value is not
  // needed here.
  BetaObjective(p);
  std::vector<Point> points(static_cast<std::size_t>(r.binCount));
  for (int i = 0; i < r.binCount; ++i)
    points[static_cast<std::size_t>(i)] = {XToPixel(i), YToPixel(betaWork.curve[static_cast<std::size_t>(i)])};
  dc.SelectPen(colourPens[1]);
  dc.Polyline(points.data(), r.binCount);
}

// The :: reaches the free function, as the plain name would find this member itself.
double CVudView::BetaObjective(const double* params) { return ::BetaObjective(*ampHisto, params, betaWork); }

void CVudView::CopyBetaParamsToArray() {
  SetSeriesRecordPointers();
  // A series without a valid histogram leaves the array as it is.
  if (!ampHisto->valid) return;
  for (int i = 0; i < kBetaParameters; ++i)
    Live().A[static_cast<std::size_t>(i)] = ampHisto->fitValues[static_cast<std::size_t>(i)];
}
