// The child frame's trace transforms. Filters, undersampling and Reverse
// Time hand over to the tree pane (made the active pane first), Get Peaks
// and Number Of Baseline Points to the trace pane; the arithmetic commands
// and the two range commands of the time axis do their work here: they take
// a record range, ask their questions, run the engine and mark the document
// modified. Every command that changes samples backs them up into the trace
// clipboard once its questions are answered and its checks passed.
#include "shell/editing/TransformCommands.h"

#include <functional>
#include <string>

#include "editing/Pieces.h"
#include "editing/Resampling.h"
#include "editing/TraceArithmetic.h"
#include "platform/Frames.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/editing/DiagAdd2Traces.h"
#include "shell/frame/FrameCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/traces/Traces.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace transform_command;

// The tree pane, made active, runs the command; all panes are redrawn.
template <typename Command>
void OnTree(Splitt& frame, Command command) {
  Tree& tree = *frame.GetTreeView();
  // The command still runs when there is no child window; only the pane activation is skipped.
  if (platform::MdiChild* child = frame.GetChildWindow()) child->SetActivePane(tree);
  // std::invoke accepts both forms used in the table: a pointer to a Tree method and a lambda
  // taking the tree.
  std::invoke(command, tree);
  // The panes are redrawn whatever the command did, since it reports no result here.
  frame.RedrawPanes();
}

// The two undersampling rows wrap their call in a lambda because a pointer to a method cannot
// carry the bool argument.
constexpr FrameCommand kCommands[] = {
    {kFilter, [](Splitt& f) { OnTree(f, &Tree::OnFilter); }},
    {kFilterWholeFile, [](Splitt& f) { OnTree(f, &Tree::OnFilterWholeFile); }},
    {kFilterBessel, [](Splitt& f) { OnTree(f, &Tree::OnFilterBessel); }},
    {kFilterDft, [](Splitt& f) { OnTree(f, &Tree::OnFilterDft); }},
    {kFilterAfterSubtractFit, [](Splitt& f) { OnTree(f, &Tree::OnFilterAfterSubtractFit); }},
    {kUndersample, [](Splitt& f) { OnTree(f, [](Tree& t) { t.OnUndersample(false); }); }},
    {kUndersampleAverage, [](Splitt& f) { OnTree(f, [](Tree& t) { t.OnUndersample(true); }); }},
    {kUndersampleWholeFile, [](Splitt& f) { OnTree(f, &Tree::OnUndersampleWholeFile); }},
    {kReverseTime, [](Splitt& f) { OnTree(f, &Tree::OnReverseTime); }},
    {kOverlayEnvelope, [](Splitt& f) { f.OnOverlayEnvelope(); }},
    {kAddTenMsStretches, [](Splitt& f) { f.OnAddTenMsStretches(); }},
    {kScaleTrace, [](Splitt& f) { f.OnScaleTrace(); }},
    {kScaleWholeFile, [](Splitt& f) { f.OnScaleWholeFile(); }},
    {kScaleTails, [](Splitt& f) { f.OnScaleTails(); }},
    {kEqualizeGain, [](Splitt& f) { f.OnEqualizeGain(); }},
    {kAddWhiteNoise, [](Splitt& f) { f.OnAddWhiteNoise(); }},
    {kZeroPositiveCurrents, [](Splitt& f) { f.OnZeroPositiveCurrents(); }},
    {kSubtractFit, [](Splitt& f) { f.OnSubtractFit(); }},
    {kSubtractFitMinusI0, [](Splitt& f) { f.OnSubtractFitMinusI0(); }},
    {kMultiplyI0OverMean, [](Splitt& f) { f.OnMultiplyI0OverMean(); }},
    {kAdd2Traces, [](Splitt& f) { f.OnAdd2Traces(); }},
    {kGetPeaks, [](Splitt& f) { f.GetLowerView()->OnGetPeaks(); }},
    {kNumberOfBaselinePoints, [](Splitt& f) { f.GetLowerView()->ExportNumberOfBaselinePoints(); }},
};

