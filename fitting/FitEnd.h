// How a fit engine ended. A point that is not a converged minimum is still
// returned (the user may want to look at it or restart from it), but it is
// never presented as a plain result: the engine's caller shows
// FitEndWarning beside it, in the same place as the result. The one
// exception is a run in which no point could be evaluated: there is no
// result to show, so its caller stores nothing and says why.
#pragma once

#include <string>

enum class FitEnd {
  Converged,       // the convergence test of the engine was met
  IterationLimit,  // the iteration limit came first
  Stalled,         // no further descent was possible before the test was met
  Stopped,         // the user pressed STOP or 's'
  Unevaluable,     // no point tried had a value: the returned point is no result
};

// One line for the result's page or message; empty for Converged. `limit`
// is the iteration limit that was reached (shown for IterationLimit only).
std::string FitEndWarning(FitEnd end, int limit = 0);

inline bool FitConverged(FitEnd end) { return end == FitEnd::Converged; }

// The objective at the point a minimiser returns, and how it got there.
struct FitResult {
  double value = 0.0;
  FitEnd end = FitEnd::Converged;
};
