// Leak subtractions of fixed inactivation protocols (sodium-channel work):
// every sweep holds test pulses and small leak pulses at known segment
// numbers. The leak pulse, scaled by the ratio of the test step to the leak
// step, is taken from the test pulse sample by sample; the corrected pieces
// move to the start of the trace, which is shortened to them.
//
// Segment k of an entry has len(k) samples and starts at S(k), where
// Recording::GetSegmentSpans puts it; its level U(k) is in mV, all as the
// protocol applies them to that entry. Reads beyond a trace count as
// zero, writes beyond it are skipped, and no trace grows. Work is on the
// current channel. Every message is returned before any sample changes: a
// wrong protocol, a leak pulse without a voltage step (no factor), or a
// result beyond 32 bits (kSampleRangeMessage).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "editing/TraceClipboard.h"

enum class ScnProtocol {
  kSsi,
  kRfi,
  kSssi,
  kRfi2,
  kBis10,
  kBis10B,
  kOnsetCsi,
  kNewSssi,
  // "New Onset Slow Inactivation" and "New Recovery From Slow Inactivation".
  kNewSlowInact,
};

// The segment count the protocol is recorded with.
int ScnSegmentCount(ScnProtocol protocol);

// Lengths (samples), starts (samples) and levels (mV) of the segments of
// entry e of series s (zero lengths and starts where e has no placement).
struct ScnSegments {
  std::vector<long long> len;
  std::vector<long long> start;
  std::vector<double> level;
};
ScnSegments ScnSegmentsOf(const Recording& recording, int s, int e);

// Entries first..last of one series corrected in place by the protocol.
// The messages are "NSeg != <count>", "incompatible segment length" (10 BIS
// - B), the missing-step refusal and the sample-range refusal.
std::string ScnSubtractRange(Recording& recording, ScnProtocol protocol, int first, int last, int settingsChannel);

// "Onset slow inact" on one series: only its first entry is corrected.
std::string ScnOnsetSlowInactSeries(Recording& recording, int series, int settingsChannel);

// Integer mean of the series' entries sample by sample, over the first
// entry's point count (integer sum divided by the entry count).
std::vector<std::int32_t> SeriesMeanTrace(const Recording& recording, int series, int settingsChannel);

// The three commands that build their result in the trace clipboard. Each
// checks everything before the clipboard is rebuilt, so a refusal leaves
// the clipboard as it was; `caption` names the box of the message.
struct ScnClipboardResult {
  std::string message;
  std::string caption = "Sorry";
  bool Failed() const { return !message.empty(); }
};

// Subtract Leak Singles: data series D, D+2, .. with the leak series between
// them (0-based numbers); each data sweep loses the mean of the leak series
// before and after it times the factor.
struct LeakSinglesRequest {
  int leakSeries = 0;
  int dataSeries = 1;
  double multiplier = 1.0;
  bool autoScale = true;
};
ScnClipboardResult SubtractLeakSingles(TraceClipboard& clipboard, const Recording& recording,
                                       const LeakSinglesRequest& request, const TraceClipboard::Context& context);

// rsi on series first..last (0-based), taken in triplets.
ScnClipboardResult ScnRsi(TraceClipboard& clipboard, const Recording& recording, int first, int last,
                          const TraceClipboard::Context& context);

// "onset slow inact - assume equal sample-t" on series first..last (0-based).
ScnClipboardResult ScnOnsetSlowInactEqualSampleT(TraceClipboard& clipboard, const Recording& recording, int first,
                                                 int last, const TraceClipboard::Context& context);

// Accumulated recovery from one sweep: a trace per test pulse into the
// clipboard, the intervals and their running sums as text lines, and the
// running sums (s) for the external x table.
struct AccumulatedRecovery : ScnClipboardResult {
  std::string text;
  std::vector<double> runningSums;
};
AccumulatedRecovery ScnAccumulatedRecovery(TraceClipboard& clipboard, const Recording& recording, int entry,
                                           const TraceClipboard::Context& context);

// The ten-pulse overlay: entry k of the series shifted later by the time its
// pulse is shorter than the longest, at 50 us per sample.
std::string TenPulseOverlayEnvelope(Recording& recording, int series, int settingsChannel);
// The shift of entry k, in samples.
int TenPulseShift(int k);

inline constexpr const char* kNoLeakStepMessage = "The leak pulse has no voltage step: no scaling factor";
