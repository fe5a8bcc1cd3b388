// The variance-mean and Lorentzian-fit commands of the analysis pane and
// their pages 5 and 6.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "core/util/NumberText.h"
#include "noise/LorentzFit.h"
#include "shell/noise/NoiseDialogs.h"
#include "noise/NoiseTraces.h"
#include "noise/VarianceMean.h"
#include "platform/Backend.h"
#include "platform/WaitCursor.h"
#include "platform/Clipboard.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/UiHelpers.h"
#include "shell/fitting/PlatformFitLoopIo.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/view/VudView.h"

using platform::Canvas;
using platform::Pen;
using platform::Point;

namespace {

// Runs the two noise fits, the variance against the mean and a sum of Lorentzians against the
// power spectrum, and draws their result pages. Both commands follow one path: the series' own
// record fills the dialog, the accepted values go to the live settings and the record, the fit
// works on the record, and the page is switched and redrawn. The drawing methods read the record
// through varMean and spectrum, and set ax, bx, ay and by before they convert a value to pixels.
// The noise analysis or the spectrum must be present before its fit can run.
constexpr int kMarkerHalfSize = 3;
constexpr const char* kBelowBackground =
    "The spectrum lies at or below the background spectrum at every frequency: nothing to fit";

using platform::WaitCursor;

std::string Five(double value) { return SignificantText(value, 5); }

}  // namespace

// ------------------------------------------------------------ variance-mean

void CVudView::OnVarMean() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  const int s = live.SeriesOfRange;
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  Series& series = rec.GetSeries(s);
  if (!series.noisePresent)
    return MessageBoxText("no noise analysis present: run Noise analysis (Ctrl+N) on the series first", "Sorry");
  if (series.secondNoiseCount < 2) return MessageBoxText("Less than 2 points", "Sorry");
  VarMeanRecord& record = series.varMean;

  NoiseDiag dialog;
  // The dialog starts from the live settings, but the five model values come from the series'
  // record, so each series reopens with its own last values. live stays untouched until OK is
  // pressed and the start values are accepted.
  dialog.settings = live;
  dialog.settings.SingleChannelCurrent = record.singleChannelCurrent;
  dialog.settings.NumberOfChannels = record.numberOfChannels;
  dialog.settings.NoiseLeak = record.leak;
  dialog.settings.BackgroundNoise = record.background;
  dialog.settings.OpenChannelNoise = record.openChannels;
  if (dialog.DoModal() != platform::IDOK) return;
  if (const std::string refusal =
          VarMeanStartRefusal(dialog.settings.SingleChannelCurrent, dialog.settings.NumberOfChannels);
      !refusal.empty())
    return MessageBoxText(refusal, "Sorry");
  live = dialog.settings;

  // The background is not copied here: it is handed to LoadVarMeanPoints below, since it may come
  // from the cursors instead of the dialog.
  record.singleChannelCurrent = live.SingleChannelCurrent;
  record.numberOfChannels = live.NumberOfChannels;
  record.leak = live.NoiseLeak;
  record.openChannels = live.OpenChannelNoise;
  const double c = rec.GetSeriesScale(s, live.GetChannel()) * 1e12;
  // A variance scales with the square of the factor c: with c = 0.5 a noiseValue of 8 becomes 2.
  const double background = live.BackgroundFromRedCursors ? c * c * series.noiseValue : live.BackgroundNoise;
  LoadVarMeanPoints(record, series, s, c, background);

  VarMeanFitOptions options;
  options.fitI = live.FitSingleChannelCurrent != 0;
  options.fitN = live.FitNumberOfChannels != 0;
  options.fitLeak = live.FitLeak != 0;
  options.fitBackground = live.FitBackground != 0;
  options.backgroundFromCursors = live.BackgroundFromRedCursors != 0;
  options.fitR = live.FitOpenChannelNoise != 0;
  options.iterations = live.MaxIter;
  options.step = live.StepSize;
  VarMeanFit fit;
  {
    WaitCursor wait;
    fit = FitVarianceMean(record, options);
  }
  doc.lastFitError = fit.value;
  // The series number is kept with the note, and the page shows the note only while it displays
  // that same series.
  varMeanFitEnd = {s, VarMeanFitNote(fit, options.iterations)};
  // The fit changes the record in place, so the live settings are brought in line with it
  // afterwards.
  live.SingleChannelCurrent = record.singleChannelCurrent;
  live.NumberOfChannels = record.numberOfChannels;
  live.NoiseLeak = record.leak;
  live.BackgroundNoise = record.background;
  live.OpenChannelNoise = record.openChannels;
  doc.SetModifiedFlag();
  OnViewVarMean();
  Invalidate(true);
}

