/*
 * Builds the three panes of a recording window, routes command ids to whoever runs them, and fits
 * cursors and display scale to the selection. OnCommand tries the frame, then the document, then
 * the panes, and stops at the first that reports the id as handled. Commands on records call
 * GetRecordRange first; it leaves the range in firstRecord, lastRecord and rangeSeries and copies
 * it into the live settings. Gain, offset and cursors are kept in mainFrame_.live, so the handlers
 * here change them first, then push the undo step, then redraw. Commands that change samples
 * finish through EndSampleEdit or EndRangeEdit.
 */
#include "shell/frame/Splitt.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/numerics/SpecialFunctions.h"
#include "platform/MessageBoxes.h"
#include "platform/Frames.h"
#include "shell/traces/DisplayCommands.h"
#include "shell/frame/CursorPlacement.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/HelpDialogs.h"
#include "platform/InputQuery.h"
#include "shell/frame/MainFrame.h"
#include "core/settings/SettingsFile.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "formats/abf/AbfLibrary.h"
#include "formats/heka/PatchMasterCommands.h"
#include "editing/TraceClipboard.h"
#include "platform/FileDialog.h"
#include "formats/igor/IgorWaveImport.h"
#include "shell/document/VudDoc.h"
#include "shell/view/VudView.h"

namespace {

// The ids CVudDoc::OnCommand runs.
bool DocumentHandles(int id) {
  using namespace document_command;
  // HandlesCommand answers from this list, while OnCommand asks the document directly, so an id
  // added to one has to be added to the other.
  return id == kFileSave || id == kFileSaveAs || id == kStimWave || id == kSeriesParameters;
}

// Callers pass -1 for "no cursor", which fails this test and so places nothing.
bool IsCursorIndex(int c) { return c >= 0 && c < 5; }

// Keys of the tree pane that act only while it is the active pane (R edits
// an item's label, Shift+L and Shift+R move the zoom window by a segment).
bool IsTreeOnlyKey(int id) { return id == 32813 || id == 32855 || id == 32856; }

}  // namespace

// Members are built in the order of their declaration, so while the Tree constructor runs view_
// and traces_ do not exist yet. A pane's constructor may keep the frame reference but must not
// reach for its sibling panes through it.
Splitt::Splitt(CVudDoc& document, CMainFrame& mainFrame)
    : document_(document),
      mainFrame_(mainFrame),
      tree_(std::make_unique<Tree>(*this)),
      view_(std::make_unique<CVudView>(*this)),
      traces_(std::make_unique<Traces>(*this)) {
  // The document's view list order is what every pane lookup relies on.
  document_.AddView(tree_.get());
  document_.AddView(view_.get());
  document_.AddView(traces_.get());
}

Splitt::~Splitt() {
  // The panes leave the document's list before the unique_ptrs delete them, otherwise the list
  // would keep dangling pointers. The document has to outlive the frame for this.
  document_.RemoveView(traces_.get());
  document_.RemoveView(view_.get());
  document_.RemoveView(tree_.get());
  // Closing any recording window unbinds the ABF library; the ABF readers
  // bind it again when they need it.
  FreeAbfDll();
}

Tree* Splitt::GetTreeView() { return tree_.get(); }
CVudView* Splitt::GetMainView() { return view_.get(); }
Traces* Splitt::GetLowerView() { return traces_.get(); }

// Null when the host is not an MDI child window; callers have to test for it.
platform::MdiChild* Splitt::GetChildWindow() { return dynamic_cast<platform::MdiChild*>(Host()); }

void Splitt::OnCreate() {
  platform::MdiChild* child = GetChildWindow();
  if (!child) return;
  // One row of two columns: the tree goes into the left cell, and the right cell is split again
  // into two rows for the analysis and trace panes.
  platform::Splitter& outer = child->CreateSplitter(1, 2);
  outer.SetPane(0, 0, *tree_, {160, 50});
  platform::Splitter& inner = outer.SplitCell(0, 1, 2, 1);
  // A client height of 600 asks for 530 here and leaves 70 for the trace pane; a height of 60
  // would give -10, so the lower bound of 20 takes over.
  inner.SetPane(0, 0, *view_, {0, std::max(GetClientRect().Height() - 70, 20)});
  inner.SetPane(1, 0, *traces_, {100, 100});
  inner.SetRowInfo(0, 100, 10);
  // The analysis pane's pages need room: a third of the window, until the
  // user drags the divider.
  inner.SetRowShare(0, 1.0 / 3.0);
  inner.RecalcLayout();
  // The tree pane starts active, so that the arrow keys walk the tree and
  // Tab has a pane to start from.
  child->SetActivePane(*tree_);
}

