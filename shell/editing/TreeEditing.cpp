// The tree pane's structural editing commands: they ask what they need,
// run the editing engines on the document's recording and the trace
// clipboard, and mark the document modified whenever its content changed.
#include <optional>
#include <string>

#include "editing/Channels.h"
#include "editing/Concatenation.h"
#include "editing/EditRange.h"
#include "editing/Exchange.h"
#include "editing/Pieces.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/editing/DiagConcatSeries.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

using platform::WaitCursor;

// The index is a series number when isSeries is set and an entry number when isEntry is set, so it
// means nothing without the flags. Everything starts at zero, which stands for no entry and no
// series.
struct Selection {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
};

// The return value of GetSelection is not passed on; callers have to test the flags before they
// use the index.
Selection CaretSelection(Tree& tree) {
  Selection s;
  tree.GetSelection(s.index, s.isEntry, s.isSeries, s.isRoot);
  return s;
}

// The root sets neither of the two flags passed on, so it gives no range, just like an empty
// selection.
std::optional<EntryRange> CaretRange(Tree& tree) {
  const Selection s = CaretSelection(tree);
  return SelectionRange(tree.GetDocument().recording, s.index, s.isEntry != 0, s.isSeries != 0);
}

// The sample indices of the green cursors of an entry, as the trace pane shows them.
GreenCursorIndices GreenCursorsOf(const CVudDoc& doc, const VudSettings& live) {
  // The function object holds references to the document and the settings and must not outlive
  // them; here it is used within one engine call. It converts the cursor positions for each entry
  // separately, through that entry's own series, so one range can yield different indices.
  return [&doc, &live](int e) {
    const int s = doc.recording.FindSeriesOfEntry(e);
    return GreenCursors{doc.PositionToIndex(e, s, live.Cursor[2]), doc.PositionToIndex(e, s, live.Cursor[3])};
  };
}

// Asks for a 1-based series number; false on Cancel.
bool AskSeries(int& value, const std::string& prompt) {
  // The value passed in is the proposal and is overwritten by the answer. No limits are checked
  // here; that is left to the caller.
  InputQuery query;
  return query.AskInt(value, prompt) == platform::IDOK;
}

// Asks for the first series (proposing `from`) and the last (proposing the
// last series) of a range of 1-based numbers: false on Cancel or for numbers
// outside 1..count or a last before the first (or equal to it, unless
// `single` allows a range of one series).
bool AskSeriesRange(int count, const std::string& fromPrompt, const std::string& toPrompt, bool single, int& from,
                    int& to) {
  // The value of `from` on entry is the proposal, while `to` is always replaced by count. With
  // count 5 and a first series of 2, the last may be 3 to 5, or 2 to 5 if `single` is set. Numbers
  // out of range end the command without a message.
  if (!AskSeries(from, fromPrompt) || from < 1 || from > count) return false;
  to = count;
  return AskSeries(to, toPrompt) && (single ? to >= from : to > from) && to <= count;
}

// The document's content changed: closing asks to save, the panes show it.
void Changed(CVudDoc& doc) {
  doc.SetModifiedFlag(true);
  doc.UpdateViews(nullptr);
}

}  // namespace

// Commands that leave new traces in the clipboard switch this on. The paste commands that end in
// Changed clear the flag themselves, since UpdateViews follows anyway.
void Tree::SetPasteReminder(bool on) {
  GetMainFrame().traceClipboard.pasteReminder = on ? 1 : 0;
  ShowDataToPasteIndicator();
  Invalidate();
}

// Brings the pane's selection up to date before the command runs, so that it works on the caret
// item. The inner block ends the wait cursor first, because the commands run this way set their
// own.
void Tree::RunOnCaretItem(void (Tree::*command)()) {
  {
    WaitCursor wait;
    OnSelectionChanged(false, false);
  }
  (this->*command)();
  // The panes are redrawn even if the command returned early or refused, since it reports no
  // result.
  GetFrame().RedrawPanes();
}

// These menu forms add the selection update and the redraw around the plain handlers, which do
// neither step themselves.
void Tree::OnMenuPasteAsFit() { RunOnCaretItem(&Tree::OnPasteAsFit); }
void Tree::OnMenuPasteAsFitBetweenCursors() { RunOnCaretItem(&Tree::OnPasteAsFitBetweenCursors); }
void Tree::OnMenuExchange() { RunOnCaretItem(&Tree::OnExchange); }
void Tree::OnMenuDeletePiece() { RunOnCaretItem(&Tree::OnDeletePiece); }
void Tree::OnMenuExtractPiece() { RunOnCaretItem(&Tree::OnExtractPiece); }

