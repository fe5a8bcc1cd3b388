// Maximum-likelihood fit of the dwell times of one level with a mixture of
// one to four exponential densities, truncated to the observable range
// minDwell..maxDwell. The parameter set holds start values, fit flags and the
// tie of the second time constant to the first, for every level alike.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  // The negative log-likelihood of the dwells at the current parameters.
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
  // evaluation costs the number of distinct lengths, not of dwells.
  void SetDwells(const std::int32_t* dwells, int count);
  const std::vector<std::int32_t>& Lengths() const { return lengths_; }
  int DwellCount() const { return dwellCount_; }

 private:
  std::vector<std::int32_t> lengths_;  // ascending
  std::vector<double> counts_;
  int dwellCount_ = 0;
};

// The fit. iterationLimit evaluations after the start (a negative limit
// counts as 0); stop() is asked after every evaluation (the "s" key). The
// parameters end at the best point found. Returns the refusal text (shown
// in the alert box) or an empty text when the fit ran.
std::string DwellTimeFit(DwellTimeFitParams& params, double sampleInterval, int dwellCount,
                         const std::int32_t* dwells, int minDwell, int maxDwell, int iterationLimit, double step,
                         const std::function<bool()>& stop = {});
