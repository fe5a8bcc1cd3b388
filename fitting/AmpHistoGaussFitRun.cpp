// The objective and the driver of the Gaussian fit of an amplitude
// histogram, on the set-up of AmpHistoGaussFit.cpp.
#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "fitting/AmpHistoGaussFit.h"
#include "fitting/FitLoop.h"

namespace {

// A mean outside the histogram marks the point as one the simplex leaves.
constexpr double kOutsidePenalty = 1e250;

// The simplex has stopped descending when its best sum of squares has not
// fallen by this fraction during this many evaluations per parameter (and
// one).
constexpr double kValueTolerance = 1e-10;
constexpr int kQuietEvaluationsPerParameter = 50;

class GaussLoopFit : public LoopFit {
 public:
  GaussLoopFit(const AmpHistoGaussFit& fit, bool logFit) : fit_(fit), logFit_(logFit) {}
  int Dimension() const override { return fit_.ParameterCount(); }
  double Objective(const double* x) override {
    const double value = fit_.Objective(x, logFit_);
    if (!(value < best_)) {
      ++quiet_;
    } else {
      quiet_ = value < best_ - kValueTolerance * std::fabs(best_) ? 0 : quiet_ + 1;
      best_ = value;
    }
    return value;
  }
  // The search at the loop's start, only Gauss-Newton descents from the
  // point the user chose after a restart ('r', 'i').
  bool ReachMinimum(double* best, double& bestValue, const std::function<bool()>& interrupted) override {
    const bool search = std::exchange(search_, false);
    return fit_.ReachOptimum(best, bestValue, logFit_, search, interrupted);
  }
  bool SettleAtMinimum(double* best, double& bestValue) override {
    return fit_.Descend(best, bestValue, logFit_) == GaussNewtonEnd::Settled;
  }
  // The loop ends once the simplex no longer descends.
  bool StopRequested() override {
    stalled_ = stalled_ || quiet_ >= kQuietEvaluationsPerParameter * (Dimension() + 1);
    return stalled_;
  }
  bool Stalled() const { return stalled_; }
  // A restart ('r', 'i') starts the watch anew from its own best value.
  void Restart() {
    best_ = 1e300;
    quiet_ = 0;
  }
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
  bool search_ = true;
  double best_ = 1e300;
  int quiet_ = 0;
  bool stalled_ = false;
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
    if (logFit) d = std::log10(g / (count == 0 ? AmpHistoGaussFit::kEmptyBinCount : count));
    else d = g - count;
    sum += d * d;
  }
  return sum;
}

double AmpHistoGaussFit::Run(int maxIterations, bool logFit, FitLoopIo& io, double* result, FitEnd* end) {
  if (end) *end = FitEnd::Converged;
  if (!setUp_ || n_ < 1) return 0.0;
  std::array<double, kMaxParameters> point = params_;
  if (maxIterations >= 2) {
    // A start the objective refuses (a mean outside the bins: components of
    // another histogram, a handle dragged off it) gives the fit nowhere to
    // go from: it starts from the histogram instead.
    if (!(Objective(point.data(), logFit) < kOutsidePenalty)) AutomaticStart(point.data());
    GaussLoopFit loop(*this, logFit);
    FitLoopOptions options;
    options.startBest = 1e200;
    // 'i' would ask for more iterations than such a run makes.
    options.editKeys = maxIterations > 2;
    // The user's own stop, told apart from the fit's.
    bool stopped = false;
    FitLoopIo watched = io;
    watched.pollKey = [&io, &stopped, &loop] {
      const int key = io.pollKey ? io.pollKey() : 0;
      stopped = stopped || key == 's';
      if (key == 'r' || key == 'i') loop.Restart();
      return key;
    };
    watched.stopPressed = [&io, &stopped] { return stopped = (io.stopPressed && io.stopPressed()) || stopped; };
    double step = step_;
    RunFitLoop(loop, point.data(), maxIterations, step, watched, options);
    step_ = step;
    // The loop judges its best point (FitEnd.h): at the minimum it has
    // converged, however its rounds ended. A simplex that stopped
    // descending elsewhere has stalled.
    const FitEnd judged = loop.End();
    if (end)
      *end = judged == FitEnd::Converged ? FitEnd::Converged
             : stopped                   ? FitEnd::Stopped
             : loop.Stalled()            ? FitEnd::Stalled
                                         : judged;
  }
  params_ = point;
  lastValue_ = Objective(point.data(), logFit);
  if (result) {
    TripletsOf(point.data(), result);
    // The model reads only the magnitudes of sigma and W: so does the
    // result, and every area lies in 0..100 %.
    for (int k = 0; k < n_; ++k) {
      result[3 * k + 1] = std::fabs(result[3 * k + 1]);
      result[3 * k + 2] = std::fabs(result[3 * k + 2]);
    }
    SortByMean(result, n_);
  }
  return lastValue_;
}
