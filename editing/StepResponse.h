// Series resistance Rs, membrane capacitance Cm and membrane resistance Rm
// of a whole-cell recording (Rs in series with Rm parallel to Cm) from the
// current response to a voltage step: the charge of the transient above
// the steady state, the steady-state current change and a one-exponential
// fit of the transient (its time constant and its value at the start).
// The fit itself is the caller's (the document's exponential fit).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/recording/Recording.h"

inline constexpr const char* kStepInFirstSegmentMessage = "segment of green cursors is first segment ";
inline constexpr const char* kNoVoltageStepMessage = "Delta v = 0";

// Where the step of an entry is: the segment d that holds the right green
// cursor (d >= 1), the step into it, its time and its first sample (the
// first at or after that time), and the baseline window in segment d - 1
// (its middle part when it holds more than 3 samples).
struct StepSite {
  int segment = 0;
  double dV = 0.0;        // V
  double time = 0.0;      // s
  int firstSample = 0;
  int baselineFirst = 0;
  int baselineLast = 0;
};

// The message of a "Sorry" box, or empty with `site` filled.
std::string FindStepSite(const Recording& recording, int entry, int rightGreen, StepSite& site);

// The charge of the samples from..to (inside the trace) above `steady`: the
// trapezoid rule over sample x scale - steady, times dt; 0 for fewer than
// two samples.
double TransientCharge(std::span<const std::int32_t> samples, double scale, double dt, int from, int to,
                       double steady);

// The charge of the step's transient above `steady`, all of it from the
// samples, from the step's time to sample `last`: the trapezoid rule from
// the step's first sample on and, where the step falls between two
// samples, a straight line from the level before the step (`before`) at
// the step's time to that first sample. Wherever the cursors lie, the
// amplifier's filter keeps the transient's area in the samples, so no
// fitted curve stands in for any of them.
double StepCharge(std::span<const std::int32_t> samples, double scale, double dt, const StepSite& site,
                  double before, int last, double steady);

// constant + amplitude exp(-(t - origin) / tau), t in s: a fitted
// one-exponential curve whose first point lies at `origin`.
struct FittedExponential {
  double constant = 0.0;
  double amplitude = 0.0;
  double tau = 0.0;
  double origin = 0.0;

  double At(double t) const;
};

// The message of a "Sorry" box when the current from sample `start` on
// (the first few samples, where a capacitive transient is largest) shows no
// response to a step of dV: it differs from `steady` by no more than the
// noise `noiseSd` (at least one sample unit `scale`) allows, or it moves
// against the step. `startCursor` names the cursor at `start`. Empty when
// there is a step response.
std::string NoStepResponseRefusal(std::span<const std::int32_t> samples, double scale, int start, double steady,
                                  double noiseSd, double dV, const std::string& startCursor);

// The sample of the transient's peak: among samples from..to (limited to
// the trace), the one that lies farthest in the direction of the step of dV
// (the capacitive current flows with the step). -1 when none lies there.
int TransientPeak(std::span<const std::int32_t> samples, int from, int to, double dV);

// An exponential fitted from the rising edge of the transient (the
// amplifier's filter lets it rise for a few samples after the step) is not
// the cell's decay: the note that says so, given the peak's sample, for the
// results of one entry, and for those of several (entries numbered from 1).
std::string FitBeforePeakNote(int peakSample);
std::string FitBeforePeakNote(const std::vector<int>& entries);

struct CellCircuit {
  double Rs = 0.0;  // ohm
  double Cm = 0.0;  // F
  double Rm = 0.0;  // ohm
};

// Method 0 from tau and the charge, method 1 from the fitted start value
// and the charge; any other method gives zeros. i0: baseline before the
// step, dI: steady state minus baseline, q: charge, tau: s, fitStart: the
// fitted current at the start of integration (A). Divisions by zero follow
// floating-point rules.
CellCircuit CircuitFromStep(int method, double dV, double i0, double dI, double q, double tau, double fitStart);

// What a circuit of CircuitFromStep came from, and the samples (indexes of
// the entry) each figure was taken between.
struct StepCircuitSources {
  int method = 0;
  double dV = 0.0;        // V
  double i0 = 0.0;        // A: the current before the step
  double steady = 0.0;    // A: the mean between the red cursors
  double charge = 0.0;    // C
  double tau = 0.0;       // s
  double fitStart = 0.0;  // A: the fit at the step's time
  int stepSample = 0;     // the step's first sample
  int chargeLast = 0;     // the charge's last sample
  int beforeFirst = 0, beforeLast = 0;  // the current before the step
  int redFirst = 0, redLast = 0;        // the steady state
  int greenFirst = 0, greenLast = 0;    // the fit
};

// A cell's Rs, Cm and Rm are positive numbers. Empty where the circuit's
// are; otherwise the note that names each figure that is not (negative,
// 0, not finite), the method's formulas and each figure they took with
// the cursors it came from, and where the cursors belong.
std::string ImpossibleCircuitNote(const CellCircuit& cell, const StepCircuitSources& from);
// The note after a range whose entries (numbered from 1) gave such figures.
std::string ImpossibleCircuitEntriesNote(const std::vector<int>& entries);
