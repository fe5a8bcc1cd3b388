/*
 * Fits a Markov model's free parameters by simplex search until histograms of simulated traces
 * resemble measured ones. One evaluation writes a parameter vector into the model, simulates
 * traces, filters and bins them, and turns the averaged bins into a sum of squared differences
 * that steers the next simplex step. Histograms are fitted singly, together with a simulation for
 * each, or together on one shared trace; the two joint fits run through the same restart loop. The
 * model and the buffers for start occupancies, raw trace and filtered trace are shared state that
 * the next simulation overwrites, so a trace must be binned before then.
 */
#include "models/markov/HistogramModelFit.h"

#include <algorithm>
#include <cmath>

#include "core/numerics/GaussianFilter.h"
#include "core/util/NumberText.h"
#include "fitting/Simplex.h"
#include "models/markov/ModelFitParameters.h"
#include "models/model/Model.h"
#include "platform/MessageBoxes.h"

namespace {

constexpr int kEsc = 27;
constexpr int kFilterLimit = 1000;
// Replaces zero in logarithmic residuals, keeping both the ratio and its logarithm finite.
constexpr double kEmptyBin = 1e-10;
// Cycles in a row without a better point after which a search gives up.
constexpr int kFruitlessCycles = 20;

}  // namespace

// Summed in 64 bits because many 32-bit counts can exceed the int range; callers clamp the result
// before using it as a trace length.
long long HistogramTarget::Total() const {
  long long total = 0;
  for (std::int32_t c : counts) total += c;
  return total;
}

HistogramModelFit::HistogramModelFit(Model& model, HistogramSimulation simulation)
    : model_(model), simulation_(simulation) {}

// Every simulation starts from the steady occupancies at its voltage. With
// a fixed seed, repetition r draws from seed + r: repetitions differ, and
// every evaluation sees the same random numbers.
bool HistogramModelFit::SimulateOnce(double dt, int npts, double voltage, double t1, int repetition) {
  if (!model_.SetVoltage(voltage, true)) return false;
  // At least one element, so data() points to real storage even when the model reports no states.
  start_.assign(static_cast<std::size_t>(std::max(model_.NStates(), 1)), 0.0);
  double current = 0.0;
  model_.GetSteadyState(current, start_.data(), nullptr);
  trace_.resize(static_cast<std::size_t>(npts));
  filtered_.resize(static_cast<std::size_t>(npts));
  const auto seed = model_.simulationSeed;
  if (seed) model_.simulationSeed = *seed + static_cast<std::uint32_t>(repetition);
  const bool ok = model_.SimulateTraceAtVoltage(dt, npts, simulation_.channels, true, start_.data(), voltage, t1,
                                                trace_.data(), false, nullptr, nullptr);
  // Put back on failure too; otherwise the next repetition would add its offset to an already
  // shifted seed.
  model_.simulationSeed = seed;
  return ok;
}

// A value counts in bin trunc(h) for 0 < h <= binCount - 1: exactly at the
// lower edge of bin 0 it is not counted.
void HistogramModelFit::Bin(const HistogramTarget& target, const double* values, int n,
                            std::vector<long long>& sums) const {
  // With min 0, width 0.5 and 4 bins, 1.2 gives h = 2.4 and lands in bin 2, while 1.6 gives 3.2,
  // above 3, and is dropped. A NaN fails both comparisons and is dropped too.
  const int bins = target.BinCount();
  if (!(target.binWidth > 0.0)) return;
  for (int i = 0; i < n; ++i) {
    const double h = (values[i] - target.min) / target.binWidth;
    if (h > 0.0 && h <= bins - 1) ++sums[static_cast<std::size_t>(h)];
  }
}

// Divides the summed bins by the repetitions, stores the truncated averages as the curve and
// returns the squared error. A sum of 7 over 2 repetitions stores 3, but the linear residual uses
// 3.5: against a measured 5 it adds 2.25.
double HistogramModelFit::Finish(HistogramTarget& target, const std::vector<long long>& sums) const {
  const int bins = target.BinCount();
  const double reps = Repetitions();
  target.simulatedCurve.assign(static_cast<std::size_t>(bins), 0);
  double residual = 0.0;
  for (int i = 0; i < bins; ++i) {
    const std::size_t u = static_cast<std::size_t>(i);
    const double a = static_cast<double>(sums[u]) / reps;
    const double truncated = std::trunc(a);
    // Clamped before the cast, since converting a double outside the int32 range is undefined.
    target.simulatedCurve[u] = static_cast<std::int32_t>(std::min(truncated, 2147483647.0));
    const double measured = target.counts[u];
    double r = 0.0;
    if (target.logFit) {
      const double m = measured != 0.0 ? measured : kEmptyBin;
      // An average below 1 counts as empty. Two empty bins add 0; an empty one against a measured
      // 100 gives log10(1e-12) = -12 and adds 144.
      const double s = truncated != 0.0 ? a : kEmptyBin;
      r = std::log10(s / m);
    } else {
      r = a - measured;
    }
    residual += r * r;
  }
  return residual;
}