// The three range fields are meant for use only after a result of 1. Without ask the range comes
// from the selection alone, with no dialog.
int Splitt::GetRecordRange(int ask) {
  CVudDoc& doc = document_;
  VudSettings& live = mainFrame_.live;
  if (!doc.entrySelected && !doc.seriesSelected) {
    MessageBoxText("no entry or series selected", "Sorry");
    return 0;
  }
  const Recording& rec = doc.recording;
  if (ask) {
    // The answer comes back through the live settings, which is why the range is read from there
    // and only the series still has to be looked up.
    if (doc.AskRecordRange() == 0) return 0;
    firstRecord = live.FirstRecord;
    lastRecord = live.LastRecord;
    rangeSeries = rec.FindSeriesOfEntry(firstRecord);
    live.SeriesOfRange = rangeSeries;
    // Entries 5 to 5 count as one trace; 5 to 4 gives 0 and is refused.
    if (lastRecord - firstRecord + 1 < 1) {
      MessageBoxText("Less than 1 trace", "Sorry");
      return 0;
    }
    return 1;
  }
  // selectedIndex counts series when a series is selected and entries otherwise, so each branch
  // checks it against its own count.
  if (doc.seriesSelected) {
    if (doc.selectedIndex < 0 || doc.selectedIndex >= rec.GetSeriesCount()) return 0;
    rangeSeries = doc.selectedIndex;
    firstRecord = rec.GetSeries(rangeSeries).firstEntry;
    // The last record is inclusive: a series starting at entry 10 with 5 entries covers 10 to 14.
    lastRecord = firstRecord + rec.GetSeries(rangeSeries).entryCount - 1;
  } else {
    if (doc.selectedIndex < 0 || doc.selectedIndex >= rec.GetEntryCount()) return 0;
    firstRecord = lastRecord = doc.selectedIndex;
    rangeSeries = rec.FindSeriesOfEntry(firstRecord);
  }
  // The live settings mirror the range, as they do after the dialog, so code reading either place
  // sees the same records.
  live.FirstRecord = firstRecord;
  live.LastRecord = lastRecord;
  live.SeriesOfRange = rangeSeries;
  return 1;
}

void Splitt::RedrawPanes() {
  tree_->RefreshComponentControls();
  traces_->SetRecompute();
  // The frame repaints every pane with it.
  Invalidate(true);
}

// An empty refusal means that the edit succeeded. With a refusal the document is neither marked
// modified nor redrawn.
void Splitt::EndSampleEdit(const std::string& refusal) {
  if (!refusal.empty()) {
    Sorry(refusal);
    return;
  }
  document_.SetModifiedFlag(true);
  tree_->SetPasteReminder(false);
  // The cursor measurements of the selection were taken on the old samples.
  tree_->ComputeSelectionResults();
  // The redraw comes last so that it finds the recomputed results.
  RedrawPanes();
}

void Splitt::EndRangeEdit(const std::string& refusal) {
  // So were the points of the series fit that the range's entries gave.
  if (refusal.empty()) view_->RemeasureSeriesFit(rangeSeries, firstRecord, lastRecord);
  // This call redraws, so the series fit has to be measured again before it, not after.
  EndSampleEdit(refusal);
}

// --- commands ---

