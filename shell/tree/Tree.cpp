/*
 * Turns the item under the tree's caret into the selection that the commands, the document and the
 * live settings work with. Each item carries an integer code; GetSelection decodes it for a
 * command, while OnSelectionChanged also writes it into the document and recomputes results. Cut,
 * paste, delete and merge share one order: SaveExpandState while items and recording still match,
 * then the change to the recording by the main frame, then resetTree, which builds new items and
 * selects one. Items are matched to series and entries by position, so the tree must list them in
 * the recording's order. Painting builds the tree if nothing has built it yet and brings the icons
 * up to date.
 */
#include "shell/tree/Tree.h"

#include <algorithm>

#include "platform/MessageBoxes.h"
#include "platform/Backend.h"
#include "platform/WaitCursor.h"
#include "platform/Frames.h"
#include "platform/WindowFactory.h"
#include "resources/CommandTable.h"
#include "shell/frame/DiagCCC.h"
#include "shell/tree/DiagItemText.h"
#include "shell/document/EntryResultsCompute.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/GenericControls.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/TreePictures.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;

}  // namespace

Tree::Tree(Splitt& frame) : Pane(frame) {
  using namespace tree_pictures;
  // The order of this list must match the enum Image, because the items refer to pictures by
  // position: kChangedEntryImage is 4, so its icon is pushed fifth.
  for (int id : {kRootIcon, kSeriesAllChangedIcon, kEntryIcon, kSeriesIcon, kChangedEntryIcon})
    images_.push_back(ResourcePicture(id));
}

// Defined here and not in the header, which only forward-declares the control classes: destroying
// the unique_ptr members needs their complete types.
Tree::~Tree() = default;

// Gives a reference to the main frame's settings, so what the tree writes through it, such as the
// record range, is what the rest of the program reads.
VudSettings& Tree::Live() { return GetMainFrame().live; }

CVudView* Tree::GetMainView() { return GetFrame().GetMainView(); }

// False as well when there is no child window yet, so a key command is then not taken by the tree.
bool Tree::IsActivePane() {
  platform::MdiChild* child = GetFrame().GetChildWindow();
  return child && child->ActivePane() == this;
}

// --- selection ---

int Tree::GetSelection(int& index, int& isEntry, int& isSeries, int& isRoot) {
  // Cleared before the first early return, so a caller that ignores the result still sees no flag
  // set and index 0. OnCopy, OnCut and the paste commands rely on this.
  index = isEntry = isSeries = isRoot = 0;
  if (!tree_ || tree_->GetCount() == 0) return 0;
  const Recording& rec = GetDocument().recording;
  // A recording without entries counts as no selection, even if the caret is on the root.
  if (rec.GetEntryCount() == 0) return 0;
  const platform::TreeItem caret = tree_->GetSelectedItem();
  if (caret == 0) return 0;
  // With the caret on entry 4 the code is 5, which gives index 4; on series 3 it is -3, which
  // gives index 3. Series 0 has code 0, so the last branch has to take zero as well as the
  // negative codes.
  const int code = tree_->GetItemData(caret);
  if (code < kRootCode) return 0;
  if (code == kRootCode) {
    isRoot = 1;
  } else if (code > 0) {
    isEntry = 1;
    index = code - 1;
  } else {
    isSeries = 1;
    index = -code;
  }
  return 1;
}

// Decodes the caret itself rather than through GetSelection, because the result differs by kind of
// item and by entriesOnly. The document's fields are changed only after the code has passed its
// range check, so a return of false leaves the old selection whole.
bool Tree::OnSelectionChanged(bool entriesOnly, bool force) {
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  VudSettings& live = Live();
  // The old state is kept to detect a change at the end, as the branches below overwrite it.
  const int oldRoot = doc.rootSelected;
  const int oldSeries = doc.seriesSelected;
  const int oldEntry = doc.entrySelected;
  const int oldIndex = doc.selectedIndex;
  if (!tree_) return false;
  const platform::TreeItem caret = tree_->GetSelectedItem();
  if (caret == 0) return false;
  const int code = tree_->GetItemData(caret);
  if (code < kRootCode) return false;

  // The root has no index of its own: selectedIndex, the current series and the record range stay
  // as they were.
  if (code == kRootCode) {
    if (entriesOnly) return false;
    doc.rootSelected = 1;
    doc.seriesSelected = 0;
    doc.entrySelected = 0;
  } else if (code <= 0) {
    // Success without a change: moving across a series item must not replace the selected entry.
    if (entriesOnly) return true;
    const int s = -code;
    // An item can be older than the recording's present content, so its number is checked before
    // it is used.
    if (s >= rec.GetSeriesCount()) return false;
    const Series& ser = rec.GetSeries(s);
    // A selected series makes all its entries the record range, both ends included: first entry 5
    // with 3 entries gives 5..7.
    live.FirstRecord = ser.firstEntry;
    live.LastRecord = ser.firstEntry + ser.entryCount - 1;
    doc.currentSeries = s;
    live.LastSelectedA = s;
    doc.seriesSelected = 1;
    doc.entrySelected = 0;
    doc.rootSelected = 0;
    doc.selectedIndex = s;
  } else {
    const int k = code - 1;
    if (k >= rec.GetEntryCount()) return false;
    const int s = rec.FindSeriesOfEntry(k);
    // The range is reset only on entering another series. Moving between entries of the same
    // series keeps a narrower range that ChooseRecordRange may have set.
    if (s != doc.currentSeries && s < rec.GetSeriesCount()) {
      const Series& ser = rec.GetSeries(s);
      live.FirstRecord = ser.firstEntry;
      live.LastRecord = ser.firstEntry + ser.entryCount - 1;
    }
    doc.currentSeries = s;
    doc.entrySelected = 1;
    doc.seriesSelected = 0;
    doc.rootSelected = 0;
    doc.selectedIndex = k;
  }

  // The index alone is not enough: series 0 and entry 0 share index 0, and the root leaves the
  // index untouched, so the three flags are compared too.
  const bool changed = doc.selectedIndex != oldIndex || doc.rootSelected != oldRoot ||
                       doc.seriesSelected != oldSeries || doc.entrySelected != oldEntry;
  // Results are computed before the views are told, so that they draw the new ones. With force
  // this also happens for an unchanged selection, as when the user asks to show the traces again.
  if (changed || force) {
    ComputeSelectionResults();
    doc.UpdateViews(this);
  }
  return true;
}

