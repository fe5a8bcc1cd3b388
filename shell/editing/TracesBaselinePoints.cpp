// The trace pane's commands over a record range of baseline points: every
// positive peak marked as a point, and the number of points per entry as a
// text table on the clipboard.
#include <string>

#include "editing/BaselinePointEditing.h"
#include "platform/Clipboard.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/traces/Traces.h"
#include "shell/document/VudDoc.h"

namespace {

// The record range of the selection's series, asked with the range dialog;
// false after a refusal (or its message).
bool AskBaselinePointRange(CVudDoc& doc) {
  if (!doc.entrySelected && !doc.seriesSelected) {
    MessageBoxText("No entry and no series selected", "Sorry");
    return false;
  }
  return doc.AskRecordRange() != 0;
}

}  // namespace

void Traces::OnGetPeaks() {
  CVudDoc& doc = GetDocument();
  if (!AskBaselinePointRange(doc)) return;
  platform::WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  const VudSettings& live = mainFrame.live;
  Recording& rec = doc.recording;
  mainFrame.CopyEntriesToClipboard(live.FirstRecord, live.LastRecord, rec.FindSeriesOfEntry(live.FirstRecord), rec,
                                   true);
  int stoppedAt = -1;
  {
    StopButtonGuard stop(&mainFrame);
    stoppedAt = AddPeaksAsBaselinePoints(rec, live.FirstRecord, live.LastRecord, live.GetChannel(),
                                         [&mainFrame] { return mainFrame.StopPressed() != 0; });
  }
  doc.SetModifiedFlag(true);
  GetFrame().RedrawPanes();
  if (stoppedAt >= 0)
    MessageBoxText("Get Peaks was stopped at entry " + std::to_string(stoppedAt + 1) +
                       ": the entries before it have their new points, it and the later ones have none",
                   "Sorry");
}

void Traces::ExportNumberOfBaselinePoints() {
  CVudDoc& doc = GetDocument();
  if (!AskBaselinePointRange(doc)) return;
  platform::WaitCursor wait;
  const VudSettings& live = GetMainFrame().live;
  CopyTextToClipboard(BaselinePointCountTable(doc.recording, live.FirstRecord, live.LastRecord));
}