bool Splitt::HandlesOwnCommand(int id) {
  using namespace display_command;
  using namespace child_command;
  // RunOwnCommand turns away any id that is neither here nor in the frame command table, so a new
  // case in its switch has no effect until its id is added to this list.
  static constexpr std::array kOwn{
      kNextPane,      32779,          32781,          32782,           32791,           32792,
      32789,          32790,          32785,          32786,           kAllCursorsOn,   kAllCursorsBack,
      kLateCursorsOn, kLateCursorsBack, kGainUp,      kGainDown,       kShiftUp,        kShiftDown,
      kOffsetToZero,  kToggleCursors, kToggleZeroLine, kToggleOnlyGreen, kShowAll,      kAutoScale,
      kGreenOnSegment, kRedOnSegment, kBlueOnStart,   kBlueOnEnd,      kCursorAtIndex,  kSaveSettings,
      kLoadSettings,  kHelpKeys,      kHelpRcFit,     kTestGamma, kSplitPatchMaster, kTestPatchMasterTree, kLoadIgorBinaryWave,
  };
  return std::find(kOwn.begin(), kOwn.end(), id) != kOwn.end() || FindFrameCommand(id) != nullptr;
}

// This does not look at the active pane. A tree-only key is reported as handled here even when
// ForwardToPane would decline it because another pane is active.
bool Splitt::HandlesCommand(int id) const {
  return HandlesOwnCommand(id) || DocumentHandles(id) || tree_->HandlesFrameCommand(id) ||
         view_->HandlesFrameCommand(id) || traces_->HandlesFrameCommand(id);
}

bool Splitt::OnCommand(int id) {
  if (RunOwnCommand(id)) return true;
  if (document_.OnCommand(id)) return true;
  return ForwardToPane(id);
}

bool Splitt::RunOwnCommand(int id) {
  using namespace display_command;
  using namespace child_command;
  if (!HandlesOwnCommand(id)) return false;
  // Commands in the table are dispatched first and count as handled whatever they did, since run
  // reports nothing back.
  if (const FrameCommand* command = FindFrameCommand(id)) {
    command->run(*this);
    return true;
  }
  VudSettings& live = mainFrame_.live;
  double fraction = 0.0;
  // Only these four commands need the segment increment; for the others the fraction stays 0.
  if (id == kAllCursorsOn || id == kAllCursorsBack || id == kLateCursorsOn || id == kLateCursorsBack)
    document_.GetSegmentIncrement(&fraction, nullptr);
  // An empty result means the id is no display command and goes on to the switch. Otherwise the
  // live settings have already been changed, and the follow-up says how much to record and redraw.
  if (const auto followUp = ApplyDisplayCommand(live, id, fraction)) {
    switch (*followUp) {
      case DisplayFollowUp::Nothing: break;
      case DisplayFollowUp::UndoAndRedraw:
        mainFrame_.PushSettingsUndo();
        RedrawPanes();
        break;
      case DisplayFollowUp::RedrawOnly: RedrawPanes(); break;
      case DisplayFollowUp::UndoAndUpdateViews:
        mainFrame_.PushSettingsUndo();
        document_.UpdateViews(nullptr);
        break;
    }
    return true;
  }
  switch (id) {
    case kNextPane: OnTab(); break;
    case kAutoScale: AutoScale(); break;
    // The first two arguments are the cursors for the segment's start and end: 0 and 1 are the red
    // pair, 2 and 3 the green pair, 4 is blue.
    case kRedOnSegment: PutCursorsOnSegment(0, 1, true); break;
    case kGreenOnSegment: PutCursorsOnSegment(2, 3, true); break;
    case kBlueOnStart: PutCursorsOnSegment(4, -1, true); break;
    case kBlueOnEnd: PutCursorsOnSegment(-1, 4, true); break;
    case kCursorAtIndex: PutCursorAtIndex(); break;
    case kSaveSettings: OnSaveSettings(); break;
    case kLoadSettings: OnLoadSettings(); break;
    case kHelpKeys: {
      KeyDiag help;
      help.DoModal();
      break;
    }
    case kHelpRcFit: {
      HelpCursorRCFiltExpFit help;
      help.DoModal();
      break;
    }
    case kTestGamma: OnTestGamma(); break;
    case kSplitPatchMaster: SplitPatchMasterFileCommand(); break;
    case kTestPatchMasterTree: TestPatchMasterTreeCommand(); break;
    case kLoadIgorBinaryWave: OnLoadIgorBinaryWave(); break;
    // Returning false lets OnCommand offer the id to the document and the panes.
    default: return false;
  }
  return true;
}

