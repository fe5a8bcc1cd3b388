// The power spectrum in the trace pane: the command and the plot of the
// pane's spectrum mode.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/recording/ListFileName.h"
#include "shell/noise/NoiseDialogs.h"
#include "noise/NoiseTraces.h"
#include "noise/SelectionFile.h"
#include "noise/Spectrum.h"
#include "platform/Backend.h"
#include "platform/WaitCursor.h"
#include "platform/FileDialog.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/traces/Traces.h"

namespace {

using platform::Canvas;
using platform::Point;

// Averages the power spectrum of the chosen records between two cursors, optionally a second one
// as background, and plots both with their difference on a logarithmic scale. OnSpectrum starts
// from the live settings, lets the dialog change them, picks the records and stores the result in
// the series. DrawSpectrumPlot takes the spectra from the series, so they must be stored before it
// is called, and it can draw them again without a new computation. A segment count of at least 1
// in spectrumValue2 tells the plot that there is a background.
constexpr int kFlushPolls = 100;
constexpr int kHeadArm = 4;  // pixels

// A lone value as a spectral line: a stem from the bottom of the page up to
// its height, with a short bar across its top.
void DrawLoneValue(Point at, int bottom, Canvas& dc) {
  const Point stem[2] = {{at.x, bottom}, {at.x, at.y}};
  const Point head[2] = {{at.x - kHeadArm, at.y}, {at.x + kHeadArm + 1, at.y}};
  dc.Polyline(stem, 2);
  dc.Polyline(head, 2);
}

enum SpectrumOption { kBackground, kConcatenate, kOverwrite, kTakeAll, kUseOld, kWriteFile };

using platform::WaitCursor;

// Neither answer is used: the two boxes only report, first that the list was not written, then the
// path with the reason.
void AskAfterFailedList(const std::string& path, int error) {
  AskYesNo("could not open file for writing list", "Please confirm");
  AskYesNo(path + ": " + FileErrorText(error), "Please confirm");
}

}  // namespace

void Traces::OnSpectrum() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  int first = live.FirstRecord;
  int last = live.LastRecord;
  const int s = live.SeriesOfRange;
  if (s < 0 || s >= rec.GetSeriesCount() || last < 0 || last >= rec.GetEntryCount()) return;
  const int channel = live.GetChannel();
  if (!CheckEqualLengths(first, last)) return;
  int c[5];
  // The cursors become sample indices in the first record, and the same indices serve for each
  // record of the range, which is why the lengths must be equal. c[0] and c[1] bound the
  // background, c[2] and c[3] the data, both ends included: 100 to 1123 makes 1024 points.
  for (int i = 0; i < 5; ++i) c[i] = doc.PositionToIndex(first, s, live.Cursor[static_cast<std::size_t>(i)]);

  DiagSpectrum dialog;
  for (int k = 0; k < 6; ++k) dialog.options[static_cast<std::size_t>(k)] = live.SpectrumOptions[static_cast<std::size_t>(k)];
  // The settings keep half the transform length, which is the number of spectrum values; the
  // dialog shows the full length, so 512 appears as 1024. Record numbers are 0-based here and
  // 1-based in the dialog.
  dialog.fftPoints = 2 * live.SpectrumHalfLength;
  dialog.from = first + 1;
  dialog.to = last + 1;
  dialog.dataPoints = c[3] - c[2] + 1;
  dialog.backgroundPoints = c[1] - c[0] + 1;
  const Series& range = rec.GetSeries(s);
  dialog.firstEntry = range.firstEntry + 1;
  dialog.lastEntry = range.firstEntry + range.entryCount;
  if (dialog.DoModal() != platform::IDOK) return;
  first = dialog.from - 1;
  last = dialog.to - 1;
  if (last < first) return MessageBoxText("From > to", "Sorry");
  if (first < range.firstEntry) return MessageBoxText(" 'from' bad", "Sorry");
  if (last >= range.firstEntry + range.entryCount) return MessageBoxText(" 'to'  bad", "Sorry");
  if (!IsSpectrumLength(dialog.fftPoints)) return MessageBoxText("not a power of two", "Sorry");
  // The dialog may name other records than those checked before it.
  if (!CheckEqualLengths(first, last)) return;
  const int F = dialog.fftPoints / 2;
  live.SpectrumHalfLength = F;
  // Has to come before the first use of the lambda below, which reads the options from the live
  // settings and not from the dialog. They stay stored even when a later step gives up.
  for (int k = 0; k < 6; ++k) live.SpectrumOptions[static_cast<std::size_t>(k)] = dialog.options[static_cast<std::size_t>(k)] != 0;
  const auto option = [&live](SpectrumOption o) { return live.SpectrumOptions[static_cast<std::size_t>(o)] != 0; };

  std::vector<std::int32_t> flags(static_cast<std::size_t>(rec.GetEntryCount()), 0);
  const std::string listPath = SelectionFileName(doc.GetPathName());
  bool oldSelection = false;
  bool listExisted = false;
  if (option(kTakeAll)) {
    std::fill(flags.begin() + first, flags.begin() + last + 1, 1);
  } else {
    const RecordChoice choice = ChooseRecords(s, first, last, listPath, [&] { return option(kUseOld); }, false, flags);
    if (choice.quit) return;
    listExisted = choice.listExisted;
    oldSelection = choice.oldSelection;
  }
  if (CountTaken(flags, first, last) < 1) return MessageBoxText("less than 1 record", "Sorry");

  // Averaged aside first: a range without a whole segment must not wipe
  // the series' earlier spectrum.
  std::vector<double> spectrum;
  SpectrumAverage data, background;
  {
    WaitCursor wait;
    data = AverageSpectrum(spectrum, F, rec, channel, first, last, flags, c[2], c[3], option(kConcatenate));
  }
  if (data.segments == 0) return MessageBoxText("not enough points", "Sorry");
  rec.AllocSpectrumArrays(s, F);
  Series& series = rec.GetSeries(s);
  series.spectrumArray1 = std::move(spectrum);
  series.spectrumParams = {first, last};
  // The highest frequency of the spectrum, half the sampling rate: a sample time of 0.001 gives
  // 500. The Lorentzian fit divides it by the number of values to get its bin width.
  series.spectrumValue = series.SampleTime > 0 ? 0.5 / series.SampleTime : 0.0;
  doc.SetModifiedFlag();
  if (option(kBackground)) {
    WaitCursor wait;
    background = AverageSpectrum(series.spectrumArray2, F, rec, channel, first, last, flags, c[0], c[1], true);
  }
  MessageBoxText("nspec  : " + std::to_string(data.segments) + "; nback = " + std::to_string(background.segments),
                 "info");
  series.spectrumValue2 = background.segments;

  // Only a fresh choice of records is written, not when all were taken or an old list was used. An
  // existing list is replaced only with the overwrite option on.
  if (!option(kTakeAll) && !oldSelection && (option(kOverwrite) || !listExisted)) {
    if (const int error = WriteListFile(listPath, flags)) AskAfterFailedList(listPath, error);
  }
  if (Canvas* picture = ScreenCanvas()) {
    DrawSpectrumPlot(s, *picture);
    ShowRubberBand();
  }
  if (!option(kWriteFile)) return;
  platform::FileDialogRequest request;
  request.open = false;
  request.fileName = doc.MakeExportFileName(true, first, "asc");
  FlushKeys(kFlushPolls);
  const auto path = platform::Current().FileDialog(request);
  if (!path) return;
  const double scale = rec.GetSeriesScale(s, channel) * 1e12;
  if (const int error = WriteSpectrumText(*path, series, scale))
    MessageBoxText("could not write " + *path + ": " + FileErrorText(error), "Sorry");
}

