// Capacity correction with a scaled step template: the capacitive
// transient of one voltage step is removed from a stretch of each trace by
// adding a copy of another stretch (the transient of a second step, taken
// from the same trace or from the mean trace of the range), scaled by minus
// the ratio of the two steps. No fit and no model: the template is the
// recorded current itself.
//
// Step levels are the protocol's raw levels: segment k applied to the
// entry at position w of its series is V(k) + w dV(k); before the first
// and after the last segment the holding level stands, without increment.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/recording/Recording.h"

struct StepLevel {
  double V = 0.0;
  double DV = 0.0;
  double At(int w) const { return V + w * DV; }
};

// Segment k of the series; k < 0 or k >= the segment count: the holding level.
StepLevel SegmentLevel(const Series& series, int k);

// The factor of an entry is -(numerator step) / (denominator step), each
// step taken from one level to another at the entry's position.
struct StepRatio {
  StepLevel numeratorFrom, numeratorTo, denominatorFrom, denominatorTo;
  // The protocol steps the ratio's levels from entry to entry.
  bool increments = false;

  double On(int w) const { return numeratorTo.At(w) - numeratorFrom.At(w); }
  double Off(int w) const { return denominatorTo.At(w) - denominatorFrom.At(w); }
};

// Steps of 1e-6 V or less count as no step.
inline constexpr double kNoStepVolts = 1e-6;
// Increments of 1e-5 V or less count as none.
inline constexpr double kNoIncrementVolts = 1e-5;

// Capacity correction: the step into segment r over the step out of it
// (r limited to the series' segments).
StepRatio CapacityCorrectionRatio(const Series& series, int r);
// Separated segments: the step into data segment d over the step into
// leak segment k.
StepRatio SeparatedSegmentsRatio(const Series& series, int d, int k);

// Samples from..to (inclusive) are corrected; the template index starts at
// templateStart, moves one ahead before every corrected sample and, once
// past templateEnd - 1, goes back by length: the template stretch repeats
// its last `length` samples when the corrected stretch is the longer.
struct TemplateWalk {
  int from = 0;
  int to = -1;
  int templateStart = 0;
  int templateEnd = 0;
  int length = 0;
};

// At most 20 samples of template, fewer when the stretch is shorter.
inline int TemplateLength(int begin, int end) { return end >= begin + 20 ? 20 : end - begin; }

// sum over the entries first..last that have sample i, over the range's
// entry count; as long as entry first.
std::vector<double> RangeMeanTrace(const Recording& recording, int first, int last, int settingsChannel);

struct StepTemplateResult {
  // Something was written (the backup ran).
  bool changed = false;
  // With increments: each corrected entry's factor (4 significant digits),
  // "; " between them.
  std::string factors;
  // Why nothing was changed.
  std::string refusal;
};

// Corrects entries first..last of the series: without increments every
// entry with the factor at position 0, the template the mean trace when
// useMean, else each entry's own samples; with increments each entry with
// its own factor and its own samples, an entry whose denominator step is
// no step left as it is. A zero template length changes nothing (and
// backs up nothing). `backup` runs before the first sample changes.
StepTemplateResult CorrectWithStepTemplate(Recording& recording, int first, int last, int series, int settingsChannel,
                                           const StepRatio& ratio, bool useMean, const TemplateWalk& walk,
                                           const std::function<void()>& backup);
