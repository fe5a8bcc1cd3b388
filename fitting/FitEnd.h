// How a fit engine ended. A point that is not a converged minimum is still
// returned (the user may want to look at it or restart from it), but it is
// never presented as a plain result: the engine's caller shows
// FitEndWarning beside it, in the same place as the result.
#pragma once

#include <string>

enum class FitEnd {
  Converged,       // the convergence test of the engine was met
  IterationLimit,  // the iteration limit came first
  Stalled,         // no further descent was possible before the test was met
  Stopped,         // the user pressed STOP or 's'
};

// One line for the result's page or message; empty for Converged. `limit`
// is the iteration limit that was reached (shown for IterationLimit only).
std::string FitEndWarning(FitEnd end, int limit = 0);

inline bool FitConverged(FitEnd end) { return end == FitEnd::Converged; }