// --- exchange ---

void Tree::OnExchange() {
  WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  TraceClipboard& clipboard = mainFrame.traceClipboard;
  if (clipboard.EntryCount() == 0) return;
  const Selection s = CaretSelection(*this);
  // The root and an empty selection end here, so below this line a selection that is not an entry
  // is a series.
  if (!s.isEntry && !s.isSeries) return;
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  // One entry can only be exchanged for one entry. For a series no such test is made here.
  if (s.isEntry && !clipboard.clipboardHoldsOneEntry) {
    Sorry("more than 1 entry in clipboard");
    return;
  }
  // The expand state is saved before the data changes, ahead of the resetTree call below.
  SaveExpandState(s.index, s.isEntry, s.isSeries, s.isRoot);
  if (s.isEntry) {
    // Only the entry exchange can refuse. Its refusal returns before the tree, the marks or the
    // paste reminder are touched.
    const std::string refusal = ExchangeEntry(clipboard, s.index, rec, mainFrame.ClipboardContext());
    if (!refusal.empty()) {
      Sorry(refusal);
      return;
    }
  } else {
    ExchangeSeries(clipboard, s.index, rec, mainFrame.ClipboardContext());
  }
  MarkSelection(s.index, s.isEntry, s.isSeries, 0);
  // The main view can be null, in which case there are no pointers to set.
  if (CVudView* view = GetMainView()) view->SetSeriesRecordPointers();
  // An exchange replaces data: closing must offer to save it.
  resetTree(false, s.isSeries ? s.index : -1, s.isEntry ? s.index : -1, true);
  // The selection is now an entry or a series, so the root mark is cleared in both places that
  // hold it, the recording and the document.
  rec.rootMarked = 0;
  doc.rootMarked = 0;
  SetPasteReminder(false);
}

// --- series combination ---

void Tree::OnAverageOfSeries() {
  const Selection s = CaretSelection(*this);
  if (!s.isSeries) return;
  SaveExpandState(s.index, s.isEntry, s.isSeries, s.isRoot);
  Recording& rec = GetDocument().recording;
  // Tree indexes count from 0 and the prompts from 1. With the caret on series index 2 the
  // proposal is 3, and the answers 3 and 5 are passed on as 2 and 4.
  int from = s.index + 1, to = 0;
  // Passing false demands at least two series, as an average over one would only repeat it.
  if (!AskSeriesRange(rec.GetSeriesCount(), "Average from series", "to series", false, from, to)) return;
  GetMainFrame().AverageOfSeries(from - 1, to - 1, rec);
  SetPasteReminder(true);
}

void Tree::OnMergeForNoise() {
  const Selection s = CaretSelection(*this);
  if (!s.isSeries) return;
  SaveExpandState(s.index, s.isEntry, s.isSeries, s.isRoot);
  Recording& rec = GetDocument().recording;
  int from = s.index + 1, to = 0;
  // Passing true lets the range be a single series, unlike the average and the merge of several
  // series.
  if (!AskSeriesRange(rec.GetSeriesCount(), "Merge from series", "to series", true, from, to)) return;
  VudSettings& live = Live();
  int groupSize = live.SeriesMergeCount;
  if (!AskSeries(groupSize, "combine how many series") || groupSize < 1) return;
  // Integer division drops an incomplete last group. Series 2 to 9 in groups of 3 give 8 / 3 = 2
  // groups, so the last index passed below is 2 + 2 * 3 - 2 = 6, which is series 7; series 8 and 9
  // are left out.
  const int groups = (to - from + 1) / groupSize;
  // A range shorter than one group does nothing, and the group size entered is not kept.
  if (groups < 1) return;
  // The group size is stored only after all checks, so a cancelled or unusable answer does not
  // become the next proposal.
  live.SeriesMergeCount = groupSize;
  GetMainFrame().MergeForNoise(from - 1, from + groups * groupSize - 2, groupSize, rec);
  ShowDataToPasteIndicator();
}

