// How a fit engine ended. A point that is not a converged minimum is still
// returned (the user may want to look at it or restart from it), but it is
// never presented as a plain result: the engine's caller shows
// FitEndWarning beside it, in the same place as the result. The one
// exception is a run in which no point could be evaluated: there is no
// result to show, so its caller stores nothing and says why.
//
// Whether a fit converged is a property of the point it returns, not of
// the counter or the stall that ended it: a fit that runs out of rounds at
// the minimum has converged, one that stops short of it has not. Every
// engine decides it by the same rule (AtStationaryPoint), from what it
// knows at its end point: its own Gauss-Newton step there, or the finite
// differences of MeasureStationarity for an objective it can only evaluate.
#pragma once

#include <functional>
#include <string>

enum class FitEnd {
  Converged,       // the point is a minimum (the engine's test, or AtStationaryPoint)
  IterationLimit,  // the iteration limit came first
  Stalled,         // no further descent was possible before the test was met
  Stopped,         // the user pressed STOP or 's'
  Unevaluable,     // no point tried had a value: the returned point is no result
};

// One line for the result's page or message; empty for Converged. `limit`
// is the iteration limit that was reached (shown for IterationLimit only).
std::string FitEndWarning(FitEnd end, int limit = 0);

inline bool FitConverged(FitEnd end) { return end == FitEnd::Converged; }

// What a running fit's progress text says of how to end it: the STOP
// button while its window is up, the key s while keyboard input is on, Esc
// where it ends the fit too: "(STOP or s ends the fit)"; empty when
// nothing ends it. Every fit words it through here.
std::string FitStopHint(bool stopButton, bool keyS, bool escape = false);
// A fit's progress (its phase and how far it is) with the hint after it:
// "simplex descent: iteration 12   (s ends the fit)"; the progress alone
// without a hint.
std::string FitProgressText(const std::string& progress, const std::string& hint);

// The objective at the point a minimiser returns, and how it got there.
struct FitResult {
  double value = 0.0;
  FitEnd end = FitEnd::Converged;
};

// The relative change of the objective below which a point counts as a
// minimum. For a sum of squares of N points, a point whose value lies this
// far above its minimum has parameters within sqrt(1e-8 N) standard errors
// of it (0.1 for a million points).
inline constexpr double kStationaryTolerance = 1e-8;

// The convergence rule. A point of objective value `value` is a stationary
// point (a minimum, as far as the objective can tell) when both
// - the gradient test: the decrease that a Newton step from the point
//   predicts (for a sum of squares, a Gauss-Newton step: g' (J'J)^-1 g
//   with g = J'r, GaussNewtonStepOf), which is the gradient measured in the metric of the
//   curvature and so the same whatever the scales of the parameters;
// - the step test: what the last step taken (or a step tried from the
//   point) lowered the value by (0 or less when it did not);
// stay within kStationaryTolerance * |value| + floor (the promised fall
// either way: one negative beyond it is the solve's rounding, no end). `floor` is the
// absolute part, for objectives whose minimum may be 0 (data fitted
// exactly) and for what rounding leaves uncertain in the value. A
// predicted decrease that is not a number fails.
bool AtStationaryPoint(double value, double predictedDecrease, double lastStepDecrease, double floor = 0.0);

// How a fit that ended `reported` ended, judged by its point: a stationary
// point has converged whatever ended the run (its iteration limit, a stall,
// the user's STOP). Converged and Unevaluable stay as they are.
FitEnd EndAtPoint(FitEnd reported, bool stationary);

