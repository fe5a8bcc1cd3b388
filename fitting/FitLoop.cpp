#include "fitting/FitLoop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/settings/VudSettings.h"
#include "fitting/Simplex.h"
#include "platform/Backend.h"
#include "platform/System.h"

namespace {

// The loop's progress names its phase, then the round at which its best
// point last fell.
constexpr char kLoopPhase[] = "simplex descent";

// The running state of one loop.
class FitLoopRun {
 public:
  FitLoopRun(LoopFit& fit, double* point, int maxIter, double& step, FitLoopIo& io, const FitLoopOptions& options)
      : fit_(fit), x_(point), n_(fit.Dimension()), maxIter_(maxIter), step_(step), io_(io), options_(options) {}

  FitResult Run();
  // The iteration limit at the end ('i' may have changed it).
  int Limit() const { return maxIter_; }

 private:
  void Show(const std::string& text) {
    if (options_.showProgress) ShowFitProgress(io_, text);
  }
  int Key() { return io_.pollKey ? io_.pollKey() : 0; }
  bool Stop() { return (io_.stopPressed && io_.stopPressed()) || fit_.StopRequested(); }
  // Polled while the fit reaches for its minimum: a key or STOP that
  // comes then is held for the round after it.
  bool Interrupted() {
    if (heldKey_ == 0) heldKey_ = Key();
    heldStop_ = heldStop_ || Stop();
    return heldKey_ != 0 || heldStop_;
  }
  // Working point = best point, a fresh simplex, the best value forgotten:
  // a new run, counted from 0.
  void Restart();
  // The convergence test's restart: a fresh simplex at the best point, in
  // the same run.
  void Resume();
  // r, i and g.
  void EditKey(int key);
  // 'i': the parameters, MAXITER and Step Size, edited on the best point.
  void EditStartValues();

