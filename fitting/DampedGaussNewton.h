// Damped Gauss-Newton (Levenberg-Marquardt) descent on a sum of squares:
// the finishing steps of the fits whose objective is a sum of squared
// residuals of a model smooth in its parameters (sums and products of
// exponentials, filtered or not). The simplex and the starts bring such a
// fit into the basin of its minimum; these steps take it to the bottom and
// tell whether it is there.
//
// A fit supplies its problem through GaussNewtonProblem: at a point, the
// normal matrix J'J and the right-hand side J'r of its residuals r (data
// less model) and Jacobian J, or of its reduced problem where linear
// parameters are solved at every point (variable projection: the columns
// less their projection onto the linear basis); and the value of a trial
// point. Each step:
//   - solves the system scaled to a unit diagonal (so that parameters of
//     different sizes do not spoil the pivots; a parameter the model does
//     not depend on keeps its value), undamped, in extended precision;
//     where even the linearised model promises less fall than `needed`
//     the value has stopped falling: the point is stationary (Settled);
//   - tries the step with the damping lambda added to the diagonal,
//     raising lambda (the step turning towards the gradient and
//     shortening) until a trial lowers the value by `needed`; where none
//     does up to the largest damping, no descent is left (Blocked);
//   - takes the trial and lowers lambda again.
// `needed` is the larger of the relative fall `fall` and what rounding
// leaves uncertain in the value (GaussNewtonProblem::Rounding).
#pragma once

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

// The linearised problem at one point.
struct GaussNewtonSystem {
  int m = 0;
  // m x m; only the upper triangle (q >= p) need be filled.
  std::vector<long double> normal;
  // J'r: the undamped step s solves normal s = right.
  std::vector<long double> right;
  // The sum of squares at the point.
  double value = 0.0;

  // Zeroes an m-parameter system.
  void Reset(int parameters);
  // Adds the columns' products: normal[p][q] += factor_p factor_q
  // columns[p].columns[q] and right[p] += factor_p columns[p].residual,
  // over `points` values (factors null: all 1).
  void AddColumns(const double* const* columns, const double* factors, int points, const double* residual);
  // Takes parameter p out of the steps: its row and column are zeroed, so
  // the step leaves it where it is.
  void Hold(int p);
};

class GaussNewtonProblem {
 public:
  virtual ~GaussNewtonProblem() = default;
  virtual int Parameters() const = 0;
  // The system at x; false when none can be formed there.
  virtual bool Linearise(const double* x, GaussNewtonSystem& system) = 0;
  // The sum of squares at a trial point; a value that is not finite, or at
  // or above the problem's unusable value, refuses the point.
  virtual double TrialValue(const double* x) = 0;
  // A step from x to trial brought back to points the problem takes.
  virtual void Confine(const double* x, double* trial) const {}
  // What rounding leaves uncertain in the sum of squares `value`.
  virtual double Rounding(double value) { return 0.0; }
  // The size of a fair change of parameter p at x, by which the flatness
  // test moves it: its own size, but never less than the change that
  // matters to the model where the parameter is near 0 (1 unless the
  // problem says otherwise).
  virtual double Scale(int p, const double* x) const { return std::max(std::fabs(x[p]), 1.0); }
};

struct GaussNewtonOptions {
  int maxSteps = 50;
  // The relative fall a step must bring to be taken.
  double fall = 1e-10;
  // The damping of the first trial of a step: 0 tries the Gauss-Newton
  // step itself first.
  double firstDamping = 0.0;
  // The largest damping tried before no descent is taken to be left.
  double mostDamping = 1e12;
  // Trials of one step at most (the damping grows fourfold between them).
  int mostTrials = 24;
  // Asked before every step but the first: true ends the descent where it
  // stands (Falling), so that a long one answers the user.
  std::function<bool()> interrupted;
  // A point the linearised model finds stationary is taken as Settled only
  // where the fall it promises is not below -`needed` (g' (J'J)^-1 g
  // cannot be: the solve lost its digits) and, where the scaled system is
  // ill-conditioned enough to have lost the digits of its step (condition
  // above 1e8), its undamped step, tried, does not raise the value beyond
  // rounding (one trial more): for a descent whose end judges the fit.
  bool trySettled = false;
};

enum class GaussNewtonEnd {
  Settled,  // stationary: even the linearised model promises less fall
  Blocked,  // no trial step lowers the value, though the linearised model
            // promises a fall: the value stops falling here, but the point
            // need not be stationary
  Flat,     // the same, where the model does not depend on some parameter
            // (a change by its Scale moves the value by less than a
            // relative 1e-16): a plateau rather than a minimum
  Falling,  // the steps ran out (or were interrupted) while the value still fell
  NoStep,   // no system could be formed at the start
  Risen,    // stationary by the linearised model, but the fall it promises
            // is negative, or its step, tried (GaussNewtonOptions::
            // trySettled), raised the value beyond rounding: the model has
            // lost its digits there, and the point is the caller's to judge
};

// Steps from x (value its sum of squares, which the caller has) at most
// options.maxSteps times; x and value receive the lowest point taken.
GaussNewtonEnd DampedGaussNewton(GaussNewtonProblem& problem, double* x, double& value,
                                 const GaussNewtonOptions& options = {});

// One undamped step of the system (scaled to a unit diagonal, solved in
// extended precision) into step, with the fall of the linearised sum of
// squares along it into *predicted. False when the system is singular or
// not finite. System is left scaled.
bool GaussNewtonStepOf(GaussNewtonSystem& system, double* step, double* predicted);

// The finishing steps before a fit judges its end point. A descent that
// stops a few steps short of the minimum (its own tolerance met, or a
// damping that grew in a narrow valley) is judged "Not converged" at a
// point the steps would still lower, and a note about the optimum that it
// shows is a little above it. So the point is taken on by undamped
// Gauss-Newton steps, each halved while it does not lower the value (the
// direction of the curvature is kept in a narrow valley, where damping
// turns it towards the gradient and shortens it to nothing), and where no
// halving lowers it, damped, until the fall they promise is within
// rounding, no step lowers the value by more than rounding, or the steps
// run out. The parameters in `held` stay where they are (limits of the
// model that the judgement holds too), and so does a parameter the step
// would take past its bound (Confine) where the confined step gains
// nothing. Steps that crawl, recentSteps of them together falling less
// than `fall`, end it too.
struct PolishOptions {
  int maxSteps = 100;
  // The relative fall a step must promise to be tried (or the rounding of
  // the value): well inside the convergence rule of FitEnd.h.
  double fall = 1e-12;
  int halvings = 12;
  std::vector<bool> held;
  // The steps over which the fall at the end is measured (PolishResult).
  int recentSteps = 10;
};

struct PolishResult {
  // Settled: the fall promised is within rounding; Blocked: no step lowers
  // the value; Falling: the steps ran out; NoStep: no system at the start.
  GaussNewtonEnd end = GaussNewtonEnd::NoStep;
  int steps = 0;
  // What the last recentSteps steps (or all, where fewer) lowered the value
  // by, relative to the value at the end (0 where none was taken).
  double recentFall = 0.0;
};

PolishResult PolishGaussNewton(GaussNewtonProblem& problem, double* x, double& value, const PolishOptions& options = {});
