/*
 * Searches one shared rate with the fit loop, solving the linear coefficients of each trace afresh
 * at every rate tried, and then turns them into two exponentials. Objective fills the
 * rate-dependent basis rows and leaves curves and coefficients in the caller's arrays. Convert
 * rewrites those coefficients in place and derives both output rates, from which Refit, if the
 * settings ask for it, solves again. The order is fixed, since each step reads what the one before
 * left in rate_, coefOut_ or ratesOut_.
 */
#include "fitting/CloseExpFit.h"

#include <cmath>

#include "core/settings/VudSettings.h"

CloseExpFit::CloseExpFit(int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
                         std::int32_t* const* curves, double* ratesOut, double* const* coefOut, FitLoopIo& io)
    : nFit_(nFit),
      first_(N - nFit),
      nTraces_(nTraces),
      times_(t, N - nFit, nFit >= 1 && N >= nFit ? nFit : 0),
      data_(data),
      curves_(curves),
      ratesOut_(ratesOut),
      coefOut_(coefOut),
      io_(io),
      step_(LoopStepSize(io)) {
  valid_ = nFit >= 1 && N >= nFit && nTraces >= 1 && t != nullptr;
  if (!valid_) return;
  // Row 0 stays at 1 for the offset; Objective overwrites the other three on each call.
  basis_.assign(4 * static_cast<std::size_t>(nFit), 1.0);
  for (int j = 0; j < 4; ++j) rows_[j] = basis_.data() + static_cast<std::size_t>(j) * nFit;
  solver_ = std::make_unique<NormalEquations>(4, nFit);
  rate_ = 5.0 / nFit;
}

double CloseExpFit::Objective(const double* x) {
  if (!valid_ || !std::isfinite(x[0])) return NormalEquations::kUnusableValue;
  double* e = basis_.data() + nFit_;
  double* et = e + nFit_;
  double* et2 = et + nFit_;
  times_.Exponential(x[0], e);
  for (int i = 0; i < nFit_; ++i) {
    et[i] = e[i] * times_[i];
    et2[i] = et[i] * times_[i];
  }
  // The matrix depends on the rate but not on the data, so one preparation serves the solves of
  // all traces.
  solver_->PrepareMatrix(rows_);
  // A rate whose exponential vanishes at every fitted point.
  if (solver_->Singular()) return NormalEquations::kUnusableValue;
  double sum = 0.0;
  for (int k = 0; k < nTraces_; ++k) {
    double chi2 = 0.0;
    solver_->SolvePrepared(rows_, data_[k] + first_, curves_[k] + first_, coefOut_[k], 0.0, 1, &chi2, 0, nullptr);
    sum += chi2;
  }
  return std::isfinite(sum) ? sum : NormalEquations::kUnusableValue;
}

double CloseExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  const double value = RunFitLoop(*this, &rate_, maxIter, step_, io_).value;
  if (End() == FitEnd::Unevaluable) return NormalEquations::kUnusableValue;
  Convert();
  if (io_.settings && io_.settings->Convert2CloseExps) Refit();
  return value;
}

void CloseExpFit::Convert() {
  double sumD = 0.0;
  for (int k = 0; k < nTraces_; ++k) {
    double* c = coefOut_[k];
    const double c1 = c[1], c2 = c[2], c3 = c[3];
    // Without a quadratic or a linear term there is no second exponential:
    // the trace keeps its single exponential.
    if (c2 == 0.0 || c3 == 0.0) {
      c[1] = c1;
      c[2] = 0.0;
      continue;
    }
    // With c1 = 10, c2 = 2 and c3 = 0.5, a2 is 4 / 1 = 4, this trace's rate difference is -0.5,
    // and the first amplitude becomes 6.
    const double a2 = c2 * c2 / (2.0 * c3);
    sumD += -2.0 * c3 / c2;
    c[1] = c1 - a2;
    c[2] = a2;
  }
  ratesOut_[0] = rate_;
  // Skipped traces still count in the divisor: differences of -0.5 and 0 give a mean of -0.25.
  ratesOut_[1] = rate_ + sumD / nTraces_;
}

void CloseExpFit::Refit() {
  const double r0 = ratesOut_[0], r1 = ratesOut_[1];
  // Equal rates make the two exponentials one: the refit would be singular.
  if (r0 == r1 || !std::isfinite(r0) || !std::isfinite(r1)) return;
  std::vector<double> basis(3 * static_cast<std::size_t>(nFit_), 1.0);
  const double* rows[3] = {basis.data(), basis.data() + nFit_, basis.data() + 2 * static_cast<std::size_t>(nFit_)};
  times_.Exponential(r0, basis.data() + nFit_);
  times_.Exponential(r1, basis.data() + 2 * static_cast<std::size_t>(nFit_));
  NormalEquations refit(3, nFit_);
  for (int k = 0; k < nTraces_; ++k) {
    double chi2 = 0.0;
    refit.Solve(rows, data_[k] + first_, curves_[k] + first_, coefOut_[k], 0.0, 1, &chi2, 0, nullptr);
  }
}