// Walks the series items to the first one that has a child, so leading series without entries are
// passed over. If none has an entry, nothing is selected.
void Tree::ShowFirstEntry() {
  CVudDoc& doc = GetDocument();
  if (!tree_ || doc.recording.GetEntryCount() == 0 || doc.entrySelected || doc.seriesSelected) return;
  // OnPaint tests the same flag. Whichever runs first builds the tree, and setting the flag keeps
  // the other from building it again.
  if (doc.treeBuilt == 0) {
    doc.treeBuilt = 1;
    tree_->DeleteAllItems();
    BuildTree();
  }
  const platform::TreeItem root = tree_->GetRootItem();
  for (platform::TreeItem series = root ? tree_->GetChildItem(root) : 0; series != 0;
       series = tree_->GetNextSiblingItem(series)) {
    const platform::TreeItem entry = tree_->GetChildItem(series);
    if (entry == 0) continue;
    tree_->Expand(series, platform::TreeExpand::Expand);
    tree_->SelectItem(entry);
    // Forced, so that the results are computed and the views updated even if the document's fields
    // already hold these values.
    OnSelectionChanged(false, true);
    return;
  }
}

// When nothing valid is under the caret the cached fields become 0, but the marks in the recording
// are left as they were, since MarkSelection is then not called.
void Tree::StoreSelection() {
  if (GetSelection(cachedIndex, cachedIsEntry, cachedIsSeries, cachedIsRoot))
    MarkSelection(cachedIndex, cachedIsEntry, cachedIsSeries, cachedIsRoot);
}

void Tree::MarkSelection(int index, int isEntry, int isSeries, int isRoot) {
  CVudDoc& doc = GetDocument();
  Recording& rec = doc.recording;
  if (rec.GetEntryCount() == 0 || rec.GetSeriesCount() == 0) return;
  doc.rootMarked = doc.seriesMarked = doc.entryMarked = 0;
  // Old marks on series and entries are wiped first, so at most one of them is marked afterwards.
  for (Series& ser : rec.AllSeries()) ser.treeMark = 0;
  for (Entry& entry : rec.Entries()) entry.treeMark = 0;
  doc.markedIndex = index;
  if (isRoot) {
    rec.rootMarked = 1;
    doc.rootMarked = 1;
  }
  // An index outside the recording sets no mark and no flag, though markedIndex has already taken
  // it.
  if (isSeries && index >= 0 && index < rec.GetSeriesCount()) {
    rec.GetSeries(index).treeMark = 1;
    doc.seriesMarked = 1;
  }
  if (isEntry && index >= 0 && index < rec.GetEntryCount()) {
    rec.GetEntry(index).treeMark = 1;
    doc.entryMarked = 1;
  }
}

// Must run before the recording is changed: it pairs the s-th series item with the s-th series,
// and after an insertion or removal the two lists would no longer line up.
void Tree::SaveExpandState(int index, int isEntry, int isSeries, int isRoot) {
  MarkSelection(index, isEntry, isSeries, isRoot);
  Recording& rec = GetDocument().recording;
  if (rec.GetSeriesCount() == 0 || rec.GetEntryCount() == 0 || !tree_) return;
  rec.rootExpanded = 0;
  for (Series& ser : rec.AllSeries()) ser.expanded = 0;
  for (Entry& entry : rec.Entries()) entry.treeState = 0;
  const platform::TreeItem root = tree_->GetRootItem();
  if (root == 0) {
    Sorry("ROOT ITEM NOT VALID");
    return;
  }
  rec.rootExpanded = tree_->IsExpanded(root) ? 1 : 0;
  platform::TreeItem item = tree_->GetChildItem(root);
  for (int s = 0; s < rec.GetSeriesCount(); ++s) {
    // Fewer items than series means that tree and recording are out of step. The series from here
    // on keep the 0 set above and will not be expanded by resetTree.
    if (item == 0) {
      Sorry(s == 0 ? "s[0]=NULL" : "s[i]=NULL");
      return;
    }
    rec.GetSeries(s).expanded = tree_->IsExpanded(item) ? 1 : 0;
    item = tree_->GetNextSiblingItem(item);
  }
}

