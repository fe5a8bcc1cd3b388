// The child frame's filtered-exponential leak commands (Leak Subtraction /
// rarely used) and the fitted single leak trace of the tree pane.
#include <array>
#include <cmath>
#include <string>

#include "editing/FittedLeak.h"
#include "platform/InputQuery.h"
#include "platform/Keys.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/editing/LeakCommands.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace leak_command;

// The two leak subtractions run in the frame itself, while the fitted single leak trace is the
// tree pane's command, so its row redraws the panes once that command returns.
constexpr FrameCommand kCommands[] = {
    {kSubtractFilteredExp, [](Splitt& f) { f.OnSubtractFilteredExp(); }},
    {kFilterExpAndSubtract,
     [](Splitt& f) {
       // The fit is handed in as a callable, so the loop that walks the range does not name the
       // document's fit. The lambda holds the frame by reference and is used only during this
       // call.
       f.OnFilterExpAndSubtract([&f](int entry, int* cursors, int components, double hz, int fromArray) {
         return f.GetDoc()->FitFilteredExponentials(entry, cursors, components, hz, fromArray);
       });
     }},
    {kUseLastLeakTraceFitted,
     [](Splitt& f) {
       f.GetTreeView()->OnUseLastLeakTraceFitted();
       f.RedrawPanes();
     }},
};

// "frequency", the stored one proposed; on OK its magnitude is stored.
bool AskFrequency(VudSettings& live) {
  // The box edits a copy, so anything but OK leaves the stored frequency as it was.
  double frequency = live.RCFilterFrequency;
  InputQuery query;
  if (query.AskDouble(frequency, "frequency") != platform::IDOK) return false;
  // The sign is dropped: a typed -2000 is stored as 2000, and 0 stays 0.
  live.RCFilterFrequency = std::fabs(frequency);
  return true;
}

}  // namespace

FrameCommandList FilteredExpCommands() { return kCommands; }

// Subtracts from entries first..last in one call, with the coefficients, component count,
// frequency and channel of the live settings. A non-empty text from the editing function means
// refusal: it is shown, and the method returns false without marking the document as modified.
bool Splitt::SubtractFilteredExp(int first, int last) {
  Recording& rec = document_.recording;
  const VudSettings& live = mainFrame_.live;
  const int series = rec.FindSeriesOfEntry(first);
  // Declared outside the block so that the wait cursor is gone before the message box opens.
  std::string refusal;
  {
    WaitCursor wait;
    // The backup goes in as a callback, so the clipboard is overwritten only if the editing
    // function calls it.
    refusal = SubtractFilteredExponentials(rec, first, last, live.A, live.NumberOfComponents, live.RCFilterFrequency,
                                           live.GetChannel(),
                                           [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  }
  if (!refusal.empty()) {
    MessageBoxText(refusal, "Sorry");
    return false;
  }
  document_.SetModifiedFlag(true);
  tree_->ComputeSelectionResults();
  RedrawPanes();
  return true;
}

void Splitt::OnSubtractFilteredExp() {
  mainFrame_.commandTitle = "Leak subtraction: Subtract filtered exp";
  // firstRecord and lastRecord are read only after this has succeeded.
  if (!GetRecordRange(1)) return;
  if (!AskFrequency(mainFrame_.live)) return;
  if (!SubtractFilteredExp(firstRecord, lastRecord)) return;
  // Reached only after a successful subtraction; a refusal or a cancelled question leaves the
  // paste reminder alone.
  tree_->SetPasteReminder(false);
  RedrawPanes();
}

void Splitt::OnFilterExpAndSubtract(const FilteredExpFit& fitFilteredExponentials) {
  mainFrame_.commandTitle = "Leak subtraction: Filter expand subtract";
  if (!GetRecordRange(1)) return;
  VudSettings& live = mainFrame_.live;
  if (!AskFrequency(live)) return;
  std::array<int, 5> cursors{};
  document_.CursorIndexes(firstRecord, cursors.data());
  // Asked once, about the first entry, and the answer holds for the whole range.
  const int startFromArray = AskYesNo(document_.FilteredStartQuestion(firstRecord, cursors.data()), "Please confirm") == platform::IDYES ? 1 : 0;
  WaitCursor wait;
  BeginPolling();
  Recording& rec = document_.recording;
  const int first = firstRecord, last = lastRecord, series = rangeSeries;
  // One backup of the whole range before the first change: each entry's
  // own would replace the previous entry's.
  bool backedUp = false;
  const auto backup = [&] {
    if (!backedUp) mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true);
    backedUp = true;
  };
  for (int e = first; e <= last; ++e) {
    // The fit gets a writable pointer, so each entry works on its own copy and starts from the
    // cursor indexes taken on the first entry.
    std::array<int, 5> own = cursors;
    // A failed fit ends the loop but undoes nothing. With the range 5..8 and a failure at 7,
    // entries 5 and 6 stay subtracted and 8 is never tried.
    if (!fitFilteredExponentials(e, own.data(), live.NumberOfComponents, live.RCFilterFrequency, startFromArray))
      break;
    const std::string refusal = SubtractFilteredExponentials(rec, e, e, live.A, live.NumberOfComponents,
                                                             live.RCFilterFrequency, live.GetChannel(), backup);
    if (!refusal.empty()) {
      MessageBoxText(refusal, "Sorry");
      break;
    }
    // Set after each entry, so the document counts as modified even if a later entry ends the
    // loop.
    document_.SetModifiedFlag(true);
  }
  // These steps also run after an early end, since earlier entries may already have changed.
  tree_->SetPasteReminder(false);
  tree_->ComputeSelectionResults();
  RedrawPanes();
}
