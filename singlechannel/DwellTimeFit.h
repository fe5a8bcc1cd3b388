// Maximum-likelihood fit of the dwell times of one level with a mixture of
// one to four exponentials, truncated to the observable range
// minDwell..maxDwell. Dwells are whole samples: a dwell of k samples is an
// exponential dwell that ended within sample k, so each component gives it
// the probability of that sample, (1 - q) q^(k-1) with q = exp(-dt / tau)
// (the integral of the density over the sample). The mixture is
// normalised over the lengths that can be observed, minDwell..maxDwell:
//   P(k) = sum a_i (1 - q_i) q_i^(k-1) / sum a_i (q_i^(minDwell-1) - q_i^maxDwell),
// and only the dwells of that range count; the fit says how many longer
// ones it left out.
// Each dwell's P(k) is at most 1, so the likelihood is bounded for every
// tau: a component far shorter than a sample cannot make it grow without
// bound, as a density evaluated at whole samples would. The amplitudes a_i
// are the shares of the components among all dwells, as the page's curve
// sum a_i exp(-t / tau_i) (the fraction of dwells longer than t) reads them.
// The parameter set holds start values, fit flags and the tie of the second
// time constant to the first, for every level alike.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fitting/FitEnd.h"

class DwellTimeFitParams {
 public:
  static constexpr int kSlots = 10;
  static constexpr int kMaxFree = 50;

  DwellTimeFitParams();

  // Makes the amplitudes sum to 1: the free ones (fit flag set, or the last
  // one) share what the fixed ones leave.
  void NormaliseAmplitudes();
  // Normalises, then writes the free parameters into `free`; their number.
  int Pack();
  // Reads `free` back (tau2 follows tau1 when linked); the last amplitude
  // becomes 1 minus the others.
  void Unpack();
  // The negative log-likelihood of the dwells of minDwell..maxDwell samples
  // at the current parameters; 1e300 for a tau <= 0, a negative amplitude or
  // a mixture that gives a dwell no probability.
  double NegLogLikelihood() const;

  std::array<double, kSlots> taus;        // ms
  std::array<double, kSlots> amplitudes;  // relative
  std::array<int, kSlots> fitTau{};
  std::array<int, kSlots> fitAmplitude{};
  int linkTau2 = 0;  // tau2 = tauRatio * tau1
  double tauRatio = 1.0;
  int minDwell = 0;           // samples
  int maxDwell = 2000000000;  // samples
  int expCount = 1;
  int freeCount = 0;
  double sampleInterval = 0.0;  // s
  std::array<double, kMaxFree> free{};
  std::array<double, kMaxFree> best{};
  double value = 0.0;

  // The dwells of the running fit, kept as their distinct lengths with the
  // number of dwells of each length (dwells are whole samples), so that an
  // evaluation costs the number of distinct lengths, not of dwells. The
  // grouping takes time linear in the number of dwells.
  void SetDwells(const std::int32_t* dwells, int count);
  // Dwells of the running fit longer than `length` samples.
  int CountLongerThan(int length) const;
  const std::vector<std::int32_t>& Lengths() const { return lengths_; }
  int DwellCount() const { return dwellCount_; }

 private:
  void GroupDwells(const std::int32_t* dwells, int count);

  std::vector<std::int32_t> lengths_;  // ascending
  std::vector<double> counts_;
  // Running sums before each length: of the counts and of (length - 1)
  // times the count, so that an evaluation takes those of its range at once.
  std::vector<double> countsBefore_{0.0};
  std::vector<double> samplesBefore_{0.0};
  int dwellCount_ = 0;
};

struct DwellFitOutcome {
  // Why the fit did not run (shown in the alert box); empty when it ran.
  std::string refusal;
  FitEnd end = FitEnd::Converged;
  // Dwells longer than maxDwell, which the fit leaves out.
  int leftOut = 0;
};

// The fit. At most iterationLimit evaluations after the start (a negative
// limit counts as 0); it ends earlier when the simplex has converged.
// stop() (the fit command's stop check: STOP or s) is asked after every
// evaluation and between the evaluations that judge the end point; true
// ends the fit, Stopped, at the best point so far. progress() receives the
// evaluation at which the likelihood last rose. The parameters end at the
// best point found.
DwellFitOutcome DwellTimeFit(DwellTimeFitParams& params, double sampleInterval, int dwellCount,
                             const std::int32_t* dwells, int minDwell, int maxDwell, int iterationLimit, double step,
                             const std::function<bool()>& stop = {},
                             const std::function<void(const std::string& evaluation)>& progress = {});

// What the page says instead of a time constant, or empty when it is a
// result: a component shorter than one sample, without weight, or with the
// time constant of an earlier one. taus in samples.
std::string DwellComponentNote(int k, const double* taus, const double* amplitudes);
