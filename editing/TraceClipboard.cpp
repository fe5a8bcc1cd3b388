#include "editing/TraceClipboard.h"

#include <utility>
#include <vector>

#include "editing/EditRange.h"
#include "platform/MessageBoxes.h"
#include "platform/WaitCursor.h"

namespace {

using platform::WaitCursor;

// The tables of a recording while it is rebuilt at a new size.
struct Tables {
  std::vector<Entry> entries;
  std::vector<EntryResults> results;
  std::vector<FitCurve> fitCurves;
  std::vector<Series> series;

  void InsertEntry(std::size_t at, Entry entry) {
    const auto i = static_cast<std::ptrdiff_t>(at);
    entries.insert(entries.begin() + i, std::move(entry));
    results.insert(results.begin() + i, EntryResults{});
    fitCurves.insert(fitCurves.begin() + i, FitCurve{});
  }
  void EraseEntries(std::size_t at, std::size_t count) {
    const auto i = static_cast<std::ptrdiff_t>(at);
    const auto n = static_cast<std::ptrdiff_t>(count);
    entries.erase(entries.begin() + i, entries.begin() + i + n);
    results.erase(results.begin() + i, results.begin() + i + n);
    fitCurves.erase(fitCurves.begin() + i, fitCurves.begin() + i + n);
  }
};

// Moves every table out of the recording; header and root flags stay.
Tables TakeTables(Recording& recording) {
  Tables t;
  const int n = recording.GetEntryCount();
  t.entries.reserve(static_cast<std::size_t>(n));
  for (int e = 0; e < n; ++e) {
    t.entries.push_back(std::move(recording.GetEntry(e)));
    t.results.push_back(std::move(recording.GetResults(e)));
    t.fitCurves.push_back(std::move(recording.GetFitCurve(e)));
  }
  for (int s = 0; s < recording.GetSeriesCount(); ++s) t.series.push_back(std::move(recording.GetSeries(s)));
  return t;
}

// Moves the tables into the recording in place of what it held.
void PutTables(Recording& recording, Tables&& t) {
  Recording scratch;
  scratch.AllocEntryTables(static_cast<int>(t.entries.size()));
  scratch.AllocSeriesTable(static_cast<int>(t.series.size()));
  for (std::size_t i = 0; i < t.entries.size(); ++i) {
    const int e = static_cast<int>(i);
    scratch.GetEntry(e) = std::move(t.entries[i]);
    scratch.GetResults(e) = std::move(t.results[i]);
    scratch.GetFitCurve(e) = std::move(t.fitCurves[i]);
  }
  for (std::size_t i = 0; i < t.series.size(); ++i) scratch.GetSeries(static_cast<int>(i)) = std::move(t.series[i]);
  scratch.rootExpanded = recording.rootExpanded;
  scratch.rootMarked = recording.rootMarked;
  scratch.sourceFormat = recording.sourceFormat;
  recording.MoveTablesFrom(scratch);
}

// Empties `target` and fills it with the header of the source, a copy of
// the source series' record and copies of the entries first..first+n-1.
void Fill(Recording& target, int first, int n, int series, const Recording& source,
          const TraceClipboard::Context& context) {
  StartOneSeries(target, source, series, n);
  for (int k = 0; k < n; ++k) target.GetEntry(k) = ClipboardEntryCopy(source.GetEntry(first + k), context.settingsChannel);
  ClearAnalysisResults(target, context.varMeanDefaults);
  target.ClearAllChanged();
}

// Copies of all clipboard entries, taken before the target is rebuilt (the
// target may be the clipboard itself).
std::vector<Entry> EntryCopies(const Recording& clip) { return {clip.Entries().begin(), clip.Entries().end()}; }

}  // namespace

// --- recording helpers ---

Entry ClipboardEntryCopy(const Entry& source, int settingsChannel) {
  Entry copy = source;
  std::vector<EntryChannel> channels = copy.ReleaseChannels();
  EntryChannel kept = std::move(channels[static_cast<std::size_t>(source.GetCurrentChannel(settingsChannel))]);
  channels.clear();
  channels.push_back(std::move(kept));
  copy.AdoptChannels(std::move(channels));
  copy.changed = 0;
  return copy;
}

void ClearAnalysisResults(Recording& recording, const VarMeanDefaults& varMeanDefaults) {
  for (int e = 0; e < recording.GetEntryCount(); ++e) recording.FreeFitCurve(e);
  for (Series& ser : recording.AllSeries()) {
    ser.noisePresent = 0;
    for (auto& a : ser.noiseArrays) a = {};
    ser.secondNoiseCount = 0;
    ser.spectrumPresent = 0;
    ser.spectrumArray1 = {};
    ser.spectrumArray2 = {};
    ser.spectrumCount = 0;
    ser.ResetAnalysisRecords(varMeanDefaults);
  }
}

