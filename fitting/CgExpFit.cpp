#include "fitting/CgExpFit.h"

#include <algorithm>

CgExpFit::CgExpFit(int n, int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
                   std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
                   FitLoopIo& io)
    : MultiExpFit(n, nFit, N, 1, nTraces, t, data, curves, ratesOut, coefOut, weights, io) {
  if (!valid_) return;
  const int dimension = Dimension();
  unit_.assign(point_.begin(), point_.begin() + dimension);
  rates_.assign(static_cast<std::size_t>(dimension), 0.0);
  valid_ = minimiser_.Setup(dimension, &CgExpFit::Value, nullptr, this);
}

const double* CgExpFit::Rates(const double* scaled) {
  for (std::size_t i = 0; i < rates_.size(); ++i) rates_[i] = scaled[i] * unit_[i];
  return rates_.data();
}

void CgExpFit::Value(double* f, const double* x, void* fit) {
  auto* self = static_cast<CgExpFit*>(fit);
  *f = self->Objective(self->Rates(x));
}

double CgExpFit::Objective(const double* x) {
  const int n = Dimension();
  if (std::any_of(x, x + n, [](double r) { return r < 0.0; })) return kNegativeRateValue;
  return MultiExpFit::Objective(x);
}

double CgExpFit::Run(int) {
  if (!valid_) return 0.0;
  double f = 0.0;
  FitLoopIo& io = io_;
  std::vector<double> scaled(unit_.size(), 1.0);
  minimiser_.Minimise(scaled.data(), &f, [&io] { return io.stopPressed && io.stopPressed(); });
  std::copy_n(Rates(scaled.data()), scaled.size(), point_.begin());
  const double value = Objective(point_.data());
  Output();
  return value;
}
