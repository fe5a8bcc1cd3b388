// The Nelder-Mead simplex behind most fits, in reverse-communication form:
// it never calls the objective. The caller evaluates the objective at the
// point the simplex handed out last, passes the value in, and receives the
// next point to evaluate:
//
//   double x[n] = start;                   // working point
//   simplex.Init(step, x, n);
//   for (int round = 0; round < rounds && !stop; ++round) {
//     const double fx = objective(x);      // first round: the start point
//     if (fx < bestValue) { bestValue = fx; simplex.CopyVector(x, best); }
//     simplex.Step(x, fx);                 // overwrites x with the next point
//   }
//   simplex.CopyVector(best, x);           // evaluate once more for the results
//
// Iteration counts, stopping, keeping the best point and penalties for
// invalid parameters belong to the caller (MinimiseBySimplex below is that
// loop for callers without extras). There are no bounds: an objective marks
// an invalid parameter set with a huge value, which is simply a bad vertex.
// Comparisons are strict, so a NaN value never wins.
//
// The start simplex is relative to the start point: every vertex is a
// scaled copy of it. A parameter that starts at 0 (a logit of 0.5, a log
// of 1) has no scale to copy; it steps as a parameter of 1 would (by the
// step itself, an absolute amount), so that every parameter can move. The object allocates nothing and needs no
// clean-up; fit objects embed it and restart it with Init at any time.
//
// SimplexWatch below decides when a run has converged; MinimiseBySimplex
// and the interactive fit loop (FitLoop.h) use it and report how they
// ended (FitEnd).
#pragma once

#include <array>

#include "fitting/FitEnd.h"

class Simplex {
 public:
  // Rows 0..n of the vertex table are used, so at most 49 parameters.
  static constexpr int kMaxParameters = 49;
  static constexpr int kRows = kMaxParameters + 1;
  static constexpr int kColumns = kMaxParameters + 2;

  Simplex() = default;

  // Builds the start simplex around `start` with `step` as the relative
  // edge length (the absolute one of a parameter at 0), ready to take the start point's value. Evaluates nothing
  // and does not write `start`. False, leaving a simplex that hands out
  // nothing, when n is outside 1..kMaxParameters; callers check their own
  // parameter limits first and show their own messages.
  bool Init(double step, const double* start, int n);

  // `fx` is the objective's value at the point handed out last (the start
  // point after Init); x[0..n-1] receives the next point to evaluate.
  // Without a successful Init it does nothing.
  void Step(double* x, double fx);

  // Copies n doubles (callers keep and restore their best point with it).
  void CopyVector(const double* from, double* to) const;

  // True once every vertex has its value and the simplex has shrunk to a
  // point within the tolerances: ValuesWithin(ftol) and
  // VerticesWithin(xtol). False before that.
  bool Converged(double ftol, double xtol) const;
  // The values of all vertices lie within ftol * (|best value| + floor)
  // of the best one, floor at least 1e-300 (false while values are still
  // being collected).
  bool ValuesWithin(double ftol, double floor = 0.0) const;
  // Every coordinate lies within xtol * (|best coordinate| + xtol) of the
  // best vertex's (the absolute part keeps a coordinate at 0 testable).
  bool VerticesWithin(double xtol) const;

  int Parameters() const { return n_; }
  // 0..n collecting the values of rows 0..n, n+2 waiting for a reflected,
  // n+3 for an expanded, n+4 for a contracted value.
  int Phase() const { return phase_; }
  int Best() const { return best_; }
  int Worst() const { return worst_; }
  // Coordinate `column` (0..n-1) of vertex `row`, or its value (column n).
  double Vertex(int row, int column) const { return table_[row][column]; }

 private:
  void Order();
  // Each move writes its point, computed from the table, into `out`.
  void Reflect(double* out) const;
  void Expand(double* out) const;
  void Contract(double* out) const;
  // Every row halfway toward the best one, then the best row into row 0.
  void Shrink();
  // Coordinate i of the centroid of all rows but the worst.
  double Centroid(int i) const;
  // The move's point replaces the worst row, with its value.
  void ReplaceWorst(void (Simplex::*move)(double*) const, double value);
  double& Value(int row) { return table_[row][n_]; }
  double Value(int row) const { return table_[row][n_]; }
  // The row of the lowest value (the first of equal ones).
  int BestRow() const;

  // Row k: vertex k's coordinates in columns 0..n-1, its value in column n.
  std::array<std::array<double, kColumns>, kRows> table_{};
  int phase_ = 0;
  int n_ = 0;
  int best_ = 0;
  int worst_ = 0;
  // The reflection's value, kept while its expansion is tried.
  double reflectedValue_ = 0.0;
};