// Asks "Scale Factor" and "Add " (the addend in the recording's physical
// unit) with the settings' last answers; both are stored on OK.
bool AskScaling(VudSettings& live) {
  // Both answers are held in locals until the second OK, so a Cancel at either question leaves the
  // stored factor and addend unchanged.
  double factor = live.ScaleFactor;
  double addend = live.ScaleAdd;
  InputQuery query;
  if (query.AskDouble(factor, "Scale Factor") != platform::IDOK) return false;
  if (query.AskDouble(addend, "Add ") != platform::IDOK) return false;
  live.ScaleFactor = factor;
  live.ScaleAdd = addend;
  return true;
}

// False (after the "Sorry" box) for a refusal.
bool Done(const std::string& refusal) {
  // The result is true when there is nothing to report, the opposite sense of a test for refusal:
  // callers go on when it is true.
  if (refusal.empty()) return true;
  MessageBoxText(refusal, "Sorry");
  return false;
}

}  // namespace

FrameCommandList TransformCommands() { return kCommands; }

// --- the steps the range commands share ---

namespace {

// The record range of a command titled `title`; false when refused.
bool TakeRange(Splitt& frame, const char* title) {
  // The title is set before the range is asked, so it stays in place even when the range is
  // refused.
  frame.GetMainFrame().commandTitle = title;
  return frame.GetRecordRange(1) != 0;
}

Backup RangeBackup(Splitt& frame) {
  // The returned function holds a reference to the frame and reads the range when it is called,
  // not when it is made. It must therefore run while the frame exists and before another range is
  // taken.
  return [&frame] {
    frame.GetMainFrame().CopyEntriesToClipboard(frame.firstRecord, frame.lastRecord, frame.rangeSeries,
                                                frame.GetDoc()->recording, true);
  };
}

// The traces of the range changed: their icons show it, and the command
// ends as every sample edit does.
void RangeChanged(Splitt& frame) {
  frame.GetTreeView()->RefreshIcons();
  frame.EndRangeEdit({});
}

}  // namespace

// --- scalings and arithmetic ---

void Splitt::OnScaleTrace() {
  // The range comes first and the scaling questions second; leaving either one ends the command
  // before any sample is touched.
  if (!TakeRange(*this, "Scale trace(s)") || !AskScaling(mainFrame_.live)) return;
  const VudSettings& live = mainFrame_.live;
  // The backup is handed over rather than called, so the engine can refuse first and leave the
  // trace clipboard alone.
  if (Done(ScaleTraces(document_.recording, firstRecord, lastRecord, live.ScaleFactor, live.ScaleAdd, live.GetChannel(),
                       RangeBackup(*this))))
    RangeChanged(*this);
}

void Splitt::OnScaleWholeFile() {
  if (!AskScaling(mainFrame_.live)) return;
  const VudSettings& live = mainFrame_.live;
  std::string refusal;
  {
    // The block limits the wait cursor to the calculation, so it is gone when a refusal is shown.
    WaitCursor wait;
    refusal = ScaleWholeFile(document_.recording, live.ScaleFactor, live.ScaleAdd, live.GetChannel());
  }
  if (!Done(refusal)) return;
  // No record range is involved here, so the document is marked and redrawn directly instead of
  // through RangeChanged.
  document_.SetModifiedFlag(true);
  RedrawPanes();
}

