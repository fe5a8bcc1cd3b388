#include "fitting/AmpHistoGaussFit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "fitting/FitLoop.h"

namespace {

// The simplex has stopped descending when its best sum of squares has not
// fallen by this fraction during this many evaluations per parameter (and
// one).
constexpr double kValueTolerance = 1e-10;
constexpr int kQuietEvaluationsPerParameter = 50;

class GaussLoopFit : public LoopFit {
 public:
  // userStop: the user's stop check, asked between the steps of the
  // descent that settles the end point.
  GaussLoopFit(const AmpHistoGaussFit& fit, bool logFit, std::function<bool()> userStop)
      : fit_(fit), logFit_(logFit), userStop_(std::move(userStop)) {}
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
    return fit_.Search().ReachOptimum(best, bestValue, logFit_, search, interrupted);
  }
  bool SettleAtMinimum(double* best, double& bestValue) override {
    return fit_.Search().Descend(best, bestValue, logFit_, userStop_) == GaussNewtonEnd::Settled;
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
  std::function<bool()> userStop_;
  bool search_ = true;
  double best_ = 1e300;
  int quiet_ = 0;
  bool stalled_ = false;
};

// Lets the model pass the window's events through the stop `check` (which
// keeps its answer for the fit's next question) while it lives: the model
// outlives the fit's own work, never the check.
class PassingEvents {
 public:
  PassingEvents(AmpHistoGaussModel& model, const std::function<bool()>& check) : model_(model) {
    if (check) model.SetPassEvents([&check] { check(); });
  }
  ~PassingEvents() { model_.SetPassEvents({}); }
  PassingEvents(const PassingEvents&) = delete;
  PassingEvents& operator=(const PassingEvents&) = delete;

 private:
  AmpHistoGaussModel& model_;
};

}  // namespace

AmpHistoGaussFit::AmpHistoGaussFit(int nBins, int n, const double* x, const int* counts, int useGiven,
                                   int equalSpacing, const double* startTriplets, double step,
                                   const std::function<bool()>& interrupted)
    : model_(nBins, n, x, counts, equalSpacing != 0),
      search_(model_),
      step_(std::fabs(step)),
      useGiven_(useGiven != 0) {
  if (!model_.Valid()) return;
  const PassingEvents passing(model_, interrupted);
  if (useGiven_ && startTriplets) {
    given_.assign(startTriplets, startTriplets + 3 * n);
    model_.VectorOf(given_.data(), params_.data());
  } else {
    search_.AutomaticStart(params_.data(), interrupted);
  }
  simplex_.Init(step_, params_.data(), model_.ParameterCount());
  startCopy_ = params_;
  setUp_ = true;
}

double AmpHistoGaussFit::Run(int maxIterations, bool logFit, FitLoopIo& io, double* result, FitEnd* end) {
  if (end) *end = FitEnd::Converged;
  if (!setUp_ || model_.Components() < 1) return 0.0;
  std::array<double, kMaxParameters> point = params_;
  if (maxIterations >= 2) {
    // The user's own stop, told apart from the fit's.
    bool stopped = false;
    FitLoopIo watched = io;
    if (io.stopCheck) watched.stopCheck = [&io, &stopped] { return stopped = io.stopCheck() || stopped; };
    const PassingEvents passing(model_, watched.stopCheck);
    // A start the objective refuses (a mean outside the bins: components of
    // another histogram, a handle dragged off it) gives the fit nowhere to
    // go from: it starts from the histogram instead.
    if (!(Objective(point.data(), logFit) < AmpHistoGaussModel::kOutsidePenalty))
      search_.AutomaticStart(point.data(), watched.stopCheck);
    GaussLoopFit loop(*this, logFit, watched.stopCheck);
    FitLoopOptions options;
    options.startBest = 1e200;
    // 'i' would ask for more iterations than such a run makes.
    options.editKeys = maxIterations > 2;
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
    for (int k = 0; k < model_.Components(); ++k) {
      result[3 * k + 1] = std::fabs(result[3 * k + 1]);
      result[3 * k + 2] = std::fabs(result[3 * k + 2]);
    }
    SortByMean(result, model_.Components());
  }
  return lastValue_;
}
