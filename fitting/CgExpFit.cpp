#include "fitting/CgExpFit.h"

#include <algorithm>

CgExpFit::CgExpFit(int n, int nFit, int N, int nTraces, const double* t, const std::int32_t* const* data,
                   std::int32_t* const* curves, double* ratesOut, double* const* coefOut, const double* weights,
                   FitLoopIo& io)
    : MultiExpFit(n, nFit, N, 1, nTraces, t, data, curves, ratesOut, coefOut, weights, io) {
  if (valid_) valid_ = minimiser_.Setup(Dimension(), &CgExpFit::Value, nullptr, this);
}

void CgExpFit::Value(double* f, const double* x, void* fit) { *f = static_cast<CgExpFit*>(fit)->Objective(x); }

double CgExpFit::Objective(const double* x) {
  const int n = Dimension();
  if (std::any_of(x, x + n, [](double r) { return r < 0.0; })) return kNegativeRateValue;
  return MultiExpFit::Objective(x);
}

double CgExpFit::Run(int) {
  if (!valid_) return 0.0;
  double f = 0.0;
  FitLoopIo& io = io_;
  minimiser_.Minimise(point_.data(), &f, [&io] { return io.stopPressed && io.stopPressed(); });
  const double value = Objective(point_.data());
  Output();
  return value;
}