void CVudView::DrawVarMeanPage(Canvas& dc) {
  if (SelectedSeries() < 0 || !varMean || varMean->pointCount < 1) return DrawPageFrame(dc);
  const VarMeanRecord& r = *varMean;
  // m limits the loops below. variances and values3 are expected to hold at least m values as
  // well; values4 has a limit of its own where the fitted curve is built.
  const int m = std::min<int>(r.pointCount, static_cast<int>(r.means.size()));
  if (m < 1) return DrawPageFrame(dc);
  const auto first = r.means.begin();
  double xmax = *std::max_element(first, first + m);
  if (xmax == 0) xmax = 1;
  // An upper bound for the tips of the bars, as the two maxima may belong to different points:
  // variances 4 and 10 with bars 3 and 1 give 13, although the highest tip is at 11.
  const double ymax = *std::max_element(r.variances.begin(), r.variances.begin() + m) +
                      *std::max_element(r.values3.begin(), r.values3.begin() + m);
  const double minVar = *std::min_element(r.variances.begin(), r.variances.begin() + m);
  if (!(ymax > 0) || !std::isfinite(xmax)) return DrawPageFrame(dc);
  const platform::Rect client = ClientArea(dc);
  if (varMeanFitEnd.series == r.series) PlaceEndNote(dc, 100, NoteLine(dc), varMeanFitEnd.text);
  const int top = PlotTop(20);
  // Leaves 25 pixels free on the left and 125 on the right for the text column. For a width of 750
  // and an xmax of 300, ax is 2: 0 lies at 25 and xmax at 625.
  ax = (client.Width() - 150) / xmax;
  bx = 25;
  // Negative, as pixel rows grow downwards. Together with by it puts ymax at top and 0 at 30
  // pixels above the lower edge, which leaves room for the axis numbers.
  ay = -(client.Height() - 30.0 - top) / ymax;
  by = top - ay * ymax;

  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(Pen{});
  dc.SelectBrush(platform::Brush{platform::RGB(255, 255, 255), true});
  dc.Rectangle({XToPixel(0), YToPixel(ymax), XToPixel(xmax), YToPixel(0)});
  for (int k = 1; k <= 4; ++k) dc.Line(XToPixel(k * xmax / 5), YToPixel(0), XToPixel(k * xmax / 5), YToPixel(ymax));
  DrawNumber(0.0f, XToPixel(0) - 2, YToPixel(0) + 15, dc);
  DrawNumber(static_cast<float>(xmax), XToPixel(xmax) - 2, YToPixel(0) + 15, dc);
  DrawNumber(static_cast<float>(ymax), XToPixel(0) - 20, YToPixel(ymax) - 20, dc);

  dc.SelectPen(colourPens[1]);
  for (int k = 0; k < m; ++k) {
    const std::size_t j = static_cast<std::size_t>(k);
    const int x = XToPixel(r.means[j]);
    DrawMarker(0, x, YToPixel(r.variances[j]), kMarkerHalfSize, dc);
    dc.Line(x, YToPixel(r.variances[j]), x, YToPixel(r.variances[j] + r.values3[j]));
  }
  dc.SelectPen(Pen{});
  std::vector<Point> fitted;
  for (int k = 0; k < m && k < static_cast<int>(r.values4.size()); ++k)
    fitted.push_back({XToPixel(r.means[static_cast<std::size_t>(k)]), YToPixel(r.values4[static_cast<std::size_t>(k)])});
  dc.Polyline(fitted);

  dc.SelectPen(Pen{platform::RGB(0, 255, 0), 1});
  // The green lines mark the offsets of the model: the leak on the axis of means, the background
  // on the axis of variances.
  dc.Line(XToPixel(r.leak), YToPixel(0), XToPixel(r.leak), YToPixel(ymax));
  dc.Line(XToPixel(0), YToPixel(r.background), XToPixel(xmax), YToPixel(r.background));
  dc.SelectPen(Pen{});

  const Recording& rec = GetDocument().recording;
  const int used = r.series >= 0 && r.series < rec.GetSeriesCount()
                       ? rec.GetSeries(r.series).noiseParams[noise_field::kRecordsUsed]
                       : 0;
  dc.TextOut(100, 5, "series " + std::to_string(r.series + 1) + "; " + std::to_string(used) + " records");
  const int x = XToPixel(xmax) + 2;
  const int h = dc.GetTextHeight();
  const int y0 = YToPixel(ymax);
  dc.TextOut(x, y0 + h, "i " + Five(r.singleChannelCurrent));
  dc.TextOut(x, y0 + 2 * h, "N " + Five(r.numberOfChannels));
  dc.TextOut(x, y0 + 3 * h, "open ch. n. " + Five(r.openChannels));
  dc.TextOut(x, y0 + 4 * h, "leak " + Five(r.leak));
  // The largest mean less the leak, as a fraction of i * N: with a mean of 110, leak 10, i = 2 and
  // N = 100 it is 0.5.
  dc.TextOut(x, y0 + 5 * h, "pmax " + Five((xmax - r.leak) / r.singleChannelCurrent / r.numberOfChannels));
  dc.TextOut(x, y0 + 6 * h, "MinVar " + Five(minVar));
  dc.TextOut(x, y0 + 8 * h, "background " + Five(r.background));
}