// Adds items without removing old ones, so a caller must empty the tree first. Series 1 with first
// entry 3 and 2 entries gets an item with code -1 and children with codes 4 and 5.
void Tree::BuildTree() {
  if (!tree_) return;
  // The work arrays are left to the commands and drawings that use them:
  // sizing them here for the longest trace would hold 32 bytes per sample
  // from the first paint on.
  const Recording& rec = GetDocument().recording;
  const bool perSeries = Live().NumberEntriesPerSeries != 0;
  const platform::TreeItem root =
      tree_->InsertItem(rec.header.rootText.GetLabel(kRootCode, rec, perSeries), kRootImage, kRootImage);
  tree_->SetItemData(root, kRootCode);
  for (int s = 0; s < rec.GetSeriesCount(); ++s) {
    const Series& ser = rec.GetSeries(s);
    // The pictures given here are only a start: RefreshIcons replaces them from the changed flags
    // at the next paint.
    const platform::TreeItem seriesItem = tree_->InsertItem(ser.itemText.GetLabel(-s, rec, perSeries),
                                                            kSeriesAllChangedImage, kSeriesAllChangedImage, root);
    tree_->SetItemData(seriesItem, -s);
    // The second limit keeps a series whose entry count runs past the end of the recording from
    // reading entries that do not exist.
    for (int k = ser.firstEntry; k < ser.firstEntry + ser.entryCount && k < rec.GetEntryCount(); ++k) {
      if (k < 0) continue;
      const Entry& entry = rec.GetEntry(k);
      const platform::TreeItem entryItem =
          tree_->InsertItem(entry.itemText.GetLabel(k + 1, rec, perSeries), kEntryImage, kEntryImage, seriesItem);
      tree_->SetItemData(entryItem, k + 1);
    }
  }
  tree_->Expand(root, platform::TreeExpand::Expand);
}

// runningEntry counts through the whole recording and is carried from one series to the next by
// the caller. With series of 3 and 2 entries and entryToSelect 4, the first call leaves it at 3
// and the second selects its second child. An entryToSelect of -1 never matches.
bool Tree::WalkEntries(platform::TreeItem seriesItem, int series, int& runningEntry, int entryToSelect) {
  const Series& ser = GetDocument().recording.GetSeries(series);
  platform::TreeItem item = tree_->GetChildItem(seriesItem);
  for (int k = 0; k < ser.entryCount; ++k) {
    // Tested at the top of the loop, so the missing sibling after the last entry is not taken for
    // an error.
    if (item == 0) {
      Sorry("child entry not valid");
      return false;
    }
    if (runningEntry == entryToSelect) tree_->SelectItem(item);
    ++runningEntry;
    item = tree_->GetNextSiblingItem(item);
  }
  return true;
}

// Call it after the recording has been changed: the items are built from its present content, and
// the numbers to select refer to the new order. All earlier TreeItem handles are invalid
// afterwards.
void Tree::resetTree(bool selectRoot, int seriesToSelect, int entryToSelect, bool setModified) {
  if (!tree_) return;
  CVudDoc& doc = GetDocument();
  const Recording& rec = doc.recording;
  tree_->DeleteAllItems();
  BuildTree();
  // The document's selection flags are dropped because they may refer to removed or shifted items;
  // the next OnSelectionChanged then sees a change even if the index is the same.
  doc.rootSelected = doc.seriesSelected = doc.entrySelected = 0;
  if (setModified) doc.SetModifiedFlag(true);
  const platform::TreeItem root = tree_->GetRootItem();
  if (root == 0) return;
  if (rec.rootExpanded) tree_->Expand(root, platform::TreeExpand::Expand);
  if (selectRoot && rec.rootMarked) tree_->SelectItem(root);
  // With no series or no entries left, for example after the last series was cut, there is nothing
  // below the root to expand or select.
  if (rec.GetSeriesCount() == 0 || rec.GetEntryCount() == 0) return;
  platform::TreeItem seriesItem = tree_->GetChildItem(root);
  if (seriesItem == 0) {
    Sorry("first series not valid in resetTree");
    return;
  }
  int runningEntry = 0;
  for (int s = 0; s < rec.GetSeriesCount(); ++s) {
    if (s > 0) {
      seriesItem = tree_->GetNextSiblingItem(seriesItem);
      if (seriesItem == 0) {
        Sorry("s[i]=NULL");
        return;
      }
    }
    if (rec.GetSeries(s).expanded) tree_->Expand(seriesItem, platform::TreeExpand::Expand);
    if (s == seriesToSelect) tree_->SelectItem(seriesItem);
    if (!WalkEntries(seriesItem, s, runningEntry, entryToSelect)) return;
  }
  Invalidate();
}

