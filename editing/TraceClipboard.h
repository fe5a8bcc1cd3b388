// The trace clipboard: a recording of its own beside the documents, into
// which entries and series are copied before they are changed, cut or
// pasted elsewhere. Nothing is shared between the clipboard and a document:
// every fill copies, every paste copies again, and the recording being
// pasted into keeps (moves) what it already owned.
//
// Indices are 0-based entry and series indices of the recording named. An
// index that does not name an entry or series of that recording makes an
// operation do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/recording/RecordingTables.h"
#include "core/recording/VarMeanRecord.h"

// --- recording helpers shared by the clipboard and the editing commands ---

// A clipboard copy of an entry: every field, reduced to the settings'
// current channel, without the "changed" mark.
Entry ClipboardEntryCopy(const Entry& source, int settingsChannel);
// Every entry loses its fit curve; every series loses its noise and
// spectrum arrays and gets its six analysis records reset.
void ClearAnalysisResults(Recording& recording, const VarMeanDefaults& varMeanDefaults = {});
// The target series' segments become copies of the source series' segments.
void CopyStimSegments(int sourceSeries, int targetSeries, const Recording& source, Recording& target);
// Gives the entry `channels` fresh channels; channel 0 keeps the point
// count (samples set to 0) and leak flag of the settings' current channel
// and takes `scale`.
void ResetEntryChannels(Recording& recording, int entry, int channels, double scale, int settingsChannel);
void ResetAllEntryChannels(Recording& recording, int channels, double scale, int settingsChannel);
// Empties the recording: no entries, no series (the header stays).
void ClearRecording(Recording& recording);
// Empties `target` and gives it the source's header and one series, a copy
// of the source series' record with first entry 0 and `entries` fresh
// entries; returns that series.
Series& StartOneSeries(Recording& target, const Recording& source, int series, int entries);

// --- traces that join a series or an entry of another recording ---
// Samples are integers on a scale of their own, and a series is read with
// the scale of its first entry and its own sample interval, so traces that
// move into a series share its interval and one scale with it: one on
// which every value keeps within half of its own step.

// True when a trace of `points` samples taken every `interval` s may stand
// in a series sampled every `seriesInterval` s: the two are equal, or so
// close that no sample of the trace would move by half a sample.
bool SameSampleInterval(double interval, double seriesInterval, long long points);
// "50 µs": a sample interval as the messages name it.
std::string SampleIntervalText(double seconds);
// The values on scale `to` (physical units per unit) instead of `from`,
// each rounded to the nearest step of `to`; none when one would not fit in
// 32 bits or `to` is no usable scale.
std::optional<std::vector<std::int32_t>> Rescaled(std::span<const std::int32_t> values, double from, double to);
// Brings every channel of the entry onto scales[c] (its samples and leak
// trace, and the baseline points with the first channel), each value
// rounded to the nearest step. False, with the entry unchanged, when a
// value would not fit in 32 bits.
bool ToScales(Entry& entry, const std::vector<double>& scales);
// The step on which values stored in steps of `step` and of `other` stand
// together, each within half of its own step: `step` itself when `other` is
// no finer; else `step` divided by a whole number, no coarser than `other`,
// and where the two steps are in a ratio of small whole numbers, their
// common divisor, on which both keep their values exactly. Values of
// `step` always move by a whole multiple.
double CommonStep(double step, double other);
// The refusals, naming where the data were to go ("series 2", 1-based) and,
// where they are not the clipboard's, whose data they are ("Series 3 is",
// "Series 3 holds").
std::string IntervalRefusal(double interval, const std::string& target, double targetInterval,
                            const std::string& subject = "The clipboard's data are");
std::string ScaleRefusal(const std::string& target, const std::string& subject = "The clipboard's data hold");
// The values of `target` ("Series 2") and of what joins it would not fit in
// 32 bits on the finer steps that `finer` ("series 3") brings.
std::string FinerStepsRefusal(const std::string& target, const std::string& finer = "the clipboard's data");
std::string SeriesName(int series);
// Why the entries of series `from` cannot join series `into` of the same
// recording as they are: "Series 3 is sampled every ..."; empty when their
// sample intervals agree.
std::string SeriesIntervalRefusal(const Recording& recording, int from, int into);