void Splitt::OnScaleTails() {
  if (!TakeRange(*this, "Scale tails")) return;
  // The user sees entry numbers counted from 1, with the first entry of the range as the starting
  // answer.
  int reference = firstRecord + 1;
  InputQuery query;
  if (query.AskInt(reference, "Scale traces to trace", firstRecord + 1, lastRecord + 1) != platform::IDOK) return;
  // Back to counting from 0: for entries 4 to 9 the question offers 5 to 10, and an answer of 7
  // means entry 6.
  --reference;
  const VudSettings& live = mainFrame_.live;
  // The size of a tail is its mean between the third and fourth cursor, measured separately for
  // the entry the engine asks about.
  const auto mean = [this, &live](int e) {
    return document_.MeanBetweenPositions(e, live.Cursor[2], live.Cursor[3], nullptr);
  };
  if (Done(ScaleToReference(document_.recording, firstRecord, lastRecord, mean, reference, live.GetChannel(),
                            RangeBackup(*this))))
    RangeChanged(*this);
}

void Splitt::OnEqualizeGain() {
  const int channel = mainFrame_.live.GetChannel();
  const double gain = EqualizedGain(document_.recording, channel);
  // A gain of exactly 0 means there is nothing to do, and the command ends without asking for
  // confirmation.
  if (gain == 0.0) return;
  if (AskYesNo("This operation may change all data! Do you want to proceed?", "Please confirm") != platform::IDYES)
    return;
  std::string refusal;
  {
    WaitCursor wait;
    // Uses the gain found before the question, so it is not worked out a second time.
    refusal = EqualizeGain(document_.recording, gain, channel);
  }
  if (!Done(refusal)) return;
  document_.SetModifiedFlag(true);
  RedrawPanes();
}

void Splitt::OnAddWhiteNoise() {
  if (!TakeRange(*this, "Add white noise")) return;
  const VudSettings& live = mainFrame_.live;
  // The setting is in picoamperes: 1e-12 makes it amperes and the series scale makes it samples. A
  // setting of 2 with a scale of 5e-13 gives a standard deviation of 4 samples.
  const double sd = live.SDGaussianNoise * 1e-12 / document_.recording.GetSeriesScale(rangeSeries, live.GetChannel());
  if (Done(AddWhiteNoise(document_.recording, firstRecord, lastRecord, sd, live.GetChannel(), RangeBackup(*this))))
    RangeChanged(*this);
}

void Splitt::OnZeroPositiveCurrents() {
  if (!TakeRange(*this, "Zero positive currents")) return;
  // ZeroPositiveSamples takes no backup function, so the copy is made directly. It must stay ahead
  // of that call, or the clipboard would receive the changed traces.
  RangeBackup(*this)();
  ZeroPositiveSamples(document_.recording, firstRecord, lastRecord, mainFrame_.live.GetChannel());
  RangeChanged(*this);
}

void Splitt::OnSubtractFit() {
  if (!TakeRange(*this, "Subtract fit")) return;
  // Made once for the whole range before the loop; a copy taken inside it would already contain
  // entries with the fit subtracted.
  RangeBackup(*this)();
  for (int e = firstRecord; e <= lastRecord; ++e) document_.SubtractFitCurve(e);
  RangeChanged(*this);
}

void Splitt::OnSubtractFitMinusI0() {
  if (!TakeRange(*this, "Subtract fit i0")) return;
  RangeBackup(*this)();
  // The range is inclusive, so a range of one entry still runs the loop once.
  for (int e = firstRecord; e <= lastRecord; ++e) document_.SubtractFitMinusFirst(e);
  RangeChanged(*this);
}

void Splitt::OnMultiplyI0OverMean() {
  if (!TakeRange(*this, "Multilply with i0 and divide by mean")) return;
  std::string refusal;
  {
    WaitCursor wait;
    // The backup is passed in, and the result is tested only after the block, once the wait cursor
    // has gone.
    refusal = MultiplyWithI0OverMean(document_.recording, firstRecord, lastRecord, mainFrame_.live.GetChannel(),
                                     RangeBackup(*this));
  }
  if (Done(refusal)) RangeChanged(*this);
}

