#include "fitting/MultiExpFits.h"

#include <algorithm>
#include <cmath>

#include "core/settings/VudSettings.h"
#include "platform/MessageBoxes.h"

namespace {

// Layout 2 fits the first nFit points, every other layout the last nFit.
int FirstFitPoint(int layout, int nFit, int N) { return layout == 2 ? 0 : N - nFit; }

bool Usable(int basisCount, int nFit, int N, int nTraces, const double* t) {
  return basisCount >= 1 && basisCount <= NormalEquations::kMaxBasis && nFit >= 1 && N >= nFit && nTraces >= 1 &&
         t != nullptr;
}

bool AllFinite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// [c0..c(n-1), offset] -> [offset, c0..c(n-1)].
void OffsetFirst(double* coef, int n) { std::rotate(coef, coef + n, coef + n + 1); }

}  // namespace

SharedRateExpFit::SharedRateExpFit(int basisCount, int offsetRow, int rates, int nFit, int N, int layout,
                                   const double* t, const Traces& traces, double* ratesOut, FitLoopIo& io)
    : nb_(basisCount),
      nFit_(nFit),
      first_(FirstFitPoint(layout, nFit, N)),
      times_(t, first_, Usable(basisCount, nFit, N, traces.count, t) ? nFit : 0),
      traces_(traces),
      ratesOut_(ratesOut),
      io_(io),
      step_(io.settings ? std::fabs(io.settings->StepSize) : 0.2) {
  point_.assign(static_cast<std::size_t>(std::max(rates, 1)), 0.0);
  valid_ = Usable(basisCount, nFit, N, traces.count, t);
  if (!valid_) return;
  basis_.assign(static_cast<std::size_t>(nb_) * nFit_, 0.0);
  for (int j = 0; j < nb_; ++j) rows_.push_back(basis_.data() + static_cast<std::size_t>(j) * nFit_);
  // The offset is the exponential of rate 0.
  std::fill_n(basis_.begin() + static_cast<std::ptrdiff_t>(offsetRow) * nFit_, nFit_, 1.0);
  solver_ = std::make_unique<NormalEquations>(nb_, nFit_);
  common_.assign(static_cast<std::size_t>(nFit_), 0.0);
  StartRates(rates);
}

void SharedRateExpFit::StartRates(int count) {
  // nFit/5 in floating point: a short window still starts at a finite rate.
  double tau = nFit_ / 5.0;
  for (int i = 0; i < count; ++i, tau /= 5.0) point_[static_cast<std::size_t>(i)] = 1.0 / tau;
}

double SharedRateExpFit::Run(int maxIter) {
  if (!valid_) return 0.0;
  const double value = RunFitLoop(*this, point_.data(), maxIter, step_, io_);
  Output();
  return value;
}

double SharedRateExpFit::Objective(const double* x) {
  ++evaluations_;
  if (!valid_ || !FillBasis(x)) return NormalEquations::kUnusableValue;
  solver_->PrepareMatrix(rows_.data());
  double sum = 0.0;
  for (int k = 0; k < traces_.count; ++k) {
    double chi2 = 0.0;
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    solver_->SolvePrepared(rows_.data(), traces_.data[k] + first_, traces_.curves[k] + first_, traces_.coefOut[k],
                           w, 1, &chi2, useCommon_ ? 1 : 0, common_.data());
    sum += chi2;
  }
  return std::isfinite(sum) ? sum : NormalEquations::kUnusableValue;
}

double SharedRateExpFit::Model(int k, int i) const {
  const double* coef = traces_.coefOut[k];
  double model = 0.0;
  for (int j = 0; j < nb_; ++j) model += coef[j] * rows_[static_cast<std::size_t>(j)][i];
  return model;
}

