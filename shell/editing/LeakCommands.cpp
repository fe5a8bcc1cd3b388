// The child frame's leak subtractions from a recorded leak: Series -
// Series, the trace clipboard's single trace scaled by one factor (F4) or
// per sweep by the step at the relevant segment, and Average and subtract
// leak into the clipboard.
#include <string>
#include <utility>

#include "editing/LeakSubtraction.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"
#include "shell/frame/FrameCommands.h"
#include "shell/editing/LeakCommands.h"
#include "shell/editing/LeakDialogs.h"
#include "shell/frame/MainFrame.h"
#include "shell/frame/Splitt.h"
#include "shell/tree/Tree.h"
#include "shell/document/VudDoc.h"

namespace {

using platform::WaitCursor;
using namespace leak_command;

// Maps each menu id to its handler. Two handlers read the trace clipboard as the leak source, one
// may overwrite it with a backup, and the last builds its result there.
constexpr FrameCommand kCommands[] = {
    {kSeriesMinusSeries, [](Splitt& f) { f.OnSeriesMinusSeries(); }},
    {kSubtractScaledBufferTrace, [](Splitt& f) { f.OnSubtractScaledBufferTrace(); }},
    {kSubtractBufferByRelSegment, [](Splitt& f) { f.OnSubtractBufferTraceByRelSegment(); }},
    {kAverageAndSubtractLeak, [](Splitt& f) { f.OnAverageAndSubtractLeak(); }},
};

// Shows the box and tells whether there was one.
bool Refused(const std::string& text) {
  // The editing functions report success as an empty text, so callers can wrap the call and return
  // when this is true.
  if (text.empty()) return false;
  MessageBoxText(text, "Sorry");
  return true;
}

// The buffer commands' scaling: SeriesLeak with the series locked at 999;
// OK stores it into the settings and onto the undo ring.
bool AskBufferScaling(CMainFrame& mainFrame) {
  VudSettings& live = mainFrame.live;
  SeriesLeak dialog;
  // The 999s only fill the locked fields and are not read back; the series to change comes from
  // the selected range.
  dialog.dataSeries = dialog.leakSeries = 999;
  dialog.lockSeries = true;
  dialog.multiplier = live.LeakFactor;
  dialog.addend = live.LeakShift;
  dialog.autoScale = live.LeakOption != 0;
  if (dialog.DoModal() != platform::IDOK) return false;
  live.LeakFactor = dialog.multiplier;
  // The addend is kept in the settings, but neither buffer command passes it to its subtraction.
  live.LeakShift = dialog.addend;
  live.LeakOption = dialog.autoScale ? 1 : 0;
  mainFrame.PushSettingsUndo();
  return true;
}

// The checks of Average and subtract leak on the numbers as typed; the
// text of the box and its caption, or nothing.
std::pair<std::string, std::string> AverageRangeRefusal(const VudSettings& s, int seriesCount) {
  // Numbers are 1-based here: with 4 series, 1 to 4 pass and 5 is refused. The first failing test
  // decides the message.
  if (s.FirstSeries < 1) return {"first series < 1", "Sorry"};
  if (s.LastSeries < 1) return {"last series < 1", "Sorry"};
  if (s.FirstSeries > seriesCount) return {"first series > nseries", "Sorry"};
  if (s.LastSeries > seriesCount) return {"last series > nseries", "Sorry"};
  // Without leak subtraction the leak series is not used, so any number in that field is accepted.
  if (!s.SubtractLeakSeries) return {};
  if (s.LeakSeries < 1) return {"Leak series < 1", "Alert"};
  if (s.LeakSeries > seriesCount) return {"Leak series > nseries", "Alert"};
  return {};
}

}  // namespace

FrameCommandList LeakCommands() { return kCommands; }

void Splitt::OnSeriesMinusSeries() {
  if (!AskSeriesLeak(mainFrame_)) return;
  const VudSettings& live = mainFrame_.live;
  Recording& rec = document_.recording;
  // The series numbers are 0-based, as AskSeriesLeak stored them. The last member, leakLevel,
  // starts empty and is filled only when ZeroSubtract is set.
  SeriesLeakRequest request{live.FirstSeries, live.LeakSeries, live.LeakFactor, live.LeakOption != 0, {}};
  if (live.ZeroSubtract)
    request.leakLevel = [this, &live](int entry) {
      // The level is the entry's mean between the first two cursors. Settings are held by
      // reference, which works because the request does not outlive this method.
      return document_.MeanBetweenPositions(entry, live.Cursor[0], live.Cursor[1], nullptr);
    };
  const int data = request.dataSeries;
  // The callback copies the data series, not the leak series, to the clipboard, because the data
  // series is the one that gets changed.
  if (Refused(SubtractLeakSeries(rec, request, live.GetChannel(),
                                 [&] { mainFrame_.CopySeriesToClipboard(data, rec, true); })))
    return;
  tree_->RefreshIcons();
  EndSampleEdit({});
}

