// The child frame's filtered-exponential leak commands (Leak Subtraction /
// rarely used) and the fitted single leak trace of the tree pane. "Filter
// Exp and subtract" joins the list once the filtered-exponential fit
// exists; until then its item stays greyed.
#include <array>
#include <cmath>
#include <string>

#include "editing/FittedLeak.h"
#include "platform/InputQuery.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/FrameCommands.h"
#include "shell/LeakCommands.h"
#include "shell/MainFrame.h"
#include "shell/Splitt.h"
#include "shell/Tree.h"
#include "shell/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace leak_command;

constexpr FrameCommand kCommands[] = {
    {kSubtractFilteredExp, [](Splitt& f) { f.OnSubtractFilteredExp(); }},
    {kUseLastLeakTraceFitted,
     [](Splitt& f) {
       f.GetTreeView()->OnUseLastLeakTraceFitted();
       f.RedrawPanes();
     }},
};

// "frequency", the stored one proposed; on OK its magnitude is stored.
bool AskFrequency(VudSettings& live) {
  double frequency = live.RCFilterFrequency;
  InputQuery query;
  if (query.AskDouble(frequency, "frequency") != platform::IDOK) return false;
  live.RCFilterFrequency = std::fabs(frequency);
  return true;
}

}  // namespace

FrameCommandList FilteredExpCommands() { return kCommands; }

bool Splitt::SubtractFilteredExp(int first, int last) {
  Recording& rec = document_.recording;
  const VudSettings& live = mainFrame_.live;
  const int series = rec.FindSeriesOfEntry(first);
  std::string refusal;
  {
    WaitCursor wait;
    refusal = SubtractFilteredExponentials(rec, first, last, live.A, live.NumberOfComponents, live.RCFilterFrequency,
                                           live.GetChannel(),
                                           [&] { mainFrame_.CopyEntriesToClipboard(first, last, series, rec, true); });
  }
  if (!refusal.empty()) {
    MessageBoxText(refusal, "Sorry");
    return false;
  }
  document_.SetModifiedFlag(true);
  RedrawPanes();
  return true;
}

void Splitt::OnSubtractFilteredExp() {
  mainFrame_.commandTitle = "Leak subtraction: Subtract filtered exp";
  if (!GetRecordRange(1)) return;
  if (!AskFrequency(mainFrame_.live)) return;
  if (!SubtractFilteredExp(firstRecord, lastRecord)) return;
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
  const bool startFromArray =
      AskYesNo("Use array for start values", "Please confirm") == platform::IDYES;
  WaitCursor wait;
  Recording& rec = document_.recording;
  // One backup of the whole range: each entry's own subtraction would
  // replace the previous entry's.
  mainFrame_.CopyEntriesToClipboard(firstRecord, lastRecord, rangeSeries, rec, true);
  for (int e = firstRecord; e <= lastRecord; ++e) {
    fitFilteredExponentials(e, cursors.data(), live.NumberOfComponents, live.RCFilterFrequency, startFromArray);
    const std::string refusal = SubtractFilteredExponentials(rec, e, e, live.A, live.NumberOfComponents,
                                                             live.RCFilterFrequency, live.GetChannel(), {});
    if (!refusal.empty()) {
      MessageBoxText(refusal, "Sorry");
      break;
    }
    document_.SetModifiedFlag(true);
  }
  tree_->SetPasteReminder(false);
  RedrawPanes();
}