void SharedRateExpFit::ComputeCommonTrace(const double* best) {
  if (!valid_) return;
  Objective(best);
  std::vector<double> g(static_cast<std::size_t>(nFit_), 0.0);
  double weightSquares = 0.0;
  for (int k = 0; k < traces_.count; ++k) {
    const double w = traces_.weights ? traces_.weights[k] : 0.0;
    if (std::fabs(w) <= 1e-30) continue;
    weightSquares += w * w;
    const std::int32_t* y = traces_.data[k] + first_;
    for (int i = 0; i < nFit_; ++i) g[static_cast<std::size_t>(i)] += w * (y[i] - Model(k, i));
  }
  if (weightSquares <= 0.0) return;
  for (int i = 0; i < nFit_; ++i) common_[static_cast<std::size_t>(i)] = g[static_cast<std::size_t>(i)] / weightSquares;
  useCommon_ = true;
}

// --- MultiExpFit ---

MultiExpFit::MultiExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                         const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                         double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut, io),
      n_(std::max(n, 0)) {}

bool MultiExpFit::FillBasis(const double* x) {
  if (!AllFinite(x, n_)) return false;
  for (int j = 0; j < n_; ++j) times_.Exponential(x[j], basis_.data() + static_cast<std::size_t>(j) * nFit_);
  return true;
}

void MultiExpFit::Output() {
  for (int j = 0; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j)];
  for (int k = 0; k < traces_.count; ++k) OffsetFirst(traces_.coefOut[k], n_);
}

// --- FixedTauExpFit ---

FixedTauExpFit::FixedTauExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                               const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                               double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n - 1, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut,
                       io),
      n_(std::max(n, 0)) {
  if (valid_) fixedRate_ = 1.0 / ratesOut[0];
}

bool FixedTauExpFit::FillBasis(const double* x) {
  if (!std::isfinite(fixedRate_) || !AllFinite(x, n_ - 1)) return false;
  times_.Exponential(fixedRate_, basis_.data());
  for (int j = 1; j < n_; ++j) times_.Exponential(x[j - 1], basis_.data() + static_cast<std::size_t>(j) * nFit_);
  return true;
}

void FixedTauExpFit::Output() {
  ratesOut_[0] = fixedRate_;
  for (int j = 1; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j - 1)];
  for (int k = 0; k < traces_.count; ++k) OffsetFirst(traces_.coefOut[k], n_);
}

// --- ZeroSlopeExpFit ---

namespace {

int ZeroSlopeBasisCount(int n) {
  if (n >= 2) return n;
  AlertBox("More than 2 exps needed");
  return 0;
}

}  // namespace

// Always the last nFit points (layout 1).
ZeroSlopeExpFit::ZeroSlopeExpFit(int n, int nFit, int N, int nTraces, const double* t,
                                 const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                                 double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(ZeroSlopeBasisCount(n), n - 1, n, nFit, N, 1, t, {nTraces, data, curves, coefOut, weights},
                       ratesOut, io),
      n_(std::max(n, 0)) {
  if (valid_) lastExponential_.assign(static_cast<std::size_t>(nFit_), 0.0);
}

bool ZeroSlopeExpFit::FillBasis(const double* x) {
  const double last = x[n_ - 1];
  if (!AllFinite(x, n_) || last == 0.0) return false;
  // Every basis function but the offset has zero slope at t = 0: the last
  // exponential is mixed into each of the others.
  times_.Exponential(last, lastExponential_.data());
  for (int j = 0; j < n_ - 1; ++j) {
    double* row = basis_.data() + static_cast<std::size_t>(j) * nFit_;
    times_.Exponential(x[j], row);
    const double mix = x[j] / last;
    for (int i = 0; i < nFit_; ++i) row[i] -= mix * lastExponential_[static_cast<std::size_t>(i)];
  }
  return true;
}

void ZeroSlopeExpFit::Output() {
  for (int j = 0; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j)];
  const double last = point_[static_cast<std::size_t>(n_ - 1)];
  for (int k = 0; k < traces_.count; ++k) {
    double* coef = traces_.coefOut[k];
    double lastAmplitude = 0.0;
    for (int j = 0; j < n_ - 1; ++j) lastAmplitude -= coef[j] * point_[static_cast<std::size_t>(j)] / last;
    OffsetFirst(coef, n_ - 1);
    coef[n_] = lastAmplitude;
  }
}