// The convergence test of a simplex run: the spread of the vertices'
// values relative to the best value, and of their coordinates relative to
// the best vertex's (Simplex::Converged).
// A minimum of value 0 (data fitted exactly) has no relative spread to
// reach, so the values' test allows `floor` times the best value of the
// first complete simplex as well.
struct SimplexTolerances {
  double ftol = 1e-10;
  double xtol = 1e-7;
  double floor = 1e-12;
};

// What a caller's loop does after each Step. A simplex can shrink before
// it reaches the minimum: in a curved valley, or flattened onto a face
// that holds the best point (a parameter that no vertex varies any more).
// So when the simplex first meets the test, the run restarts once from its
// best point with a fresh simplex of the start step, which spans every
// direction again. The run has converged when the restarted simplex meets
// the test without having lowered the best value by more than ftol (a
// restart that did lower it is followed by another). A simplex whose
// vertices have become equal to rounding has reached what the objective
// can resolve: when that happens again after a restart without gain, the
// run has converged if the values differ by no more than sqrt(ftol) (the
// objective's own rounding), and has stalled at a step of the objective
// otherwise.
class SimplexWatch {
 public:
  enum class Next { Go, Restart, End };
  // Vertices this close (relative, as VerticesWithin) count as one point.
  static constexpr double kCollapsed = 1e-13;

  explicit SimplexWatch(const SimplexTolerances& tolerances = {}) : tolerances_(tolerances) {}

  // After simplex.Step; bestValue is the lowest value the caller has seen.
  // On Restart the caller starts the simplex again at its best point.
  Next Check(const Simplex& simplex, double bestValue);
  // After End: Converged or Stalled.
  FitEnd End() const { return end_; }
  int Restarts() const { return restarts_; }

 private:
  SimplexTolerances tolerances_;
  // The absolute part of the values' test, from the first complete simplex.
  double floor_ = -1.0;
  int restarts_ = 0;
  double valueAtRestart_ = 0.0;
  FitEnd end_ = FitEnd::Converged;
};

// The plain caller loop: Init at x, then at most `rounds` evaluations of
// `objective` (double(const double* x); at least the start point's), a
// Step between two of them, until the simplex has converged (SimplexWatch,
// with its restarts) or `stop` (bool(), asked before every Step) answers
// true. x receives the best point evaluated and the result holds its value
// and how the run ended; the caller evaluates there once more when it
// needs the side effects. With an n the simplex refuses, x stays and the
// result is the start point's value.
template <class Objective, class Stop>
FitResult MinimiseBySimplex(Simplex& simplex, double* x, int n, double step, int rounds, Objective&& objective,
                            Stop&& stop, const SimplexTolerances& tolerances = {}) {
  std::array<double, Simplex::kMaxParameters> best{};
  const bool ready = simplex.Init(step, x, n);
  FitResult result{objective(static_cast<const double*>(x)), FitEnd::IterationLimit};
  if (!ready) {
    result.end = FitEnd::Converged;
    return result;
  }
  simplex.CopyVector(x, best.data());
  SimplexWatch watch(tolerances);
  double fx = result.value;
  for (int round = 1; round < rounds; ++round) {
    if (stop()) {
      result.end = FitEnd::Stopped;
      break;
    }
    simplex.Step(x, fx);
    const SimplexWatch::Next next = watch.Check(simplex, result.value);
    if (next == SimplexWatch::Next::End) {
      result.end = watch.End();
      break;
    }
    if (next == SimplexWatch::Next::Restart) {
      simplex.CopyVector(best.data(), x);
      simplex.Init(step, x, n);
      // The start point's value is known: the next point is a new vertex.
      simplex.Step(x, result.value);
    }
    fx = objective(static_cast<const double*>(x));
    if (fx < result.value) {
      result.value = fx;
      simplex.CopyVector(x, best.data());
    }
  }
  simplex.CopyVector(best.data(), x);
  // Whatever ended the rounds, a best point at the minimum has converged.
  result.end = JudgeFitEnd(result.end, [&objective](const double* p) { return objective(p); }, x, n, result.value);
  return result;
}

template <class Objective>
FitResult MinimiseBySimplex(Simplex& simplex, double* x, int n, double step, int rounds, Objective&& objective) {
  return MinimiseBySimplex(simplex, x, n, step, rounds, objective, [] { return false; });
}
