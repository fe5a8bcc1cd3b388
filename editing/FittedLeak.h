// Noise-free models of the leak and capacitive current subtracted instead
// of a recorded, noisy leak trace:
// - one recorded P/n leak trace of a series, its first segment flattened to
//   its mean and its transient between the green cursors replaced by a fit
//   of exponentials, scaled to each sweep's voltage step at the relevant
//   segment and subtracted from every sweep once the recorded leak traces
//   are added back;
// - a constant plus exponentials from the parameter array, passed through
//   the Gaussian filter, subtracted at every voltage step of the protocol
//   scaled by the step.
//
// Both work on the current channel, store their results truncated toward
// zero and refuse (returning the text of a "Sorry" box) before `backup`
// runs and before any sample changes, also when a result would not fit in
// a sample (kSampleRangeMessage).
#pragma once

#include <span>
#include <string>

#include "core/recording/Recording.h"
#include "editing/TraceArithmetic.h"

struct FitLoopIo;

struct FittedLeakRequest {
  int series = 0;
  // The entry whose leak trace is fitted, and the exponentials of the fit.
  int entry = 0;
  int exponentials = 1;
  // At least 1: the step into it scales the leak to each sweep.
  int relevantSegment = 1;
  // The green cursors as sample indices of the entry.
  int greenFirst = 0;
  int greenLast = 0;
  int maxIter = 1000;
};

// Every entry of the series ends up as its recorded trace (samples + leak,
// the leak trace dropped) less the fitted leak times its step over the
// fitted entry's step, less its own mean over the first segment. The fit
// runs in the interactive loop of `io`.
std::string SubtractFittedLeakTrace(Recording& recording, const FittedLeakRequest& request, int settingsChannel,
                                    FitLoopIo& io, const Backup& backup);

// The parameter array as the filtered-exponential model reads it: A[0]
// the offset of the segment boundaries (whole samples), A[1] the reference
// step (V), A[2] the constant and A[3 + 2c], A[4 + 2c] amplitude and time
// constant (s) of exponential c (physical units) for c < components (at
// most 59). For entries first..last of one series, the response to the
// step into every segment but the first, filtered with the Gaussian of
// cutoff frequencyHz, is subtracted times step / A[1].
std::string SubtractFilteredExponentials(Recording& recording, int first, int last, std::span<const double> a,
                                         int components, double frequencyHz, int settingsChannel,
                                         const Backup& backup);

inline constexpr int kMaxFilteredExpComponents = 59;
inline constexpr const char* kReferenceStepTooSmallMessage = "dvrev (A[1]) is too small";