double HistogramModelFit::SimulatedHistogramResidual(HistogramTarget& target, double voltage, double t1, double fcDt,
                                                     int npts) {
  const int bins = target.BinCount();
  std::vector<long long> sums(static_cast<std::size_t>(bins), 0);
  // Cleared first, so a failed simulation leaves a zero curve rather than that of an earlier
  // parameter set.
  target.simulatedCurve.assign(static_cast<std::size_t>(bins), 0);
  if (npts < 1) return Finish(target, sums);
  for (int r = 0; r < Repetitions(); ++r) {
    // kNoBest is also the searches' starting best and the comparison is strict, so a failed point
    // is never taken as the best.
    if (!SimulateOnce(target.sampleInterval, npts, voltage, t1, r)) return kNoBest;
    GaussianFilterArray(fcDt, trace_.data(), filtered_.data(), npts, nullptr, kFilterLimit, nullptr, false);
    Bin(target, filtered_.data(), npts, sums);
  }
  return Finish(target, sums);
}

// Checked once before a fit, so that a channel count below 1 is one
// message and no fit rather than a refused simulation at every step.
bool HistogramModelFit::ChannelsValid() const {
  if (simulation_.channels >= 1) return true;
  AlertBox("NChannels<1");
  return false;
}

// Sizes x to the number of flagged parameters and fills it from the model. A count the simplex
// cannot hold returns false before x is touched.
bool HistogramModelFit::FreeParameters(std::vector<double>& x) const {
  const int count = CountFlaggedParameters(model_);
  if (!FitsInSimplex(count)) return false;
  x.assign(static_cast<std::size_t>(count), 0.0);
  model_.GetFreeParameters(x.data(), count);
  return true;
}

void HistogramModelFit::WriteParameters(const std::vector<double>& x) {
  model_.SetFreeParameters(x.data(), static_cast<int>(x.size()));
}

bool HistogramModelFit::FitOne(HistogramTarget& target, int maxIterations, double step, const Hooks& hooks,
                               double& bestResidual) {
  if (!ChannelsValid()) return false;
  const long long total = target.Total();
  if (target.BinCount() < 1 || total <= 1) {
    AlertBox("less than 2 points");
    return false;
  }
  std::vector<double> x;
  if (!FreeParameters(x)) return false;
  const int n = static_cast<int>(x.size());
  // One simulated point per measured count puts both histograms on the same scale without
  // normalising.
  const int npts = static_cast<int>(std::min<long long>(total, 2147483647LL));
  const double dt = target.sampleInterval;
  Simplex simplex;
  if (n > 0) simplex.Init(step, x.data(), n);
  std::vector<double> best = x;
  bestResidual = kNoBest;
  for (int i = 0;; ++i) {
    WriteParameters(x);
    const double residual =
        SimulatedHistogramResidual(target, simulation_.voltage, npts * dt, target.filterFrequency * dt, npts);
    // Must precede the simplex step, which replaces x with the next point to try.
    if (residual < bestResidual) {
      bestResidual = residual;
      best = x;
    }
    if (n > 0) simplex.Step(x.data(), residual);
    const bool esc = hooks.pollKey && hooks.pollKey() == kEsc;
    // Tested after the evaluation: maxIterations = 10 runs i from 0 to 11, and even a negative
    // limit evaluates once. Esc still keeps the best point so far.
    if (esc || i > maxIterations) break;
  }
  WriteParameters(best);
  return true;
}

// Repeats the simplex search, restarting from the point the previous cycle found best, because a
// fresh simplex can leave a spot where the old one had shrunk. Ends on Esc, after one cycle if
// maxIterations is below 2, or after kFruitlessCycles cycles without a new overall best.
bool HistogramModelFit::RunCycles(int maxIterations, double step, const Hooks& hooks, double& bestResidual,
                                  const std::function<double(bool pollEsc, bool& stopped)>& evaluate) {
  std::vector<double> x;
  if (!FreeParameters(x)) return false;
  const int n = static_cast<int>(x.size());
  std::vector<double> bestVector = x;
  double overallBest = kNoBest;
  int fruitless = 0;
  Simplex simplex;
  bool searching = true;
  while (searching) {
    if (n > 0) simplex.Init(step, x.data(), n);
    // Gives Esc a valid vector to fall back on before any point of this cycle has been scored.
    bestVector = x;
    bestResidual = kNoBest;
    for (int i = 0;; ++i) {
      WriteParameters(x);
      bool stopped = false;
      const double total = evaluate(true, stopped);
      // An interrupted evaluation returns an incomplete sum, so it is dropped before it can be
      // compared or reach the simplex.
      if (stopped) {
        searching = false;
        break;
      }
      if (hooks.progress)
        hooks.progress(std::to_string(i) + "SD " + SignificantText(total, 6) + "; " + "BestSD " +
                       SignificantText(bestResidual, 6));
      if (total < bestResidual) {
        bestResidual = total;
        bestVector = x;
      }
      if (n > 0) simplex.Step(x.data(), total);
      if (i > maxIterations) {
        if (maxIterations < 2) searching = false;
        x = bestVector;
        break;
      }
    }
    if (bestResidual < overallBest) {
      overallBest = bestResidual;
      fruitless = 0;
    } else if (++fruitless >= kFruitlessCycles) {
      searching = false;
    }
  }
  x = bestVector;
  WriteParameters(x);
  bool ignored = false;
  // Run for its side effect: it refills the targets' simulated curves from the chosen parameters.
  // Esc is not polled, so it cannot be cut short.
  evaluate(false, ignored);
  return true;
}

