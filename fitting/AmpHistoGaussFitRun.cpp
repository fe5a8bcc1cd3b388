// The objective and the driver of the Gaussian fit of an amplitude
// histogram, on the set-up of AmpHistoGaussFit.cpp.
#include <algorithm>
#include <cmath>

#include "fitting/AmpHistoGaussFit.h"
#include "fitting/FitLoop.h"

namespace {

// A mean outside the histogram marks the point as one the simplex leaves.
constexpr double kOutsidePenalty = 1e250;
// An empty bin counts as this many events in the log fit, so that a curve
// above it costs more the higher it is.
constexpr double kEmptyBinCount = 1e-10;

class GaussLoopFit : public LoopFit {
 public:
  GaussLoopFit(const AmpHistoGaussFit& fit, bool logFit) : fit_(fit), logFit_(logFit) {}
  int Dimension() const override { return fit_.ParameterCount(); }
  double Objective(const double* x) override { return fit_.Objective(x, logFit_); }
  Prompt PromptFor(int i) const override {
    if (fit_.EqualSpacing()) {
      if (i < 2) return {i == 0 ? "delta" : "mean 0", false};
      return {i % 2 == 0 ? "sigma" : "W", false};
    }
    static constexpr const char* kNames[3] = {"mean", "sigma", "W"};
    return {kNames[i % 3], false};
  }

 private:
  const AmpHistoGaussFit& fit_;
  bool logFit_;
};

}  // namespace

double AmpHistoGaussFit::SumOfGaussians(double x, const double* t, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    const double z = (x - t[3 * k]) / t[3 * k + 1];
    sum += std::fabs(t[3 * k + 2]) * std::exp(-0.5 * z * z);
  }
  return sum;
}

void AmpHistoGaussFit::TripletsOf(const double* v, double* t) const {
  if (!equalSpacing_) {
    std::copy(v, v + 3 * n_, t);
    return;
  }
  for (int k = 0; k < n_; ++k) {
    t[3 * k] = v[1] + k * v[0];
    t[3 * k + 1] = v[2 + 2 * k];
    t[3 * k + 2] = v[3 + 2 * k];
  }
}

double AmpHistoGaussFit::Objective(const double* v, bool logFit) const {
  std::array<double, kMaxParameters> t{};
  TripletsOf(v, t.data());
  for (int k = 0; k < n_; ++k)
    if (t[static_cast<std::size_t>(3 * k)] < xMin_ || t[static_cast<std::size_t>(3 * k)] > xMax_)
      return kOutsidePenalty;
  double sum = 0.0;
  for (int i = 0; i < nBins_; ++i) {
    const double g = SumOfGaussians(x_[static_cast<std::size_t>(i)], t.data(), n_);
    const int count = counts_[static_cast<std::size_t>(i)];
    double d = 0.0;
    if (logFit) d = std::log10(g / (count == 0 ? kEmptyBinCount : count));
    else d = g - count;
    sum += d * d;
  }
  return sum;
}

double AmpHistoGaussFit::Run(int maxIterations, bool logFit, FitLoopIo& io, double* result) {
  if (!setUp_ || n_ < 1) return 0.0;
  std::array<double, kMaxParameters> point = params_;
  if (maxIterations >= 2) {
    GaussLoopFit loop(*this, logFit);
    FitLoopOptions options;
    options.startBest = 1e200;
    // 'i' would ask for more iterations than such a run makes.
    options.editKeys = maxIterations > 2;
    double step = step_;
    RunFitLoop(loop, point.data(), maxIterations, step, io, options);
    step_ = step;
  }
  params_ = point;
  lastValue_ = Objective(point.data(), logFit);
  if (result) {
    TripletsOf(point.data(), result);
    SortByMean(result, n_);
  }
  return lastValue_;
}