void CopyStimSegments(int sourceSeries, int targetSeries, const Recording& source, Recording& target) {
  if (sourceSeries < 0 || sourceSeries >= source.GetSeriesCount()) return;
  if (targetSeries < 0 || targetSeries >= target.GetSeriesCount()) return;
  if (&source == &target && sourceSeries == targetSeries) return;
  target.GetSeries(targetSeries).segments = source.GetSeries(sourceSeries).segments;
}

void ResetEntryChannels(Recording& recording, int entry, int channels, double scale, int settingsChannel) {
  if (entry < 0 || entry >= recording.GetEntryCount()) return;
  Entry& e = recording.GetEntry(entry);
  const int points = e.GetNumPoints(settingsChannel);
  const std::int16_t leakFlag = e.GetChannelLeakFlag(settingsChannel);
  e.AllocChannels(channels);
  e.SetChannelLeakFlag(0, leakFlag);
  e.SetChannelNumPoints(0, points);
  e.SetChannelScale(0, scale);
}

void ResetAllEntryChannels(Recording& recording, int channels, double scale, int settingsChannel) {
  for (int e = 0; e < recording.GetEntryCount(); ++e) ResetEntryChannels(recording, e, channels, scale, settingsChannel);
}

void ClearRecording(Recording& recording) {
  WaitCursor wait;
  recording.ResetAnalysisRecords();
  recording.Clear();
}

Series& StartOneSeries(Recording& target, const Recording& source, int series, int entries) {
  ClearRecording(target);
  target.header = source.header;
  AllocateRecordingTables(target, entries, 1);
  Series& ser = target.GetSeries(0);
  ser = source.GetSeries(series);
  ser.firstEntry = 0;
  ser.entryCount = entries;
  return ser;
}

// --- filling the clipboard ---

void TraceClipboard::CopySeries(int series, Recording& source, bool markChanged, const Context& context) {
  int first = 0, count = 0;
  if (&source == &recording || !SeriesEntries(source, series, first, count)) return;
  WaitCursor wait;
  if (markChanged) source.MarkSeriesChanged(series);
  Fill(recording, first, count, series, source, context);
  recording.GetSeries(0).Gain = source.GetSeriesScale(series, context.settingsChannel);
  clipboardHoldsOneEntry = count == 1;
}

void TraceClipboard::CopyEntries(int first, int last, int series, Recording& source, bool markChanged,
                                 const Context& context) {
  if (&source == &recording || series < 0 || series >= source.GetSeriesCount()) return;
  if (first < 0 || last < first || last >= source.GetEntryCount()) return;
  WaitCursor wait;
  if (markChanged)
    for (int e = first; e <= last; ++e) source.MarkEntryChanged(e);
  const int n = last - first + 1;
  Fill(recording, first, n, series, source, context);
  clipboardHoldsOneEntry = n == 1;
}

void TraceClipboard::CopyEntry(int entry, int series, Recording& source, bool markChanged, const Context& context) {
  if (CopyEntryInto(recording, entry, series, source, markChanged, context)) clipboardHoldsOneEntry = 1;
}

bool CopyEntryInto(Recording& target, int entry, int series, Recording& source, bool markChanged,
                   const TraceClipboard::Context& context) {
  if (&target == &source) return false;
  if (series < 0 || series >= source.GetSeriesCount()) return false;
  if (entry < 0 || entry >= source.GetEntryCount()) return false;
  WaitCursor wait;
  if (markChanged) source.MarkEntryChanged(entry);
  Fill(target, entry, 1, series, source, context);
  Series& ser = target.GetSeries(0);
  ser.Gain = source.GetEntry(entry).GetScale(context.settingsChannel);
  // The protocol as it was applied to this sweep.
  const double k = entry - source.GetSeries(series).firstEntry;
  for (StimSegment& segment : ser.segments) {
    segment.V += k * segment.DV;
    segment.T += k * segment.DT;
  }
  return true;
}

void CopyRangeToClipboard(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, bool markChanged,
                          const TraceClipboard::Context& context) {
  if (range.wholeSeries) clipboard.CopySeries(range.series, recording, markChanged, context);
  else clipboard.CopyEntry(range.first, range.series, recording, markChanged, context);
}

// --- pasting ---

