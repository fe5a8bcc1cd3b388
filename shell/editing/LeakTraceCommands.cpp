// The child frame's leak-trace commands: the tree pane's leak operations,
// the P/n corrections from flanking entries and from the records a
// selection list marks, and the two baseline-point commands of the Leak
// Subtraction menu.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/ListFileName.h"
#include "editing/BaselinePointEditing.h"
#include "editing/EditRange.h"
#include "editing/LeakTraces.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/editing/TransformCommands.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace leak_trace_command;

// Discarding and swapping the leak are followed by a redraw of the frame's panes; the other tree
// commands are only forwarded. The last four rows are handled by the frame itself.
constexpr FrameCommand kCommands[] = {
    {kDiscardLeak,
     [](Splitt& f) {
       f.GetTreeView()->OnDiscardLeak();
       f.RedrawPanes();
     }},
    {kSwapDataLeak,
     [](Splitt& f) {
       f.GetTreeView()->OnSwapDataLeak();
       f.RedrawPanes();
     }},
    {kCopyDataWithoutLeak, [](Splitt& f) { f.GetTreeView()->OnCopyDataWithoutLeak(); }},
    {kExtractLeakAsTraces, [](Splitt& f) { f.GetTreeView()->OnExtractLeakAsTraces(); }},
    {kAddSecondHalf, [](Splitt& f) { f.GetTreeView()->OnAddSecondHalf(); }},
    {kSubtractPnFlanking, [](Splitt& f) { f.OnSubtractPnFlanking(); }},
    {kSubtractSelectedRecords, [](Splitt& f) { f.OnSubtractSelectedRecords(); }},
    {kCalculateBaseline, [](Splitt& f) { f.OnCalculateBaselineFromPoints(); }},
    {kDeleteAllBaselinePoints, [](Splitt& f) { f.OnDeleteAllBaselinePoints(); }},
};

// The entries of the baseline-point commands: the selected series or
// entry; entry 0 for the root.
std::optional<EntryRange> BaselineRange(Tree& tree) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  // With nothing selected there is no range, and both callers then return without a message.
  if (!tree.GetSelection(index, isEntry, isSeries, isRoot)) return std::nullopt;
  const Recording& rec = tree.GetDocument().recording;
  // For the root the index is ignored and the range is built as if entry 0 itself were selected.
  if (isRoot) return SelectionRange(rec, 0, true, false);
  return SelectionRange(rec, index, isEntry != 0, isSeries != 0);
}

}  // namespace

FrameCommandList LeakTraceCommands() { return kCommands; }

void Splitt::OnSubtractPnFlanking() {
  mainFrame_.commandTitle = "Subtract leak using flanking entries";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  // The count is edited in a local copy and reaches the settings only after the test below, so a
  // cancelled or refused number is not remembered.
  int c = live.FlankingEntries;
  InputQuery query;
  if (query.AskInt(c, "Number of flanking entries to use") != platform::IDOK) return;
  // The smallest accepted number is 2; 1, 0 and negative numbers are refused.
  if (c <= 1) {
    Sorry("Number <= 1");
    return;
  }
  live.FlankingEntries = c;
  std::string refusal;
  {
    WaitCursor wait;
    // The text is kept until the block has ended, so the wait cursor is gone when a refusal is
    // shown.
    refusal = SubtractPnFlanking(mainFrame_.traceClipboard, document_.recording, firstRecord, lastRecord, rangeSeries,
                                 c, mainFrame_.ClipboardContext());
  }
  if (!refusal.empty()) {
    Sorry(refusal);
    return;
  }
  // Only a successful correction gets this far. The selection's results are recomputed before the
  // redraw so that the panes are drawn after the new values exist.
  document_.SetModifiedFlag(true);
  tree_->RefreshIcons();
  tree_->SetPasteReminder(false);
  tree_->ComputeSelectionResults();
  RedrawPanes();
}

void Splitt::OnSubtractSelectedRecords() {
  mainFrame_.commandTitle = "Subtract selected records";
  if (!GetRecordRange(1)) return;
  Recording& rec = document_.recording;
  std::vector<std::int32_t> selected;
  // The list file's name is derived from the document's path, and the entry count is passed along
  // with it. A missing or short file ends the command before any trace is touched.
  switch (ReadListFile(ListFileName(document_.GetPathName()), rec.GetEntryCount(), selected)) {
    case ListFileRead::Missing: Sorry("List file does not exist"); return;
    case ListFileRead::ShortRead: Sorry("Error reading old selection file"); return;
    case ListFileRead::Read: break;
  }
  const std::string refusal = SubtractSelectedRecords(mainFrame_.traceClipboard, rec, firstRecord, lastRecord,
                                                      selected, mainFrame_.ClipboardContext());
  // The icons are refreshed whether or not the subtraction was refused; the text itself is handed
  // on to EndRangeEdit.
  tree_->RefreshIcons();
  EndRangeEdit(refusal);
}

void Splitt::OnCalculateBaselineFromPoints() {
  // Unlike the P/n commands, this one takes its entries straight from the tree selection and does
  // not call GetRecordRange.
  const std::optional<EntryRange> range = BaselineRange(*tree_);
  if (!range) return;
  // Works on the current channel only, while the deletion below is given no channel.
  CalculateBaselineFromPoints(document_.recording, range->first, range->last, mainFrame_.live.GetChannel());
  document_.SetModifiedFlag(true);
  RedrawPanes();
}

void Splitt::OnDeleteAllBaselinePoints() {
  const std::optional<EntryRange> range = BaselineRange(*tree_);
  if (!range) return;
  // Asked after the range is known, so no question appears when nothing is selected. Any answer
  // but Yes leaves the points and the modified flag alone.
  if (AskYesNo("Really delete all baseline points?", "Please confirm") != platform::IDYES) return;
  DeleteBaselinePoints(document_.recording, range->first, range->last);
  document_.SetModifiedFlag(true);
  RedrawPanes();
}
