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
  long double sum = 0.0L;
  for (int i = from; i <= to; ++i)
    sum += static_cast<long double>(samples[static_cast<std::size_t>(i)]) * scale - steady;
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
