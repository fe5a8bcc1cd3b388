// Automatic removal of line-frequency pick-up, entry by entry: one sine
// fitted by turns in phase, amplitude and frequency (minimising the change
// of the sum of squares, or the total variation of the residual), or N
// sines at support points spread over the entry and blended linearly
// between them (total variation). The fitted correction is subtracted from
// the stored samples. Keys steer a running fit: s aborts the command, r
// ends the current entry early.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "noise/LineFrequency.h"

class Recording;
class VudSettings;

// The sine being fitted with its sample interval (s): the trace pane's
// sine members, which the interactive sine mode shows afterwards.
struct WorkingSine {
  SineWave sine;
  double dt = 0.0;
};

// Over y[0..n-1] with r_i = y_i - sine at i (unrounded):
// sum (r - mean r)^2 - sum (y - mean y)^2, negative when the sine lowers
// the variance (about the mean, so that a sine cannot score by cancelling
// part of the trace's offset) ...
double SineSquaresChange(const std::int32_t* y, int n, const WorkingSine& sine);
// ... and the total variation sum |r_i - r_{i-1}| (0 for n <= 1).
double SineResidualVariation(const std::int32_t* y, int n, const WorkingSine& sine);

// --- N support points ---

// Support point k of an n-point entry sits at x_k = n k / (N - 1); pairs
// holds (phase_k, amplitude_k) for k = 0..N-1, frequencies N values (Hz).
struct SupportSines {
  std::vector<double> pairs;
  std::vector<double> frequencies;
  int Count() const { return static_cast<int>(frequencies.size()); }
  SineWave Sine(int k) const;
};
// The correction at sample i: the blend by distance of the sines of the
// support points on either side of i. Samples at or beyond n (a longer
// paired entry) take the last support point's sine. `used` (may be null)
// receives the sine of the right-hand support point.
double InterpolatedSineAt(int i, int n, const SupportSines& support, double dt, SineWave* used = nullptr);
// The total variation of y minus the correction.
double InterpolatedSineVariation(const std::int32_t* y, int n, const SupportSines& support, double dt);

// --- the commands' run over entries ---

enum class LineRemovalMethod {
  SquaresChange,  // one sine, change of the sum of squares
  Variation,      // one sine, total variation
  VariationN,     // the settings' number of support points, total variation
};

struct LineRemovalRange {
  int first = 0;
  int last = 0;
  // Entry t + pairDelta is changed with entry t's correction.
  bool paired = false;
  int pairDelta = 0;
};

class LineFitIo {
 public:
  virtual ~LineFitIo() = default;
  // The key poll of long computations (0 when none, else its code).
  virtual int PollKeys() = 0;
  // Replaces the progress line.
  virtual void Progress(const std::string& text) = 0;
};

// Fits and subtracts entry by entry with the settings' rounds, iterations,
// step size, start phase, amplitude (physical units, updated after each
// amplitude stage) and line frequency. The analysed samples include the
// leak while leak subtraction is off; the subtraction changes the stored
// samples. An entry's fit is kept only when it does better than the trace
// as it was: for the sum of squares, when the trace it leaves has a smaller
// variance; for the variation methods, when it lowers the trace's own total
// variation. Else the entry, its paired entry, the settings and `working`
// stay as they were before it.
struct LineRemovalRun {
  // False when s aborted the run: the entries before the current one are
  // done, the rest are not.
  bool finished = false;
  // The entries whose fit was not kept.
  std::vector<int> unchanged;
};
LineRemovalRun RemoveLineFrequencyAuto(Recording& rec, int channel, const LineRemovalRange& range,
                                      LineRemovalMethod method, VudSettings& settings, WorkingSine& working,
                                      LineFitIo& io);

// The one series that holds every entry the run may change (the range and
// its paired entries), or -1 when they lie in several: then no copy of one
// series can undo the run.
int SeriesHoldingRun(const Recording& rec, const LineRemovalRange& range);

// The message for entries (0-based) whose fit was not kept; empty for none.
std::string NoBetterFitMessage(const std::vector<int>& entries);
