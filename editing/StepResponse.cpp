/*
 * Derives series resistance, membrane resistance and capacitance from the current after a voltage
 * step. The step is located first, with a baseline window before it; then the charge above the
 * steady current is summed, and CircuitFromStep turns charge, currents and fit values into the
 * circuit. Further functions test whether there is a response at all, find the transient's peak,
 * and word the notes for results that cannot be right. Currents are in A, voltages in V and times
 * in s, converted when a text is made.
 */
#include "editing/StepResponse.h"

#include <algorithm>
#include <cmath>

#include "core/util/NumberText.h"

std::string FindStepSite(const Recording& recording, int entry, int rightGreen, StepSite& site) {
  site.segment = recording.FindStimSegment(entry, rightGreen);
  // The first segment has no segment before it, hence no step and no baseline. On a refusal the
  // site is filled just as far as the work had got.
  if (site.segment < 1) return kStepInFirstSegmentMessage;
  site.dV = recording.GetSegmentVoltage(site.segment, entry) - recording.GetSegmentVoltage(site.segment - 1, entry);
  if (std::fabs(site.dV) < 1e-10) return kNoVoltageStepMessage;
  site.time = recording.GetSegmentStartTime(site.segment, entry);
  int a = 0, z = 0;
  recording.GetSegmentRange(site.segment, entry, &site.firstSample, &z);
  // z served as a dummy in the call above; here a and z become the range of the segment before the
  // step.
  recording.GetSegmentRange(site.segment - 1, entry, &a, &z);
  const int len = z - a + 1;
  // The baseline leaves out the first quarter and the last fifth, away from both edges: samples 0
  // to 99 become 25 to 79. A segment of up to 3 samples is used whole.
  if (len > 3) {
    a += len / 4;
    z -= len / 5;
  }
  site.baselineFirst = a;
  site.baselineLast = z;
  return {};
}

double TransientCharge(std::span<const std::int32_t> samples, double scale, double dt, int from, int to,
                       double steady) {
  const int n = static_cast<int>(samples.size());
  from = std::max(from, 0);
  to = std::min(to, n - 1);
  // The trapezoid rule needs two samples; a single one spans no time and gives no charge.
  if (to <= from) return 0.0;
  const auto above = [&](int i) {
    return static_cast<long double>(samples[static_cast<std::size_t>(i)]) * scale - steady;
  };
  // The trapezoid rule: a plain sum of the samples would count half a
  // sample of the transient's peak too much, 2.5 % of the charge of a
  // transient whose time constant is 20 samples.
  long double sum = 0.5L * (above(from) + above(to));
  for (int i = from + 1; i < to; ++i) sum += above(i);
  return static_cast<double>(dt * sum);
}

double StepCharge(std::span<const std::int32_t> samples, double scale, double dt, const StepSite& site,
                  double before, int last, double steady) {
  const int first = site.firstSample;
  // Without a sample at the step, or with a window that ends before it, there is no charge to
  // report.
  if (first < 0 || first >= static_cast<int>(samples.size()) || last < first) return 0.0;
  double charge = TransientCharge(samples, scale, dt, first, last, steady);
  // A filtered current leaves the level before the step only at the step:
  // a line from there to the first sample, not the fitted exponential,
  // which rises far above a filtered transient near the step.
  const double gap = std::clamp(first * dt - site.time, 0.0, dt);
  // Adds the area between the true step time and the first sample after it. For a step at 10.03 ms
  // and a first sample at 10.1 ms the gap is 0.07 ms; levels of -100 and 900 pA from the steady
  // current average 400 pA, which makes 0.028 pC.
  charge += gap * 0.5 * ((before - steady) + (samples[static_cast<std::size_t>(first)] * scale - steady));
  return charge;
}

// At t = origin this is constant + amplitude; one tau later about 37 % of the amplitude is left.
double FittedExponential::At(double t) const { return constant + amplitude * std::exp(-(t - origin) / tau); }

