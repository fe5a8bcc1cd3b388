/*
 * Answers the writers' questions about their range by asking the recording afresh on each call.
 * Nothing is cached, so Longest, and ReferenceEntry through it, walk the entries every time. Valid
 * has to hold first, because the other methods use the recording pointer unchecked.
 */
#include "formats/exports/TraceSelection.h"

#include <algorithm>

#include "core/recording/Recording.h"

const Entry& TraceSelection::GetEntry(int e) const { return recording->GetEntry(e); }

double TraceSelection::Scale() const { return recording->GetSeriesScale(series, channel); }

double TraceSelection::SampleTime() const { return recording->GetSeries(series).SampleTime; }

int TraceSelection::Longest() const {
  // Starting at 0 makes Rows empty, 0..-1, when no entry has samples.
  int most = 0;
  for (int e = first; e <= last; ++e) most = std::max(most, GetEntry(e).GetNumPoints(channel));
  return most;
}

int TraceSelection::ReferenceEntry() const {
  const int longest = Longest();
  for (int e = first; e <= last; ++e)
    if (GetEntry(e).GetNumPoints(channel) == longest) return e;
  return first;
}

IndexRange TraceSelection::Rows() const {
  if (green) return *green;
  return {0, Longest() - 1};
}

IndexRange TraceSelection::EntryRange(int e) const {
  const int n = GetEntry(e).GetNumPoints(channel);
  if (n <= 0) return {};
  if (!green) return {0, n - 1};
  // With 100 points, green 80..150 becomes 80..99, and 120..150 becomes 99..99: one sample, not
  // none.
  return {std::min(green->first, n - 1), std::min(green->last, n - 1)};
}

TraceView TraceSelection::View(int e, bool withLeak) const {
  const Entry& entry = GetEntry(e);
  TraceView view;
  view.samples = entry.GetData(channel);
  view.count = view.samples ? entry.GetNumPoints(channel) : 0;
  if (withLeak && addLeak && entry.HasLeak(channel)) view.leak = entry.GetLeak(channel);
  return view;
}

bool TraceSelection::Valid() const {
  if (!recording || series < 0 || series >= recording->GetSeriesCount()) return false;
  const Series& s = recording->GetSeries(series);
  // Cut to the entries that exist, in case the series claims more.
  const int end = std::min(s.firstEntry + s.entryCount, recording->GetEntryCount());
  return first >= s.firstEntry && first <= last && last < end;
}