void Tree::SetImage(platform::TreeItem item, int image) {
  // Drawing runs this for every item: only a change touches the control.
  int shown = -1, shownSelected = -1;
  if (!tree_->GetItemImage(item, shown, shownSelected) || shown != image || shownSelected != image)
    tree_->SetItemImage(item, image, image);
}

// Also writes each series' changed flag, derived from its entries: one unchanged entry is enough
// to clear it, and a series without entries counts as changed.
void Tree::RefreshIcons() {
  if (!tree_ || tree_->GetCount() == 0) return;
  Recording& rec = GetDocument().recording;
  if (rec.GetEntryCount() == 0) return;
  const platform::TreeItem root = tree_->GetRootItem();
  platform::TreeItem seriesItem = root ? tree_->GetChildItem(root) : 0;
  // Runs on over all series without restarting, so it equals the entry's number only as long as
  // the items stand in the recording's order.
  int e = 0;
  for (int s = 0; seriesItem != 0; ++s, seriesItem = tree_->GetNextSiblingItem(seriesItem)) {
    // More items than series means that the tree was not rebuilt after a change; stopping here
    // avoids reading past the recording.
    if (s >= rec.GetSeriesCount()) {
      AlertBox("s>=DF.NSeries");
      return;
    }
    Series& ser = rec.GetSeries(s);
    bool allChanged = true;
    for (int k = ser.firstEntry; k < ser.firstEntry + ser.entryCount; ++k)
      if (k >= 0 && k < rec.GetEntryCount() && !rec.GetEntry(k).changed) allChanged = false;
    ser.changed = allChanged ? 1 : 0;
    SetImage(seriesItem, allChanged ? kSeriesAllChangedImage : kSeriesImage);
    for (platform::TreeItem item = tree_->GetChildItem(seriesItem); item != 0;
         item = tree_->GetNextSiblingItem(item), ++e) {
      if (e >= rec.GetEntryCount()) {
        AlertBox("e>=NENTRIES");
        return;
      }
      SetImage(item, rec.GetEntry(e).changed ? kChangedEntryImage : kEntryImage);
    }
  }
}

// --- results ---

void Tree::ComputeSelectionResults() { ::ComputeSelectionResults(GetDocument(), Live()); }

// The leading :: is needed to reach the free function, because the member of the same name would
// hide it.
void Tree::ComputeSeriesResults(int series) { ::ComputeSeriesResults(GetDocument(), Live(), series); }

void Tree::ComputeEntryResults(int entry, int series) { ::ComputeEntryResults(GetDocument(), Live(), entry, series); }

// --- dialogs ---

int Tree::ChooseRecordRange() {
  // Reads the caret directly, so the range follows the item the user is on even if the document
  // has not taken it as its selection yet.
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  const Recording& rec = GetDocument().recording;
  if (!isEntry && !isSeries) {
    Sorry("No entry or series selected");
    return 0;
  }
  const int s = isEntry ? rec.FindSeriesOfEntry(index) : index;
  if (s < 0 || s >= rec.GetSeriesCount()) return 0;
  const Series& ser = rec.GetSeries(s);
  // For an entry the proposal is that entry alone, while the limits below still span its series:
  // entry 12 in a series of entries 10..14 proposes 13 to 13 within 11 to 15.
  const int first = isEntry ? index : ser.firstEntry;
  const int last = isEntry ? index : ser.firstEntry + ser.entryCount - 1;
  VudSettings& live = Live();
  // Set before the dialog: Cancel leaves this range.
  live.FirstRecord = first;
  live.LastRecord = last;

  DiagCCC dialog;
  dialog.title = GetMainFrame().commandTitle;
  // The dialog counts records from 1, the recording from 0; the numbers are converted here and
  // back again after OK.
  dialog.first = first + 1;
  dialog.last = last + 1;
  dialog.minimum = ser.firstEntry + 1;
  dialog.maximum = ser.firstEntry + ser.entryCount;
  if (dialog.DoModal() != platform::IDOK) return 0;
  const int lastOfSeries = ser.firstEntry + ser.entryCount - 1;
  // The box says what it does: the whole series, whatever the numbers say.
  const int f = dialog.useAll ? ser.firstEntry : dialog.first - 1;
  const int l = dialog.useAll ? lastOfSeries : dialog.last - 1;
  // A number outside the series ends the command with 0 and leaves the range that was set before
  // the dialog.
  if (f < ser.firstEntry || f > lastOfSeries) {
    Sorry("first record not in series");
    return 0;
  }
  if (l < ser.firstEntry || l > lastOfSeries) {
    Sorry("last record not in series");
    return 0;
  }
  // The numbers may be given in either order: 14 and 12 become 13 and 11, and the range stored is
  // 11..13.
  live.FirstRecord = std::min(f, l);
  live.LastRecord = std::max(f, l);
  return 1;
}

