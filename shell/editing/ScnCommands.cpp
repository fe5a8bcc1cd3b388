// The child frame's SCN menu: leak subtractions of fixed inactivation
// protocols, in place on a range of entries or built in the trace clipboard
// from series of single sweeps, and the ten-pulse overlay envelope.
#include <algorithm>
#include <string>
#include <vector>

#include "editing/ScnLeak.h"
#include "platform/Clipboard.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/DiagCCC.h"
#include "shell/frame/FrameCommands.h"
#include "shell/editing/LeakCommands.h"
#include "shell/editing/LeakDialogs.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace scn_command;

// Runs leak subtractions for fixed protocols, either in place on the recording or as new traces in
// the trace clipboard. Most in-place commands go through RunRangeProtocol, which saves the range
// to the trace clipboard before the engine changes it. The commands that build clipboard traces
// end in Finish, which shows the failure or sets the paste reminder and redraws. Slow inactivation
// onset and the ten-pulse envelope work on whole series in place and mark the document modified
// themselves. Engines report failure as a text or a result object, and the handlers here turn that
// into a message box.
constexpr FrameCommand kCommands[] = {
    {kSsi, [](Splitt& f) { f.OnScnSsi(); }},
    {kRfi, [](Splitt& f) { f.OnScnRfi(); }},
    {kSssi, [](Splitt& f) { f.OnScnSssi(); }},
    {kRfi2, [](Splitt& f) { f.OnScnRfi2(); }},
    {kBis10, [](Splitt& f) { f.OnScnBis10(); }},
    {kBis10B, [](Splitt& f) { f.OnScnBis10B(); }},
    {kOnsetCsi, [](Splitt& f) { f.OnScnOnsetCsi(); }},
    {kNewSssi, [](Splitt& f) { f.OnScnNewSssi(); }},
    {kNewOnsetSlowInact, [](Splitt& f) { f.OnScnNewOnsetSlowInact(); }},
    {kNewRecoverySlowInact, [](Splitt& f) { f.OnScnNewRecoverySlowInact(); }},
    {kOnsetSlowInact, [](Splitt& f) { f.OnScnOnsetSlowInact(); }},
    {kSubtractLeakSingles, [](Splitt& f) { f.OnScnSubtractLeakSingles(); }},
    {kRsi, [](Splitt& f) { f.OnScnRsi(); }},
    {kOnsetSlowInactEqualSampleT, [](Splitt& f) { f.OnScnOnsetSlowInactEqualSampleT(); }},
    {kAccumulatedRecovery, [](Splitt& f) { f.OnScnAccumulatedRecovery(); }},
    {kTenPulseOverlayEnvelope, [](Splitt& f) { f.OnTenPulseOverlayEnvelope(); }},
};

void Show(const std::string& text, const std::string& caption) {
  // The caption doubles as a selector: exactly "Alert" picks the alert box, and other captions go
  // to the ordinary message box.
  if (caption == "Alert")
    AlertBox(text);
  else
    MessageBoxText(text, caption);
}

// The range of a range command: the range dialog, then the copy into the
// clipboard (made whatever the protocol checks find) and the reminder cleared.
void RunRangeProtocol(Splitt& frame, ScnProtocol protocol, const char* title) {
  CMainFrame& mainFrame = frame.GetMainFrame();
  CVudDoc& doc = *frame.GetDoc();
  mainFrame.commandTitle = title;
  if (!frame.GetRecordRange(1)) return;
  Recording& rec = doc.recording;
  // Has to come before ScnSubtractRange, which changes the samples in place; afterwards the
  // earlier traces could no longer be copied.
  mainFrame.CopyEntriesToClipboard(frame.firstRecord, frame.lastRecord, frame.rangeSeries, rec, true);
  frame.GetTreeView()->SetPasteReminder(false);
  std::string refusal;
  {
    // The inner block ends the wait cursor's life before a refusal is shown.
    WaitCursor wait;
    refusal = ScnSubtractRange(rec, protocol, frame.firstRecord, frame.lastRecord, mainFrame.live.GetChannel());
  }
  // A refusal leaves before the icons are refreshed and the edit is closed, but the clipboard
  // already holds the copied range.
  if (!refusal.empty()) {
    AlertBox(refusal);
    return;
  }
  frame.GetTreeView()->RefreshIcons();
  frame.EndRangeEdit({});
}

