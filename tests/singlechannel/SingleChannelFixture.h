// Generated single-channel recordings for the engine tests.
#pragma once

#include <cstdint>
#include <vector>

#include "core/recording/Recording.h"

namespace singlechannel_test {

// One series of the given traces, `scale` A per sample unit, 0.1 ms sampling.
inline Recording MakeTraces(const std::vector<std::vector<std::int32_t>>& traces, double scale = 1e-12) {
  Recording r;
  r.AllocTables(static_cast<int>(traces.size()), 1);
  Series& s = r.GetSeries(0);
  s.firstEntry = 0;
  s.entryCount = static_cast<int>(traces.size());
  s.SampleTime = 1e-4;
  s.Gain = scale;
  for (int e = 0; e < static_cast<int>(traces.size()); ++e) {
    r.GetEntry(e).SetChannelData(0, traces[static_cast<std::size_t>(e)]);
    r.GetEntry(e).SetChannelScale(0, scale);
  }
  return r;
}

// Gives entry e an idealised trace starting at `start`.
inline void SetCurve(Recording& r, int e, int start, const std::vector<std::int32_t>& values) {
  FitCurve& c = r.GetFitCurve(e);
  c.present = 1;
  c.start = start;
  c.values = values;
}

}  // namespace singlechannel_test
