// The automatic line-frequency removals in the trace pane: the dialog
// "Line freq.", the range and its additional application, the undo copy,
// the progress line and the redraw around the fit of noise/LineFrequencyAuto.
#include <string>

#include "fitting/Simplex.h"
#include "shell/noise/LineFreqDiag.h"
#include "noise/LineFrequencyAuto.h"
#include "platform/Backend.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"

namespace {

// Both fit stages hold all their parameters in one simplex: 2N of them.
constexpr int kMaxSupportPoints = Simplex::kMaxParameters / 2;
constexpr int kSupportPointLimit = 1000;
const std::string kBlankProgress(120, ' ');

class PaneLineFitIo : public LineFitIo {
 public:
  explicit PaneLineFitIo(Traces& pane) : pane_(pane) {}
  int PollKeys() override {
    platform::Current().ProcessEvents();
    return pane_.GetMainFrame().PollKeys();
  }
  void Progress(const std::string& text) override {
    pane_.PaneText(10, 35, kBlankProgress);
    pane_.PaneText(10, 35, text);
  }

 private:
  Traces& pane_;
};

bool SupportPointsAccepted(int N) {
  if (N < 2) {
    MessageBoxText("Use bounded variation with one point if less than 2 stuetzpunkte are used!", "Sorry");
    return false;
  }
  // The simplex holds at most 2 x 24 parameters: larger counts are refused
  // like those beyond the dialog's own limit.
  if (N >= kSupportPointLimit) {
    MessageBoxIntAsDouble(kSupportPointLimit - 1, "Not more than this no. of Stuetzpunkte!");
    return false;
  }
  if (N > kMaxSupportPoints) {
    MessageBoxIntAsDouble(kMaxSupportPoints, "Not more than this no. of Stuetzpunkte!");
    return false;
  }
  return true;
}

// Entries from - 1 .. to - 1 of series s; false after the message.
bool CheckedRange(const Recording& rec, int s, int from, int to, int& first, int& last) {
  first = from - 1;
  last = to - 1;
  const Series& series = rec.GetSeries(s);
  if (last < first) {
    MessageBoxText("From > to", "Sorry");
    return false;
  }
  if (first < series.firstEntry) {
    MessageBoxText(" 'from' bad", "Sorry");
    MessageBoxIntAsDouble(first, "from");
    MessageBoxIntAsDouble(series.firstEntry, "firstred");
    return false;
  }
  if (static_cast<long long>(last) >= static_cast<long long>(series.firstEntry) + series.entryCount ||
      last >= rec.GetEntryCount()) {
    MessageBoxText(" 'to'  bad", "Sorry");
    return false;
  }
  return true;
}

}  // namespace

void Traces::RemoveLineFreqAuto(LineRemovalMethod method) { RunLineFrequencyRemoval(method); }

void Traces::RemoveLineFreqBoundedVariationN() { RunLineFrequencyRemoval(LineRemovalMethod::VariationN); }

void Traces::RunLineFrequencyRemoval(LineRemovalMethod method) {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  VudSettings& live = Live();
  CMainFrame& mainFrame = GetMainFrame();
  int first = live.FirstRecord;
  int last = live.LastRecord;
  int s = live.SeriesOfRange;
  if (s < 0 || s >= rec.GetSeriesCount()) {
    MessageBoxText("bad series selected", "Sorry");
    return;
  }
  LineFreqDiag dialog;
  dialog.settings = live;
  dialog.from = first + 1;
  dialog.to = last + 1;
  dialog.useAllEntries = 0;
  if (dialog.DoModal() != platform::IDOK) return;
  live = dialog.settings;
  if (method == LineRemovalMethod::VariationN && !SupportPointsAccepted(live.SupportPoints)) return;

  const bool wholeFile = live.LineFitWholeFile != 0;
  if (wholeFile) {
    first = 0;
    last = rec.GetEntryCount() - 1;
    if (rec.GetSeriesCount() < 2) s = 0;
  } else if (dialog.useAllEntries) {
    first = rec.GetSeries(s).firstEntry;
    last = first + rec.GetSeries(s).entryCount - 1;
  } else if (!CheckedRange(rec, s, dialog.from, dialog.to, first, last)) {
    return;
  }
  if (first < 0 || last < first || last >= rec.GetEntryCount()) return;
  live.FirstRecord = first;
  live.LastRecord = last;
  GetFrame().firstRecord = first;
  GetFrame().lastRecord = last;

  LineRemovalRange range{first, last, false, 0};
  if (live.LineFitApplyAlso && !wholeFile) {
    const int a0 = live.LineFitFrom - 1;
    if (a0 < 0 || static_cast<long long>(a0) + (last - first) >= rec.GetEntryCount()) {
      MessageBoxText("Bad first record for additional application: Will not do additional application", "Sorry");
    } else {
      range.paired = true;
      range.pairDelta = a0 - first;
    }
  }
  // The undo copy must hold every entry the run may change: the one entry,
  // or the one series that holds the range and its paired entries. The
  // trace clipboard holds one series, so a run over several cannot be undone.
  const int undoSeries = SeriesHoldingRun(rec, range);
  if (undoSeries < 0) {
    if (AskYesNo("Really remove the line frequency from entries of several series? Cannot be undone!!",
                 "Please confirm") != platform::IDYES)
      return;
  } else {
    if (last > first || range.paired) {
      mainFrame.CopySeriesToClipboard(undoSeries, rec, true);
    } else {
      mainFrame.CopyEntriesToClipboard(first, last, undoSeries, rec, true);
    }
    if (Tree* tree = GetFrame().GetTreeView()) tree->SetPasteReminder(false);
  }

  PaneLineFitIo io(*this);
  WorkingSine working = GetWorkingSine();
  const LineRemovalRun run = RemoveLineFrequencyAuto(rec, live.GetChannel(), range, method, live, working, io);
  SetWorkingSine(working);
  if (!run.finished || run.unchanged.size() < static_cast<std::size_t>(last - first + 1)) doc.SetModifiedFlag();
  // s aborts without a redraw.
  if (!run.finished) return;
  // The cursor measurements of the selection were taken on the old samples.
  if (Tree* tree = GetFrame().GetTreeView()) tree->ComputeSelectionResults();
  Refresh();
  mainFrame.RedrawActiveChild();
  if (!run.unchanged.empty()) MessageBoxText(NoBetterFitMessage(run.unchanged), "Sorry");
}
