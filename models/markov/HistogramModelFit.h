// Fits of the kinetic model to measured amplitude histograms by
// simulation: for trial values of the model's flagged parameters, channel
// currents are simulated at the histogram's sample interval, filtered with
// the Gaussian filter the data went through and binned like the data; the
// average simulated histogram is compared with the measured one and a
// simplex varies the parameters.
//
//   HistogramTarget t;  t.min = -3;  t.binWidth = 0.1;  t.counts = ...;
//   HistogramModelFit fit(model, {.channels = 1, .repetitions = 4, .voltage = -60});
//   double best = 0;
//   fit.FitOne(t, 200, 0.2, hooks, best);       // best values left in the model
//
// The engine reads and writes only the target's values; the caller copies
// them from and back into the series' amplitude-histogram records.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Model;

// One measured histogram with its simulated counterpart.
struct HistogramTarget {
  double min = 0.0;       // lower edge of bin 0, pA
  double binWidth = 0.0;  // pA
  std::vector<std::int32_t> counts;
  double sampleInterval = 0.0;   // s
  double filterFrequency = 0.0;  // Hz: the Gaussian filter the data went through
  bool logFit = false;
  // Filled by every evaluation: the average simulated count of each bin,
  // truncated.
  std::vector<std::int32_t> simulatedCurve;

  int BinCount() const { return static_cast<int>(counts.size()); }
  // The measured total: the number of samples each simulation draws.
  long long Total() const;
};

struct HistogramSimulation {
  int channels = 1;
  int repetitions = 1;  // below 1 counts as 1
  double voltage = 0.0;  // mV
};

class HistogramModelFit {
 public:
  static constexpr double kNoBest = 1e300;

  struct Hooks {
    // The key held now (27 for Esc); unset: never stops.
    std::function<int()> pollKey;
    // The progress line of the several-series fits (the clipboard's text).
    std::function<void(const std::string&)> progress;
  };

  HistogramModelFit(Model& model, HistogramSimulation simulation);

  // One evaluation with the model as it is: simulated counts into the
  // target's simulatedCurve, and the sum of squared bin residuals. npts
  // samples per repetition, T1 the simulation's first duration (s), fcDt the
  // normalised cut-off (cut-off in Hz times the sample interval).
  double SimulatedHistogramResidual(HistogramTarget& target, double voltage, double t1, double fcDt, int npts);

  // "Fit Model": the simplex over the flagged parameters, until Esc or
  // maxIterations; the best values stay in the model. False after an
  // "Alert" box when the channel count is below 1, the histogram has fewer
  // than 2 counts or too many parameters are flagged.
  bool FitOne(HistogramTarget& target, int maxIterations, double step, const Hooks& hooks, double& bestResidual);
  // "Simulate several series": every target with its own samples and
  // filter; cycles restart from the best point until Esc (after one cycle
  // when maxIterations is below 2). The final evaluation leaves every
  // target's simulated curve at the best values.
  bool FitSeveral(std::vector<HistogramTarget*>& targets, int maxIterations, double step, const Hooks& hooks,
                  double& bestResidual);
  // "Sim several series - assume same # of points": one simulated trace per
  // repetition, as long as the largest total at the last target's sample
  // interval, filtered and binned for every target.
  bool FitSeveralSamePoints(std::vector<HistogramTarget*>& targets, int maxIterations, double step,
                            const Hooks& hooks, double& bestResidual);

  int Repetitions() const { return simulation_.repetitions < 1 ? 1 : simulation_.repetitions; }

 private:
  bool SimulateOnce(double dt, int npts, double voltage, double t1, int repetition);
  void Bin(const HistogramTarget& target, const double* values, int n, std::vector<long long>& sums) const;
  double Finish(HistogramTarget& target, const std::vector<long long>& sums) const;
  double SameTraceResidual(std::vector<HistogramTarget*>& targets, const std::function<bool()>& esc, bool& stopped);
  bool ChannelsValid() const;
  bool FreeParameters(std::vector<double>& x) const;
  void WriteParameters(const std::vector<double>& x);
  bool RunCycles(int maxIterations, double step, const Hooks& hooks, double& bestResidual,
                 const std::function<double(bool pollEsc, bool& stopped)>& evaluate);

  Model& model_;
  HistogramSimulation simulation_;
  std::vector<double> start_;
  std::vector<double> trace_;
  std::vector<double> filtered_;
};
