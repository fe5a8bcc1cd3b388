// New series built from several series of a recording, left in the trace
// clipboard for the user to paste; the recording itself does not change.
// Series indices are 0-based. A refused combination leaves the clipboard as
// it was.
#pragma once

#include <string>
#include <vector>

#include "editing/TraceClipboard.h"

struct CombinationResult {
  bool filled = false;  // the clipboard holds the new series
  std::string message;  // the text of a "Sorry" box, when not empty
};

// The clipboard gets series `first`'s entries, each sample the mean of the
// corresponding samples of series first..last, truncated toward zero.
// Needs first < last, the same entry count in every series, and the same
// point count, leak type and scale in corresponding entries.
CombinationResult AverageOfSeries(TraceClipboard& clipboard, int first, int last, Recording& source,
                                  const TraceClipboard::Context& context);

// Groups of `groupSize` consecutive series from `first` on (whole groups
// only) each become one trace: their entries end to end, series by series.
// The protocol of the first group, made concrete for each of its entries and
// with neighbouring segments of equal voltage joined, becomes the series'.
// Each trace takes the fields of its group's first entry, whose scale every
// entry of the group must share; the traces are brought onto one scale
// (OntoOneScale), or the merge is refused naming both series. A finished
// merge may bring a notice ("coul not read a, T").
CombinationResult MergeForNoise(TraceClipboard& clipboard, int first, int last, int groupSize,
                                Recording& source, const TraceClipboard::Context& context);

// One series with series `first`'s record and copies of the entries of
// series first..last in order, on one scale with series first (AppendSeries).
// Returns why a series cannot join the first (another sample interval, or
// values that would not fit in 32 bits), leaving the clipboard as it was;
// empty otherwise.
std::string MergeSeveralSeries(TraceClipboard& clipboard, int first, int last, Recording& source,
                               const TraceClipboard::Context& context);

// One series holding the entries of every series whose name (its tree
// text) is exactly `name`, all on one scale (OntoOneScale), the one the
// series is read with. Not filled, with the clipboard as it was, when none
// is, or (with a message) when a series has another sample interval or
// values that would not fit in 32 bits on that scale.
CombinationResult ExtractSameNameSeries(TraceClipboard& clipboard, const std::string& name, const Recording& source,
                                        const TraceClipboard::Context& context);

// Appends a segment to a protocol; a segment whose voltage equals the
// previous one's (within 1e-15 V) merges with it, taking its duration too.
void AppendJoiningEqualVoltages(std::vector<StimSegment>& segments, const StimSegment& segment);

inline constexpr const char* kAverageScaleMessage = "Not all corresponding entries have the same scale";
inline constexpr const char* kMergeScaleMessage = "Not all entries of a group have the same scale";
inline constexpr const char* kTooManySegmentsMessage = "The joined protocol would hold more than 32767 segments";