  LoopFit& fit_;
  double* x_;
  const int n_;
  int maxIter_;
  double& step_;
  FitLoopIo& io_;
  const FitLoopOptions& options_;
  Simplex simplex_;
  SimplexWatch watch_{options_.tolerances};
  std::array<double, Simplex::kMaxParameters> best_{};
  double bestValue_ = 0.0;
  // Some point had a value below the start's best.
  bool evaluated_ = false;
  // The first value below the start's best: the scale of the objective.
  double firstValue_ = 0.0;
  int iteration_ = 0;
  // The fit has not yet been asked to reach the minimum from the best point
  // of this run (ReachMinimum).
  bool reachPending_ = true;
  int heldKey_ = 0;
  bool heldStop_ = false;
};

FitResult FitLoopRun::Run() {
  // Nothing to vary (or more than a simplex holds): the last evaluation only.
  if (n_ <= 0 || n_ > Simplex::kMaxParameters) {
    const double value = fit_.Objective(x_);
    return {value, value < options_.startBest ? FitEnd::Converged : FitEnd::Unevaluable};
  }
  bestValue_ = options_.startBest;
  std::copy(x_, x_ + n_, best_.begin());
  Show(kLoopPhase);
  simplex_.Init(step_, x_, n_);
  if (options_.showProgress && io_.flushKeys) io_.flushKeys();

  iteration_ = 0;
  FitEnd end = FitEnd::IterationLimit;
  for (;;) {
    const double value = fit_.Objective(x_);
    if (!evaluated_ && value < options_.startBest) firstValue_ = std::fabs(value);
    if (value < bestValue_) {
      std::copy(x_, x_ + n_, best_.begin());
      bestValue_ = value;
      evaluated_ = true;
      Show(std::string(kLoopPhase) + ": iteration " + std::to_string(iteration_));
    }
    simplex_.Step(x_, value);

    const int key = heldKey_ != 0 ? std::exchange(heldKey_, 0) : Key();
    if (key == 's' || std::exchange(heldStop_, false) || Stop()) {
      end = FitEnd::Stopped;
      break;
    }
    if (options_.editKeys) EditKey(key);
    else if (options_.restartKey && key == 'r') Restart();
    // After a restart the best point has its value only from the next
    // round; a run of one round evaluates its start alone.
    if (reachPending_ && bestValue_ < options_.startBest && iteration_ < maxIter_) {
      reachPending_ = false;
      if (fit_.ReachMinimum(best_.data(), bestValue_, [this] { return Interrupted(); })) {
        end = FitEnd::Converged;
        break;
      }
      Resume();
    }
    const SimplexWatch::Next next = watch_.Check(simplex_, bestValue_);
    if (next == SimplexWatch::Next::End) {
      end = watch_.End();
      if (end != FitEnd::Converged || fit_.SettleAtMinimum(best_.data(), bestValue_)) break;
      // The fit found the value still falling: a fresh simplex from its point.
      end = FitEnd::IterationLimit;
      watch_ = SimplexWatch(options_.tolerances);
      Resume();
    }
    if (next == SimplexWatch::Next::Restart) Resume();
    if (iteration_ >= maxIter_) break;
    ++iteration_;
  }
  std::copy(best_.begin(), best_.begin() + n_, x_);
  // Every value at or above the start's best marks a point the fit could
  // not evaluate: a simplex of such points is flat and "converges" on the
  // start point, which is no result (stopped or not).
  if (!evaluated_) end = FitEnd::Unevaluable;
  // Whatever ended the rounds, a best point at the minimum has converged.
  if (end != FitEnd::Converged && end != FitEnd::Unevaluable) {
    // After a restart the best value is forgotten until a round beats it.
    const double value = bestValue_ < options_.startBest ? bestValue_ : fit_.Objective(x_);
    const double floor = options_.tolerances.floor * firstValue_;
    end = JudgeFitEndUnlessStopped(end, [this](const double* x) { return fit_.Objective(x); }, x_, n_, value,
                                   io_.stopCheck, floor);
  }
  return {fit_.Objective(x_), end};
}

void FitLoopRun::EditKey(int key) {
  if (key == 'r') {
    Restart();
  } else if (key == 'i') {
    EditStartValues();
    Restart();
  } else if (key == 'g' && fit_.HasCommonTrace()) {
    fit_.ComputeCommonTrace(best_.data());
    Restart();
  }
}

void FitLoopRun::Restart() {
  std::copy(best_.begin(), best_.begin() + n_, x_);
  simplex_.Init(step_, x_, n_);
  bestValue_ = 1e300;
  iteration_ = 0;
  watch_ = SimplexWatch(options_.tolerances);
  reachPending_ = true;
}

void FitLoopRun::Resume() {
  std::copy(best_.begin(), best_.begin() + n_, x_);
  simplex_.Init(step_, x_, n_);
  // The best point's value is known: the next point to evaluate is a vertex.
  simplex_.Step(x_, bestValue_);
}

void FitLoopRun::EditStartValues() {
  for (int i = 0; i < n_; ++i) {
    const LoopFit::Prompt prompt = fit_.PromptFor(i);
    double& value = best_[static_cast<std::size_t>(i)];
    double shown = prompt.rate && value != 0.0 ? 1.0 / value : value;
    if (!io_.askDouble || io_.askDouble(shown, prompt.text) != platform::IDOK) continue;
    if (prompt.rate && std::fabs(shown) > 1e-60) value = 1.0 / shown;
    else value = shown;
  }
  int maxIter = maxIter_;
  if (io_.askInt && io_.askInt(maxIter, "MAXITER") == platform::IDOK) maxIter_ = std::max(maxIter, 1);
  double step = step_;
  if (io_.askDouble && io_.askDouble(step, "Step Size") == platform::IDOK) step_ = std::fabs(step);
  if (io_.settings) {
    io_.settings->MaxIter = std::abs(maxIter_);
    io_.settings->StepSize = step;
  }
}

}  // namespace

double LoopStepSize(const FitLoopIo& io) { return io.settings ? std::fabs(io.settings->StepSize) : 0.2; }

void ShowFitProgress(const FitLoopIo& io, const std::string& progress) {
  if (io.showText) io.showText(kFitLoopTextX, kFitLoopTextY, FitProgressText(progress, io.stopHint ? io.stopHint() : ""));
}

FitResult RunFitLoop(LoopFit& fit, double* point, int maxIter, double& step, FitLoopIo& io,
                     const FitLoopOptions& options) {
  FitLoopRun run(fit, point, maxIter, step, io, options);
  const FitResult result = run.Run();
  fit.SetEnd(result.end, run.Limit());
  return result;
}
