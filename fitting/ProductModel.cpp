#include "fitting/ProductModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numerics/LinearSolvers.h"

ProductModel::ProductModel(int fixedRate, double fixedTau, int nFit, int N, const double* t, const std::int32_t* data,
                           std::int32_t* curve, double* tausOut, double* coefOut, FitLoopIo& io)
    : rates_(fixedRate ? 1 : 2),
      nFit_(nFit),
      N_(N),
      t_(t),
      times_(t, N - nFit, nFit >= 1 && N >= nFit ? nFit : 0),
      data_(data),
      curve_(curve),
      tausOut_(tausOut),
      coefOut_(coefOut),
      io_(io),
      solver_(2, nFit) {
  valid_ = nFit >= 1 && N >= nFit && t != nullptr && data != nullptr && curve != nullptr;
  if (!valid_) return;
  // A long window's passes over the points ask the user between their
  // pieces.
  times_.SetTick([this] { UserStopped(); });
  y_.assign(data + (N - nFit), data + N);
  for (const double v : y_) yy_ += v * v;
  if (fixedRate) {
    fixedTau_ = fixedTau;
    if (fixedTau != 0.0) fixedRate_ = 1.0 / fixedTau;
    point_[0] = fixedRate_;
    point_[1] = -0.5;
  } else {
    point_[0] = 2.0 / nFit;
    point_[1] = 4.0 / nFit;
    point_[2] = -0.5;
  }
}

double ProductModel::Objective(const double* x) { return Evaluate(x, true); }

double ProductModel::Evaluate(const double* x, bool outputs) {
  if (!valid_) return NormalEquations::kUnusableValue;
  const double rateA = RateA(x);
  const double rateB = x[rates_ - 1];
  const double cB = ModelCB(x);
  if (!std::isfinite(rateA) || !std::isfinite(rateB) || !std::isfinite(cB)) return NormalEquations::kUnusableValue;
  if (!basis_) {
    // Made for the first evaluation, after the plain fit of one that the
    // search runs first has freed its own arrays as long as the window.
    // Written before every read: no need to clear them.
    basis_ = std::make_unique_for_overwrite<double[]>(2 * static_cast<std::size_t>(nFit_));
    work_ = std::make_unique_for_overwrite<double[]>((3 + static_cast<std::size_t>(rates_ + 1)) * nFit_);
    rows_[0] = basis_.get();
    rows_[1] = basis_.get() + nFit_;
  }
  double* u = basis_.get();
  double* eu = basis_.get() + nFit_;
  // The factors' exponentials stay in the work arrays, where Linearise
  // takes them after its own evaluation.
  double* eA = work_.get();
  double* eB = eA + nFit_;
  // A fixed first time constant's exponentials are formed once.
  if (rates_ == 2 || !fixedExponentials_) times_.Exponential(rateA, eA);
  fixedExponentials_ = rates_ == 1;
  times_.Exponential(rateB, eB);
  for (int i = 0; i < nFit_; ++i) {
    u[i] = 1.0 + cB * eB[i];
    eu[i] = eA[i] * u[i];
  }
  double c[2] = {};
  double chi2 = 0.0;
  const int first = N_ - nFit_;
  UserStopped();
  solver_.Solve(rows_, data_ + first, curve_ + first, c, 0.0, outputs ? 1 : NormalEquations::kResidualOnly, &chi2,
                0, nullptr);
  evaluated_ = false;
  // A factor that vanishes at every fitted point: nothing to fit.
  if (solver_.Singular()) return NormalEquations::kUnusableValue;
  evaluated_ = true;
  std::copy(x, x + Dimension(), evaluatedAt_);
  evaluatedValue_ = chi2;
  evaluatedC_[0] = c[0];
  evaluatedC_[1] = c[1];
  if (!outputs) return chi2;
  coefOut_[0] = c[0];
  coefOut_[1] = c[1] / c[0];
  coefOut_[2] = cB;
  return chi2;
}

