#include "editing/StepResponse.h"

#include <algorithm>
#include <cmath>

std::string FindStepSite(const Recording& recording, int entry, int rightGreen, StepSite& site) {
  site.segment = recording.FindStimSegment(entry, rightGreen);
  if (site.segment < 1) return kStepInFirstSegmentMessage;
  site.dV = recording.GetSegmentVoltage(site.segment, entry) - recording.GetSegmentVoltage(site.segment - 1, entry);
  if (std::fabs(site.dV) < 1e-10) return kNoVoltageStepMessage;
  int a = 0, z = 0;
  recording.GetSegmentRange(site.segment - 1, entry, &a, &z);
  const int len = z - a + 1;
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

CellCircuit CircuitFromStep(int method, double dV, double i0, double dI, double q, double tau, double fitStart) {
  CellCircuit c;
  if (method == 0) {
    c.Rs = dV / (q / tau + dI);
    c.Rm = q * c.Rs / (dI * tau);
    c.Cm = tau * (c.Rs + c.Rm) / (c.Rs * c.Rm);
  } else if (method == 1) {
    c.Rs = dV / (fitStart - i0);
    c.Rm = dV / dI - c.Rs;
    c.Cm = q * (c.Rs + c.Rm) * (c.Rs + c.Rm) / (dV * c.Rm * c.Rm);
  }
  return c;
}
