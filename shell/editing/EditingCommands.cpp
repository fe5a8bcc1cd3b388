// The child frame's structural editing commands: most hand over to the tree
// pane (made the active pane first where the command acts on what the tree
// shows selected); a few do their work here.
#include "shell/editing/EditingCommands.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/recording/ListFileName.h"
#include "editing/Channels.h"
#include "editing/Concatenation.h"
#include "editing/EditRange.h"
#include "editing/Pieces.h"
#include "platform/Backend.h"
#include "platform/Frames.h"
#include "platform/MessageBoxes.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

// Makes the tree the active pane and returns it, so that a command can be chained onto the call.
// Without a child window the activation is skipped and the tree is still returned; the tree pane
// itself must exist.
Tree& ActivateTree(Splitt& frame) {
  Tree& tree = *frame.GetTreeView();
  if (platform::MdiChild* child = frame.GetChildWindow()) child->SetActivePane(tree);
  return tree;
}

// Turns the tree's selection into a range of entries without changing the active pane. The result
// is empty when SelectionRange finds no range, so callers must test it before use. The root flag
// is fetched only because GetSelection fills four values.
std::optional<EntryRange> TreeRange(Splitt& frame) {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  frame.GetTreeView()->GetSelection(index, isEntry, isSeries, isRoot);
  return SelectionRange(frame.GetDoc()->recording, index, isEntry != 0, isSeries != 0);
}

// The text box of the analysis page shown, when it has one with a selection.
platform::EditControl* SelectedPageText(CVudView& view) {
  // Stays null unless the page is one of the four that show a text box; three of them share the
  // fit text, the results table has its own.
  platform::EditControl* box = nullptr;
  switch (view.GetPage()) {
    case CVudView::kSeriesFit:
    case CVudView::kAmplitudeHistogram:
    case CVudView::kLorentzFit: box = view.FitText(); break;
    case CVudView::kResultsTable: box = view.ResultsEdit(); break;
    default: return nullptr;
  }
  if (box == nullptr) return nullptr;
  int start = 0, end = 0;
  box->GetSel(start, end);
  // Equal start and end mean a bare caret with nothing selected. Null is returned then, which lets
  // OnEditCopy fall back to the tree.
  return start != end ? box : nullptr;
}

using namespace editing_command;

// Each row pairs a command id with a lambda that captures nothing, so the table can be built at
// compile time. The kMenu rows at the end call the tree pane directly and bypass the Splitt
// methods: kMenuExchange, for one, gets neither the pane activation nor the RedrawPanes call that
// kExchange gets through Splitt::OnExchange.
constexpr FrameCommand kCommands[] = {
    {kCopy, [](Splitt& f) { f.OnEditCopy(); }},
    {kCut, [](Splitt& f) { f.OnEditCut(); }},
    {kPasteBefore, [](Splitt& f) { f.OnPasteBefore(); }},
    {kPasteAfter, [](Splitt& f) { f.OnPasteAfter(); }},
    {kDeleteKey, [](Splitt& f) { f.OnDeleteKey(); }},
    {kMergeEntriesAfter, [](Splitt& f) { f.OnMergeEntriesAfter(); }},
    {kExchange, [](Splitt& f) { f.OnExchange(); }},
    {kAverageOfSeries, [](Splitt& f) { f.OnAverageOfSeries(); }},
    {kMergeForNoise, [](Splitt& f) { f.OnMergeForNoise(); }},
    {kMergeSeveralSeries, [](Splitt& f) { f.OnMergeSeveralSeries(); }},
    {kExtractSameNameSeries, [](Splitt& f) { f.OnExtractSameNameSeries(); }},
    {kPasteAsFit, [](Splitt& f) { f.OnPasteAsFit(); }},
    {kPasteAsFitBetweenCursors, [](Splitt& f) { f.OnPasteAsFitBetweenCursors(); }},
    {kDeletePiece, [](Splitt& f) { f.OnDeletePiece(); }},
    {kExtractPiece, [](Splitt& f) { f.OnExtractPiece(); }},
    {kReplacePiece, [](Splitt& f) { f.OnReplacePiece(); }},
    {kSwapDataFit, [](Splitt& f) { f.OnSwapDataFit(); }},
    {kConcatenate, [](Splitt& f) { f.OnConcatenate(); }},
    {kConcatenateSeries, [](Splitt& f) { f.OnConcatenateSeries(); }},
    {kCutEntryInPieces, [](Splitt& f) { f.OnCutEntryInPieces(); }},
    {kExtractRecords, [](Splitt& f) { f.OnExtractRecords(); }},
    {kChannelDelete, [](Splitt& f) { f.OnChannelDelete(); }},
    {kChannelPasteAsNew, [](Splitt& f) { f.OnChannelPasteAsNew(); }},
    {kCopyPulseProtocol, [](Splitt& f) { f.OnCopyPulseProtocol(); }},
    {kPastePulseProtocol, [](Splitt& f) { f.OnPastePulseProtocol(); }},
    {kRemoveChangedSelected, [](Splitt& f) { f.OnRemoveChangedSelected(); }},
    {kRemoveChangedAll, [](Splitt& f) { f.OnRemoveChangedAll(); }},
    {kMenuPasteAsFit, [](Splitt& f) { f.GetTreeView()->OnMenuPasteAsFit(); }},
    {kMenuPasteAsFitBetweenCursors, [](Splitt& f) { f.GetTreeView()->OnMenuPasteAsFitBetweenCursors(); }},
    {kMenuExchange, [](Splitt& f) { f.GetTreeView()->OnMenuExchange(); }},
    {kMenuDeletePiece, [](Splitt& f) { f.GetTreeView()->OnMenuDeletePiece(); }},
    {kMenuExtractPiece, [](Splitt& f) { f.GetTreeView()->OnMenuExtractPiece(); }},
};

}  // namespace

