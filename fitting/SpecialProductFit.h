// The special product of the parameter array, fitted to one trace:
//   y(t) = A0 (1 - A1 exp(-t/A2))^2 (1 + A3 exp(-t/A4)),
// an activation squared times a decay, t in seconds from the curve start.
// The free parameters among A1..A4 are those whose fit flag is set; A0 is
// always solved linearly (A0 = Σ y m / Σ m^2 over the fitted points, m the
// bracketed product), whatever its flag says. The simplex runs the fit loop
// with the keys s and STOP only, FitMaxIter rounds (none when nothing is
// free), starting from the values in the settings; the best values are
// written back into A[0..4], so that a run over several entries starts each
// from where the previous one ended.
#pragma once

#include "fitting/FitLoop.h"

class VudSettings;

struct SpecialProductTrace {
  // count values in physical units, from the curve start.
  const double* y = nullptr;
  int count = 0;
  // The last nFit of them are fitted.
  int nFit = 0;
  // Sample interval, s.
  double interval = 0.0;
};

// model[0..count-1] receives A0 m(t) at every point with the fitted
// parameters. Returns the residual sum of squares over the fitted points
// and how the simplex ended (it stops once converged), or a negative value
// (nothing changed) when the trace is unusable.
FitResult FitSpecialProductTrace(VudSettings& settings, const SpecialProductTrace& trace, double* model,
                                 FitLoopIo& io);