std::string NoStepResponseRefusal(std::span<const std::int32_t> samples, double scale, int start, double steady,
                                  double noiseSd, double dV, const std::string& startCursor) {
  // A transient is largest in its first samples; filtering may delay its
  // peak by a few.
  constexpr int kPeakSamples = 5;
  // Five standard deviations: noise alone reaches them once in millions.
  constexpr double kNoiseFactor = 5.0;
  const int n = static_cast<int>(samples.size());
  double change = 0.0;
  // Keeps the largest deviation with its sign, which the direction test below needs.
  for (int i = std::max(start, 0); i < std::min(start + kPeakSamples, n); ++i) {
    const double d = samples[static_cast<std::size_t>(i)] * scale - steady;
    if (std::fabs(d) > std::fabs(change)) change = d;
  }
  // The limit is at least one sample unit, so that a perfectly flat baseline with an SD of 0 does
  // not turn rounding into a response.
  const double noise = std::max(kNoiseFactor * noiseSd, std::fabs(scale));
  const std::string intro = "No step between the cursors: from the " + startCursor + " on, the current ";
  const auto pA = [](double a) { return ShortNumberText(a / 1e-12, 4) + " pA"; };
  if (std::fabs(change) <= noise)
    return intro + "differs from its mean between the red cursors by " + pA(std::fabs(change)) +
           ", within the noise there (SD " + pA(noiseSd) + ").";
  // The transient must lie on the side the voltage steps to: after a step up by 5 mV, a current
  // 200 pA below the steady mean is refused.
  if (change * dV < 0.0)
    return intro + "lies " + pA(std::fabs(change)) + (change < 0 ? " below" : " above") +
           " its mean between the red cursors, but the voltage steps " + (dV > 0 ? "up" : "down") + " by " +
           ShortNumberText(std::fabs(dV) / 1e-3, 4) + " mV.";
  return {};
}

int TransientPeak(std::span<const std::int32_t> samples, int from, int to, double dV) {
  const int n = static_cast<int>(samples.size());
  // Multiplying by the direction turns the search for a minimum after a downward step into one for
  // a maximum.
  const double direction = dV < 0 ? -1.0 : 1.0;
  int peak = -1;
  // The strict comparison keeps the earliest of equal samples. A window without samples leaves -1,
  // which callers must not use as an index.
  for (int i = std::max(from, 0); i <= std::min(to, n - 1); ++i)
    if (peak < 0 || direction * samples[static_cast<std::size_t>(i)] > direction * samples[static_cast<std::size_t>(peak)])
      peak = i;
  return peak;
}

namespace {

constexpr const char* kBeforePeakConsequence = ": Rs and Cm are not reliable; move the left green cursor past it.";
// Entries a note names, at most.
constexpr std::size_t kEntriesNamed = 10;

// "entry 3" or "entries 1, 2, .." (at most kEntriesNamed named).
std::string EntriesNamed(const std::vector<int>& entries) {
  std::string list;
  // Twelve entries are listed as the first ten followed by \", ..\".
  for (std::size_t i = 0; i < entries.size() && i < kEntriesNamed; ++i)
    list += (i == 0 ? "" : ", ") + std::to_string(entries[i]);
  if (entries.size() > kEntriesNamed) list += ", ..";
  return (entries.size() == 1 ? "entry " : "entries ") + list;
}

}  // namespace

std::string FitBeforePeakNote(int peakSample) {
  return "The fit starts before the transient's peak (sample " + std::to_string(peakSample) + ")" +
         kBeforePeakConsequence;
}

std::string FitBeforePeakNote(const std::vector<int>& entries) {
  return "The fit starts before the transient's peak in " + EntriesNamed(entries) + kBeforePeakConsequence;
}

std::string ImpossibleCircuitEntriesNote(const std::vector<int>& entries) {
  return "Rs, Cm or Rm is not possible (not a positive number) in " + EntriesNamed(entries) +
         ": the note above the results of each in the analysis pane says what it came from.";
}

