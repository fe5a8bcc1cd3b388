// The in-memory form of one recording: a header, a flat table of entries,
// the series that partition it, and one results block and one fit curve per
// entry. A recording owns everything it holds; copies are deep. Tables move
// between recordings only through the explicit transfers below.
//
// Settings-dependent helpers take the settings' values as arguments: the
// current channel (VudSettings::GetChannel) and, for the stimulus geometry,
// RelevantSegment and SegmentVoltageAxis.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/recording/Entry.h"
#include "core/recording/EntryResults.h"
#include "core/recording/FitCurve.h"
#include "core/recording/RecordingHeader.h"
#include "core/recording/Series.h"
#include "core/util/IntArrays.h"

struct AnalysisFileOptions;
struct FileReadError;

// Which kind of file a recording came from.
enum SourceFormat : std::int32_t {
  kSourceOwnFile = 0,
  kSourceLabFormat = 1,
  kSourceHeka = 2,
  kSourceAbf = 3,
  kSourcePClamp55 = 4,
  kSourcePulsePlusPlus = 5,
  kSourceDtr = 6,
  kSourceClampan = 7,
  kSourceAtari = 8,
  kSourcePatchMaster = 9,
  kSourceAxograph = 10,
};

// The settings that choose what an entry's x value is: RelevantSegment
// (-1: entry number in the series, -2: time since the series' first entry,
// k >= 0: segment k) and SegmentVoltageAxis (voltage, else duration).
struct XValueChoice {
  int relevantSegment = 0;
  bool segmentVoltage = true;
};

// A duration (s) as whole samples of dt: rounded to the nearest one (0 for
// less than half a sample, and for no sample interval), at most 1e14.
long long SamplesOfDuration(double duration, double dt);

// The first sample (of interval dt) whose time is at or after `time` (s),
// a millionth of a sample earlier counting as on time; 0 for times at or
// before 0 and for no sample interval, at most 4e18.
long long FirstSampleAtOrAfter(double time, double dt);

// Where one stimulus segment lies in an entry's samples: its first sample
// and its sample count; the next segment begins at End().
struct SegmentSpan {
  long long first = 0;
  long long length = 0;
  long long End() const { return first + length; }
};

class Recording {
 public:
  RecordingHeader header;
  std::int32_t rootExpanded = 0;
  std::int32_t rootMarked = 0;
  std::int32_t sourceFormat = kSourceOwnFile;

  // --- tables ---
  int GetEntryCount() const { return static_cast<int>(entries_.size()); }
  int GetSeriesCount() const { return static_cast<int>(series_.size()); }
  // Checked access: an index outside the table throws std::out_of_range.
  Entry& GetEntry(int e) { return entries_.at(static_cast<std::size_t>(e)); }
  const Entry& GetEntry(int e) const { return entries_.at(static_cast<std::size_t>(e)); }
  Series& GetSeries(int s) { return series_.at(static_cast<std::size_t>(s)); }
  const Series& GetSeries(int s) const { return series_.at(static_cast<std::size_t>(s)); }
  EntryResults& GetResults(int e) { return results_.at(static_cast<std::size_t>(e)); }
  const EntryResults& GetResults(int e) const { return results_.at(static_cast<std::size_t>(e)); }
  FitCurve& GetFitCurve(int e) { return fitCurves_.at(static_cast<std::size_t>(e)); }
  const FitCurve& GetFitCurve(int e) const { return fitCurves_.at(static_cast<std::size_t>(e)); }
  std::span<Entry> Entries() { return entries_; }
  std::span<const Entry> Entries() const { return entries_; }
  std::span<Series> AllSeries() { return series_; }
  std::span<const Series> AllSeries() const { return series_; }

  // What one entry of `channels` channels (without samples), one series
  // (without segments) and one stimulus segment of a series hold: what a
  // reader charges to its ReadBudget for each before it makes them. Every
  // series pays for its own segments, also where several name one protocol.
  static std::uint64_t BytesPerEntry(int channels);
  static std::uint64_t BytesPerSeries();
  static std::uint64_t BytesPerSegment();

