// The tree pane's "Use last leak trace - fitted - for all": the dialog,
// its checks, and the fit of the chosen leak trace in the interactive fit
// loop, with the STOP button while it runs.
#include <string>

#include "editing/FittedLeak.h"
#include "fitting/FitLoop.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/editing/LeakDialogs.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/fitting/PlatformFitLoopIo.h"

// Runs in three stages: the selection and the relevant segment are checked, the dialog's answers
// are checked, and only then are the settings taken over and the fit started. Each refusal up to
// that point leaves the recording and the settings unchanged.
void Tree::OnUseLastLeakTraceFitted() {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  CMainFrame& mainFrame = GetMainFrame();
  VudSettings& live = mainFrame.live;
  const auto sorry = [](const std::string& text) { MessageBoxText(text, "Sorry"); };
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  const bool selected = GetSelection(index, isEntry, isSeries, isRoot);
  // The index is tested against the recording because it is used below to look up a series or an
  // entry.
  if (!selected || isRoot || (isEntry && index >= rec.GetEntryCount()) || (isSeries && index >= rec.GetSeriesCount()) ||
      (!isEntry && !isSeries)) {
    sorry("no series or entry selected");
    return;
  }
  const int o = live.RelevantSegment;
  if (o <= 0) {
    sorry("Relevant segment should be > 0");
    return;
  }
  const int series = isSeries ? index : rec.FindSeriesOfEntry(index);
  const Series& ser = rec.GetSeries(series);
  // Segments count from 0 and segment 0 is already excluded, so a series with 5 segments allows 1
  // to 4.
  if (o >= ser.GetSegmentCount()) {
    sorry("Relevant segment too large");
    return;
  }
  DiagUseSingleLeakTrace dialog;
  dialog.settings = live;
  // The dialog counts entries from 1. For a selected series it proposes the last entry: with
  // firstEntry 10 and 4 entries that is 10 + 4 - 1 + 1 = 14, which becomes index 13 again below.
  dialog.entry = (isEntry ? index : ser.firstEntry + ser.entryCount - 1) + 1;
  if (dialog.DoModal() != platform::IDOK) return;
  const int w = dialog.entry - 1;
  // The user can enter another number than the one proposed, so the entry must be checked again.
  if (w < ser.firstEntry || w >= ser.firstEntry + ser.entryCount || w >= rec.GetEntryCount()) {
    sorry("The selected entry is not part of the series");
    return;
  }
  if (dialog.settings.NumberOfExponentials < 1) {
    sorry("Number of exponentials canot be <1");
    return;
  }
  // Taken over only after both checks on the answers; the fit loop and the request below read
  // these new values.
  live = dialog.settings;

  platform::WaitCursor wait;
  // The guard lives until the handler returns, so the button covers the whole fit.
  StopButtonGuard stop(&mainFrame);
  FitLoopIo io = LiveFitLoopIo(live);
  const FittedLeakRequest request{series,
                                  w,
                                  live.NumberOfExponentials,
                                  o,
                                  doc.PositionToIndex(w, series, live.Cursor[2]),
                                  doc.PositionToIndex(w, series, live.Cursor[3])};
  // The engine receives the clipboard copy as a callback, so it decides when the copy is made. The
  // callback refers to local variables and is valid only during this call.
  const std::string refusal = SubtractFittedLeakTrace(
      rec, request, live.GetChannel(), io, [&] { mainFrame.CopySeriesToClipboard(series, rec, false); });
  if (!refusal.empty()) {
    sorry(refusal);
    return;
  }
  doc.SetModifiedFlag(true);
  RefreshIcons();
  SetPasteReminder(false);
  ComputeSelectionResults();
  Invalidate();
}