// The result points into the recording, so writing through it changes the label itself. The root
// is tested first because its code is negative too. Code 3 gives entry 2 and code -2 gives series
// 2; a number past the end, or a code below the root's, gives null.
ItemTextRecord* Tree::ItemTextOf(int code) {
  Recording& rec = GetDocument().recording;
  if (code == kRootCode) return &rec.header.rootText;
  if (code > 0) return code - 1 < rec.GetEntryCount() ? &rec.GetEntry(code - 1).itemText : nullptr;
  if (code > kRootCode) return -code < rec.GetSeriesCount() ? &rec.GetSeries(-code).itemText : nullptr;
  return nullptr;
}

void Tree::EditItemLabel() {
  if (!tree_) return;
  const platform::TreeItem caret = tree_->GetSelectedItem();
  if (caret == 0) return;
  const int code = tree_->GetItemData(caret);
  ItemTextRecord* record = ItemTextOf(code);
  if (!record) return;
  CVudDoc& doc = GetDocument();
  const bool perSeries = Live().NumberEntriesPerSeries != 0;
  DiagItemText dialog;
  // The dialog edits a copy, so Cancel leaves the recording untouched.
  dialog.record = *record;
  // An item without a text of its own shows its default label: the user
  // starts from the name he sees, not from an empty field.
  if (record->text.empty()) dialog.record = {0, 0, record->GetLabel(code, doc.recording, perSeries)};
  // Taken after the default label was filled in; otherwise OK on an untouched default would store
  // that label as a text of the item's own.
  const ItemTextRecord proposed = dialog.record;
  if (dialog.DoModal() != platform::IDOK) return;
  // An untouched proposal, or a name that would show as nothing, keeps the
  // item as it was.
  if (dialog.record == proposed) return;
  // Blank text is accepted only together with useDefault, where the label does not come from the
  // text.
  if (!dialog.record.useDefault && dialog.record.text.find_first_not_of(" \t") == std::string::npos) return;
  // Labels are saved with the recording, so a new one is an unsaved change.
  if (!(dialog.record == *record)) doc.SetModifiedFlag(true);
  *record = dialog.record;
  // Only the text changes, so the item is updated in place; the codes and the selection stay valid
  // without a rebuild.
  tree_->SetItemText(caret, record->GetLabel(code, doc.recording, perSeries));
  Invalidate();
}

// --- commands ---

void Tree::OnShowTraces() {
  WaitCursor wait;
  // Forced, because the user may ask for the same item again and expects it to be computed and
  // drawn anew.
  OnSelectionChanged(false, true);
}

// An increment of 0 means that there is no step to shift by, so neither the zoom nor the views are
// touched.
void Tree::OnShiftZoomForward() {
  CVudDoc& doc = GetDocument();
  if (doc.GetSegmentIncrement(nullptr, nullptr) == 0) return;
  doc.ShiftZoomBySegments(1);
  doc.UpdateViews(nullptr);
}

void Tree::OnShiftZoomBack() {
  CVudDoc& doc = GetDocument();
  if (doc.GetSegmentIncrement(nullptr, nullptr) == 0) return;
  doc.ShiftZoomBySegments(-1);
  doc.UpdateViews(nullptr);
}

void Tree::OnCopy() {
  WaitCursor wait;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  CMainFrame& mainFrame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  if (isEntry) {
    mainFrame.CopyEntryToClipboard(index, rec.FindSeriesOfEntry(index), rec, false);
  } else if (isSeries) {
    mainFrame.CopySeriesToClipboard(index, rec, false);
  } else {
    // The root cannot be copied; the reminder then keeps its earlier state.
    return;
  }
  mainFrame.traceClipboard.pasteReminder = 1;
  ShowDataToPasteIndicator();
  Invalidate();
}

void Tree::OnCut() {
  WaitCursor wait;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  if (!isEntry && !isSeries) return;
  // Saved before the removal, while items and series still correspond.
  SaveExpandState(index, isEntry, isSeries, isRoot);
  RemoveSelection(true, index, isEntry);
}

