// The analysis pane's clipboard exports: the traces of the selection in the
// text format of the export type (the same text the numbers page shows),
// their fit curves, and the relevant stimulus segment as a ramp. The tree
// pane's writers make the texts; the pane's text buffer collects them.
#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "formats/exports/ExportFile.h"
#include "formats/exports/RampExports.h"
#include "platform/Clipboard.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/formats/DiagExport.h"
#include "shell/formats/DiagExportRamp.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/tree/Tree.h"
#include "shell/view/VudView.h"

namespace {

constexpr int kAutocovarianceType = 4;

// The column unit of an export type: 1 pA and ms (type 5), 2 µA and ms (7),
// 3 raw samples (12), 0 A and s for every other type.
int UnitModeOf(int exportType) {
  switch (exportType) {
    case 5: return 1;
    case 7: return 2;
    case 12: return 3;
    default: return 0;
  }
}

}  // namespace

bool CVudView::SelectedEntryRange(int& series, int& first, int& last) {
  const CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  const int index = doc.selectedIndex;
  if (doc.seriesSelected && index >= 0 && index < rec.GetSeriesCount()) {
    const Series& ser = rec.GetSeries(index);
    series = index;
    first = ser.firstEntry;
    last = ser.firstEntry + ser.entryCount - 1;
    return true;
  }
  if (doc.entrySelected && index >= 0 && index < rec.GetEntryCount()) {
    series = rec.FindSeriesOfEntry(index);
    first = last = index;
    return true;
  }
  return false;
}

void CVudView::WriteTraceText(int series, int first, int last) {
  textBuffer.clear();
  Tree* tree = GetTreeView();
  if (!tree) return;
  StopButtonGuard guard(&GetMainFrame());
  const int type = Live().ExportType;
  if (type == kAutocovarianceType) tree->WriteAsciiAutocovariance(series, first, last, false, nullptr, &textBuffer);
  else tree->WriteAsciiTraces(series, first, last, UnitModeOf(type), false, nullptr, &textBuffer);
}

bool CVudView::EditTableScalings(bool disableGreenCursorOption) {
  DiagExport dialog;
  dialog.settings = Live();
  dialog.SetAsciiOnly();
  if (disableGreenCursorOption) dialog.DisableGreenCursorOption();
  if (dialog.DoModal() != platform::IDOK) return false;
  Live() = dialog.settings;
  Invalidate(true);
  return true;
}

void CVudView::OnExportToClipboard() {
  int series = 0, first = 0, last = -1;
  if (!SelectedEntryRange(series, first, last)) return Sorry("Root selected - nothing exported");
  if (!EditTableScalings(false)) return;
  platform::WaitCursor wait;
  WriteTraceText(series, first, last);
  CopyTextToClipboard(textBuffer);
}

void CVudView::OnExportFitToClipboard() {
  int series = 0, first = 0, last = -1;
  if (!SelectedEntryRange(series, first, last)) return Sorry("Root selected - nothing exported");
  if (!EditTableScalings(true)) return;
  platform::WaitCursor wait;
  textBuffer.clear();
  const int type = Live().ExportType;
  // The autocovariance format has no fit curves: the clipboard gets an empty text.
  if (type != kAutocovarianceType) {
    Tree* tree = GetTreeView();
    if (!tree) return;
    StopButtonGuard guard(&GetMainFrame());
    if (tree->ExportFitCurves(series, first, last, UnitModeOf(type), false, nullptr, &textBuffer) == ExportEnd::Refused)
      return;
  }
  CopyTextToClipboard(textBuffer);
}

void CVudView::ExportRampSegmentToClipboard() {
  int series = 0, first = 0, last = -1;
  if (!SelectedEntryRange(series, first, last)) return Sorry("Root selected - nothing exported");
  VudSettings& live = Live();
  const Recording& rec = GetDocument().recording;
  const int k = live.RelevantSegment;
  if (k >= rec.GetSeries(series).GetSegmentCount()) return Sorry("relevant segment too large");
  if (k < 0) return Sorry("relevant segment negative");
  DiagExportRamp dialog;
  dialog.unit = live.RampExportUnit;
  if (dialog.DoModal() != platform::IDOK) return;
  live.RampExportUnit = dialog.unit;
  platform::WaitCursor wait;
  textBuffer = RampSegmentText(rec, series, first, last, k, live.GetChannel(), live.RampExportUnit);
  CopyTextToClipboard(textBuffer);
}