namespace {

bool Usable(const HistogramTarget& t) { return t.BinCount() > 0 && t.Total() > 1; }

}  // namespace

// Adds up the residuals of separate simulations, each with its target's own length, sample
// interval and filter. Targets without bins or with fewer than 2 counts are removed from the
// caller's list without a message.
bool HistogramModelFit::FitSeveral(std::vector<HistogramTarget*>& targets, int maxIterations, double step,
                                   const Hooks& hooks, double& bestResidual) {
  if (!ChannelsValid()) return false;
  std::erase_if(targets, [](const HistogramTarget* t) { return !Usable(*t); });
  if (targets.empty()) return false;
  return RunCycles(maxIterations, step, hooks, bestResidual, [&](bool pollEsc, bool& stopped) {
    double total = 0.0;
    for (HistogramTarget* t : targets) {
      const int npts = static_cast<int>(std::min<long long>(t->Total(), 2147483647LL));
      const double dt = t->sampleInterval;
      total += SimulatedHistogramResidual(*t, simulation_.voltage, npts * dt, t->filterFrequency * dt, npts);
      if (pollEsc && hooks.pollKey && hooks.pollKey() == kEsc) {
        stopped = true;
        break;
      }
    }
    return total;
  });
}

// Simulates one trace per repetition and filters it anew for each target. The trace is as long as
// the largest total count, and the last target's sample interval serves for all, so the list must
// not be empty.
double HistogramModelFit::SameTraceResidual(std::vector<HistogramTarget*>& targets, const std::function<bool()>& esc,
                                            bool& stopped) {
  long long largest = 0;
  for (const HistogramTarget* t : targets) largest = std::max(largest, t->Total());
  const int npts = static_cast<int>(std::min<long long>(largest, 2147483647LL));
  const double dt = targets.back()->sampleInterval;
  std::vector<std::vector<long long>> sums(targets.size());
  for (std::size_t k = 0; k < targets.size(); ++k) sums[k].assign(static_cast<std::size_t>(targets[k]->BinCount()), 0);
  for (int r = 0; r < Repetitions(); ++r) {
    if (!SimulateOnce(dt, npts, simulation_.voltage, npts * dt, r)) return kNoBest;
    for (std::size_t k = 0; k < targets.size(); ++k) {
      if (esc && esc()) {
        stopped = true;
        // Leaves before Finish, so the targets keep their previous curves.
        return 0.0;
      }
      // Output goes to a separate buffer because the next target needs the unfiltered trace again.
      GaussianFilterArray(targets[k]->filterFrequency * dt, trace_.data(), filtered_.data(), npts, nullptr,
                          kFilterLimit, nullptr, false);
      Bin(*targets[k], filtered_.data(), npts, sums[k]);
    }
  }
  double total = 0.0;
  for (std::size_t k = 0; k < targets.size(); ++k) total += Finish(*targets[k], sums[k]);
  return total;
}

bool HistogramModelFit::FitSeveralSamePoints(std::vector<HistogramTarget*>& targets, int maxIterations, double step,
                                             const Hooks& hooks, double& bestResidual) {
  if (!ChannelsValid()) return false;
  std::erase_if(targets, [](const HistogramTarget* t) { return t->BinCount() < 1 || t->Total() < 2; });
  if (targets.empty()) return false;
  return RunCycles(maxIterations, step, hooks, bestResidual, [&](bool pollEsc, bool& stopped) {
    std::function<bool()> esc;
    // Stays empty for the closing evaluation or without a key hook, which is why the callee tests
    // esc before calling it.
    if (pollEsc && hooks.pollKey) esc = [&hooks] { return hooks.pollKey() == kEsc; };
    return SameTraceResidual(targets, esc, stopped);
  });
}