// One-channel entries brought onto one scale: the first's, made finer
// (CommonStep) where a later entry's steps are finer. `series[k]` is the
// 0-based series entry k comes from, for the refusal, which names the
// series whose values would not fit in 32 bits and the one whose scale or
// finer steps they meet. On a refusal the entries are of no further use.
std::string OntoOneScale(std::vector<Entry>& entries, const std::vector<int>& series);

// Appends copies of the entries of the series `from` of `source` (in order,
// each reduced to the settings' channel, without "changed" marks) to the end
// of series `into` of `target`, as Merge entries after does, on a step that
// keeps every value within half of its own step (the series' entries move
// by whole multiples of theirs when that step is finer). `source` may be
// `target`. The refusals name `into` as series `intoNumber` (1-based) and
// the series of `source` by their numbers; a refusal changes nothing.
std::string AppendSeries(Recording& target, int into, int intoNumber, const Recording& source,
                         std::span<const int> from, int settingsChannel);

class TraceClipboard {
 public:
  Recording recording;
  // Set by every fill to (entry count == 1); the entry-level pastes need it.
  int clipboardHoldsOneEntry = 0;
  // The tree pane's "Data to paste" reminder; the callers set and clear it.
  int pasteReminder = 0;

  // What a fill takes from the live settings.
  struct Context {
    int settingsChannel = 0;
    VarMeanDefaults varMeanDefaults;
  };

  int EntryCount() const { return recording.GetEntryCount(); }

  // The whole series; its scale becomes that of its first entry. With
  // markChanged the source series and its entries get the "changed" mark.
  void CopySeries(int series, Recording& source, bool markChanged, const Context& context);
  // Entries first..last (inclusive) with the record of `series`.
  void CopyEntries(int first, int last, int series, Recording& source, bool markChanged, const Context& context);
  // One entry as a one-entry series whose segments are made concrete for
  // that sweep.
  void CopyEntry(int entry, int series, Recording& source, bool markChanged, const Context& context);

  // Inserts every clipboard series with its entries before `series`
  // (series == count appends). The pasted copies carry the "changed" mark.
  void PasteSeriesBefore(int series, Recording& target);
  void PasteSeriesAfter(int series, Recording& target) { PasteSeriesBefore(series + 1, target); }
  // Inserts the single clipboard entry before `entry` into `series`; entry
  // may be one past the series' last entry. The entry's samples, leak trace
  // and baseline points go onto the series' scale (that of its first entry;
  // a one-channel entry takes the scale of the settings' channel), made
  // finer (CommonStep) where the entry's steps are finer, so that every
  // value keeps within half of its own step: the series' entries then move
  // by whole multiples of their steps. Returns why the entry cannot join
  // the series (another sample interval, or values that would not fit in
  // 32 bits), and then changes nothing; empty otherwise.
  std::string PasteEntryBefore(int entry, int series, Recording& target, int settingsChannel = 0);
  std::string PasteEntryAfter(int entry, int series, Recording& target, int settingsChannel = 0) {
    return PasteEntryBefore(entry + 1, series, target, settingsChannel);
  }
  // Inserts all clipboard entries after `entry` into `series`, unmarked, on
  // one scale with the series as PasteEntryBefore does, or returns why they
  // cannot join it; refuses a clipboard of more than one series ("Sorry"
  // box).
  std::string MergeEntriesAfter(int entry, int series, Recording& target, int settingsChannel = 0);

 private:
  // Copies of the clipboard's entries inserted before `at` into `series`
  // (PasteEntryBefore, MergeEntriesAfter); `mark` gives them the "changed"
  // mark.
  std::string JoinSeries(int at, int series, Recording& target, int settingsChannel, bool mark);
};

// Fills `target` (emptied first) with a one-entry series holding the entry;
// the clipboard's own copy is TraceClipboard::CopyEntry. Returns false when
// the indices name no entry of that series.
bool CopyEntryInto(Recording& target, int entry, int series, Recording& source, bool markChanged,
                   const TraceClipboard::Context& context);

// The backup of a selection: the whole series when the range is one, else
// its first entry as a one-entry series.
struct EntryRange;
void CopyRangeToClipboard(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, bool markChanged,
                          const TraceClipboard::Context& context);

// Removes the series with its entries.
void DeleteSeries(int series, Recording& recording);
// Removes the entry from its series; the only entry of a series takes the
// series with it.
void DeleteEntry(int entry, int series, Recording& recording);
