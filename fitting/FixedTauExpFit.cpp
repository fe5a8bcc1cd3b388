/*
 * Fits with one rate held: the optimiser's x carries only the other n - 1 rates, and the overrides
 * put fixedRate_ back at index 0, so x[j - 1] belongs to row j.
 */
#include "fitting/FixedTauExpFit.h"

#include <algorithm>
#include <cmath>
#include <memory>

FixedTauExpFit::FixedTauExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t,
                               const std::int32_t* const* data, std::int32_t* const* curves, double* ratesOut,
                               double* const* coefOut, const double* weights, FitLoopIo& io)
    : SharedRateExpFit(n + 1, n, n - 1, nFit, N, layout, t, {nTraces, data, curves, coefOut, weights}, ratesOut,
                       io),
      n_(std::max(n, 0)) {
  // Read before Output overwrites ratesOut[0] with a rate; a result that is not finite makes
  // FillBasis and RowRates return false.
  if (valid_) fixedRate_ = 1.0 / ratesOut[0];
}

std::unique_ptr<SharedRateExpFit> FixedTauExpFit::Make(int k, const Window& window, const Traces& traces,
                                                       double* ratesOut) const {
  // The new fit's constructor inverts this element, so it must hold a time constant: a rate of 0.5
  // goes in as 2 and comes back as 0.5.
  ratesOut[0] = 1.0 / fixedRate_;
  return std::make_unique<FixedTauExpFit>(k, window.nFit, window.N, window.layout, traces.count, window.t,
                                          traces.data, traces.curves, ratesOut, traces.coefOut, traces.weights, io_);
}

ExpGridSearch::Kind FixedTauExpFit::SearchKind() const {
  ExpGridSearch::Kind kind;
  kind.free = n_ - 1;
  kind.held = {fixedRate_};
  return kind;
}

bool FixedTauExpFit::FillBasis(const double* x) {
  if (!std::isfinite(fixedRate_) || !AllFinite(x, n_ - 1)) return false;
  times_.Exponential(fixedRate_, Row(0));
  for (int j = 1; j < n_; ++j) times_.Exponential(x[j - 1], Row(j));
  return true;
}

bool FixedTauExpFit::RowRates(const double* x, double* rates) const {
  if (!std::isfinite(fixedRate_) || !AllFinite(x, n_ - 1)) return false;
  rates[0] = fixedRate_;
  std::copy(x, x + n_ - 1, rates + 1);
  // The offset is an exponential of rate 0, so rates needs room for n + 1 values.
  rates[n_] = 0.0;
  return true;
}

void FixedTauExpFit::Components(const double* x, int k, double* rates, double* amplitudes) const {
  rates[0] = fixedRate_;
  std::copy(x, x + n_ - 1, rates + 1);
  std::copy(traces_.coefOut[k], traces_.coefOut[k] + n_, amplitudes);
}

void FixedTauExpFit::Output() {
  ratesOut_[0] = fixedRate_;
  for (int j = 1; j < n_; ++j) ratesOut_[j] = point_[static_cast<std::size_t>(j - 1)];
  // Components reads the amplitudes from index 0, the order before this step.
  for (int k = 0; k < traces_.count; ++k) OffsetFirst(traces_.coefOut[k], n_);
}
