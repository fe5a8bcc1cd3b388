/*
 * Fits the flagged ones of A1..A4 with the simplex and solves A0 in closed form at each trial,
 * which keeps the amplitude out of the search. Objective unpacks a trial into a_ and lets Evaluate
 * compute A0 and the residual. All this happens on copies of A and the flags; settings.A is
 * written only after the loop has returned and the final curve is computed.
 */
#include "fitting/SpecialProductFit.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/settings/VudSettings.h"
#include "fitting/FreeParameters.h"
#include "fitting/NormalEquations.h"

namespace {

// The parameters the product uses: A[0..4].
constexpr int kLastParameter = 4;

// At t = 0 this is (1 - A1)^2 (1 + A3), so A1 = 1 starts the curve at zero.
double Shape(const std::array<double, 128>& a, double t) {
  const double rise = 1.0 - a[1] * std::exp(-t / a[2]);
  return rise * rise * (1.0 + a[3] * std::exp(-t / a[4]));
}

class SpecialProductFit : public LoopFit {
 public:
  SpecialProductFit(const VudSettings& settings, const SpecialProductTrace& trace)
      : a_(settings.A), flags_(settings.AFit), trace_(trace) {
    // A0 is solved, never varied.
    flags_[0] = 0;
    free_ = PackFreeParameters(a_, flags_, point_.data(), kLastParameter);
  }

  int Dimension() const override { return free_; }
  Prompt PromptFor(int) const override { return {"A", false}; }

  double Objective(const double* x) override {
    UnpackFreeParameters(a_, flags_, x, kLastParameter);
    // A product that is zero at every fitted point makes A0 0/0 and the residual NaN, which is
    // replaced below.
    const double value = Evaluate(nullptr);
    return std::isfinite(value) ? value : NormalEquations::kUnusableValue;
  }

  // A0 from the fitted points, the residual there; with model, A0 m(t) at
  // every point of the trace.
  double Evaluate(double* model) {
    // With count 100 and nFit 80 the sums cover samples 20..99, while t still counts from sample
    // 0.
    const int first = trace_.count - trace_.nFit;
    double ym = 0.0, mm = 0.0;
    for (int i = first; i < trace_.count; ++i) {
      const double m = Shape(a_, i * trace_.interval);
      ym += trace_.y[i] * m;
      mm += m * m;
    }
    // For y = {2, 4} and m = {1, 2} this is 10 / 5 = 2.
    a_[0] = ym / mm;
    double value = 0.0;
    for (int i = first; i < trace_.count; ++i) {
      const double d = a_[0] * Shape(a_, i * trace_.interval) - trace_.y[i];
      value += d * d;
    }
    if (model)
      for (int i = 0; i < trace_.count; ++i) model[i] = a_[0] * Shape(a_, i * trace_.interval);
    return value;
  }

  double* Point() { return point_.data(); }
  const std::array<double, 128>& Parameters() const { return a_; }

 private:
  std::array<double, 128> a_;
  std::array<int, 128> flags_;
  const SpecialProductTrace& trace_;
  std::array<double, kLastParameter + 1> point_{};
  int free_ = 0;
};

}  // namespace

FitResult FitSpecialProductTrace(VudSettings& settings, const SpecialProductTrace& trace, double* model,
                                 FitLoopIo& io) {
  if (trace.y == nullptr || model == nullptr || trace.nFit < 1 || trace.count < trace.nFit) return {-1.0};
  SpecialProductFit fit(settings, trace);
  double step = std::fabs(settings.StepSize);
  FitLoopOptions options;
  options.editKeys = false;
  // The loop's rounds: evaluations 0..maxIter, so one fewer than asked.
  const FitEnd end = RunFitLoop(fit, fit.Point(), settings.MaxIter - 1, step, io, options).end;
  // Evaluate reads a_, not point_, so the result rests on the parameters that the loop left in a_.
  const double value = fit.Evaluate(model);
  std::copy(fit.Parameters().begin(), fit.Parameters().begin() + kLastParameter + 1, settings.A.begin());
  return {value, end};
}