void Tree::OnMergeSeveralSeries() {
  const Selection s = CaretSelection(*this);
  Recording& rec = GetDocument().recording;
  SaveExpandState(s.index, s.isEntry, s.isSeries, s.isRoot);
  // No particular selection is required: with the root or nothing selected the proposal stays at
  // series 1, and a selected entry proposes the series it belongs to.
  int first = 1, last = 0;
  if (s.isSeries) first = s.index + 1;
  if (s.isEntry) first = rec.FindSeriesOfEntry(s.index) + 1;
  if (!AskSeriesRange(rec.GetSeriesCount(), "First series to merge", "last series to merge", false, first, last))
    return;
  {
    // The wait cursor starts only after the prompts have been answered and ends before the
    // reminder is shown.
    WaitCursor wait;
    GetMainFrame().MergeSeveralSeries(first - 1, last - 1, rec);
  }
  SetPasteReminder(true);
}

void Tree::OnExtractSameNameSeries() {
  Recording& rec = GetDocument().recording;
  // Series 0 is the fallback for the title below, so at least one series must exist.
  if (rec.GetSeriesCount() < 1) return;
  const Selection s = CaretSelection(*this);
  int series = 0;
  if (s.isSeries) series = s.index;
  if (s.isEntry) series = rec.FindSeriesOfEntry(s.index);
  // This is a copy of the title, used as a proposal; editing it does not rename the series. The
  // name entered need not be that of the selected series.
  std::string name = rec.GetSeries(series).itemText.text;
  InputQuery query;
  if (query.AskString(name, "series title") != platform::IDOK) return;
  {
    WaitCursor wait;
    GetMainFrame().ExtractSameNameSeries(name, rec);
  }
  SetPasteReminder(true);
}

// --- pieces and fit curves ---

void Tree::OnPasteAsFit() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  CVudDoc& doc = GetDocument();
  const PasteResult pasted = PasteAsFit(GetMainFrame().traceClipboard, doc.recording, *range, Live().GetChannel());
  // The text and the success test are separate parts of the result: the text is handed over first,
  // and only a result that tests false ends the command.
  Sorry(pasted.refusal);
  if (!pasted) return;
  // The reminder is cleared only after a successful paste, so a refused clipboard still counts as
  // waiting to be pasted.
  GetMainFrame().traceClipboard.pasteReminder = 0;
  ShowDataToPasteIndicator();
  Changed(doc);
}

void Tree::OnPasteAsFitBetweenCursors() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  CVudDoc& doc = GetDocument();
  // This needs a name because its address is passed on; it has to live until PasteAsFit returns.
  // The overload without cursors covers the case of OnPasteAsFit.
  const GreenCursorIndices cursors = GreenCursorsOf(doc, Live());
  const PasteResult pasted =
      PasteAsFit(GetMainFrame().traceClipboard, doc.recording, *range, Live().GetChannel(), &cursors);
  Sorry(pasted.refusal);
  if (!pasted) return;
  GetMainFrame().traceClipboard.pasteReminder = 0;
  ShowDataToPasteIndicator();
  Changed(doc);
}

void Tree::OnDeletePiece() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  CVudDoc& doc = GetDocument();
  CMainFrame& mainFrame = GetMainFrame();
  // The engine also receives the clipboard and its context. The command then finishes through
  // EndSampleEdit of the frame, not through Changed.
  DeletePiece(mainFrame.traceClipboard, doc.recording, *range, GreenCursorsOf(doc, Live()),
              mainFrame.ClipboardContext());
  GetFrame().EndSampleEdit({});
}

void Tree::OnExtractPiece() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  CVudDoc& doc = GetDocument();
  CMainFrame& mainFrame = GetMainFrame();
  // Only the clipboard receives data here, so the document is not marked modified and its views
  // are not updated.
  ExtractPiece(mainFrame.traceClipboard, doc.recording, *range, GreenCursorsOf(doc, Live()),
               mainFrame.ClipboardContext());
  SetPasteReminder(true);
}

void Tree::OnReplacePiece() {
  WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  if (mainFrame.traceClipboard.EntryCount() == 0) return;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) return;
  CVudDoc& doc = GetDocument();
  const PasteResult replaced =
      ReplacePiece(mainFrame.traceClipboard, doc.recording, *range, GreenCursorsOf(doc, Live()), Live().GetChannel());
  // There are three outcomes: a refusal is shown, a replacement ends as a sample edit, and a
  // result with neither only switches the paste reminder off.
  if (!replaced.refusal.empty()) Sorry(replaced.refusal);
  else if (replaced) GetFrame().EndSampleEdit({});
  else SetPasteReminder(false);
}

// --- concatenation and cutting ---

