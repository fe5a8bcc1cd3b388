// "Copy variance as trace": the variance trace of the noise analysis as a
// trace in the trace clipboard.
#include <algorithm>
#include <cmath>

#include "fitting/CurveValue.h"
#include "noise/NoiseTraces.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/Tree.h"

void Tree::CopyVarianceAsTrace() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  if (!GetSelection(index, isEntry, isSeries, isRoot) || isRoot) return;
  Recording& rec = GetDocument().recording;
  const int s = isSeries ? index : rec.FindSeriesOfEntry(index);
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  const Series& series = rec.GetSeries(s);
  if (!series.noisePresent || series.entryCount < 1) return;
  CMainFrame& mainFrame = GetMainFrame();
  const int channel = mainFrame.live.GetChannel();
  const auto& variance = series.noiseArrays[noise_field::kVariance];
  const int n = std::min(series.FirstNoiseCount(), static_cast<int>(variance.size()));
  const double vmax = n > 0 ? *std::max_element(variance.begin(), variance.begin() + n) : 0.0;
  const double u = rec.GetSeriesScale(s, channel) * 1e12;
  // The gain makes the largest variance 16000 sample units; without a
  // positive variance there is nothing to scale, and the clipboard stays.
  if (!(vmax > 0.0) || !std::isfinite(vmax)) {
    MessageBoxText("The variance is 0 everywhere: there is no variance trace to copy.", "Sorry");
    return;
  }
  const double d = 16000.0 / vmax * mainFrame.live.ScaleVarTrace;
  if (!(d > 0) || !std::isfinite(d)) return;

  mainFrame.CopyEntryToClipboard(series.firstEntry, s, rec, false);
  Recording& clip = mainFrame.traceClipboard.recording;
  if (clip.GetEntryCount() < 1) return;
  clip.SetSeriesScale(0, u * u * 1e-24 / d, channel);
  Entry& entry = clip.GetEntry(0);
  entry.SetNumPoints(channel, n);
  entry.SetHasLeak(channel, 0);
  std::int32_t* samples = entry.GetData(channel);
  for (int i = 0; i < n; ++i)
    samples[i] = ClampedCurveValue(d * variance[static_cast<std::size_t>(i)]);
  mainFrame.traceClipboard.pasteReminder = 1;
  ShowDataToPasteIndicator();
  Invalidate();
}