void Splitt::OnSubtractScaledBufferTrace() {
  if (!GetRecordRange(0)) return;
  // The clipboard is only read here, through a const reference, and must hold at least one entry.
  const Recording& buffer = mainFrame_.traceClipboard.recording;
  if (buffer.GetEntryCount() == 0) {
    AlertBox(kNoBufferEntryMessage);
    return;
  }
  // More than one entry only brings up a notice; the command then goes on.
  if (buffer.GetEntryCount() > 1) MessageBoxText(kBufferAttentionMessage, "Attention");
  if (!AskBufferScaling(mainFrame_)) return;
  const VudSettings& live = mainFrame_.live;
  // The clipboard holds the leak trace, so nothing is backed up there.
  if (Refused(SubtractScaledBufferTrace(document_.recording, buffer, rangeSeries, live.LeakFactor,
                                        live.LeakOption != 0, live.GetChannel(), {})))
    return;
  document_.SetModifiedFlag(true);
  RedrawPanes();
}

void Splitt::OnSubtractBufferTraceByRelSegment() {
  if (!GetRecordRange(0)) return;
  if (!AskBufferScaling(mainFrame_)) return;
  const VudSettings& live = mainFrame_.live;
  // The result can be ignored: any refusal has already been shown, and the panes are redrawn
  // either way.
  SubtractBufferTraceByRelSegment(mainFrame_.traceClipboard.recording, rangeSeries, live.LeakFactor,
                                  live.LeakOption != 0);
  RedrawPanes();
}

// Does the work without asking for scaling or redrawing, so the caller does both. Multiplier and
// scaling mode are parameters, but the relevant segment and channel come from the live settings.
// Returns true only when the subtraction went through and the document was marked as modified.
bool Splitt::SubtractBufferTraceByRelSegment(const Recording& buffer, int series, double multiplier, bool autoScale) {
  if (buffer.GetEntryCount() == 0) {
    AlertBox(kNoBufferEntryMessage);
    return false;
  }
  if (buffer.GetEntryCount() > 1) MessageBoxText(kBufferAttentionMessage, "Attention");
  const VudSettings& live = mainFrame_.live;
  // The leading :: selects the free function of the same name; without it the lookup would stop at
  // this member, whose parameters differ.
  if (Refused(::SubtractBufferTraceByRelSegment(document_.recording, buffer, series, multiplier, autoScale,
                                                live.RelevantSegment, live.GetChannel(), {})))
    return false;
  document_.SetModifiedFlag(true);
  return true;
}

void Splitt::OnAverageAndSubtractLeak() {
  VudSettings& live = mainFrame_.live;
  DiagAverageAndSubtractLeak dialog;
  dialog.settings = live;
  if (dialog.DoModal() != platform::IDOK) return;
  // Stored before the range is tested, so refused numbers are still there when the dialog is next
  // opened.
  live = dialog.settings;
  const Recording& rec = document_.recording;
  // A reversed range such as 5 to 2 becomes 2 to 5. Numbers below 1 are not swapped, so that the
  // message names the field as typed: first 3 and last 0 gives "last series < 1", where a swap
  // would have blamed the first series.
  if (live.FirstSeries >= 1 && live.LastSeries >= 1 && live.LastSeries < live.FirstSeries)
    std::swap(live.FirstSeries, live.LastSeries);
  if (const auto [text, caption] = AverageRangeRefusal(live, rec.GetSeriesCount()); !text.empty()) {
    MessageBoxText(text, caption);
    return;
  }
  AverageLeakResult result;
  {
    WaitCursor wait;
    // The recording is const here and the average is built in the trace clipboard, which is why
    // the document is not marked as modified.
    result = AverageAndSubtractLeak(mainFrame_.traceClipboard, rec,
                                    {live.FirstSeries, live.LastSeries, live.LeakSeries, live.SubtractLeakSeries != 0},
                                    mainFrame_.ClipboardContext());
  }
  // The result can also be unbuilt with no message; the command then ends silently and the paste
  // reminder stays as it was.
  if (Refused(result.message) || !result.built) return;
  tree_->SetPasteReminder(true);
  RedrawPanes();
}