void TraceClipboard::PasteSeriesBefore(int series, Recording& target) {
  if (EntryCount() == 0) return;
  WaitCursor wait;
  for (int s = 0; s < recording.GetSeriesCount(); ++s) recording.MarkSeriesChanged(s);
  for (int e = 0; e < recording.GetEntryCount(); ++e) recording.MarkEntryChanged(e);
  std::vector<Entry> pasted = EntryCopies(recording);
  std::vector<Series> pastedSeries(recording.AllSeries().begin(), recording.AllSeries().end());

  const int seriesCount = target.GetSeriesCount();
  int s = series < 0 ? 0 : (series > seriesCount ? seriesCount : series);
  int insertAt = 0;
  if (seriesCount == 0 || s == 0) s = 0;
  else if (s < seriesCount) insertAt = target.GetSeries(s).firstEntry;
  else insertAt = target.GetEntryCount();
  if (insertAt < 0 || insertAt > target.GetEntryCount()) return;

  const int added = static_cast<int>(pasted.size());
  Tables t = TakeTables(target);
  for (std::size_t i = static_cast<std::size_t>(s); i < t.series.size(); ++i) t.series[i].firstEntry += added;
  for (Series& ser : pastedSeries) ser.firstEntry += insertAt;
  t.series.insert(t.series.begin() + s, pastedSeries.begin(), pastedSeries.end());
  for (int k = 0; k < added; ++k)
    t.InsertEntry(static_cast<std::size_t>(insertAt + k), std::move(pasted[static_cast<std::size_t>(k)]));
  PutTables(target, std::move(t));
}

void TraceClipboard::PasteEntryBefore(int entry, int series, Recording& target) {
  if (!clipboardHoldsOneEntry || EntryCount() == 0) return;
  int first = 0, count = 0;
  if (!SeriesEntries(target, series, first, count)) return;
  if (entry < first || entry > first + count) return;
  WaitCursor wait;
  recording.MarkSeriesChanged(0);
  recording.MarkEntryChanged(0);
  Entry pasted = recording.GetEntry(0);

  Tables t = TakeTables(target);
  t.series[static_cast<std::size_t>(series)].entryCount += 1;
  for (std::size_t i = static_cast<std::size_t>(series) + 1; i < t.series.size(); ++i) t.series[i].firstEntry += 1;
  t.InsertEntry(static_cast<std::size_t>(entry), std::move(pasted));
  PutTables(target, std::move(t));
}

void TraceClipboard::MergeEntriesAfter(int entry, int series, Recording& target) {
  if (EntryCount() == 0) return;
  if (recording.GetSeriesCount() > 1) {
    MessageBoxText("More than one series in clipboard", "Sorry");
    return;
  }
  int first = 0, count = 0;
  if (!SeriesEntries(target, series, first, count)) return;
  if (entry < first - 1 || entry >= first + count) return;
  WaitCursor wait;
  std::vector<Entry> pasted = EntryCopies(recording);
  const int added = static_cast<int>(pasted.size());

  Tables t = TakeTables(target);
  t.series[static_cast<std::size_t>(series)].entryCount += added;
  for (std::size_t i = static_cast<std::size_t>(series) + 1; i < t.series.size(); ++i) t.series[i].firstEntry += added;
  for (int k = 0; k < added; ++k)
    t.InsertEntry(static_cast<std::size_t>(entry + 1 + k), std::move(pasted[static_cast<std::size_t>(k)]));
  PutTables(target, std::move(t));
}

// --- deleting ---

void DeleteSeries(int series, Recording& recording) {
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count)) return;
  WaitCursor wait;
  Tables t = TakeTables(recording);
  t.EraseEntries(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
  t.series.erase(t.series.begin() + series);
  for (std::size_t i = static_cast<std::size_t>(series); i < t.series.size(); ++i) t.series[i].firstEntry -= count;
  PutTables(recording, std::move(t));
}

void DeleteEntry(int entry, int series, Recording& recording) {
  int first = 0, count = 0;
  if (!SeriesEntries(recording, series, first, count)) return;
  if (entry < first || entry >= first + count) return;
  if (count == 1) {
    DeleteSeries(series, recording);
    return;
  }
  WaitCursor wait;
  Tables t = TakeTables(recording);
  t.EraseEntries(static_cast<std::size_t>(entry), 1);
  t.series[static_cast<std::size_t>(series)].entryCount -= 1;
  for (std::size_t i = static_cast<std::size_t>(series) + 1; i < t.series.size(); ++i) t.series[i].firstEntry -= 1;
  PutTables(recording, std::move(t));
}