  // Empties the recording, then makes `entryCount` fresh entries (each with
  // its results block and fit curve) and `seriesCount` fresh series. Returns 1.
  int AllocTables(int entryCount, int seriesCount);
  int AllocEntryTables(int entryCount);
  int AllocSeriesTable(int seriesCount, const VarMeanDefaults& varMeanDefaults = {});
  // Gives every channel of entry e that has a leak flag a leak trace as long
  // as its samples (the samples are sized by Entry::SetChannelNumPoints). Returns 1.
  int AllocEntryData(int e);
  // Releases the samples and leak traces of entry e (its channels get 0 points).
  void FreeEntryData(int e);
  // Sizes entry e's fit curve for `count` values (zeroed) and marks it present. Returns 1.
  int AllocFitCurve(int e, int count);
  void FreeFitCurve(int e);
  // Empties the recording (and ends the load-in-progress state).
  void Clear();
  void FreeTables();

  // --- transfers and copies ---
  // Moves the tables (entries, series, results, fit curves, root flags and
  // source format) out of `from`, which is left empty; the header stays.
  void MoveTablesFrom(Recording& from);
  // A deep copy of everything but the pH model.
  void CopyAllButPhModel(const Recording& from);
  // Hands the channel tables of every entry to the caller, in entry order;
  // each entry keeps one empty channel.
  std::vector<std::vector<EntryChannel>> DetachAllChannels();

  // --- helpers ---
  // The first series that holds entry e; 0 when none does.
  int FindSeriesOfEntry(int e) const;
  double GetSeriesScale(int s, int settingsChannel) const;
  // The unit of series s's values: its own, or the recording's.
  std::string UnitOfSeries(int s) const;
  // Stores x as the series' Gain and as the current-channel scale of its entries.
  double SetSeriesScale(int s, double x, int settingsChannel);
  // Every channel of every entry takes its series' Gain as scale.
  void ApplySeriesScales();
  int GetMaxNumPoints(int s, int settingsChannel) const;
  // Exchanges two entries of one series with their results and fit curves:
  // 0 for an index outside the table or entries of different series.
  int SwapEntries(int a, int b);
  void MarkEntryChanged(int e);
  void ClearEntryChanged(int e);
  void MarkSeriesChanged(int s);
  void ClearSeriesChanged(int s);
  void ClearAllChanged();

  // --- series arrays ---
  // The analysis file keeps a series' segment count in 16 bits: a segment
  // table holds at most this many.
  static constexpr int kMaxStimSegments = 32767;
  // Segment table of series s with `count` fresh segments (limited to 0 ..
  // kMaxStimSegments). 0 for an index outside the table.
  int AllocStimSegments(int s, int count);
  void FreeStimSegments(int s);
  // Unless they exist: the five noise arrays for the first noise count. Returns 1.
  int AllocNoiseArrays(int s);
  void FreeNoiseArrays(int s);
  // Both spectrum arrays for n values (kept when they exist with that length). Returns 1.
  int AllocSpectrumArrays(int s, int n);
  void FreeSpectrumArrays(int s);
  // Releases the amplitude-histogram, variance-mean, spectrum, series-fit and
  // dwell-time records of series s (ResetSeriesAnalysis: the same; with owned
  // arrays forgetting and freeing are one).
  void FreeSeriesAnalysis(int s);
  void ResetSeriesAnalysis(int s);
  // After the tables went to another owner: changed flags cleared, every
  // series' six records emptied, every entry without baseline points.
  void ResetAnalysisRecords();