// Pastes next to the selected entry or series: the clipboard's one entry
// beside the entry, or its series beside the series (of the entry), then
// rebuilds the tree with what was pasted selected.
void Tree::PasteBesideSelection(bool after, int index, int isEntry) {
  CMainFrame& mainFrame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  // Both conditions are needed. With several entries in the clipboard, or with a series selected,
  // the clipboard goes in as a series below.
  if (isEntry && mainFrame.traceClipboard.clipboardHoldsOneEntry) {
    const int s = rec.FindSeriesOfEntry(index);
    const std::string refusal =
        after ? mainFrame.PasteEntryAfter(index, s, rec) : mainFrame.PasteEntryBefore(index, s, rec);
    // The paste functions answer with a text: empty when the entry was taken, otherwise the reason
    // for the refusal, which is shown to the user.
    if (!refusal.empty()) {
      PasteAsOwnSeries(s, refusal);
      return;
    }
    resetTree(false, -1, index, true);
    return;
  }
  // For a selected series the index already is the series number; for an entry its series has to
  // be looked up.
  const int s = isEntry ? rec.FindSeriesOfEntry(index) : index;
  if (after) mainFrame.PasteSeriesAfter(s, rec);
  else mainFrame.PasteSeriesBefore(s, rec);
  resetTree(false, s, -1, true);
}

// Entries that cannot join the series they were meant for keep their own
// sample interval and scale as a series of their own after it.
void Tree::PasteAsOwnSeries(int series, const std::string& refusal) {
  GetMainFrame().PasteSeriesAfter(series, GetDocument().recording);
  // The new series stands one place after the given one. With series 2, the third, the new one is
  // at 3 and is selected, while the message says "after series 3" because it counts from 1.
  resetTree(false, series + 1, -1, true);
  AlertBox(refusal + " They were pasted as a series of their own after series " + std::to_string(series + 1) + ".");
}

// Clears only the reminder, not the clipboard, so the same data can be pasted again.
void Tree::FinishPaste() {
  GetMainFrame().traceClipboard.pasteReminder = 0;
  ShowDataToPasteIndicator();
  Invalidate();
}

void Tree::OnPasteBefore() {
  WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  if (mainFrame.traceClipboard.EntryCount() == 0) return;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  // Does nothing for an empty recording, so this command also serves to paste the first series
  // into one.
  SaveExpandState(index, isEntry, isSeries, isRoot);
  if (isEntry || isSeries) {
    PasteBesideSelection(false, index, isEntry);
  } else {
    // With the root or nothing selected, the clipboard goes in front of the first series.
    mainFrame.PasteSeriesBefore(0, GetDocument().recording);
    resetTree(false, 0, -1, true);
  }
  FinishPaste();
}

void Tree::OnPasteAfter() {
  WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  // There is no series to paste after, so the other command takes over, with its own clipboard
  // check and its own finish.
  if (rec.GetEntryCount() == 0) {
    OnPasteBefore();
    return;
  }
  if (mainFrame.traceClipboard.EntryCount() == 0) return;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  // Nothing can stand after the root, so the command ends without a change.
  if (isRoot) return;
  SaveExpandState(index, isEntry, isSeries, isRoot);
  if (isEntry || isSeries) {
    PasteBesideSelection(true, index, isEntry);
  } else {
    // Nothing selected: after the last series. The tree is rebuilt as after
    // every other paste, so that it shows what the recording now holds.
    const int last = rec.GetSeriesCount() - 1;
    if (last >= 0) mainFrame.PasteSeriesAfter(last, rec);
    else mainFrame.PasteSeriesBefore(0, rec);
    resetTree(false, last + 1, -1, true);
  }
  FinishPaste();
}

void Tree::OnDelete() {
  WaitCursor wait;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  if (!isEntry && !isSeries) return;
  // Asked before anything is saved or changed, so any answer but Yes leaves recording and tree as
  // they are.
  if (AskYesNo(isEntry ? "Delete entry?" : "Delete series?", "Please confirm") != platform::IDYES) return;
  SaveExpandState(index, isEntry, isSeries, isRoot);
  RemoveSelection(false, index, isEntry);
}

// Takes the selected entry, or the selected series (also the series of an
// entry that is its only one), out of the recording; Cut keeps it in the
// trace clipboard.
void Tree::RemoveSelection(bool toClipboard, int index, int isEntry) {
  CMainFrame& mainFrame = GetMainFrame();
  Recording& rec = GetDocument().recording;
  const int s = isEntry ? rec.FindSeriesOfEntry(index) : index;
  if (s < 0 || s >= rec.GetSeriesCount()) return;
  // A series' only entry takes the other path, so that no series without entries is left behind.
  if (isEntry && rec.GetSeries(s).entryCount > 1) {
    // The copy has to come first: after the deletion the index names another entry or none.
    if (toClipboard) mainFrame.CopyEntryToClipboard(index, s, rec, false);
    mainFrame.DeleteEntry(index, s, rec);
    // The entry before the removed one; for the first entry the one that
    // took its place (there is no entry -1 to select).
    resetTree(false, -1, std::max(index - 1, 0), true);
    return;
  }
  if (toClipboard) mainFrame.CopySeriesToClipboard(s, rec, false);
  mainFrame.DeleteSeries(s, rec);
  // Selects the series before the removed one; when series 0 was removed, the one that moved into
  // its place.
  resetTree(false, std::max(s - 1, 0), -1, true);
}