void Splitt::OnAdd2Traces() {
  Recording& rec = document_.recording;
  if (rec.GetEntryCount() == 0) return;
  DiagAdd2Traces dialog;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  tree_->GetSelection(index, isEntry, isSeries, isRoot);
  // A selected entry is offered for both traces, counted from 1 as the dialog does.
  if (isEntry) dialog.trace1 = dialog.trace2 = index + 1;
  // A selected series offers its first and last entry: with firstEntry 10 and five entries the
  // dialog opens on 11 and 15. With neither an entry nor a series selected, the dialog keeps its
  // own starting values.
  if (isSeries && index < rec.GetSeriesCount()) {
    dialog.trace1 = rec.GetSeries(index).firstEntry + 1;
    dialog.trace2 = rec.GetSeries(index).firstEntry + rec.GetSeries(index).entryCount;
  }
  dialog.title = "Add 2 traces";
  dialog.entryCount = rec.GetEntryCount();
  // The dialog works on a copy of the settings, which replaces the live ones only after OK.
  dialog.settings = mainFrame_.live;
  if (dialog.DoModal() != platform::IDOK) return;
  mainFrame_.live = dialog.settings;
  const int target = dialog.trace1 - 1;
  const int source = dialog.trace2 - 1;
  // Only the first trace is saved, because the sum is written there. Capturing target by value
  // keeps the function independent of the dialog.
  const auto backup = [this, target, &rec] {
    mainFrame_.CopyEntryToClipboard(target, rec.FindSeriesOfEntry(target), rec, true);
  };
  if (!Done(document_.AddScaledTrace(target, source, backup))) return;
  RangeChanged(*this);
}

// --- time axis over a record range ---

void Splitt::OnOverlayEnvelope() {
  if (!TakeRange(*this, "Overlay envelope")) return;
  // Both ends belong to the range, so a difference of 0 means a single trace, which has nothing to
  // be overlaid with.
  if (lastRecord - firstRecord < 1) {
    MessageBoxText("Less than 2 traces", "Sorry");
    return;
  }
  // A false result ends the command without a message from here and without marking a change.
  if (OverlayEnvelope(mainFrame_.traceClipboard, document_.recording, firstRecord, lastRecord, rangeSeries,
                      mainFrame_.ClipboardContext()))
    RangeChanged(*this);
}

void Splitt::OnAddTenMsStretches() {
  if (!TakeRange(*this, "Add 10 ms stretches")) return;
  const TenMsStretch stretch = TenMsStretchOf(document_.recording.GetSeries(rangeSeries).SampleTime);
  // The number of samples in 10 ms is shown before it is judged, so the user sees it even when the
  // stretch is then refused.
  MessageBoxDouble(stretch.samplesPer10ms, "dN10");
  if (!stretch.Usable()) {
    // The remainder is shown only when it exceeds 0.01; for a smaller one the refusal text appears
    // alone.
    if (stretch.Remainder() > 0.01) MessageBoxDouble(stretch.Remainder(), "diff");
    MessageBoxText(kNotIntegerStretchMessage, "Sorry");
    return;
  }
  const VudSettings& live = mainFrame_.live;
  // Cursor positions become sample indices separately for the entry asked for, using the series
  // that entry belongs to, rather than once for the whole range.
  const GreenCursorIndices green = [this, &live](int e) {
    const int s = document_.recording.FindSeriesOfEntry(e);
    return GreenCursors{document_.PositionToIndex(e, s, live.Cursor[2]), document_.PositionToIndex(e, s, live.Cursor[3])};
  };
  std::string refusal;
  {
    WaitCursor wait;
    refusal = AddTenMsStretches(mainFrame_.traceClipboard, document_.recording, firstRecord, lastRecord, rangeSeries,
                                stretch, live.NumberOfComponents, green, mainFrame_.ClipboardContext());
  }
  if (!Done(refusal)) return;
  RangeChanged(*this);
  // Runs after RangeChanged and only on success; the other arithmetic commands here leave the
  // tree's selection handler alone.
  tree_->OnSelectionChanged(false, true);
}
