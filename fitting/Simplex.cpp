/*
 * Runs a Nelder-Mead search as a state machine: phase_ records which point the caller is
 * evaluating, and Step uses that value to update the vertex table, then writes the next point.
 * Trial points are not stored; an accepted move is computed again from the table, so the table and
 * worst_ must stay unchanged between handing out a point and judging it. Order has to follow each
 * replacement, before the next Reflect.
 */
#include "fitting/Simplex.h"

#include <cmath>
#include <utility>

namespace {

// The start simplex divides by this literal, not by an exact square root of
// 2; stored fit settings were tuned with it.
constexpr double kRootTwo = 1.41421356;

}  // namespace

bool Simplex::Init(double step, const double* start, int n) {
  if (n < 1 || n > kMaxParameters || start == nullptr) {
    n_ = 0;
    phase_ = 0;
    return false;
  }
  n_ = n;
  const double root = std::sqrt(n + 1.0);
  // Measured in units of the start values, these offsets make every edge about `step` long. For n
  // = 2 and step 0.2, e is about 0.193 and f about 0.052.
  const double e = step * (root + n - 1) / (n * kRootTwo);
  const double f = step * (root - 1) / (n * kRootTwo);
  for (int j = 0; j < n; ++j) table_[0][j] = start[j];
  for (int k = 1; k <= n; ++k)
    for (int j = 0; j < n; ++j) table_[k][j] = start[j] * (1 + (j == k - 1 ? e : f));
  phase_ = 0;
  best_ = 0;
  worst_ = 0;
  return true;
}

void Simplex::CopyVector(const double* from, double* to) const {
  for (int i = 0; i < n_; ++i) to[i] = from[i];
}

void Simplex::Step(double* x, double fx) {
  const int n = n_;
  if (n == 0) return;
  if (phase_ <= n) {
    Value(phase_) = fx;
    ++phase_;
    if (phase_ <= n) {
      CopyVector(table_[phase_].data(), x);
      return;
    }
    Order();
    Reflect(x);
    phase_ = n + 2;
    return;
  }
  if (phase_ == n + 2) {
    // A value equal to the best but below the worst is accepted as a plain reflection; one equal
    // to the worst, or NaN, leads to a contraction.
    if (fx < Value(best_)) {
      reflectedValue_ = fx;
      Expand(x);
      phase_ = n + 3;
    } else if (fx < Value(worst_)) {
      ReplaceWorst(&Simplex::Reflect, fx);
      Order();
      Reflect(x);
    } else {
      Contract(x);
      phase_ = n + 4;
    }
    return;
  }
  if (phase_ == n + 3) {
    // The expansion has to beat the best vertex, not the reflection: with best 5 and reflection 3,
    // an expansion of 4 is kept.
    if (fx < Value(best_)) ReplaceWorst(&Simplex::Expand, fx);
    else ReplaceWorst(&Simplex::Reflect, reflectedValue_);
    Order();
    Reflect(x);
    phase_ = n + 2;
    return;
  }
  // Phase n+4: the contraction's value.
  if (fx < Value(worst_)) {
    ReplaceWorst(&Simplex::Contract, fx);
    Order();
    Reflect(x);
    phase_ = n + 2;
    return;
  }
  // The best vertex arrives in row 0 with its value still valid, so collecting resumes at row 1.
  Shrink();
  CopyVector(table_[1].data(), x);
  phase_ = 1;
}

bool Simplex::Converged(double ftol, double xtol) const {
  if (n_ == 0 || phase_ <= n_) return false;
  int best = 0;
  for (int row = 1; row <= n_; ++row)
    if (Value(row) < Value(best)) best = row;
  const double fBest = Value(best);
  if (!std::isfinite(fBest)) return false;
  for (int row = 0; row <= n_; ++row) {
    // Negated so that a NaN difference counts as not converged.
    if (!(std::fabs(Value(row) - fBest) <= ftol * (std::fabs(fBest) + 1e-300))) return false;
    for (int i = 0; i < n_; ++i) {
      const double scale = std::fabs(table_[best][i]) + xtol;
      if (!(std::fabs(table_[row][i] - table_[best][i]) <= xtol * scale)) return false;
    }
  }
  return true;
}

void Simplex::Order() {
  best_ = 0;
  worst_ = 0;
  for (int row = 0; row <= n_; ++row) {
    if (Value(row) < Value(best_)) best_ = row;
    if (Value(row) > Value(worst_)) worst_ = row;
  }
}

double Simplex::Centroid(int i) const {
  double sum = 0.0;
  for (int row = 0; row <= n_; ++row)
    if (row != worst_) sum += table_[row][i];
  return sum / n_;
}

// With centroid 3 and worst 1, Reflect gives 5, Expand 7 and Contract 2.
void Simplex::Reflect(double* out) const {
  for (int i = 0; i < n_; ++i) out[i] = 2 * Centroid(i) - table_[worst_][i];
}

void Simplex::Expand(double* out) const {
  for (int i = 0; i < n_; ++i) out[i] = 3 * Centroid(i) - 2 * table_[worst_][i];
}

void Simplex::Contract(double* out) const {
  for (int i = 0; i < n_; ++i) out[i] = (Centroid(i) + table_[worst_][i]) / 2;
}

void Simplex::ReplaceWorst(void (Simplex::*move)(double*) const, double value) {
  std::array<double, kColumns> point{};
  (this->*move)(point.data());
  CopyVector(point.data(), table_[worst_].data());
  Value(worst_) = value;
}

void Simplex::Shrink() {
  for (int row = 0; row <= n_; ++row) {
    if (row == best_) continue;
    for (int i = 0; i < n_; ++i) table_[row][i] = (table_[row][i] + table_[best_][i]) / 2;
  }
  std::swap(table_[0], table_[best_]);
  best_ = 0;
}