// Adds the clipboard's entries to an existing series: after the selected entry, or after the last
// entry of the selected series. If the entries are refused they are pasted as a series of their
// own, as with a plain paste.
void Tree::OnMergeEntriesAfter() {
  WaitCursor wait;
  CMainFrame& mainFrame = GetMainFrame();
  TraceClipboard& clipboard = mainFrame.traceClipboard;
  if (clipboard.EntryCount() == 0) return;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  GetSelection(index, isEntry, isSeries, isRoot);
  SaveExpandState(index, isEntry, isSeries, isRoot);
  Recording& rec = GetDocument().recording;
  if (!isEntry && !isSeries) {
    mainFrame.PasteSeriesBefore(0, rec);
    resetTree(false, 0, -1, true);
    return;
  }
  if (isEntry) {
    const int s = rec.FindSeriesOfEntry(index);
    const bool one = clipboard.clipboardHoldsOneEntry;
    const std::string refusal =
        one ? mainFrame.PasteEntryAfter(index, s, rec) : mainFrame.MergeEntriesAfter(index, s, rec);
    if (!refusal.empty()) PasteAsOwnSeries(s, refusal);
    else if (one) resetTree(false, -1, index, true);
    else resetTree(false, s, -1, true);
  } else if (index < rec.GetSeriesCount()) {
    const Series& ser = rec.GetSeries(index);
    // Merging is given an entry to follow, here the last of the series: first entry 4 with 3
    // entries gives 6.
    const std::string refusal = mainFrame.MergeEntriesAfter(ser.firstEntry + ser.entryCount - 1, index, rec);
    if (!refusal.empty()) PasteAsOwnSeries(index, refusal);
    else resetTree(false, index, -1, true);
  }
  clipboard.pasteReminder = 0;
  ShowDataToPasteIndicator();
  Invalidate();
}

void Tree::RunMenuCommand(int id) {
  using namespace tree_command;
  // Handled apart because it forces the recomputation; the step below would compute the item once
  // and the command a second time.
  if (id == kShowTraces) {
    OnShowTraces();
    return;
  }
  {
    // The inner block ends this wait cursor before the command runs, as Delete has a question to
    // ask first. Without force, results are computed only if the caret item was not the selection
    // yet.
    WaitCursor wait;
    OnSelectionChanged(false, false);
  }
  switch (id) {
    case kPasteBefore: OnPasteBefore(); return;
    case kCopy: OnCopy(); return;
    case kPasteAfter: OnPasteAfter(); break;
    case kDelete: OnDelete(); break;
    case kCut: OnCut(); break;
    case kMergeEntriesAfter: OnMergeEntriesAfter(); break;
    default: return;
  }
  // Reached only by the cases that end in break; the others have returned by now.
  GetFrame().RedrawPanes();
}

void Tree::ShowContextMenu(platform::Point screen) {
  const platform::Menu menu =
      resources::LoadPopupMenu(tree_command::kMenu, [this](int id) { return HandlesFrameCommand(id) || FindFrameCommand(id) != nullptr; });
  // 0 means that the menu was closed without a choice.
  const int chosen = platform::Current().TrackPopupMenu(menu, screen.x, screen.y);
  if (chosen == 0) return;
  // The menu's analysis commands are the frame's; they act on the tree's selection.
  if (!OnCommand(chosen) && FindFrameCommand(chosen)) GetFrame().OnCommand(chosen);
}

// Lists the edit and menu commands only. The panel's own ids, such as the channel buttons, are
// handled by OnCommand but left out, so HandleFrameCommand does not take them. An id added here
// also needs a case in OnCommand, or HandleFrameCommand will still report it as not handled.
bool Tree::HandlesFrameCommand(int id) const {
  using namespace tree_command;
  switch (id) {
    case kEditItemLabel:
    case kShiftZoomForward:
    case kShiftZoomBack:
    case kShowTraces:
    case kPasteBefore:
    case kPasteAfter:
    case kCopy:
    case kDelete:
    case kCut:
    case kMergeEntriesAfter: return true;
    default: return false;
  }
}

bool Tree::HandleFrameCommand(int id) {
  using namespace tree_command;
  // The tree's keys act only while the tree is the active pane.
  if ((id == kEditItemLabel || id == kShiftZoomForward || id == kShiftZoomBack) && !IsActivePane()) return false;
  return HandlesFrameCommand(id) && OnCommand(id);
}

// True means that the id belongs to the tree, not that something changed: Cut with nothing
// selected also returns true.
bool Tree::OnCommand(int id) {
  using namespace tree_command;
  switch (id) {
    case kEditItemLabel: EditItemLabel(); return true;
    case kShiftZoomForward: OnShiftZoomForward(); return true;
    case kShiftZoomBack: OnShiftZoomBack(); return true;
    case kShowTraces:
    case kPasteBefore:
    case kPasteAfter:
    case kCopy:
    case kDelete:
    case kCut:
    case kMergeEntriesAfter: RunMenuCommand(id); return true;
    // A click on the indicator dismisses the reminder; the clipboard keeps its data.
    case kDataToPaste:
      GetMainFrame().traceClipboard.pasteReminder = 0;
      ShowDataToPasteIndicator();
      Invalidate();
      return true;
    case kChannelUp: SetChannel(Live().GetChannel() + 1); return true;
    case kChannelDown: SetChannel(Live().GetChannel() - 1); return true;
    case kShowLeak:
      Live().ShowLeak = Live().ShowLeak == 0 ? 1 : 0;
      RefreshPaneControls();
      GetFrame().RedrawPanes();
      return true;
    default: return false;
  }
}