bool Splitt::ForwardToPane(int id) {
  if (tree_->HandlesFrameCommand(id)) {
    platform::MdiChild* child = GetChildWindow();
    // The command ends here when the tree is not active; the other two panes are not offered the
    // key.
    if (IsTreeOnlyKey(id) && (!child || child->ActivePane() != tree_.get())) return false;
    // The tree pane's commands act on what it shows selected, so it becomes
    // the active pane first.
    if (child) child->SetActivePane(*tree_);
    return tree_->HandleFrameCommand(id);
  }
  if (view_->HandlesFrameCommand(id)) return view_->HandleFrameCommand(id);
  if (traces_->HandlesFrameCommand(id)) {
    const bool handled = traces_->HandleFrameCommand(id);
    // The check marks follow the id even if the pane returned false.
    SetLowerWindowChecks(id);
    return handled;
  }
  return false;
}

void Splitt::SetLowerWindowChecks(int id) {
  using namespace display_command;
  static constexpr std::array kModes{kLowerTraces, kLowerNoise, kLowerSpectrum};
  // Other trace pane commands leave the marks alone; a mode command checks its own item and clears
  // the other two.
  if (!hooks.setMenuCheck || std::find(kModes.begin(), kModes.end(), id) == kModes.end()) return;
  for (int mode : kModes) hooks.setMenuCheck(mode, mode == id);
}

void Splitt::OnTab() {
  platform::MdiChild* child = GetChildWindow();
  const std::array<platform::Window*, 3> panes{tree_.get(), view_.get(), traces_.get()};
  platform::Window* active = child ? child->ActivePane() : nullptr;
  const auto at = std::find(panes.begin(), panes.end(), active);
  // Without a child window, or with no active pane, the search ends at panes.end(), which must not
  // be used as an index.
  if (at == panes.end() || !child) {
    MessageBoxText("Error in Splitt::OnTab: View not found", "Sorry");
    return;
  }
  const auto i = static_cast<std::size_t>(at - panes.begin());
  // The modulo closes the circle: from the trace pane, index 2, (2 + 1) % 3 is 0, the tree.
  child->SetActivePane(*panes[(i + 1) % panes.size()]);
}

void Splitt::PutCursorsOnSegment(int c1, int c2, bool ask, int entry, int series) {
  if (ask) {
    mainFrame_.commandTitle = "put cursors";
    // The 0 takes the selection as it stands, so a selected series uses its first entry.
    if (!GetRecordRange(0)) return;
    entry = firstRecord;
    series = rangeSeries;
  }
  const Recording& rec = document_.recording;
  // Callers that pass their own entry and series get no message for a bad index; the cursors
  // simply stay where they are.
  if (series < 0 || series >= rec.GetSeriesCount() || entry < 0 || entry >= rec.GetEntryCount()) return;
  const int n = rec.GetSeries(series).GetSegmentCount();
  if (n == 0) {
    // Without a protocol there is no segment to put a cursor on.
    if (ask) MessageBoxText("This series has no stimulus segments.", "Sorry");
    return;
  }
  VudSettings& live = mainFrame_.live;
  // The return for n == 0 above keeps this valid, since std::clamp needs its lower bound not to
  // exceed the upper one. It also makes the proposed segment one that exists.
  int k = std::clamp(live.RelevantSegment, 0, n - 1);
  std::string notes;
  if (ask) {
    InputQuery query;
    // Cancel leaves before any cursor has moved, so no undo step is added.
    if (query.AskInt(k, "which segment") != platform::IDOK) return;
    const int asked = k;
    // With 5 segments, an answer of 7 becomes 4, and the difference from asked produces the note.
    k = std::clamp(k, 0, n - 1);
    if (k != asked)
      notes = "The protocol has no segment " + std::to_string(asked) + " (its segments are 0 to " +
              std::to_string(n - 1) + "), so the cursors went onto segment " + std::to_string(k) + ".";
  }
  int start = 0;
  int end = 0;
  if (!SegmentSampleBounds(rec, entry, series, k, &start, &end)) return;
  // A segment that ends with the trace ends on its last sample; one that
  // the protocol takes further is told about.
  const int last = rec.GetEntry(entry).GetNumPoints(live.GetChannel()) - 1;
  // With 1000 points last is 999, so an end of 1000 becomes 999. An end of 1001 or more is passed
  // on unchanged, together with last, to PlaceCursors.
  if (end == last + 1) end = last;
  std::vector<CursorTarget> targets;
  if (IsCursorIndex(c1)) targets.push_back({c1, start, last});
  if (IsCursorIndex(c2)) targets.push_back({c2, end, last});
  const std::string placed = PlaceCursors(document_, live, entry, series, targets);
  if (!placed.empty()) notes += (notes.empty() ? "" : "\n") + placed;
  mainFrame_.PushSettingsUndo();
  RedrawPanes();
  if (ask && !notes.empty()) MessageBoxText(notes, mainFrame_.commandTitle);
}

