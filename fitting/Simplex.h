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
// scaled copy of it, so a parameter that starts at 0 stays exactly 0. The
// object allocates nothing and needs no clean-up; fit objects embed it and
// restart it with Init at any time.
#pragma once

#include <array>

class Simplex {
 public:
  // Rows 0..n of the vertex table are used, so at most 49 parameters.
  static constexpr int kMaxParameters = 49;
  static constexpr int kRows = kMaxParameters + 1;
  static constexpr int kColumns = kMaxParameters + 2;

  Simplex() = default;

  // Builds the start simplex around `start` with `step` as the relative
  // edge length, ready to take the start point's value. Evaluates nothing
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
  // point within the tolerances: the values of all vertices lie within
  // ftol * (|best value| + 1e-300) of the best one, and every coordinate
  // within xtol * (|best coordinate| + xtol) of the best vertex's (the
  // absolute part keeps a coordinate at 0 testable). False before that.
  bool Converged(double ftol, double xtol) const;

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

  // Row k: vertex k's coordinates in columns 0..n-1, its value in column n.
  std::array<std::array<double, kColumns>, kRows> table_{};
  int phase_ = 0;
  int n_ = 0;
  int best_ = 0;
  int worst_ = 0;
  // The reflection's value, kept while its expansion is tried.
  double reflectedValue_ = 0.0;
};

// The plain caller loop: Init at x, then `rounds` evaluations of
// `objective` (double(const double* x); at least the start point's), a Step
// between two of them, until `stop` (bool(), asked before every Step)
// answers true. x receives the best point evaluated and the result is
// its value; the caller evaluates there once more when it needs the side
// effects. With an n the simplex refuses, x stays and the result is the
// start point's value.
template <class Objective, class Stop>
double MinimiseBySimplex(Simplex& simplex, double* x, int n, double step, int rounds, Objective&& objective,
                         Stop&& stop) {
  std::array<double, Simplex::kMaxParameters> best{};
  const bool ready = simplex.Init(step, x, n);
  double bestValue = objective(static_cast<const double*>(x));
  if (!ready) return bestValue;
  simplex.CopyVector(x, best.data());
  double fx = bestValue;
  for (int round = 1; round < rounds && !stop(); ++round) {
    simplex.Step(x, fx);
    fx = objective(static_cast<const double*>(x));
    if (fx < bestValue) {
      bestValue = fx;
      simplex.CopyVector(x, best.data());
    }
  }
  simplex.CopyVector(best.data(), x);
  return bestValue;
}

template <class Objective>
double MinimiseBySimplex(Simplex& simplex, double* x, int n, double step, int rounds, Objective&& objective) {
  return MinimiseBySimplex(simplex, x, n, step, rounds, objective, [] { return false; });
}