void CVudView::OnExportMeanVariance() {
  if (page_ != kVarMean) return;
  const int s = SelectedSeries();
  if (s < 0) return;
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const VarMeanRecord& record = rec.GetSeries(s).varMean;
  if (record.pointCount < 1) return;
  DiagCopyVarMeanToClipboard dialog;
  dialog.settings = Live();
  if (dialog.DoModal() != platform::IDOK) return;
  VudSettings& live = Live();
  live = dialog.settings;
  WaitCursor wait;
  const bool subtract = live.VarMeanSubtractBackground != 0;
  std::string text;
  // Content 2 exports the traces of the noise analysis and needs the analysis to be present; the
  // other choices export the points of the fit. The entry, the selected one or else the series'
  // first, only supplies the number of trace points.
  if (live.VarMeanCopyContent == 2) {
    const Series& series = rec.GetSeries(s);
    if (!series.noisePresent) return;
    const int entry = doc.entrySelected ? doc.selectedIndex : series.firstEntry;
    if (entry < 0 || entry >= rec.GetEntryCount()) return;
    const int channel = live.GetChannel();
    text = VarMeanTracesText(series, rec.GetEntry(entry).GetNumPoints(channel), rec.GetSeriesScale(s, channel) * 1e12,
                             record, subtract);
  } else {
    text = VarMeanPointsText(record, live.VarMeanCopyContent, live.ExportSDOfVariance != 0, subtract);
  }
  CopyTextToClipboard(text);
}

// ------------------------------------------------------------ Lorentzians

