// Ohmic leak, I = g (V - Erev), subtracted segment by segment of the
// stimulus protocol: every segment's voltage gives the leak current, and
// the samples in the segment's time span are lowered by it. g and Erev come
// from the sweep's own current in one segment, from two coefficients, or
// from a straight line fitted to the currents of a few sweeps (an IV).
//
// Voltages and durations are those the protocol applies to each entry
// (Recording::GetXValue), leak values are in sample units and subtracted
// truncated; samples after the last segment keep their values. A result
// beyond 32 bits refuses the whole change (kSampleRangeMessage) before
// `backup` runs; other refusals return the text of a "Sorry" box.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/recording/Recording.h"
#include "editing/TraceArithmetic.h"

// Entries first..last of one series. Entry j's conductance comes from its
// current(j) (sample units, measured by the caller) at the level of
// `segment` in the series' table, V + k dV for the k-th sweep: g = I /
// (V - Erev), 0 within 0.1 mV of Erev. Segments lie where
// Recording::GetSegmentSpans puts them, every boundary moved `offset`
// samples later (segment 0 still begins at sample 0).
std::string SubtractOhmicLeak(Recording& recording, int segment, double erevMilliVolt, int first, int last,
                              int offsetSamples, const std::function<double(int entry)>& current,
                              int settingsChannel, const Backup& backup);

// Entries first..last of one series: every segment, where
// Recording::GetSegmentSpans puts it, loses trunc(leakAt(V)), V its
// voltage in mV.
std::string SubtractSegmentLeak(Recording& recording, int first, int last,
                                const std::function<double(double milliVolt)>& leakAt, int settingsChannel,
                                const Backup& backup);

// The entries an IV choice of 0..7 takes (7 "First (assume Eleak = 0)" ..
// 0 "Last (assume Eleak = 0)"), within first..last.
std::pair<int, int> LinearLeakEntryRange(int choice, int first, int last);

// The leak line through (mV, current) points: through the origin for one
// point, else the least-squares line; slope per mV, Erev in mV. A line
// that cannot be fitted (one point at 0 mV, all points at one voltage) or
// that is flat (no reversal potential) gives a message instead.
struct LeakLine {
  double slope = 0.0;
  double erevMilliVolt = 0.0;
  std::string message;
};
LeakLine FitLeakLine(const std::vector<double>& milliVolts, const std::vector<double>& currents);

inline constexpr const char* kNoSegmentsMessage = "This series has no stimulus segments.";