FrameCommandList EditingCommands() { return kCommands; }

// --- the Edit menu ---

void Splitt::OnEditCopy() {
  // Copy serves two panes. Text is copied only if the view is the active pane and its page has
  // selected text; in every other case, including a missing child window, the tree's copy runs.
  // The tree is not activated here, as that would take the focus from the view.
  platform::MdiChild* child = GetChildWindow();
  if (child && child->ActivePane() == view_.get()) {
    if (platform::EditControl* box = SelectedPageText(*view_)) {
      box->Copy();
      return;
    }
  }
  tree_->OnCopy();
}

// Cut, paste and delete act on the tree's selection, so the tree becomes the active pane before
// its handler runs.
void Splitt::OnEditCut() { ActivateTree(*this).OnCut(); }
void Splitt::OnPasteBefore() { ActivateTree(*this).OnPasteBefore(); }
void Splitt::OnPasteAfter() { ActivateTree(*this).OnPasteAfter(); }
void Splitt::OnDeleteKey() { ActivateTree(*this).OnDelete(); }
void Splitt::OnMergeEntriesAfter() { ActivateTree(*this).OnMergeEntriesAfter(); }

void Splitt::OnExchange() {
  ActivateTree(*this).OnExchange();
  // Redraws after the tree has finished, so that the panes show the exchanged state.
  RedrawPanes();
}

// Runs in the tree without making it the active pane, unlike the noise merge below.
void Splitt::OnAverageOfSeries() { tree_->OnAverageOfSeries(); }
void Splitt::OnMergeForNoise() { ActivateTree(*this).OnMergeForNoise(); }
void Splitt::OnMergeSeveralSeries() { tree_->OnMergeSeveralSeries(); }
void Splitt::OnExtractSameNameSeries() { tree_->OnExtractSameNameSeries(); }

// --- pieces and fit curves ---

void Splitt::OnPasteAsFit() { ActivateTree(*this).OnPasteAsFit(); }
void Splitt::OnPasteAsFitBetweenCursors() { tree_->OnPasteAsFitBetweenCursors(); }

void Splitt::OnDeletePiece() { tree_->OnDeletePiece(); }

void Splitt::OnExtractPiece() { tree_->OnExtractPiece(); }
void Splitt::OnReplacePiece() { tree_->OnReplacePiece(); }

void Splitt::OnSwapDataFit() {
  // With no range selected the command ends here, before any change or redraw. Otherwise the swap
  // covers the range on the live settings' current channel.
  const std::optional<EntryRange> range = TreeRange(*this);
  if (!range) return;
  // The document is marked modified only when SwapDataFit returns true, while the redraw follows
  // either way.
  if (SwapDataFit(document_.recording, *range, mainFrame_.live.GetChannel())) document_.SetModifiedFlag(true);
  RedrawPanes();
}