void CVudView::OnFitLorentzians() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  CMainFrame& mainFrame = GetMainFrame();
  const int s = live.SeriesOfRange;
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  Series& series = rec.GetSeries(s);
  if (!series.spectrumPresent) return MessageBoxText("no spectrum present", "Sorry");
  const int F = series.spectrumCount;
  if (F < 2) return MessageBoxText("Less than 2 points", "Sorry");
  const double nyquist = series.spectrumValue;
  // Width of one frequency bin: with nyquist 1000 and F = 500 it is 2. It also serves as the
  // lowest frequency that can be fitted.
  const double df = nyquist / F;
  SpectrumRecord& record = series.spectrumFit;
  int n = std::clamp(live.NumberOfComponents, 1, LorentzDiag::kValues / 2);
  // A series without a valid fit borrows its starting values from spareSpectrum, which this method
  // fills after each completed fit. valid stays 0 here, so the frequency limits in the dialog
  // still open as the whole range, df to nyquist.
  if (!record.valid) {
    SpectrumRecord& t = mainFrame.spareSpectrum;
    record.FilterKind() = t.FilterKind();
    record.FilterOrder() = t.FilterOrder();
    record.FilterFrequency() = t.FilterFrequency();
    record.FirstFrequency() = t.FirstFrequency();
    record.LastFrequency() = t.LastFrequency();
    record.IncludeOneOverF() = t.IncludeOneOverF();
    record.LogFit() = t.LogFit();
    record.WholeRange() = t.WholeRange();
    // Layout of the parameters: the strength of component i is at 2i, its corner frequency at 2i +
    // 1, and the 1/f coefficient follows the last component at 2n. With n = 2 the strengths are at
    // 0 and 2, the corners at 1 and 3, the coefficient at 4; hence the loop includes 2n.
    for (int k = 0; k <= 2 * n; ++k) {
      record.fitParameters[static_cast<std::size_t>(k)] = t.fitParameters[static_cast<std::size_t>(k)];
      record.fitFlags[static_cast<std::size_t>(k)] = t.fitFlags[static_cast<std::size_t>(k)];
    }
  }

  LorentzDiag dialog;
  dialog.settings = live;
  dialog.firstFrequency = record.valid ? record.FirstFrequency() : df;
  dialog.lastFrequency = record.valid ? record.LastFrequency() : nyquist;
  dialog.includeOneOverF = record.IncludeOneOverF();
  dialog.filterKind = record.FilterKind();
  dialog.filterFrequency = record.FilterFrequency();
  dialog.order = record.FilterOrder();
  dialog.logFit = record.LogFit();
  dialog.wholeRange = record.WholeRange();
  dialog.automatic = live.LorentzAutoInit;
  for (int k = 0; k < 2 * n; ++k) {
    dialog.values[static_cast<std::size_t>(k)] = record.fitParameters[static_cast<std::size_t>(k)];
    dialog.fitFlags[static_cast<std::size_t>(k)] = record.fitFlags[static_cast<std::size_t>(k)];
  }
  dialog.coefficient = record.fitParameters[static_cast<std::size_t>(2 * n)];
  dialog.fitOneOverF = record.fitFlags[static_cast<std::size_t>(2 * n)];
  if (dialog.DoModal() != platform::IDOK) return;

  live.LorentzAutoInit = dialog.automatic;
  if (dialog.settings.DeltaForBinning <= 0) return MessageBoxText("Bin width < = 0", "Sorry");
  live.DeltaForBinning = dialog.settings.DeltaForBinning;
  // Entries out of range are moved to the limits instead of being refused: with df 2 and nyquist
  // 1000, 0 becomes 2 and 5000 becomes 1000.
  const double f1 = std::clamp(dialog.firstFrequency, df, nyquist);
  const double f2 = std::clamp(dialog.lastFrequency, df, nyquist);
  if (f1 >= f2) return MessageBoxText("f1 >= f2", "Sorry");
  n = dialog.settings.NumberOfComponents;
  if (n < 1) return;
  // The place for the 1/f coefficient is counted besides the pairs, even when that term is
  // switched off.
  if (2 * n + 1 > LorentzFit::kMaxParameters) return MessageBoxText("Too many lorenzians", "Sorry");
  live.NumberOfComponents = n;
  const bool oneOverF = dialog.includeOneOverF != 0;
  // Components beyond the dialog's fields read as value 0 with the fit flag set, so without
  // automatic start values the check below refuses them.
  auto value = [&dialog](int k) { return k < LorentzDiag::kValues ? dialog.values[static_cast<std::size_t>(k)] : 0.0; };
  auto flag = [&dialog](int k) { return k < LorentzDiag::kValues ? dialog.fitFlags[static_cast<std::size_t>(k)] : 1; };
  if (!dialog.automatic) {
    // Only parameters that are to be fitted need a positive start; a fixed one may be 0.
    for (int k = 0; k < 2 * n; ++k)
      if (flag(k) && value(k) <= 0) return MessageBoxText("initial values must be > 0", "Sorry");
    if (oneOverF && dialog.fitOneOverF && dialog.coefficient <= 0)
      return MessageBoxText("initial value of coeff0 must be > 0", "Sorry");
  }
  for (int k = 0; k < 2 * n; ++k) {
    record.fitParameters[static_cast<std::size_t>(k)] = value(k);
    record.fitFlags[static_cast<std::size_t>(k)] = flag(k);
  }
  if (oneOverF) {
    record.fitParameters[static_cast<std::size_t>(2 * n)] = dialog.coefficient;
    record.fitFlags[static_cast<std::size_t>(2 * n)] = dialog.fitOneOverF;
  }
  record.WholeRange() = dialog.wholeRange;
  if (dialog.filterKind > 0 && std::abs(dialog.filterFrequency) <= 0.0001)
    return MessageBoxText("filter freq too small", "Sorry");
  record.FilterOrder() = dialog.order;
  record.FilterKind() = dialog.filterKind;
  record.FilterFrequency() = std::abs(dialog.filterFrequency);

  record.FirstFrequency() = f1;
  record.LastFrequency() = f2;
  record.Components() = n;
  record.IncludeOneOverF() = dialog.includeOneOverF;
  record.LogFit() = dialog.logFit;
  // Set only after the last refusal of the dialog's values; from then on the record's own
  // frequency limits fill the dialog. Two of the outcomes below clear it again.
  record.valid = 1;
  live.MaxIter = dialog.settings.MaxIter;
  live.StepSize = dialog.settings.StepSize;

  LorentzRunOptions options;
  options.binWidth = live.DeltaForBinning;
  options.automatic = live.LorentzAutoInit != 0;
  options.iterations = live.MaxIter;
  options.step = live.StepSize;
  // The window answers while the fit runs; STOP and s end it.
  const auto check = std::make_shared<FitStopCheck>(live);
  const FitLoopIo io = LiveFitLoopIo(live, check);
  // These callbacks copy the shared pointer, so the stop state lives as long as they do. io and
  // live are captured by reference further down and have to outlive the fit, which runs within
  // this method.
  options.control.pollKey = [check] { return check->PollKey(); };
  options.control.stop = [check] { return check->Stopped(); };
  options.control.progress = [&io](const std::string& round) { ShowFitProgress(io, "Lorentzian fit: round " + round); };
  // Asks for the values in the order of the parameter layout and writes them back in place. An
  // iteration count below 1 becomes 1, and count and step are kept in the live settings for the
  // next fit.
  options.control.editParameters = [&live](double* p, int count, bool withOneOverF, int& iterations, double& step) {
    InputQuery query;
    for (int i = 0; i < count; ++i) {
      query.AskDouble(p[2 * i], "si");
      query.AskDouble(p[2 * i + 1], "fi");
    }
    if (withOneOverF) query.AskDouble(p[2 * count], "s0");
    query.AskInt(iterations, "MAXITER");
    iterations = std::max(iterations, 1);
    query.AskDouble(step, "Step Size");
    live.StepSize = step;
    live.MaxIter = std::abs(iterations);
    return true;
  };
  const double c = rec.GetSeriesScale(s, live.GetChannel()) * 1e12;
  double best = 0;
  LorentzOutcome outcome;
  {
    WaitCursor wait;
    StopButtonGuard stopButton(&mainFrame);
    outcome = FitLorentzians(record, series, c, options, lorentzFit, best);
  }
  if (outcome == LorentzOutcome::TooFewBins) {
    record.valid = 0;
    return;
  }
  if (outcome == LorentzOutcome::NoPositiveDensity) {
    record.valid = 0;
    return MessageBoxText(kBelowBackground, "Sorry");
  }
  if (outcome == LorentzOutcome::OrderTooLarge) return AlertBox("FilterOrder>=MAX_FILTER_COEFFS_LORENZ_FIT");
  // A set-up that stopped early leaves nothing to fit: the fit is refused.
  if (outcome == LorentzOutcome::NotPrepared) return MessageBoxText("Too few points for the number of lorenzians", "Sorry");
  doc.lastFitError = best;
  // A fit that did not converge gets a warning in place of the note on its model.
  lorentzFitEnd = {s, FitConverged(lorentzFit.End())
                          ? LorentzModelNote(record.fitParameters.data(), n, nyquist, series.spectrumValue2 > 0)
                          : FitEndWarning(lorentzFit.End(), live.MaxIter)};
  for (int k = 0; k < 2 * n; ++k) live.SeriesFitValues[static_cast<std::size_t>(k)] = record.fitParameters[static_cast<std::size_t>(k)];
  if (oneOverF) live.SeriesFitValues[static_cast<std::size_t>(2 * n)] = record.fitParameters[static_cast<std::size_t>(2 * n)];
  // The page prints these numbers, so it names the entries the spectrum was averaged from even
  // after another range is selected. SeriesIndex also decides whether the page shows
  // lorentzFitEnd.
  record.FirstEntry() = series.spectrumParams[0];
  record.LastEntry() = series.spectrumParams[1];
  record.SeriesIndex() = s;
  // Kept as the starting point for the next series without a valid fit; ClearHead is applied to
  // the copy only, so the series keeps its full record.
  mainFrame.spareSpectrum = record;
  mainFrame.spareSpectrum.ClearHead();
  doc.SetModifiedFlag();
  OnViewLorentzFit();
  Invalidate(true);
}

