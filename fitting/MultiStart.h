// Fits whose objective has many minima (sums and products of
// exponentials) start from several points: each candidate start is scored
// by its objective, the fit descends from the lowest, and descends again
// from the next only where the result shows the signs of a poor minimum
// (PoorMinimum.h). The lowest result is kept. A fit that converges where
// it started costs one score per candidate more than a single descent.
#pragma once

#include <functional>
#include <vector>

#include "fitting/FitLoop.h"

using StartPoint = std::vector<double>;

// The starts ordered by `value`, lowest first (equal values keep their
// order). Starts whose value is not below `unusable` are left out; when no
// start is usable starts[fallback] stands alone.
std::vector<StartPoint> RankStarts(const std::vector<StartPoint>& starts,
                                   const std::function<double(const double*)>& value, double unusable,
                                   std::size_t fallback = 0);

// Makes `start` the second of the ranked starts (moved there, or inserted
// when it is not among them), unless it is the first: the start a fit used
// to have alone, so that a fit that descends again ends no worse than from
// there.
void PutSecond(std::vector<StartPoint>& ranked, const StartPoint& start);

struct MultiStartSteps {
  // One descent from the point, leaving its end in the point and setting
  // the fit's End().
  std::function<void(StartPoint& point)> descend;
  // The objective at a point; it also leaves the fit's outputs (the
  // coefficients) of that point, which `suspect` reads.
  std::function<double(const double*)> value;
  std::function<bool(const double*)> suspect;
  // A later descent replaces the kept one only where it ends lower by more
  // than this part of the kept value: descents that reach one minimum end
  // apart by their own tolerance, and the first of them is kept.
  double sameValue = 0.0;
};

struct MultiStartResult {
  StartPoint point;
  double value = 0.0;
  int descents = 0;
};

// Descends from starts[0], then from the next start while the result is
// suspect or has no value, at most `most` times in all; a descent that the
// user stopped or that ran out of rounds ends the tries. Returns the point of lowest value
// (steps.sameValue decides a tie; a
// descent that ended Unevaluable has the value `unusable`), with the
// fit's End() and Limit() set to that descent's.
MultiStartResult DescendFromStarts(LoopFit& fit, const std::vector<StartPoint>& starts, int most,
                                   const MultiStartSteps& steps, double unusable);
