// Leak subtraction from a recorded leak: a whole other series of the
// recording (Series - Series), the single trace of the trace clipboard
// (scaled by one factor, or per sweep by the voltage step at the relevant
// segment), and the averages of a range of series less the averaged leak
// series, built in the trace clipboard.
//
// The factor of a P/n leak is the ratio of the data protocol's voltage
// steps to the leak protocol's ("auto scale"), or the user's multiplier.
// Work is on the current channel; results are stored truncated toward
// zero. A command that refuses returns the text of its "Sorry" box and
// changes nothing; a result that would not fit in a sample is such a
// refusal (kSampleRangeMessage). `backup` (the caller's copy into the trace
// clipboard) runs once every check has passed, before any sample changes.
#pragma once

#include <functional>
#include <string>

#include "core/recording/Recording.h"
#include "editing/TraceArithmetic.h"
#include "editing/TraceClipboard.h"

// The ratio of the data protocol's steps to the leak protocol's, or why
// there is none.
struct StepRatio {
  double ratio = 0.0;
  std::string message;
};

// Over `sweeps` sweeps k and every segment i of `data`: wherever the data
// level V(i) + k dV(i) steps (by more than 1 uV) from the level before it
// (the holding voltage before segment 0), the leak protocol must step at
// the same segment, and every such step must give the same ratio within
// 0.0001. The leak protocol is read at the data protocol's segment indexes.
StepRatio ProtocolStepRatio(const Series& data, const Series& leak, int sweeps);

struct SeriesLeakRequest {
  int dataSeries = 0;
  int leakSeries = 0;
  double multiplier = 1.0;
  bool autoScale = true;
  // ZeroSubtract: the level (physical units) of the leak entry, removed
  // from its samples before scaling. Unset: no level is removed.
  std::function<double(int leakEntry)> leakLevel;
};

// Series - Series: entry k of the data series less entry k of the leak
// series times the factor (converted from leak into data sample units).
std::string SubtractLeakSeries(Recording& recording, const SeriesLeakRequest& request, int settingsChannel,
                               const Backup& backup);

// The first entry of `buffer` times one factor (the multiplier, or the step
// ratio of the series' protocol to the buffer's) subtracted from every
// entry of the series, in the series' sample units.
std::string SubtractScaledBufferTrace(Recording& recording, const Recording& buffer, int series, double multiplier,
                                      bool autoScale, int settingsChannel, const Backup& backup);

// The voltage step (mV) into `segment` for entry e of series s: its level
// less the level of the segment before (the holding voltage before
// segment 0), with the protocol's increments and factors applied.
double SegmentStep(const Recording& recording, int s, int e, int segment);

// The first entry of `buffer` subtracted from entry k of the series times
// the multiplier or, with autoScale, times step k / the buffer's step at
// the relevant segment (one below 1 counts as 0), in the series' sample
// units. A buffer without a step there is refused.
std::string SubtractBufferTraceByRelSegment(Recording& recording, const Recording& buffer, int series,
                                            double multiplier, bool autoScale, int relevantSegment,
                                            int settingsChannel, const Backup& backup);

// Average and subtract leak, with 1-based series numbers as its dialog
// keeps them. On success the clipboard holds one series: per series of
// first..last (the leak series left out) the mean of its entries, less the
// mean of the leak series' entries when subtractLeak is set, all in the
// scale of largest magnitude. The caller has ordered first <= last and
// checked the numbers against the recording.
struct AverageLeakRequest {
  int first = 1;
  int last = 1;
  int leak = 1;
  bool subtractLeak = true;
};
struct AverageLeakResult {
  bool built = false;
  std::string message;  // a "Sorry" box; empty with built false: nothing to do
};
AverageLeakResult AverageAndSubtractLeak(TraceClipboard& clipboard, const Recording& recording,
                                         const AverageLeakRequest& request, const TraceClipboard::Context& context);

// Empties the clipboard and gives it one series copied from `series` of
// the source (first entry 0, one channel, analysis results cleared) with
// `entries` one-channel entries of `points` zero samples in the given
// scale, without leak traces.
Series& StartResultSeries(TraceClipboard& clipboard, const Recording& source, int series, int entries, int points,
                          double scale, const TraceClipboard::Context& context);

inline constexpr const char* kNoBufferEntryMessage = "no entry in the buffer";
inline constexpr const char* kBufferAttentionMessage = "More than 1 entry in buffer: only the first entry will be used";
