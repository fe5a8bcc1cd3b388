// The lag curves of the trace pane: two autocovariances and the
// autocorrelation, left in the trace clipboard as a series to paste.
#include <algorithm>
#include <string>

#include "core/recording/ListFileName.h"
#include "noise/LagCurves.h"
#include "noise/NoiseTraces.h"
#include "noise/SelectionFile.h"
#include "platform/Backend.h"
#include "platform/WaitCursor.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"

namespace {

using platform::WaitCursor;

// The curves go to the trace clipboard, from where the user pastes them.
void LeaveInClipboard(Traces& pane, int s, const LagCurveSet& curves, bool absolute) {
  CMainFrame& frame = pane.GetMainFrame();
  CVudDoc& doc = pane.GetDocument();
  StoreLagCurves(frame.traceClipboard.recording, doc.recording, s, frame.live.GetChannel(), curves, absolute,
                 frame.ClipboardContext().varMeanDefaults);
  frame.traceClipboard.clipboardHoldsOneEntry = curves.size() == 1;
  frame.traceClipboard.pasteReminder = 1;
  if (Tree* tree = pane.GetFrame().GetTreeView()) tree->ShowDataToPasteIndicator();
  doc.UpdateViews(nullptr);
}

void Autocovariance(Traces& pane, bool differences) {
  CVudDoc& doc = pane.GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = pane.GetMainFrame().live;
  int first = 0, last = 0, s = 0;
  if (!pane.TakeEqualLengthRange(first, last, s)) return;
  const int channel = live.GetChannel();
  const int n = rec.GetEntry(last).GetNumPoints(channel);
  PrepareNoiseArrays(rec, s, n, first, last);

  std::vector<std::int32_t> flags(static_cast<std::size_t>(rec.GetEntryCount()), 0);
  if (AskYesNo("Do NOT take all records?", "Please confirm") != platform::IDYES) {
    std::fill(flags.begin() + first, flags.begin() + last + 1, 1);
  } else {
    const ListFileRead read = ReadListFile(SelectionFileName(doc.GetPathName()), rec.GetEntryCount(), flags);
    if (read == ListFileRead::Missing) return MessageBoxText("No old selection found", "Sorry");
    if (read == ListFileRead::ShortRead) MessageBoxText("Error reading old selection file", "Will not take old selection");
  }
  if (CountTaken(flags, first, last) <= 1) return MessageBoxText("less than 2 records", "Sorry");

  int c[5];
  for (int i = 0; i < 5; ++i) c[i] = doc.PositionToIndex(first, s, live.Cursor[static_cast<std::size_t>(i)]);
  int a = c[2];
  InputQuery query;
  if (query.AskInt(a, "first index") != platform::IDOK) return;
  if (a < 0) return MessageBoxText("smaller than 0", "Sorry");
  if (a > c[3]) return MessageBoxText("N3 > N4 : too large", "Sorry");
  const int M = std::max(c[4], c[3]);
  const int L = c[3] - a + 1;
  if (query.AskInt(live.CorrelationCount, "How many") != platform::IDOK) return;
  if (live.CorrelationCount < 1) {
    live.CorrelationCount = 1;
    return;
  }
  live.CorrelationCount = std::min(live.CorrelationCount, L);
  if (query.AskInt(live.CorrelationAverageCount, "Average how many") != platform::IDOK) return;
  live.CorrelationAverageCount = std::clamp(live.CorrelationAverageCount, 1, std::max(L, 1));

  LagCurveSet curves;
  {
    WaitCursor wait;
    Series& series = rec.GetSeries(s);
    curves = ::Autocovariance(rec, channel, first, last, flags,
                              {a, M, live.CorrelationCount, live.CorrelationAverageCount}, L, differences,
                              series.noiseArrays[noise_field::kMean]);
    if (differences) std::fill(series.noiseArrays[noise_field::kVariance].begin(),
                               series.noiseArrays[noise_field::kVariance].end(), 0.0);
  }
  doc.SetModifiedFlag();
  LeaveInClipboard(pane, s, curves, false);
}

}  // namespace

void Traces::OnAutocovarianceNonStationary() { Autocovariance(*this, false); }

void Traces::OnAutocovarianceDifferences() { Autocovariance(*this, true); }

void Traces::OnAutocorrelation() {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const VudSettings& live = Live();
  const int first = live.FirstRecord;
  const int last = live.LastRecord;
  const int s = live.SeriesOfRange;
  if (last - first + 1 < 1 || s < 0 || s >= rec.GetSeriesCount() || first < 0 || last >= rec.GetEntryCount()) return;
  const bool cursors = AskYesNo("Use only data between green cursors (else whole trace)", "Please confirm") ==
                       platform::IDYES;
  const int c3 = doc.PositionToIndex(first, s, live.Cursor[2]);
  const int c4 = doc.PositionToIndex(first, s, live.Cursor[3]);
  LagCurveSet curves;
  int empty = -1;
  {
    WaitCursor wait;
    curves = Autocorrelation(rec, live.GetChannel(), first, last, cursors, c3, c4, empty);
  }
  if (curves.empty()) return MessageBoxText("At least one trace without data. Cannot continue", "Sorry");
  LeaveInClipboard(*this, s, curves, true);
}