void Splitt::PutCursorAtIndex() {
  mainFrame_.commandTitle = "Put 1 cursor at specific index";
  if (!GetRecordRange(0)) return;
  const int entry = firstRecord;
  VudSettings& live = mainFrame_.live;
  int cursor = live.ActiveCursor;
  InputQuery query;
  if (query.AskInt(cursor, "Which cursor (0=left red, 1=right red, 2 = left green etc") != platform::IDOK) return;
  if (!IsCursorIndex(cursor)) {
    Sorry("There is no cursor " + std::to_string(cursor) + ": the cursors are 0 (left red), 1 (right red), " +
          "2 (left green), 3 (right green) and 4 (blue).");
    return;
  }
  // The settings hold cursor positions, not sample indices, so the present position is converted
  // to offer the cursor's current index as the default.
  int index = document_.PositionToIndex(entry, rangeSeries, live.Cursor[static_cast<std::size_t>(cursor)]);
  if (query.AskInt(index, "Put at what index") != platform::IDOK) return;
  const int last = document_.recording.GetEntry(entry).GetNumPoints(live.GetChannel()) - 1;
  // The typed index is not limited here; last goes along with it so that PlaceCursors knows the
  // end of the trace.
  const CursorTarget target{cursor, index, last};
  const std::string notes = PlaceCursors(document_, live, entry, rangeSeries, {&target, 1});
  mainFrame_.PushSettingsUndo();
  RedrawPanes();
  if (!notes.empty()) MessageBoxText(notes, mainFrame_.commandTitle);
}

// Unlike GetRecordRange this shows no message and changes neither the range fields nor the
// settings, so it can run on mere window activation.
bool Splitt::ShownEntries(int& first, int& last) const {
  const CVudDoc& doc = document_;
  const Recording& rec = doc.recording;
  if (doc.entrySelected) {
    if (doc.selectedIndex < 0 || doc.selectedIndex >= rec.GetEntryCount()) return false;
    first = last = doc.selectedIndex;
    return true;
  }
  if (!doc.seriesSelected || doc.selectedIndex < 0 || doc.selectedIndex >= rec.GetSeriesCount()) return false;
  const Series& series = rec.GetSeries(doc.selectedIndex);
  first = series.firstEntry;
  last = series.firstEntry + series.entryCount - 1;
  return true;
}

void Splitt::AutoScale() {
  int first = 0, last = 0;
  if (ShownEntries(first, last)) ScaleToFill(first, last);
}

void Splitt::ScaleToShowSelection() {
  int first = 0, last = 0;
  // An empty series starting at entry 10 gives last = 9, which the first > last test catches
  // before WindowSamples is asked for an entry.
  if (traces_->mode != 0 || !ShownEntries(first, last) || first < 0 || first > last) return;
  const VudSettings& live = mainFrame_.live;
  // Only the first entry decides whether to rescale, but the new scale is computed from all shown
  // entries.
  if (ScaleShowsSamples(document_.WindowSamples(first), live.DisplayGain, live.OffsetY)) return;
  // Turning to a window already at its Auto scale view adds no undo step.
  double gain = 0.0, offset = 0.0;
  // Comparing the doubles exactly works because ScaleToFill gets its values from the same
  // FillingScale call, so an unchanged window gives identical numbers.
  if (!FillingScale(first, last, gain, offset) || (gain == live.DisplayGain && offset == live.OffsetY)) return;
  ScaleToFill(first, last);
}