void Traces::DrawSpectrumPlot(int s, Canvas& dc) {
  const Recording& rec = GetDocument().recording;
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  const Series& series = rec.GetSeries(s);
  const int F = series.spectrumCount;
  if (!series.spectrumPresent || F <= 0 || series.spectrumArray1.size() < static_cast<std::size_t>(F)) return;
  const auto& S = series.spectrumArray1;
  const auto& B = series.spectrumArray2;
  const bool background = series.spectrumValue2 >= 1 && B.size() >= static_cast<std::size_t>(F);

  // The range of the logarithms of what is drawn; values that are not
  // positive have no logarithm and are left out.
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  auto extend = [&](double v) {
    if (v <= 0) return;
    lo = std::min(lo, std::log(v));
    hi = std::max(hi, std::log(v));
  };
  for (int k = 0; k < F; ++k) {
    extend(S[static_cast<std::size_t>(k)]);
    if (!background) continue;
    extend(B[static_cast<std::size_t>(k)]);
    const double d = S[static_cast<std::size_t>(k)] - B[static_cast<std::size_t>(k)];
    // The difference can only lower the bottom of the range: with a background that is not
    // negative it cannot exceed the spectrum itself, which already counts for the top.
    if (d > 0) lo = std::min(lo, std::log(d));
  }
  const int H = Height();
  // Cleared before the range is tested, so a spectrum without a positive value leaves a white
  // pane; lo and hi are then still infinite, with hi below lo.
  dc.FillRect({0, 0, Width(), H}, platform::RGB(255, 255, 255));
  if (!(hi >= lo)) return;
  // One level only (a single value, or all alike) spans no range: it is
  // given a decade on either side, which puts it in the upper half.
  if (hi == lo) {
    lo -= std::log(10.0);
    hi += std::log(10.0);
  }
  // Negative because pixel rows grow downwards. The lowest value is placed at H / 1.2, which is
  // 500 for a height of 600.
  const double ay = -H / (1.1 * (hi - lo));
  // point() relies on ax and bx from the trace mapping, so this has to run before a curve is
  // drawn; the vertical scale is the plot's own.
  SetTraceMapping(s);
  const int R = series.firstEntry >= 0 && series.firstEntry < rec.GetEntryCount()
                    ? rec.GetEntry(series.firstEntry).GetNumPoints(Live().GetChannel())
                    : F;
  auto point = [&](int k, double v) -> Point {
    // Spreads the F values over the width of a trace of R samples: with R = 2000 and F = 512,
    // value 256 lands at sample 1000.
    const double sample = std::trunc(static_cast<double>(k) * R / F);
    return {PanePixel(sample * ax) + bx, PanePixel((std::log(v) - lo) * ay + H / 1.2)};
  };
  auto curve = [&](auto value) {
    std::vector<Point> points;
    for (int k = 0; k < F; ++k)
      if (const double v = value(k); v > 0) points.push_back(point(k, v));
    // A lone value (all the power in one bin, as at the Nyquist frequency
    // of an alternating trace) makes no line of its own.
    if (points.size() == 1) return DrawLoneValue(points[0], H, dc);
    GetMainFrame().DrawPolyline(points.data(), static_cast<int>(points.size()), dc);
  };
  dc.SelectPen(platform::Pen{});
  curve([&](int k) { return S[static_cast<std::size_t>(k)]; });
  if (!background) return;
  dc.TextOut(100, 50, "Blue: Background spectrum ; Red: Difference");
  dc.SelectPen(bluePen);
  curve([&](int k) { return B[static_cast<std::size_t>(k)]; });
  dc.SelectPen(redPen);
  curve([&](int k) { return S[static_cast<std::size_t>(k)] - B[static_cast<std::size_t>(k)]; });
  dc.SelectPen(platform::Pen{});
}
