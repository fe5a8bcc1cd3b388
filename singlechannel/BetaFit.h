// The beta-distribution fit of an amplitude histogram, for channels that
// flicker faster than the filter: the fraction f = (i - iClosed) / (iOpen -
// iClosed) follows a beta density of shapes a and b, blurred by the
// baseline noise and scaled by an amplitude. The parameters are A[0..5] of
// the settings (a, b, amplitude in counts, sigma, iOpen, iClosed, in pA),
// fitted where their fit flags are set.
#pragma once

#include <array>
#include <vector>

#include "core/recording/AmpHistoRecord.h"

class VudSettings;
struct FitLoopIo;

inline constexpr int kBetaParameters = 6;

// The curve's work tables, one value per bin (with room to spare).
struct BetaWork {
  std::vector<double> density;
  std::vector<double> curve;
};

// Sum over bins 1..binCount-1 of (count - curve)^2, where the curve is the
// beta density of p (a, b, amp, sigma, iOpen, iClosed) over the fractions
// of the first and last bin, smoothed by the noise, turned to the
// amplitude axis and scaled by amp; work.curve holds it afterwards. 0 for
// fewer than 2 bins.
double BetaObjective(const AmpHistoRecord& record, const double* p, BetaWork& work);

// Whether the open and closed level of A[] can span a fraction axis.
bool BetaLevelsDiffer(const VudSettings& settings);

// The fit: non-positive a, b, amp and sigma start at 1e-9; MaxIter + 1
// evaluations with StepSize, s or STOP ending early. A[] receives the best
// point, the record's beta parameters A[0..5]. Returns the final objective.
double FitBetaDistribution(AmpHistoRecord& record, VudSettings& settings, FitLoopIo& io, BetaWork& work);