void CVudView::DrawLorentzFitPage(Canvas& dc) {
  if (SelectedSeries() < 0 || !spectrum || spectrum->pointCount < 1) return DrawPageFrame(dc);
  SpectrumRecord& r = *spectrum;
  const int m = std::min<int>(r.pointCount, static_cast<int>(std::min(r.frequencies.size(), r.powers.size())));
  // Logarithms exist only for positive values; the others are left out.
  double xmin = INFINITY, xmax = -INFINITY, ymin = INFINITY, ymax = -INFINITY;
  for (int b = 0; b < m; ++b) {
    const double f = r.frequencies[static_cast<std::size_t>(b)], y = r.powers[static_cast<std::size_t>(b)];
    // The two ranges are gathered separately: a positive frequency widens the x range even when
    // the power of its bin is not positive and the bin gets no marker.
    if (f > 0) {
      xmin = std::min(xmin, std::log(f));
      xmax = std::max(xmax, std::log(f));
    }
    if (y > 0) {
      ymin = std::min(ymin, std::log(y));
      ymax = std::max(ymax, std::log(y));
    }
  }
  // Limits that are still infinite mean there is nothing to draw, and the page is then an empty
  // frame.
  if (!(xmax >= xmin) || !(ymax >= ymin)) return DrawPageFrame(dc);
  if (xmax == xmin) xmax = xmin + 1;
  if (ymax == ymin) ymax = ymin + 1;
  const platform::Rect client = ClientArea(dc);
  if (lorentzFitEnd.series == r.SeriesIndex()) PlaceEndNote(dc, 100, NoteLine(dc), lorentzFitEnd.text);
  const int top = PlotTop(20);
  ax = (client.Width() - 150) / (xmax - xmin);
  bx = 25 - ax * xmin;
  ay = -(client.Height() - 30.0 - top) / (ymax - ymin);
  by = top - ay * ymax;

  dc.SetROP2(platform::RasterOp::CopyPen);
  dc.SelectPen(Pen{});
  dc.SelectBrush(platform::Brush{platform::RGB(255, 255, 255), true});
  dc.Rectangle({XToPixel(xmin), YToPixel(ymax), XToPixel(xmax), YToPixel(ymin)});
  // Equal steps in the logarithm are equal factors in frequency: from 1 to 1024 the frequency
  // doubles at each line, and the third is labelled 8.
  for (int k = 1; k <= 9; ++k) {
    const double u = xmin + k * (xmax - xmin) / 10;
    dc.Line(XToPixel(u), YToPixel(ymin), XToPixel(u), YToPixel(ymax));
    DrawNumber(static_cast<float>(std::exp(u)), XToPixel(u) - 2, YToPixel(ymin) + 15, dc);
  }
  DrawNumber(static_cast<float>(std::exp(xmin)), XToPixel(xmin) - 2, YToPixel(ymin) + 15, dc);
  DrawNumber(static_cast<float>(std::exp(ymin)), XToPixel(xmin) - 20, YToPixel(ymin) + 2, dc);
  DrawNumber(static_cast<float>(std::exp(xmax)), XToPixel(xmax) - 2, YToPixel(ymin) + 15, dc);
  DrawNumber(static_cast<float>(std::exp(ymax)), XToPixel(xmin) - 20, YToPixel(ymax) - 20, dc);

  dc.SelectPen(colourPens[1]);
  for (int b = 0; b < m; ++b) {
    const double f = r.frequencies[static_cast<std::size_t>(b)], y = r.powers[static_cast<std::size_t>(b)];
    if (f > 0 && y > 0) DrawMarker(0, XToPixel(std::log(f)), YToPixel(std::log(y)), kMarkerHalfSize, dc);
  }
  dc.SelectPen(Pen{});
  std::vector<Point> fitted;
  // The fitted curve is drawn only over the bins of the fit, cut to the length of fitCurve and to
  // m.
  const int lastBin = std::min(r.LastFitBin(), static_cast<int>(r.fitCurve.size()) - 1);
  for (int b = std::max(r.FirstFitBin(), 0); b <= lastBin && b < m; ++b) {
    const double f = r.frequencies[static_cast<std::size_t>(b)], y = r.fitCurve[static_cast<std::size_t>(b)];
    if (f > 0 && y > 0) fitted.push_back({XToPixel(std::log(f)), YToPixel(std::log(y))});
  }
  dc.Polyline(fitted);

  dc.TextOut(100, 5, "series " + std::to_string(r.SeriesIndex() + 1) + "; entries from " +
                         std::to_string(r.FirstEntry() + 1) + " to " + std::to_string(r.LastEntry() + 1));
  // Two parallel lists, row by row: the labels are drawn on the page and the values go to the text
  // box. A push to one needs a push to the other, or the rows drift apart.
  std::vector<std::string> labels, values;
  auto add = [&](const std::string& label, double value) {
    labels.push_back(label);
    values.push_back(Five(value));
  };
  auto gap = [&] {
    labels.emplace_back();
    values.emplace_back();
  };
  // Keeps index 2n, the 1/f coefficient, within the parameter array.
  const int n = std::clamp(r.Components(), 0, LorentzFit::kMaxParameters / 2 - 1);
  if (r.IncludeOneOverF()) {
    add("s0 ", r.fitParameters[static_cast<std::size_t>(2 * n)]);
    gap();
  }
  const Recording& rec = GetDocument().recording;
  const int s = r.SeriesIndex();
  const double nyquist = s >= 0 && s < rec.GetSeriesCount() ? rec.GetSeries(s).spectrumValue : 0.0;
  for (int i = 0; i < n; ++i) {
    const double F = r.fitParameters[static_cast<std::size_t>(2 * i + 1)];
    add("s ", r.fitParameters[static_cast<std::size_t>(2 * i)]);
    // A corner that is no result of its own is named, not shown.
    const std::string note = LorentzComponentNote(r.fitParameters.data(), n, i, nyquist);
    if (note.empty()) {
      add("f ", F);
      // The time constant that belongs to the corner frequency: f = 100 gives about 0.00159.
      add("tau ", 1 / (2 * std::numbers::pi * F));
    } else {
      labels.push_back(note);
      values.emplace_back();
    }
    gap();
  }
  // Kind 2 is labelled Butterworth and the other positive kinds Bessel; 0 and below add no row.
  if (r.FilterKind() > 0) {
    add((r.FilterKind() == 2 ? "Butterworth" : "Bessel") + std::string(" order ") + std::to_string(r.FilterOrder()),
        r.FilterFrequency());
  }
  std::string box;
  // Line breaks go between the values and none after the last; an empty value becomes a blank line
  // that matches the gap in the labels.
  for (std::size_t k = 0; k < values.size(); ++k) box += (k ? "\r\n" : "") + values[k];
  ShowFitText(box);
  const int h = dc.GetTextHeight();
  int y = YToPixel(ymax) + h / 2;
  for (const std::string& label : labels) {
    dc.TextOut(XToPixel(xmax) + 2, y, label);
    y += h;
  }
}