// --- concatenation, cutting, extraction ---

void Splitt::OnConcatenate() {
  // The title is stored before GetRecordRange runs; if that returns false, no traces are
  // concatenated.
  mainFrame_.commandTitle = "concatenate traces";
  if (!GetRecordRange(1)) return;
  tree_->OnConcatenateTraces();
}

void Splitt::OnConcatenateSeries() { ActivateTree(*this).OnConcatenateSeries(); }
void Splitt::OnCutEntryInPieces() { tree_->OnCutEntryInPieces(); }

// Extracts a range of records into the trace clipboard, optionally narrowed by the list file that
// belongs to the document's path. The steps are: choose the range, read the list, ask whether to
// use it, extract, and turn on the paste reminder. Each early return leaves the reminder
// untouched.
void Splitt::OnExtractRecords() {
  Tree& tree = ActivateTree(*this);
  mainFrame_.commandTitle = "Extraxt records";
  if (!tree.ChooseRecordRange()) return;
  const VudSettings& live = mainFrame_.live;
  Recording& rec = document_.recording;
  std::vector<std::int32_t> listed;
  // Stays empty when the list file is missing, the user answers no, or the read came up short; it
  // receives the list only after a yes to a list that was not cut short.
  std::vector<std::int32_t> marks;
  const ListFileRead read = ReadListFile(ListFileName(document_.GetPathName()), rec.GetEntryCount(), listed);
  // The missing case is tested first, so the question is not asked when there is no list to use.
  if (read != ListFileRead::Missing && AskYesNo("Extract only selected records?", "Please confirm") == platform::IDYES) {
    if (read == ListFileRead::ShortRead) MessageBoxText("Error reading old selection file", "Will not take old selection");
    else marks = std::move(listed);
  }
  // FirstRecord and LastRecord are read here, after ChooseRecordRange has returned true. An empty
  // message means success; any other text is shown and ends the command.
  const std::string message = ExtractRecords(mainFrame_.traceClipboard, live.FirstRecord, live.LastRecord, marks,
                                             rec, mainFrame_.ClipboardContext());
  if (!message.empty()) {
    Sorry(message);
    return;
  }
  tree.SetPasteReminder(true);
}

// --- channels, protocol, "changed" marks ---

void Splitt::OnChannelDelete() { ActivateTree(*this).OnDeleteChannel(); }
void Splitt::OnChannelPasteAsNew() { ActivateTree(*this).OnPasteAsNewChannel(); }

void Splitt::OnCopyPulseProtocol() {
  // Must succeed before rangeSeries is used. Copying fills only the frame's stored protocol, so no
  // modified flag is set and no views are updated.
  if (!GetRecordRange(0)) return;
  Sorry(CopyPulseProtocol(mainFrame_.pulseProtocol, document_.recording, rangeSeries));
}

void Splitt::OnPastePulseProtocol() {
  if (!GetRecordRange(0)) return;
  // The protocol comes from the same mainFrame_.pulseProtocol that OnCopyPulseProtocol fills. A
  // non-empty message is shown and returns before the document is marked modified or its views are
  // updated.
  const std::string message = PastePulseProtocol(mainFrame_.pulseProtocol, document_.recording, rangeSeries);
  if (!message.empty()) {
    Sorry(message);
    return;
  }
  document_.SetModifiedFlag(true);
  document_.UpdateViews(nullptr);
}

void Splitt::OnRemoveChangedSelected() {
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree_->GetSelection(index, isEntry, isSeries, isRoot);
  Recording& rec = document_.recording;
  // The meaning of index depends on the flags: an entry number if isEntry is set, a series number
  // if isSeries is set. With only the root selected neither call runs and no mark is cleared.
  if (isEntry) rec.ClearEntryChanged(index);
  if (isSeries) rec.ClearSeriesChanged(index);
  // The icons are refreshed before the tree is invalidated, so the repaint uses the new state.
  tree_->RefreshIcons();
  tree_->Invalidate();
}

void Splitt::OnRemoveChangedAll() {
  // Works on the whole recording and ignores the selection, so no index is fetched.
  document_.recording.ClearAllChanged();
  tree_->RefreshIcons();
  tree_->Invalidate();
}
