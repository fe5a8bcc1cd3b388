// Commands that change the time axis of traces or move samples along it:
// undersampling by an integer factor, reversal of time (and of the order of
// entries), leading zeros that make the traces of a range end together,
// and the addition of detrended 10 ms stretches to their neighbours. All
// work on the current channel; all but the whole-file undersampling leave
// the previous traces in the trace clipboard. Each returns the text of a
// "Sorry" box, empty when there is nothing to say; a refusal changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "editing/EditRange.h"
#include "editing/Pieces.h"
#include "editing/TraceClipboard.h"

// Resamples n samples in place by the factor k >= 1: m = max(n / k, 1)
// samples, sample i from block i·k .. i·k + k - 1 (cut at the end of the
// trace): its first sample, or with `average` its mean truncated toward
// zero. A trailing part shorter than k is dropped. Returns m; the samples
// after m - 1 are left as they were.
int Undersample(int factor, int n, bool average, std::int32_t* samples);

// The sample interval belongs to the series, so only whole series are
// undersampled: the refusal of a single entry of a series that has others.
std::string UndersampleRefusal(const Recording& recording, const EntryRange& range);
// Unless refused, the range goes into the clipboard (marked changed), each
// entry's samples and leak trace are undersampled, and the series' interval
// grows by the factor.
std::string UndersampleRange(TraceClipboard& clipboard, Recording& recording, const EntryRange& range, int factor,
                             bool average, const TraceClipboard::Context& context);
// Every entry by picking, every series' interval times the factor; no backup.
void UndersampleWholeFile(Recording& recording, int factor, int settingsChannel);

// The range goes into the clipboard (marked changed); each entry's samples,
// leak trace and fit curve run backwards in time (the fit curve stays on
// the samples it covered).
void ReverseTime(TraceClipboard& clipboard, Recording& recording, const EntryRange& range,
                 const TraceClipboard::Context& context);
// Entries first..last in reverse order, each with its results and fit curve.
void ReverseEntryOrder(Recording& recording, int first, int last);

// Entries first..last of the series that hold fewer points than the longest
// of them get leading zeros (leak traces too), so that all end together.
// False, with nothing copied or changed, when they already have equal lengths.
bool OverlayEnvelope(TraceClipboard& clipboard, Recording& recording, int first, int last, int series,
                     const TraceClipboard::Context& context);

// The stretch of 10 ms at a sample interval dt: d samples per 10 ms and the
// whole number s = trunc(d + 0.1) used; usable when s >= 1 and d - s <= 0.01.
struct TenMsStretch {
  double samplesPer10ms = 0.0;
  int length = 0;
  double Remainder() const { return samplesPer10ms - length; }
  bool Usable() const { return length >= 1 && Remainder() <= 0.01; }
};
TenMsStretch TenMsStretchOf(double sampleInterval);

// Between the green cursors of each entry (g1, g2 as sample indices) lie E =
// trunc((g2 - g1) / s) stretches of s samples; with E >= 2, stretch j (j =
// 0 .. E-2, in order) gains stretch j+1 less the least-squares polynomial of
// `coefficients` terms through it, each sum truncated toward zero. The range
// goes into the clipboard (marked changed) once the stretch is known usable
// (s at least the number of coefficients).
std::string AddTenMsStretches(TraceClipboard& clipboard, Recording& recording, int first, int last, int series,
                              const TenMsStretch& stretch, int coefficients, const GreenCursorIndices& greenCursors,
                              const TraceClipboard::Context& context);

inline constexpr const char* kNotIntegerStretchMessage = "10 ms not integer number of samples";