void Tree::OnConcatenateTraces() {
  // The range is read from the live settings and not from the caret, so the selection has to be
  // stored there first.
  StoreSelection();
  const VudSettings& live = Live();
  // A single record has nothing to be joined to, so the clipboard stays as it is.
  if (live.FirstRecord == live.LastRecord) return;
  CMainFrame& mainFrame = GetMainFrame();
  const std::string message = ConcatenateTraces(mainFrame.traceClipboard, live.FirstRecord, live.LastRecord,
                                                live.SeriesOfRange, GetDocument().recording,
                                                mainFrame.ClipboardContext());
  if (!message.empty()) {
    Sorry(message);
    return;
  }
  SetPasteReminder(true);
}

void Tree::OnConcatenateSeries() {
  CVudDoc& doc = GetDocument();
  VudSettings& live = Live();
  DiagConcatSeries dialog;
  // The dialog works on a copy of the settings. Cancel therefore leaves the live settings alone,
  // while OK takes over the whole set, including the SeriesSelected used below.
  dialog.settings = live;
  dialog.seriesCount = doc.recording.GetSeriesCount();
  if (dialog.DoModal() != platform::IDOK) return;
  live = dialog.settings;
  const Selection s = CaretSelection(*this);
  SaveExpandState(s.index, s.isEntry, s.isSeries, s.isRoot);
  CMainFrame& mainFrame = GetMainFrame();
  WaitCursor wait;
  std::string refusal;
  // A negative target means that there is no series to show. The refusal text is passed on before
  // that test, so the user learns the reason.
  const int target = ConcatenateSeries(mainFrame.traceClipboard, live.SeriesSelected, doc.recording,
                                       mainFrame.ClipboardContext(), refusal);
  Sorry(refusal);
  if (target < 0) return;
  // The target series becomes the selected item; -1 stands for no entry, as in OnExchange.
  resetTree(false, target, -1, true);
}

void Tree::OnCutEntryInPieces() {
  const Selection s = CaretSelection(*this);
  if (!s.isEntry && !s.isSeries) return;
  Recording& rec = GetDocument().recording;
  int entry = s.index;
  if (s.isSeries) {
    const std::optional<EntryRange> range = SelectionRange(rec, s.index, false, true);
    if (!range) return;
    // A series of exactly one entry is accepted in place of that entry. A longer series is
    // refused, because it would be unclear which entry to cut.
    if (range->Count() > 1) {
      Sorry("A single entry must be selected");
      return;
    }
    entry = range->first;
  }
  VudSettings& live = Live();
  // The number is edited in a local copy and goes back to the settings only after the cut
  // succeeded, so a refused number is not proposed again.
  int pieces = live.CutPiecesCount;
  InputQuery query;
  if (query.AskInt(pieces, "Cut in how many pieces") != platform::IDOK) return;
  CMainFrame& mainFrame = GetMainFrame();
  const std::string message = CutEntryInPieces(mainFrame.traceClipboard, entry, pieces, rec, mainFrame.ClipboardContext());
  if (!message.empty()) {
    Sorry(message);
    return;
  }
  live.CutPiecesCount = pieces;
  SetPasteReminder(true);
}

// --- channels ---

void Tree::OnDeleteChannel() {
  WaitCursor wait;
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) {
    Sorry("no entry or series selected");
    return;
  }
  CVudDoc& doc = GetDocument();
  // Asked before the confirmation, so that the user never confirms a deletion that cannot be
  // carried out.
  const std::string refusal = DeleteChannelRefusal(doc.recording, *range);
  if (!refusal.empty()) {
    Sorry(refusal);
    return;
  }
  if (AskYesNo("Delete channel?", "Please confirm") != platform::IDYES) return;
  CMainFrame& mainFrame = GetMainFrame();
  DeleteChannel(mainFrame.traceClipboard, doc.recording, *range, mainFrame.ClipboardContext());
  Changed(doc);
}

void Tree::OnPasteAsNewChannel() {
  WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  // An empty clipboard is reported before the selection is looked at, so it is the message shown
  // when both are missing.
  if (mainFrame.traceClipboard.EntryCount() == 0) {
    Sorry("Nothing to paste");
    return;
  }
  const std::optional<EntryRange> range = CaretRange(*this);
  if (!range) {
    Sorry("Nothing selected");
    return;
  }
  CVudDoc& doc = GetDocument();
  // A non-empty message means refusal: the document is not marked modified and the paste reminder
  // stays as it was.
  const std::string message = PasteAsNewChannel(mainFrame.traceClipboard, doc.recording, *range, Live().GetChannel());
  if (!message.empty()) {
    Sorry(message);
    return;
  }
  mainFrame.traceClipboard.pasteReminder = 0;
  ShowDataToPasteIndicator();
  Changed(doc);
}