// The two measures of the rule for an objective that can only be
// evaluated: finite differences around x (n parameters, `value` the
// objective there) give the gradient and curvature (the curvature's
// magnitude along each of its principal directions, so that a saddle or a
// flat direction is not taken for a minimum); `predicted` is the decrease
// of the Newton step they give, `gained` what that step, tried, lowered the
// value by. A neighbour the objective cannot evaluate (not finite, or at
// least kUnusableNeighbour, the values by which fits refuse a point), or an
// objective flat all around it (a step function), makes the point
// unmeasurable: `measured` false and `predicted` infinite.
// Costs 2n + n(n-1)/2 + 1 evaluations; n at most kMostMeasuredParameters.
struct Stationarity {
  bool measured = false;
  double predicted = 0.0;
  double gained = 0.0;
  // Some parameter's steps both ways moved the value by less than a
  // relative 1e-16: the model does not depend on it there (a plateau).
  bool flat = false;
};
inline constexpr double kUnusableNeighbour = 1e200;
inline constexpr int kMostMeasuredParameters = 49;
using ObjectiveFunction = std::function<double(const double* x)>;
constexpr int StationarityEvaluations(int n) { return n > 0 ? 2 * n + n * (n - 1) / 2 + 1 : 0; }
Stationarity MeasureStationarity(const ObjectiveFunction& objective, const double* x, int n, double value);
// The same with parameter i stepped by kRelative of scales[i] (a size that
// matters to the model, which need not vanish where the parameter does).
Stationarity MeasureStationarity(const ObjectiveFunction& objective, const double* x, int n, double value,
                                 const double* scales);

// The rule where the fit's own linearisation cannot resolve its end point:
// rates that nearly meet, or run out towards a slope, leave amplitudes so
// large and cancelling that the Gauss-Newton system is rounding's (its
// step promises a fall that no step, damped or halved, brings). A point
// from which such steps lowered the sum of squares by less than
// kUnresolvedTolerance of it over their last tries counts as converged
// where the finite differences of the value itself, in the parameters'
// own scales (MeasureStationarity), promise and give a fall within that
// part too: the value is resolved to it, the tolerance within which a
// result counts as at its optimum. Not on a plateau (Stationarity::flat).
inline constexpr double kUnresolvedTolerance = 1e-6;
bool ResolvedWithin(const ObjectiveFunction& objective, const double* x, int n, double value, const double* scales,
                    double floor = 0.0);

// What rounding leaves uncertain in the value of an objective at x (value
// its value there), measured: the larger change of the value under two
// changes of the parameters by kRoundingProbe of their scales, far below
// any change of the model a fit resolves, so that only the value's
// rounding moves it (a solve of columns all but dependent rounds a sum of
// squares by far more than its terms do). Two evaluations; 0 where a
// probe cannot be evaluated.
inline constexpr double kRoundingProbe = 1e-9;
double MeasuredRounding(const ObjectiveFunction& objective, const double* x, int n, double value,
                        const double* scales);

// The step test of the rule reads a trial step that rose as no descent.
// That holds only where the rise is rounding's: a Gauss-Newton step that
// rises by more shows that the linearised model has lost its digits at the
// point, whose promised fall then tells nothing, and the point is no end
// by its steps. It is judged by the value itself: its rounding measured
// (MeasuredRounding), a rise within kRoundingRise times that is
// rounding's (the steps' judgement stands); otherwise the point counts as
// an end only where the value's finite differences resolve it
// (ResolvedWithin, that rounding added to `floor`). `rise` is what the
// trial step raised the value by.
inline constexpr double kRoundingRise = 4.0;
bool RisenStepResolved(const ObjectiveFunction& objective, const double* x, int n, double value,
                       const double* scales, double floor, double rise);

// Both steps for an engine that knows only its objective: reported ends
// other than Converged and Unevaluable are measured at x and judged.
FitEnd JudgeFitEnd(FitEnd reported, const ObjectiveFunction& objective, const double* x, int n, double value,
                   double floor = 0.0);
// The same for a fit the user may stop while it is judged: `stopped` (the
// fit's stop check, which lets the window take its events) is asked
// before each evaluation. Once it answers true the judgement is given up
// and the fit ends Stopped: the user does not wait for evaluations of a
// run he ended. A null `stopped` judges as JudgeFitEnd.
FitEnd JudgeFitEndUnlessStopped(FitEnd reported, const ObjectiveFunction& objective, const double* x, int n,
                                double value, const std::function<bool()>& stopped, double floor = 0.0);