// DiagCCC for a range of series (1-based answers); false on Cancel.
bool AskSeriesRange(int seriesCount, int& first, int& last) {
  DiagCCC dialog;
  dialog.title = "Give first and last series to apply";
  // The dialog opens on the full span, so OK without a change selects every series.
  dialog.first = 1;
  dialog.last = seriesCount;
  dialog.minimum = 1;
  dialog.maximum = seriesCount;
  dialog.useAllDisabled = 1;
  if (dialog.DoModal() != platform::IDOK) return false;
  // The answers count from 1 and the recording from 0: 2 and 5 become series 1 and 4.
  first = dialog.first - 1;
  last = dialog.last - 1;
  // Checks the bounds only. A first series after the last one still passes, so the callers compare
  // the two themselves.
  return first >= 0 && last < seriesCount;
}

// A result built in the clipboard: its message, or the reminder set.
void Finish(Splitt& frame, const ScnClipboardResult& result) {
  // On failure the paste reminder stays as it was and the panes are not redrawn.
  if (result.Failed()) {
    Show(result.message, result.caption);
    return;
  }
  frame.GetTreeView()->SetPasteReminder(true);
  frame.RedrawPanes();
}

}  // namespace

FrameCommandList ScnCommands() { return kCommands; }

void Splitt::OnScnSsi() { RunRangeProtocol(*this, ScnProtocol::kSsi, "Leak subtract steady state inactivation"); }
void Splitt::OnScnRfi() { RunRangeProtocol(*this, ScnProtocol::kRfi, "Leak subtract recovery from inactivation"); }
void Splitt::OnScnSssi() {
  RunRangeProtocol(*this, ScnProtocol::kSssi, "Leak subtract steady state slow inactivation");
}
void Splitt::OnScnRfi2() { RunRangeProtocol(*this, ScnProtocol::kRfi2, "Leak subtract recovery from inactivation"); }
void Splitt::OnScnBis10() { RunRangeProtocol(*this, ScnProtocol::kBis10, "10 ms BIS - LeakSub"); }
void Splitt::OnScnBis10B() { RunRangeProtocol(*this, ScnProtocol::kBis10B, "10 ms BIS B - LeakSub"); }
void Splitt::OnScnOnsetCsi() {
  RunRangeProtocol(*this, ScnProtocol::kOnsetCsi, "Leak subtract - onset of closed state inactivation");
}
void Splitt::OnScnNewSssi() {
  RunRangeProtocol(*this, ScnProtocol::kNewSssi, "Leak subtract steady state slow inactivation");
}
// Onset and recovery run the same protocol value; only the command title differs.
void Splitt::OnScnNewOnsetSlowInact() {
  RunRangeProtocol(*this, ScnProtocol::kNewSlowInact, "Leak subtract onset slow inactivation");
}
void Splitt::OnScnNewRecoverySlowInact() {
  RunRangeProtocol(*this, ScnProtocol::kNewSlowInact, "Leak subtract recovery from slow inactivation");
}

void Splitt::OnScnOnsetSlowInact() {
  const int count = document_.recording.GetSeriesCount();
  int first = 0, last = 0;
  // The tests run left to right: an empty recording ends the command before the dialog opens, and
  // a reversed range ends it without a message.
  if (count < 1 || !AskSeriesRange(count, first, last) || last < first) return;
  WaitCursor wait;
  // Series are handled one by one. A refused series shows its alert and the loop goes on, so
  // earlier and later ones can still be changed.
  for (int s = first; s <= last; ++s) ScnOnsetSlowInactSeries(s);
}

void Splitt::ScnOnsetSlowInactSeries(int series) {
  // The leading :: reaches the engine of the same name; without it the name would resolve to this
  // method.
  const std::string refusal = ::ScnOnsetSlowInactSeries(document_.recording, series, mainFrame_.live.GetChannel());
  if (!refusal.empty()) {
    AlertBox(refusal);
    return;
  }
  // Reached only when the engine accepted the series, so a refusal does not mark the document
  // modified.
  document_.SetModifiedFlag(true);
  RedrawPanes();
}

