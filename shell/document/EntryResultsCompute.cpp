/*
 * Fills the measured result slots of entries from the cursors and levels in the settings. The
 * series, range and selection functions only choose entries; each ends in ComputeEntryResults,
 * which checks the indexes and overwrites the slots in place. Repeating a call after a cursor
 * change is therefore enough to refresh them.
 */
#include "shell/document/EntryResultsCompute.h"

#include <algorithm>
#include <cstdint>

#include "shell/document/VudDoc.h"
#include "core/settings/VudSettings.h"

void ComputeEntryResults(CVudDoc& doc, const VudSettings& settings, int entry, int series) {
  Recording& rec = doc.recording;
  if (entry < 0 || entry >= rec.GetEntryCount() || series < 0 || series >= rec.GetSeriesCount()) return;
  EntryResults& results = rec.GetResults(entry);
  // The x value depends on the relevant segment and on whether the axis is voltage, and is taken
  // relative to the first entry of the series.
  const XValueChoice choice{settings.RelevantSegment, settings.SegmentVoltageAxis != 0};
  results[entry_result::kXValue] = rec.GetXValue(entry, rec.GetSeries(series).firstEntry, series, choice);
  const double scale = rec.GetSeriesScale(series, settings.GetChannel());
  double variance = 0.0;
  // One call yields both numbers: the mean is returned and the variance comes back through the
  // pointer.
  const double mean = doc.MeanBetweenPositions(entry, settings.Cursor[2], settings.Cursor[3], &variance);
  const double baseline =
      settings.ZeroSubtract ? doc.MeanBetweenPositions(entry, settings.Cursor[0], settings.Cursor[1], nullptr) : 0.0;
  // The baseline shifts the mean alone; variance and peak are stored without it.
  results[entry_result::kMean] = mean - baseline;
  results[entry_result::kVariance] = variance;
  results[entry_result::kIMaxAbsData] = doc.PeakBetweenPositions(entry, settings.Cursor[2], settings.Cursor[3]);
  // In 64 bits, so that levels far apart cannot overflow.
  const std::int64_t levels = static_cast<std::int64_t>(settings.Level[1]) - settings.Level[0];
  // Signed: levels 100 and 350 with a scale of 0.5 give 125, and swapped levels give -125.
  results[entry_result::kCursorMeasure] = static_cast<double>(levels) * scale;
}

void ComputeSeriesResults(CVudDoc& doc, const VudSettings& settings, int series) {
  const Recording& rec = doc.recording;
  if (series < 0 || series >= rec.GetSeriesCount()) return;
  const Series& ser = rec.GetSeries(series);
  for (int k = 0; k < ser.entryCount; ++k) ComputeEntryResults(doc, settings, ser.firstEntry + k, series);
}

void ComputeRangeResults(CVudDoc& doc, const VudSettings& settings, int first, int last, int series) {
  // With 4 entries, -2 to 9 becomes 0 to 3. A range wholly outside the recording, or a reversed
  // one, leaves the loop without a pass.
  const int from = std::max(first, 0);
  const int to = std::min(last, doc.recording.GetEntryCount() - 1);
  for (int e = from; e <= to; ++e) ComputeEntryResults(doc, settings, e, series);
}

void ComputeSelectionResults(CVudDoc& doc, const VudSettings& settings) {
  // selectedIndex counts series here and entries in the other branch, so the flags must be tested
  // before it is used.
  if (doc.seriesSelected) {
    ComputeSeriesResults(doc, settings, doc.selectedIndex);
  } else if (doc.entrySelected) {
    const int e = doc.selectedIndex;
    if (e >= 0 && e < doc.recording.GetEntryCount())
      ComputeEntryResults(doc, settings, e, doc.recording.FindSeriesOfEntry(e));
  }
}
