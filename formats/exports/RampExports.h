// The two ramp exports. Envelope ramps: a window of sample indexes of the
// first entry, moved on by the segment increment for each further entry,
// written beside a voltage that runs linearly from v1 to v2 (a file).
// Ramp segment: one stimulus segment of every entry against the voltage
// that ramps from the previous segment's to the segment's own (a text for
// the clipboard).
#pragma once

#include <string>

#include "formats/exports/AsciiTraceWriters.h"

class Recording;

struct EnvelopeRampPlan {
  // The window, as sample indexes of the range's first entry (lo <= hi).
  int lo = 0;
  int hi = -1;
  // Samples by which the window moves on from one entry to the next (may be negative).
  int increment = 0;
  double v1 = 0.0;  // mV, the first row's voltage
  double v2 = 0.0;  // mV, reached one row after the last
  // Current unit per A (1e12 for pA).
  double unitFactor = 1e12;
};

// Row r = j - lo for j = lo..hi: v1 + r (v2 - v1) / (hi - lo + 1), then for
// entry q of the selection its stored sample j + q x increment times the
// scale, when that index lies inside the entry (else nothing).
ExportEnd WriteEnvelopeRamps(const TraceSelection& selection, const EnvelopeRampPlan& plan, TextTarget& out,
                             StopPoll& stop);

// Ramp units: 0 A, 1 µA, 2 pA.
inline constexpr int kRampAmpere = 0;
inline constexpr int kRampMicroAmpere = 1;
inline constexpr int kRampPicoAmpere = 2;

// Segment k (0 <= k < the series' segment count) of entries first..last:
// one line per sample of the longest segment, per entry a cell "voltage
// (mV)\tcurrent" with 7 significant digits, or "0\t 0" where the entry's
// segment (or its trace) has ended; cells joined by tabs, lines ended by CR
// LF. The voltage runs from the previous segment's (the holding voltage for
// segment 0) to the segment's own.
std::string RampSegmentText(const Recording& recording, int series, int first, int last, int k, int channel,
                            int unit);