// --- window ---

void Tree::WireTreeNotifications() {
  tree_->onBeginLabelEdit = [this](platform::TreeItem) {
    EditItemLabel();
    return false;  // the dialog changed the label, not the in-place editor
  };
  tree_->onRightClick = [this](platform::TreeItem, platform::Point screen) { ShowContextMenu(screen); };
  // Unlike moving through the tree, Return also takes the root or a series and does not depend on
  // UpdateOnMovingInTree.
  tree_->onReturn = [this] { OnSelectionChanged(false, true); };
  // With the setting on, only entries are followed, so passing over a series leaves the shown
  // traces alone. StoreSelection runs in either case, so the cached fields and marks follow the
  // caret even when the document's selection does not.
  tree_->onSelChanged = [this](platform::TreeItem, platform::TreeItem, bool) {
    if (Live().UpdateOnMovingInTree) OnSelectionChanged(true, true);
    StoreSelection();
  };
  tree_->onItemExpanded = [this](platform::TreeItem, bool) {
    if (Live().UpdateOnMovingInTree) OnSelectionChanged(true, true);
    StoreSelection();
  };
  tree_->onClick = [this](platform::TreeItem) { StoreSelection(); };
}

void Tree::OnCreate() {
  const platform::Rect client = GetClientRect();
  // Leaves 300 units below the tree for the panel, within limits: a height of 700 gives 400, 350
  // gives 100 and 900 gives 500. It is set before any control is made because the tree's size is
  // taken from it.
  treeHeight_ = std::clamp(client.Height() - 300, 100, 500);
  auto& windows = platform::Current().Windows();
  tree_ = windows.CreateTree(*this, tree_command::kTreeControl, {10, 1, 160, treeHeight_ - 1});
  tree_->SetImageList(images_);
  // Needs tree_ to exist, as the handlers are stored in the control itself.
  WireTreeNotifications();
  CreateZoomAndComponentControls();
  // The buttons are made here rather than at the first drawing: a window
  // system may not take new controls while it paints.
  CreatePaneControls();
  // Tells OnPaint that the buttons exist, so it does not make them a second time.
  controlsPending_ = 0;
}

void Tree::OnActivateView(bool active) {
  // A click into one of the panel's fields activates the pane too; that
  // field keeps the focus.
  if (active && tree_ && !PanelHasFocus()) tree_->SetFocus();
}

void Tree::OnUpdate(CVudDoc&, CVudDoc::View*) { Invalidate(); }

void Tree::OnPaint(platform::Canvas& canvas) {
  if (controlsPending_) {
    CreatePaneControls();
    controlsPending_ = 0;
  }
  RefreshPaneControls();
  // The panel's texts are placed relative to the tree's height, so they move with it.
  const int h = treeHeight_;
  canvas.SetBkMode(platform::BackgroundMode::Transparent);
  canvas.SetTextColor(platform::RGB(0, 0, 0));
  canvas.SetTextAlign(platform::TA_LEFT | platform::TA_TOP);
  canvas.TextOut(1, h + 108, "relevant segment");
  canvas.TextOut(1, h + 198, "n. comp.         freq");
  for (auto& button : relevantSegment_)
    if (button) button->Control().Show(true);

  CVudDoc& doc = GetDocument();
  // Builds the tree at the first paint unless ShowFirstEntry has done so. It must come before
  // RefreshIcons, which finds no items in an empty tree.
  if (doc.treeBuilt == 0 && tree_) {
    doc.treeBuilt = 1;
    tree_->DeleteAllItems();
    BuildTree();
  }
  UpdateZoomScrollBar();
  if (zoomScroll_) zoomScroll_->Show(true);
  if (zoomSlider_) {
    const VudSettings& live = Live();
    // The part of the trace's width left between the two offsets: 0.25 on each side gives 0.5 and
    // puts the slider at 50.
    const double width = 1.0 - live.OffsetXLeft - live.OffsetXRight;
    zoomSlider_->SetPos(static_cast<int>(width * 100));
    // Read back from the slider, so that the number drawn agrees with the control; 0 is shown as
    // 1.
    const int percent = zoomSlider_->GetPos();
    canvas.TextOut(130, h + 39, std::to_string(percent == 0 ? 1 : percent));
  }
  RefreshIcons();
  // The focus goes on to the tree only from the pane itself: taking it from
  // the panel's fields would end their typing at every repaint.
  if (tree_ && HasFocus()) tree_->SetFocus();
  ShowDataToPasteIndicator();
}
