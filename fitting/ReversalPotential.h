// The reversal potential of one sweep of a staircase or family of voltage
// steps: one mean current per stimulus segment (over about the last two
// thirds of it), the (voltage, current) points ordered by voltage, equal
// voltages merged, and the zero crossing interpolated, or extrapolated from
// the two points nearest to zero current when the current does not change
// sign.
#pragma once

#include <string>
#include <vector>

class Recording;

struct ReversalEstimate {
  // mV; 0 when no estimate was possible.
  double value = 0.0;
  // Why there is none: "found a trace with too few points" or "too few
  // segments with different voltage"; empty for an estimate.
  std::string message;
};

// The segment voltages (mV) and mean currents (physical units, stored
// samples without the leak trace) of entry e's current channel. A segment
// of at most one sample, or whose averaging window would reach past the
// entry's last sample, gives no point.
void SegmentMeanCurrents(const Recording& recording, int e, int channel, std::vector<double>& voltages,
                         std::vector<double>& currents);

// The estimate from the points (voltages in mV).
ReversalEstimate EstimateReversal(std::vector<double> voltages, std::vector<double> currents);

ReversalEstimate ReversalPotentialOfEntry(const Recording& recording, int e, int channel);
