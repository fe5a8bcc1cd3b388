/*
 * Swaps the clipboard's content with an entry or a series in three steps: paste it in front of the
 * old item, copy the old item from the next index into the clipboard, and delete it there. The
 * order matters, since the clipboard may be overwritten only once its content is in the recording.
 */
#include "editing/Exchange.h"

#include "editing/EditRange.h"
#include "platform/WaitCursor.h"

namespace {

// What comes in from the clipboard arrives as it was copied: no results,
// no "changed" marks.
void PrepareClipboard(TraceClipboard& clipboard, const TraceClipboard::Context& context) {
  ClearAnalysisResults(clipboard.recording, context.varMeanDefaults);
  clipboard.recording.ClearAllChanged();
}

}  // namespace

std::string ExchangeEntry(TraceClipboard& clipboard, int entry, Recording& recording,
                          const TraceClipboard::Context& context) {
  if (clipboard.EntryCount() == 0 || entry < 0 || entry >= recording.GetEntryCount()) return {};
  if (!clipboard.clipboardHoldsOneEntry) return "more than 1 entry in clipboard";
  const int series = recording.FindSeriesOfEntry(entry);
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count) || entry < first || entry >= first + count) return {};
  platform::WaitCursor wait;
  // The last step that can refuse, so it comes before the clipboard is altered.
  const std::string refusal = clipboard.PasteEntryBefore(entry, series, recording, context.settingsChannel);
  if (!refusal.empty()) return refusal;
  PrepareClipboard(clipboard, context);
  // The paste moved the old entry up by one: when entry 4 is exchanged, the new one is 4 and the
  // old one, copied and then deleted, is 5.
  clipboard.CopyEntry(entry + 1, series, recording, false, context);
  DeleteEntry(entry + 1, series, recording);
  recording.ClearEntryChanged(entry);
  return {};
}

void ExchangeSeries(TraceClipboard& clipboard, int series, Recording& recording,
                    const TraceClipboard::Context& context) {
  int first = 0, count = 0;
  if (clipboard.EntryCount() == 0 || !SeriesEntries(recording, series, first, count)) return;
  // Only a clipboard of one series gives back exactly what it took.
  if (clipboard.recording.GetSeriesCount() != 1) return;
  platform::WaitCursor wait;
  // Done before the paste, so that the series goes in without results or marks.
  PrepareClipboard(clipboard, context);
  clipboard.PasteSeriesBefore(series, recording);
  // The old series now stands one place further on, behind the one just pasted.
  clipboard.CopySeries(series + 1, recording, false, context);
  DeleteSeries(series + 1, recording);
  recording.ClearSeriesChanged(series);
}
