// The tree pane's trace transforms: filters and time-axis changes of the
// caret item's traces (an entry, or every entry of a series). Each asks
// what it needs, runs the engine on the document's recording and the trace
// clipboard, and marks the document modified when its traces changed.
#include <optional>
#include <string>

#include "editing/EditRange.h"
#include "editing/Resampling.h"
#include "editing/TraceFilters.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/editing/DiagBessel.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/frame/StopButtonGuard.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;

// The caret item's entries; none for the root or nothing.
std::optional<EntryRange> CaretRange(Tree& tree) {
  // The kind of the item comes back as int flags, and SelectionRange turns them into a range of
  // entries. The root flag is read only because GetSelection fills it.
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree.GetSelection(index, isEntry, isSeries, isRoot);
  return SelectionRange(tree.GetDocument().recording, index, isEntry != 0, isSeries != 0);
}

// Adapts the frame's FilterInts to the signature the engine calls. The lambda holds the frame by
// reference, so the filter must not be kept beyond the frame's life.
TraceFilter SettingsFilter(const CMainFrame& mainFrame) {
  return [&mainFrame](double fc, const std::int32_t* in, std::int32_t* out, int n) {
    mainFrame.FilterInts(fc, in, out, n);
  };
}

// Reads the button afresh on every call, so a long run can poll it and notice a press made after
// it started.
StopRequested StopButton(CMainFrame& mainFrame) {
  return [&mainFrame] { return mainFrame.StopPressed() != 0; };
}

// A cut-off of 0 Hz is the settings' default: say so rather than leave the
// command looking dead.
bool HasCutoff(double cutoff) {
  // Written as "greater than" so that a negative cut-off or a NaN is refused along with 0.
  if (cutoff > 0.0) return true;
  MessageBoxText(
      "The filter cut-off is 0 Hz: nothing was filtered. Enter the cut-off frequency in the tree pane's "
      "frequency box (or in Settings/General).",
      "Sorry");
  return false;
}

// Asks for the undersampling factor; false on Cancel or for a factor below 2.
bool AskUndersampleFactor(VudSettings& live, int& factor) {
  // The box opens with the factor used last. The setting is written back only for an accepted
  // factor: Cancel, 0 or 1 leaves it alone, since a factor of 1 would thin out nothing.
  factor = live.UndersampleFactor;
  InputQuery query;
  if (query.AskInt(factor, "undersample factor") != platform::IDOK || factor <= 1) return false;
  live.UndersampleFactor = factor;
  return true;
}

// The filters of a clipboard copy: the copy is filtered, the document's
// traces stay, and the reminder asks for the paste.
template <typename Filter>
void FilterClipboardCopy(Tree& tree, Filter filter) {
  // The cut-off is tested before the selection, so its message appears even when no entry or
  // series is selected. The document is not flagged as modified, because its own traces do not
  // change.
  CMainFrame& mainFrame = tree.GetMainFrame();
  const double cutoff = mainFrame.live.FilterCutoff;
  if (!HasCutoff(cutoff)) return;
  const std::optional<EntryRange> range = CaretRange(tree);
  if (!range) return;
  {
    // The inner block ends the wait cursor before the tree is redrawn.
    WaitCursor wait;
    filter(mainFrame, tree.GetDocument().recording, *range, cutoff);
  }
  tree.RefreshIcons();
  tree.SetPasteReminder(true);
}

bool Confirmed(const std::string& question) { return AskYesNo(question, "Please confirm") == platform::IDYES; }

// A filter stopped part way has changed some samples and leaves the
// reminder of its backup on.
void EndFilter(Tree& tree, bool finished) {
  // Common end of OnFilter and OnFilterBessel. A finished run leaves the follow-up to
  // EndSampleEdit; a stopped run does not pass through it, so the document flag and the recomputed
  // results are dealt with here.
  tree.RefreshIcons();
  if (finished) {
    tree.GetFrame().EndSampleEdit({});
    return;
  }
  tree.GetDocument().SetModifiedFlag(true);
  tree.ComputeSelectionResults();
}

}  // namespace

// --- filters ---

void Tree::OnFilter() {
  // Filters the caret item in place. All refusals come before the stop button is armed and before
  // the clipboard is handed over, so a refused command changes neither samples nor clipboard.
  const double cutoff = Live().FilterCutoff;
  if (!HasCutoff(cutoff)) return;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  WaitCursor wait;
  StopButtonGuard guard;
  CMainFrame& mainFrame = GetMainFrame();
  CVudDoc& doc = GetDocument();
  // The result is false when the stop button ended the run early, and EndFilter needs that to
  // choose its path.
  const bool finished = FilterRange(mainFrame.traceClipboard, doc.recording, *range, cutoff, SettingsFilter(mainFrame),
                                    mainFrame.ClipboardContext(), StopButton(mainFrame));
  EndFilter(*this, finished);
}

// With one series the work goes to OnFilter, which passes the trace clipboard along and asks no
// question. With several series no clipboard is involved, which is why the user must confirm
// first.
void Tree::OnFilterWholeFile() {
  const double cutoff = Live().FilterCutoff;
  CVudDoc& doc = GetDocument();
  if (!HasCutoff(cutoff) || doc.recording.GetEntryCount() == 0) return;
  if (doc.recording.GetSeriesCount() == 1) {
    OnFilter();
    return;
  }
  if (!Confirmed("Really filter whole file? Cannot be undone!!")) return;
  WaitCursor wait;
  StopButtonGuard guard;
  CMainFrame& mainFrame = GetMainFrame();
  FilterWholeFile(doc.recording, cutoff, SettingsFilter(mainFrame), Live().GetChannel(), StopButton(mainFrame));
  // No result of the run is looked at, so the document counts as modified even if the stop button
  // cut the run short.
  doc.SetModifiedFlag(true);
  ComputeSelectionResults();
  RefreshIcons();
}

