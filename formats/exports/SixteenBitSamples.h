// Two-byte sample formats hold -32768..32767. Exports to them never cut a
// sample to its low 16 bits: samples that do not fit are brought onto the
// 16-bit grid their range needs. Samples read through a reader that spreads
// them over a wider grid (the ABF library puts 16-bit data on a 30-bit one)
// keep their own least step as that grid's step, and so come back as they
// were recorded; otherwise the grid's step is the smallest whole divisor
// that brings every sample into range. A format with a scale in its header
// multiplies it by the step.
#pragma once

#include <cstdint>
#include <set>

#include "formats/exports/TraceSelection.h"

inline bool FitsSixteenBits(std::int64_t v) { return v >= -32768 && v <= 32767; }

// v / k rounded to the nearest whole number, halves away from zero.
std::int64_t DivideRounded(std::int64_t v, std::int64_t k);

// The smallest k >= 1 for which every value of the span, divided by k and
// rounded, lies in -32768..32767.
std::int64_t SixteenBitDivisor(const ValueSpan& span);

class SixteenBitGrid {
 public:
  // Every sample to be written, then Finish once.
  void Add(std::int64_t v);
  void Finish();

  // Sample units per unit of the two-byte file (1 when the samples fit).
  double Step() const { return step_; }
  // Some sample moves by more than half of the samples' own least step.
  bool Changes() const { return changes_; }
  // The largest move of a sample, in sample units.
  double LargestChange() const { return largestChange_; }
  // v on the grid.
  std::int16_t Narrow(std::int64_t v) const;

 private:
  // 16-bit data never holds more levels than this; beyond it the least
  // step is not looked for.
  static constexpr std::size_t kMostLevels = 1 << 16;
  // The samples' least step: the smallest distance between two levels,
  // refined over their whole range so that a step that is not a whole
  // number of sample units is found to many digits.
  static double OwnStep(const std::set<std::int64_t>& levels);

  ValueSpan span_;
  std::set<std::int64_t> levels_;
  bool tooManyLevels_ = false;
  double step_ = 1.0;
  bool changes_ = false;
  double largestChange_ = 0.0;
};

// The grid of a selection's exported samples (TraceSelection::EntryRange
// of every entry, the leak added as the selection says).
SixteenBitGrid SixteenBitGridOf(const TraceSelection& selection);
