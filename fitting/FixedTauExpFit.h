// n exponentials and an offset, the first time constant given and the
// other n - 1 rates free (SharedRateExpFit.h).
#pragma once

#include <cstdint>
#include <memory>

#include "fitting/SharedRateExpFit.h"

// ratesOut[0] holds the fixed time constant (in units of t) on entry.
class FixedTauExpFit : public SharedRateExpFit {
 public:
  FixedTauExpFit(int n, int nFit, int N, int layout, int nTraces, const double* t, const std::int32_t* const* data,
                 std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
                 FitLoopIo& io);
  int Dimension() const override { return n_ - 1; }

 protected:
  bool FillBasis(const double* x) override;
  bool RowRates(const double* x, double* rates) const override;
  void Output() override;
  int RateRow(int p) const override { return p + 1; }
  void Components(const double* x, int k, double* rates, double* amplitudes) const override;
  int ComponentCount() const override { return n_; }
  ExpGridSearch::Kind SearchKind() const override;
  std::unique_ptr<SharedRateExpFit> Make(int k, const Window& window, const Traces& traces,
                                         double* ratesOut) const override;

 private:
  int n_;
  double fixedRate_ = 0.0;
};