// This variant passes only the cut-off, not the settings' filter, and has no stop button: once
// started it runs to its end.
void Tree::OnFilterDft() {
  FilterClipboardCopy(*this, [](CMainFrame& mainFrame, Recording& rec, const EntryRange& range, double cutoff) {
    FilterCopyDft(mainFrame.traceClipboard, rec, range, cutoff, mainFrame.ClipboardContext());
  });
}

// Unlike the DFT variant, this one passes the settings' filter on to the engine; the checks and
// the paste reminder are again those of FilterClipboardCopy.
void Tree::OnFilterAfterSubtractFit() {
  FilterClipboardCopy(*this, [](CMainFrame& mainFrame, Recording& rec, const EntryRange& range, double cutoff) {
    FilterCopyAfterSubtractFit(mainFrame.traceClipboard, rec, range, cutoff, SettingsFilter(mainFrame),
                               mainFrame.ClipboardContext());
  });
}

// Asks for the filter's settings, designs the filter and runs it as OnFilter does. The range is
// checked first, so the dialog does not open without an entry or series.
void Tree::OnFilterBessel() {
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  VudSettings& live = Live();
  DiagBessel dialog;
  dialog.settings = live;
  if (dialog.DoModal() != platform::IDOK) return;
  // The record becomes live before the cut-off and the design are checked, so the user's input is
  // kept for the next attempt even if the filter is then refused.
  live = dialog.settings;
  if (!HasCutoff(live.FilterCutoff)) return;
  CMainFrame& mainFrame = GetMainFrame();
  CVudDoc& doc = GetDocument();
  // The design takes the cut-off multiplied by the series' sample time: a cut-off of 1000 and a
  // sample time of 0.0001 give 0.1. FilterRange below still gets the unscaled cut-off.
  const double fc = live.FilterCutoff * doc.recording.GetSeries(range->series).SampleTime;
  const MkFilter<std::int32_t> bessel = DesignBessel(fc, live.FilterOrder);
  // An unusable design is reported here, before FilterRange can touch the samples or the
  // clipboard.
  if (!bessel.Valid()) {
    MessageBoxText(bessel.Error(), "Sorry");
    return;
  }
  WaitCursor wait;
  StopButtonGuard guard;
  const bool finished = FilterRange(mainFrame.traceClipboard, doc.recording, *range, live.FilterCutoff,
                                    DesignedFilter(bessel), mainFrame.ClipboardContext(), StopButton(mainFrame));
  EndFilter(*this, finished);
}

// --- time axis ---

void Tree::OnUndersample(bool average) {
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  CVudDoc& doc = GetDocument();
  // Asked before the factor, so the user does not type a number for a range that cannot be
  // undersampled.
  const std::string refusal = UndersampleRefusal(doc.recording, *range);
  if (!refusal.empty()) {
    MessageBoxText(refusal, "Sorry");
    return;
  }
  int factor = 0;
  if (!AskUndersampleFactor(Live(), factor)) return;
  {
    WaitCursor wait;
    CMainFrame& mainFrame = GetMainFrame();
    UndersampleRange(mainFrame.traceClipboard, doc.recording, *range, factor, average, mainFrame.ClipboardContext());
  }
  doc.SetModifiedFlag(true);
  // The filters of a clipboard copy switch this reminder on; here the document's traces themselves
  // were changed, so there is no paste to ask for.
  SetPasteReminder(false);
  doc.UpdateViews(nullptr);
  OnSelectionChanged(false, true);
}

// A single series goes through OnUndersample, without averaging and with the clipboard. Several
// series need a confirmation and then a factor; giving up at either step leaves the recording as
// it was.
void Tree::OnUndersampleWholeFile() {
  CVudDoc& doc = GetDocument();
  if (doc.recording.GetEntryCount() == 0) return;
  if (doc.recording.GetSeriesCount() == 1) {
    OnUndersample(false);
    return;
  }
  if (!Confirmed("Really undersample whole file? Cannot be undone!!")) return;
  int factor = 0;
  if (!AskUndersampleFactor(Live(), factor)) return;
  {
    WaitCursor wait;
    UndersampleWholeFile(doc.recording, factor, Live().GetChannel());
  }
  doc.SetModifiedFlag(true);
  doc.UpdateViews(nullptr);
  OnSelectionChanged(false, true);
}

// Reads the selection itself instead of calling CaretRange, because the index and the flags are
// needed again for SaveExpandState.
void Tree::OnReverseTime() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  CVudDoc& doc = GetDocument();
  const std::optional<EntryRange> range = SelectionRange(doc.recording, index, isEntry != 0, isSeries != 0);
  if (!range) {
    MessageBoxText("No entry or series selected", "Sorry");
    return;
  }
  CMainFrame& mainFrame = GetMainFrame();
  ReverseTime(mainFrame.traceClipboard, doc.recording, *range, mainFrame.ClipboardContext());
  // Set before the question below, because the traces are already reversed whatever the answer is.
  doc.SetModifiedFlag(true);
  // The question comes up only for two or more entries; answering No keeps the reversed traces in
  // their old order.
  if (range->Count() > 1 && Confirmed("Invert also order of entries?")) {
    // The index and flags describe the tree as it stands, so the state is saved before the entries
    // change places and the tree is rebuilt.
    SaveExpandState(index, isEntry, isSeries, isRoot);
    ReverseEntryOrder(doc.recording, range->first, range->last);
    resetTree(false, range->series, -1, true);
  }
  RefreshIcons();
  GetFrame().EndSampleEdit({});
}
