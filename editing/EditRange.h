// The entries a structural editing command works on: the selected entry
// alone, or every entry of the selected series.
#pragma once

#include <optional>

#include "core/recording/Recording.h"

struct EntryRange {
  int series = 0;
  int first = 0;
  int last = -1;
  bool wholeSeries = false;

  int Count() const { return last - first + 1; }
};

// The entries first .. first+count-1 of series s, when they all exist.
inline bool SeriesEntries(const Recording& recording, int s, int& first, int& count) {
  if (s < 0 || s >= recording.GetSeriesCount()) return false;
  const Series& series = recording.GetSeries(s);
  first = series.firstEntry;
  count = series.entryCount;
  return first >= 0 && count >= 0 && static_cast<long long>(first) + count <= recording.GetEntryCount();
}

// Scales of entries whose integers may be added: equal but for rounding.
inline bool SameScale(double a, double b) {
  const double size = a < 0 ? -a : a;
  const double other = b < 0 ? -b : b;
  const double difference = a < b ? b - a : a - b;
  return a == b || difference <= 1e-9 * (size > other ? size : other);
}

// The range of a tree selection (an entry index or a series index); none
// for the root, for nothing selected, or for an index that names nothing.
inline std::optional<EntryRange> SelectionRange(const Recording& recording, int index, bool isEntry, bool isSeries) {
  if (isEntry) {
    if (index < 0 || index >= recording.GetEntryCount()) return std::nullopt;
    return EntryRange{recording.FindSeriesOfEntry(index), index, index, false};
  }
  int first = 0, count = 0;
  if (!isSeries || !SeriesEntries(recording, index, first, count) || count < 1) return std::nullopt;
  return EntryRange{index, first, first + count - 1, true};
}

// The point count of a trace joined from traces of these counts; none when
// it would exceed what a trace holds (2^31 - 1 points).
template <typename Counts>
std::optional<int> JoinedPointCount(const Counts& counts) {
  long long sum = 0;
  for (const auto n : counts) {
    sum += n;
    if (sum > 2147483647LL) return std::nullopt;
  }
  return static_cast<int>(sum);
}

inline constexpr const char* kTooManyPointsMessage = "The joined trace would hold more than 2147483647 points";
