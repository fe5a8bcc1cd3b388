// What a trace export writes: entries first..last of one series on the
// current channel, with the choices every trace writer shares, and the
// trace of one entry as the writers read it.
#pragma once

#include <cstdint>
#include <optional>

class Entry;
class Recording;

// Sample indexes first..last, both included; empty when last < first.
struct IndexRange {
  int first = 0;
  int last = -1;
  int Count() const { return last >= first ? last - first + 1 : 0; }
};

// One entry's current channel: the stored samples, plus the leak trace
// when the export adds it back.
struct TraceView {
  const std::int32_t* samples = nullptr;
  const std::int32_t* leak = nullptr;
  int count = 0;

  // 64 bits, so that a sample and its leak never overflow when added.
  std::int64_t At(int i) const { return leak ? std::int64_t{samples[i]} + leak[i] : samples[i]; }
};

struct TraceSelection {
  const Recording* recording = nullptr;
  int series = 0;
  int first = 0;
  int last = -1;
  // The settings' current channel (each entry limits it to its channels).
  int channel = 0;
  // "Leak Subtract" off: samples + leak wherever an entry has a leak trace.
  bool addLeak = false;
  // The sample indexes of the left and right green cursor on the reference
  // entry, when the export keeps to them.
  std::optional<IndexRange> green;

  int EntryCount() const { return last >= first ? last - first + 1 : 0; }
  const Entry& GetEntry(int e) const;
  // The value of one integer unit: the current channel's scale of the
  // series' first entry.
  double Scale() const;
  double SampleTime() const;
  // The largest point count of the range (N), and the first entry with it.
  int Longest() const;
  int ReferenceEntry() const;
  // The rows of a table of all entries: the green range, else 0..N-1.
  IndexRange Rows() const;
  // The indexes of entry e that a per-entry writer takes: the green range
  // with each end at or beyond the entry's end moved to its last sample,
  // else all of them; empty for an entry without samples.
  IndexRange EntryRange(int e) const;
  // The entry's trace; with `withLeak` the leak is added when addLeak says so.
  TraceView View(int e, bool withLeak) const;
  // Entries and series exist, first <= last inside the series.
  bool Valid() const;
};

// Smallest and largest value of the exported samples.
struct ValueSpan {
  std::int64_t min = 0;
  std::int64_t max = 0;
  bool any = false;
  void Add(std::int64_t v) {
    if (!any || v < min) min = v;
    if (!any || v > max) max = v;
    any = true;
  }
};