bool ProductModel::Linearise(const double* x, GaussNewtonSystem& system) {
  const int m = Dimension();
  // The descent ends where it last linearised, and the finish then judges
  // that point; a later finish checks its hope where its next steps start.
  if (linearised_ && std::equal(x, x + m, linearisedAt_)) {
    system = linearisedSystem_;
    return true;
  }
  // A step's descent linearises where its accepted trial was just
  // evaluated: the basis, exponentials and amplitudes are still at hand.
  const bool known = evaluated_ && std::equal(x, x + m, evaluatedAt_);
  const double value = known ? evaluatedValue_ : Evaluate(x, false);
  if (!(value < NormalEquations::kUnusableValue)) return false;
  const double cB = ModelCB(x);
  // x's amplitude held at the reference time: the derivative by rB is
  // taken from there, and by x's amplitude scaled to it.
  const double atReference = reference_ == 0.0 ? 1.0 : std::exp(x[rates_ - 1] * reference_);
  const double c0 = evaluatedC_[0], c1 = evaluatedC_[1];
  const auto n = static_cast<std::size_t>(nFit_);
  double* eA = work_.get();
  double* eB = eA + n;
  double* residual = eB + n;
  double* columns = residual + n;
  const double* u = rows_[0];
  const double* v = rows_[1];
  // The model's derivatives with the amplitudes held: by rA, rB and cB,
  // a loop each (one that writes them all cannot keep its values in the
  // vector unit).
  const double* y = y_.data();
  for (std::size_t i = 0; i < n; ++i) residual[i] = y[i] - (c0 * u[i] + c1 * v[i]);
  double* byRateA = columns;
  if (rates_ == 2)
    for (std::size_t i = 0; i < n; ++i) byRateA[i] = -times_[static_cast<int>(i)] * c1 * eA[i] * u[i];
  double* byRateB = columns + static_cast<std::size_t>(rates_ - 1) * n;
  double* byCB = byRateB + n;
  for (std::size_t i = 0; i < n; ++i) {
    const double first = c0 + c1 * eA[i];
    byRateB[i] = -(times_[static_cast<int>(i)] - reference_) * cB * eB[i] * first;
    byCB[i] = eB[i] * first * atReference;
  }
  // Each column less its projection onto the basis (u, v): the columns of
  // the reduced problem, in which the amplitudes follow every step.
  for (int p = 0; p < m; ++p) {
    UserStopped();
    double* column = columns + static_cast<std::size_t>(p) * n;
    const double bu = SumOfProducts(u, column, nFit_), bv = SumOfProducts(v, column, nFit_);
    const double ku = solver_.Inverse(0, 0) * bu + solver_.Inverse(0, 1) * bv;
    const double kv = solver_.Inverse(1, 0) * bu + solver_.Inverse(1, 1) * bv;
    for (std::size_t i = 0; i < n; ++i) column[i] -= ku * u[i] + kv * v[i];
  }
  system.Reset(m);
  for (int p = 0; p < m; ++p) {
    UserStopped();
    const double* a = columns + static_cast<std::size_t>(p) * n;
    system.right[static_cast<std::size_t>(p)] = SumOfProducts(a, residual, nFit_);
    for (int q = p; q < m; ++q)
      system.normal[static_cast<std::size_t>(p * m + q)] = SumOfProducts(a, columns + static_cast<std::size_t>(q) * n, nFit_);
  }
  system.value = value;
  linearised_ = true;
  std::copy(x, x + m, linearisedAt_);
  linearisedSystem_ = system;
  return true;
}

double ProductModel::SlowestRate() const {
  const double span = times_.Count() > 1 ? std::fabs(times_[times_.Count() - 1] - times_[0]) : 0.0;
  return span > 0.0 ? 1.0 / span : 1.0;
}

double ProductModel::Rounding(double value) const {
  // Each residual carries a few units of rounding of the data's size.
  constexpr double kEpsilon = std::numeric_limits<double>::epsilon();
  return 8.0 * kEpsilon * std::sqrt(std::fabs(value) * yy_) + 16.0 * kEpsilon * std::fabs(value);
}

bool ProductModel::UserStopped() {
  if (!userStopped_)
    userStopped_ = FitStopChecked(io_) || (io_.stopPressed && io_.stopPressed()) || (io_.pollKey && io_.pollKey() == 's');
  return userStopped_;
}