void Splitt::SeriesMeanTrace(int series, int* out) {
  const std::vector<std::int32_t> mean = ::SeriesMeanTrace(document_.recording, series, mainFrame_.live.GetChannel());
  // No length is passed or checked: out must have room for as many ints as the engine's mean trace
  // has samples.
  std::copy(mean.begin(), mean.end(), out);
}

void Splitt::OnScnSubtractLeakSingles() {
  if (!AskSeriesLeak(mainFrame_)) return;
  const VudSettings& live = mainFrame_.live;
  ScnClipboardResult result;
  {
    WaitCursor wait;
    // The settings are read after the series question has been answered. LeakOption is reduced to
    // a yes or no: any non-zero value counts as yes.
    result = SubtractLeakSingles(mainFrame_.traceClipboard, document_.recording,
                                 {live.LeakSeries, live.FirstSeries, live.LeakFactor, live.LeakOption != 0},
                                 mainFrame_.ClipboardContext());
  }
  Finish(*this, result);
}

void Splitt::OnScnRsi() {
  const int count = document_.recording.GetSeriesCount();
  int first = 0, last = 0;
  // Needs at least two series, as equal answers end the command here; the slow inactivation
  // commands accept a single one.
  if (count < 1 || !AskSeriesRange(count, first, last) || first >= last) return;
  ScnClipboardResult result;
  {
    WaitCursor wait;
    result = ScnRsi(mainFrame_.traceClipboard, document_.recording, first, last, mainFrame_.ClipboardContext());
  }
  Finish(*this, result);
  // The views are updated only for a successful result, after Finish has set the reminder and
  // redrawn the panes.
  if (!result.Failed()) document_.UpdateViews(nullptr);
}

void Splitt::OnScnOnsetSlowInactEqualSampleT() {
  const int count = document_.recording.GetSeriesCount();
  int first = 0, last = 0;
  if (count < 1 || !AskSeriesRange(count, first, last) || last < first) return;
  ScnClipboardResult result;
  {
    WaitCursor wait;
    result = ScnOnsetSlowInactEqualSampleT(mainFrame_.traceClipboard, document_.recording, first, last,
                                           mainFrame_.ClipboardContext());
  }
  Finish(*this, result);
}

void Splitt::OnScnAccumulatedRecovery() {
  WaitCursor wait;
  const Recording& rec = document_.recording;
  int index = 0, isEntry = 0, isSeries = 0, isRoot = 0;
  if (!tree_->GetSelection(index, isEntry, isSeries, isRoot) || isRoot) return;
  // Stays -1 unless the selection leads to a valid entry; the test further down then ends the
  // command silently.
  int entry = -1;
  if (isEntry && index >= 0 && index < rec.GetEntryCount()) entry = index;
  if (isSeries && index >= 0 && index < rec.GetSeriesCount()) {
    const Series& ser = rec.GetSeries(index);
    if (ser.entryCount != 1) {
      AlertBox("only possible for a single trace");
      return;
    }
    entry = ser.firstEntry;
  }
  if (entry < 0) return;
  const AccumulatedRecovery result =
      ScnAccumulatedRecovery(mainFrame_.traceClipboard, rec, entry, mainFrame_.ClipboardContext());
  // Failure is handled here as well as in Finish, because the text and the X table must not be
  // replaced by those of a failed result.
  if (result.Failed()) {
    Show(result.message, result.caption);
    return;
  }
  // Three outputs leave this command: the text here, the running sums as the X table, and the
  // traces the engine built in the trace clipboard.
  CopyTextToClipboard(result.text);
  mainFrame_.SetXTable(result.runningSums);
  Finish(*this, result);
}

void Splitt::OnTenPulseOverlayEnvelope() {
  WaitCursor wait;
  if (!GetRecordRange(0)) return;
  // The engine receives only the series of the range, so the first and last record chosen in the
  // dialog do not limit its work.
  const std::string refusal = TenPulseOverlayEnvelope(document_.recording, rangeSeries, mainFrame_.live.GetChannel());
  if (!refusal.empty()) {
    MessageBoxText(refusal, "Sorry");
    return;
  }
  document_.SetModifiedFlag(true);
  RedrawPanes();
}
