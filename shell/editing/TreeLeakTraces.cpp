// The tree pane's leak-trace commands on the caret item: the leak trace
// discarded (added back to the samples), samples and leak exchanged, and
// the leak, the leak-free samples or the folded sweeps copied into the
// trace clipboard.
#include <optional>
#include <string>

#include "editing/EditRange.h"
#include "editing/LeakTraces.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/MainFrame.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;

// Decodes the caret item into the pane's cached selection; its entries, or
// none for the root or nothing.
std::optional<EntryRange> CachedCaretRange(Tree& tree) {
  // The selection is written to the members of the tree and not to locals, because
  // Tree::DiscardLeak reads these flags afterwards.
  tree.GetSelection(tree.cachedIndex, tree.cachedIsEntry, tree.cachedIsSeries, tree.cachedIsRoot);
  return SelectionRange(tree.GetDocument().recording, tree.cachedIndex, tree.cachedIsEntry != 0,
                        tree.cachedIsSeries != 0);
}

}  // namespace

void Tree::OnDiscardLeak() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CachedCaretRange(*this);
  // Without a range nothing is discarded, but the pane is still repainted.
  if (range) DiscardLeak(range->series, range->first, range->last);
  Invalidate();
}

// Takes explicit numbers but also depends on the cached selection flags, so these must be up to
// date before the call; OnDiscardLeak sees to that through CachedCaretRange.
void Tree::DiscardLeak(int series, int first, int last) {
  Recording& rec = GetDocument().recording;
  // Both ends are checked against the recording, and an empty or reversed range such as first 4,
  // last 3 is dropped without a message.
  if (series < 0 || series >= rec.GetSeriesCount() || first < 0 || last < first || last >= rec.GetEntryCount()) return;
  if (!cachedIsEntry && !cachedIsSeries) return;
  // The last field is true for a whole series. The test above has ruled out that neither flag is
  // set, so not being an entry means being a series.
  const EntryRange range{series, first, last, cachedIsEntry == 0};
  CMainFrame& mainFrame = GetMainFrame();
  // The leading colons select the engine's free function. Without them the name would find this
  // member, which does not take these arguments. A false result leaves the document unmarked and
  // the reminder as it was.
  if (!::DiscardLeak(mainFrame.traceClipboard, rec, range, mainFrame.ClipboardContext())) return;
  GetDocument().SetModifiedFlag(true);
  RefreshIcons();
  SetPasteReminder(false);
  ComputeSelectionResults();
}

void Tree::OnSwapDataLeak() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CachedCaretRange(*this);
  if (!range) return;
  CMainFrame& mainFrame = GetMainFrame();
  const LeakEditResult result = SwapDataLeak(mainFrame.traceClipboard, GetDocument().recording, *range,
                                             mainFrame.ClipboardContext());
  // The message is passed on whether or not anything changed, so the two parts of the result are
  // handled independently.
  Sorry(result.message);
  // The document is marked and the results are computed again only if the exchange took place.
  if (result.changed) {
    GetDocument().SetModifiedFlag(true);
    ComputeSelectionResults();
  }
  Invalidate();
}

void Tree::OnCopyDataWithoutLeak() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CachedCaretRange(*this);
  if (!range) return;
  CMainFrame& mainFrame = GetMainFrame();
  // The document is only the source here, so it is not marked modified; the result waits in the
  // clipboard to be pasted.
  CopyDataWithoutLeak(mainFrame.traceClipboard, GetDocument().recording, *range, mainFrame.ClipboardContext());
  SetPasteReminder(true);
}

void Tree::OnExtractLeakAsTraces() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CachedCaretRange(*this);
  if (!range) return;
  CMainFrame& mainFrame = GetMainFrame();
  const LeakEditResult result = ExtractLeakAsTraces(mainFrame.traceClipboard, GetDocument().recording, *range,
                                                    mainFrame.ClipboardContext());
  Sorry(result.message);
  // The reminder is switched on only if leak traces were really extracted; otherwise it keeps its
  // former state.
  if (result.changed) SetPasteReminder(true);
}

void Tree::OnAddSecondHalf() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CachedCaretRange(*this);
  if (!range) return;
  CMainFrame& mainFrame = GetMainFrame();
  // The sum goes to the clipboard and the selected entries keep their samples, so only the paste
  // reminder is set. No result is tested here, unlike in OnExtractLeakAsTraces.
  AddSecondHalf(mainFrame.traceClipboard, GetDocument().recording, *range, mainFrame.ClipboardContext());
  SetPasteReminder(true);
}