  // --- stimulus geometry (values in V and s unless said otherwise) ---
  // The x value of entry e of series s in series plots: mV or ms for a
  // segment, the entry number, or s since entry `firstEntry`.
  double GetXValue(int e, int firstEntry, int s, const XValueChoice& choice, int* usedVoltage = nullptr) const;
  // Voltage and duration of segment k as applied to entry e (firstEntry < 0:
  // the first entry of e's series). 1, or 0 for an invalid request.
  int GetStimSegmentValues(int e, int firstEntry, int k, double* voltage, double* duration) const;
  double GetSegmentVoltage(int k, int e) const;
  // The time (s) at which segment k begins in entry e: the sum of the
  // durations of the segments before it as applied to e (negative ones
  // count as 0).
  double GetSegmentStartTime(int k, int e) const;
  // Every segment of entry e's series as applied to e: segment 0 begins at
  // sample 0, segment k at the first sample at or after its start time
  // (FirstSampleAtOrAfter), and each ends where the next begins. Every
  // command that places segments in samples takes them from here, so that
  // all agree on each boundary. Empty without a series, segments or a
  // sample interval.
  std::vector<SegmentSpan> GetSegmentSpans(int e) const;
  // First and last sample (both included) of segment k in entry e; the last
  // is first - 1 for a segment shorter than half a sample.
  bool GetSegmentRange(int k, int e, int* start, int* end) const;
  // The segment that holds sample i of entry e (0 when none does).
  int FindStimSegment(int e, int i) const;
  // The stimulus voltage at every sample of entry e's current channel.
  bool GetStimulusTrace(int e, int settingsChannel, std::vector<double>& values) const;

  // --- the analysis file (AnalysisFile.h has the reader and its options) ---
  // Reads a whole analysis file; this recording is replaced only when the
  // read succeeds. Nonzero on success, 0 on failure (no message shown).
  int ReadFromFile(BinaryFile& file);
  int ReadFromFile(BinaryFile& file, const AnalysisFileOptions& options);
  // The same, showing the file's messages: 1, or -1 after a failure, with
  // this recording as it was.
  int LoadFile(BinaryFile& file);
  int LoadFile(BinaryFile& file, const AnalysisFileOptions& options);
  // Writes version 18 from position 0 of a file opened for writing and
  // truncated by the caller; sets the version text. Write failures throw
  // FileException. Returns 1.
  int WriteToFile(BinaryFile& file);
  // Writes any version 1 .. 18 (tests and tools make older files with it).
  void WriteToFileAsVersion(BinaryFile& file, int version);
  void WriteNoiseArrays(BinaryFile& file, std::uint64_t& position, int s, int version) const;
  void WriteSpectrumArrays(BinaryFile& file, std::uint64_t& position, int s, int version) const;
  void WriteFitCurve(BinaryFile& file, std::uint64_t& position, int e, int version) const;
  bool ReadNoiseArrays(BinaryFile& file, std::uint64_t& position, int s, int version, FileReadError* error);
  bool ReadSpectrumArrays(BinaryFile& file, std::uint64_t& position, int s, int version, FileReadError* error);
  bool ReadFitCurve(BinaryFile& file, std::uint64_t& position, int e, int version, FileReadError* error);

  // Defined in Recording.cpp: the copies and the comparison of a record this
  // size are compiled there once, not in every file that copies one.
  Recording();
  Recording(const Recording&);
  Recording(Recording&&) noexcept;
  Recording& operator=(const Recording&);
  Recording& operator=(Recording&&) noexcept;
  ~Recording();
  bool operator==(const Recording&) const;

 private:
  bool ValidEntry(int e) const { return e >= 0 && e < GetEntryCount(); }
  bool ValidSeries(int s) const { return s >= 0 && s < GetSeriesCount(); }
  // Duration (s) of segment k of series s for entry e, counted from the series' first entry.
  double SegmentDuration(int s, int k, int e) const;

  std::vector<Entry> entries_;
  std::vector<Series> series_;
  std::vector<EntryResults> results_;
  std::vector<FitCurve> fitCurves_;
};