CellCircuit CircuitFromStep(int method, double dV, double i0, double dI, double q, double tau, double fitStart) {
  CellCircuit c;
  // With dV = 10 mV, dI = 100 pA, Q = 0.81 pC and tau = 0.9 ms, Q / tau is 900 pA, so Rs = 10 mV /
  // 1 nA = 10 MOhm, Rm = 90 MOhm and Cm = 100 pF. Rs must be computed first, as the other two use
  // it.
  if (method == 0) {
    c.Rs = dV / (q / tau + dI);
    c.Rm = q * c.Rs / (dI * tau);
    c.Cm = tau * (c.Rs + c.Rm) / (c.Rs * c.Rm);
  } else if (method == 1) {
    // fitStart is the fitted current at the step, where Rs alone limits it. The figures above,
    // with fitStart 1 nA above i0, give the same circuit: 10 MOhm, 100 - 10 = 90 MOhm and 100 pF.
    // A dI of 0 yields values that are not finite, which ImpossibleCircuitNote reports.
    c.Rs = dV / (fitStart - i0);
    c.Rm = dV / dI - c.Rs;
    c.Cm = q * (c.Rs + c.Rm) * (c.Rs + c.Rm) / (dV * c.Rm * c.Rm);
  }
  return c;
}

namespace {

// Infinity, NaN, zero and negative values fail alike.
bool PositiveFinite(double value) { return std::isfinite(value) && value > 0.0; }

std::string CircuitSamples(int first, int last) {
  return "samples " + std::to_string(first) + " to " + std::to_string(last);
}

std::string CircuitPicoAmperes(double a) { return ShortNumberText(a / 1e-12, 6) + " pA"; }

}  // namespace

std::string ImpossibleCircuitNote(const CellCircuit& cell, const StepCircuitSources& from) {
  const struct {
    double value;
    std::string text;
  } figures[] = {{cell.Rs, "Rs = " + ShortNumberText(cell.Rs / 1e6, 6) + " MOhm"},
                 {cell.Cm, "Cm = " + ShortNumberText(cell.Cm / 1e-12, 6) + " pF"},
                 {cell.Rm, "Rm = " + ShortNumberText(cell.Rm / 1e6, 6) + " MOhm"}};
  std::vector<std::string> impossible;
  for (const auto& f : figures)
    if (!PositiveFinite(f.value)) impossible.push_back(f.text);
  if (impossible.empty()) return {};
  std::string note;
  // Joins the figures as a sentence does: \"a\", \"a and b\" or \"a, b and c\".
  for (std::size_t i = 0; i < impossible.size(); ++i)
    note += (i == 0 ? "" : i + 1 == impossible.size() ? " and " : ", ") + impossible[i];
  note += impossible.size() == 1 ? " is" : " are";
  note += " not possible: a cell's Rs, Cm and Rm are positive. ";

  const std::string step = "dV = " + ShortNumberText(from.dV / 1e-3, 6) + " mV, the step at sample " +
                           std::to_string(from.stepSample);
  const std::string before = CircuitPicoAmperes(from.i0) + ", the current before the step (" +
                             CircuitSamples(from.beforeFirst, from.beforeLast) + ")";
  // Ends in \"less \" on purpose: the first method continues with the full description of the
  // current before the step, the second with the short name Ib, which its text has introduced by
  // then.
  const std::string dI = "dI = " + CircuitPicoAmperes(from.steady - from.i0) +
                         ", the mean between the red cursors (" + CircuitSamples(from.redFirst, from.redLast) + "), " +
                         CircuitPicoAmperes(from.steady) + ", less ";
  const std::string charge = "Q = " + ShortNumberText(from.charge / 1e-12, 6) +
                             " pC, the charge from the step to sample " + std::to_string(from.chargeLast) +
                             " above that mean";
  const std::string green = "the fit between the green cursors (" + CircuitSamples(from.greenFirst, from.greenLast) + ")";
  // The formulas in these texts repeat those of CircuitFromStep, so a change to one must be made
  // in the other.
  if (from.method == 0)
    note += "The tau and integral method takes Rs = dV / (Q / tau + dI), Rm = Q Rs / (dI tau) and Cm = tau (Rs + "
            "Rm) / (Rs Rm), with " + step + "; tau = " + ShortNumberText(from.tau / 1e-3, 6) + " ms, from " + green +
            "; " + dI + before + "; " + charge + ".";
  else
    note += "The initial value and integral method takes Rs = dV / (I - Ib), Rm = dV / dI - Rs and Cm = Q (Rs + "
            "Rm)^2 / (dV Rm^2), with " + step + "; I = " + CircuitPicoAmperes(from.fitStart) + ", " + green +
            " at the step; Ib = " + before + "; " + dI + "Ib; " + charge + ".";
  return note + " Put the red cursors on the steady state after the step, and the green cursors on the "
                "transient's decay.";
}