bool Splitt::FillingScale(int first, int last, double& gain, double& offset) const {
  int min = 0;
  int max = 0;
  // The extremes are taken over all the entries together, so one gain and offset serve the whole
  // range.
  if (!document_.FindMinMaxInWindow(first, last, &min, &max)) return false;
  const platform::Rect pane = traces_->GetClientRect();
  return AutoScaleValues(min, max, pane.top, pane.bottom, &gain, &offset);
}

void Splitt::ScaleToFill(int first, int last) {
  double gain = 0.0;
  double offset = 0.0;
  // Without a usable scale the settings, the undo ring and the views all stay untouched.
  if (!FillingScale(first, last, gain, offset)) return;
  VudSettings& live = mainFrame_.live;
  live.DisplayGain = gain;
  live.OffsetY = offset;
  mainFrame_.PushSettingsUndo();
  document_.UpdateViews(nullptr);
}

void Splitt::ScaleToShowFirstEntry() {
  if (document_.recording.GetEntryCount() == 0) return;
  const VudSettings& live = mainFrame_.live;
  if (ScaleShowsSamples(document_.WindowSamples(0), live.DisplayGain, live.OffsetY)) return;
  ScaleToFill(0, 0);
}

void Splitt::OnSaveSettings() { mainFrame_.live.SaveWithDialog(mainFrame_.gatingCell); }

// One Igor wave becomes the one entry of the trace clipboard; a wave that
// cannot be read leaves the clipboard as it was.
void Splitt::OnLoadIgorBinaryWave() {
  platform::FileDialogRequest request;
  request.open = true;
  request.filter = "All files (*.*)|*.*||";
  request.folder = mainFrame_.initialDirectory;
  const auto path = platform::Current().FileDialog(request);
  if (!path) return;
  Recording wave;
  // The import goes into a local Recording, so a failure part way cannot damage the clipboard.
  if (!ImportIgorBinaryWave(*path, wave)) return;
  TraceClipboard& clipboard = mainFrame_.traceClipboard;
  clipboard.recording = std::move(wave);
  clipboard.clipboardHoldsOneEntry = 1;
  clipboard.pasteReminder = 1;
  tree_->ShowDataToPasteIndicator();
  tree_->Invalidate();
}

void Splitt::OnLoadSettings() {
  // Any other result, such as a cancelled dialog, adds no undo step and no redraw.
  if (mainFrame_.live.LoadWithDialog(mainFrame_.gatingCell) != kSettingsCommandDone) return;
  mainFrame_.PushSettingsUndo();
  document_.UpdateViews(nullptr);
}

void Splitt::OnTestGamma() {
  // Declared outside the loop so that each round offers the values typed last. Cancel in either
  // question is the only way out.
  double x = 1.0;
  double y = 1.0;
  for (;;) {
    InputQuery query;
    if (query.AskDouble(x, "x") != platform::IDOK) return;
    if (query.AskDouble(y, "y") != platform::IDOK) return;
    MessageBoxDouble(BetaFunction(x, y), "beta(x, y)");
  }
}

// --- window ---

void Splitt::OnSetFocus() { tree_->RefreshComponentControls(); }

void Splitt::OnActivate(bool active) {
  // Only gaining activation rescales; a window being left keeps the shared scale as it is.
  if (active) ScaleToShowSelection();
}

bool Splitt::OnClose() {
  // Unsaved edits are always offered for saving, also when only entries
  // changed.
  for (int e = 0; e < document_.recording.GetEntryCount(); ++e)
    if (document_.recording.GetEntry(e).changed) {
      // One changed entry is enough, and the flag has to be set before SaveModified runs.
      document_.SetModifiedFlag(true);
      break;
    }
  return document_.SaveModified();
}

void Splitt::OnDestroy() {
  if (hooks.destroyed) hooks.destroyed();
}
