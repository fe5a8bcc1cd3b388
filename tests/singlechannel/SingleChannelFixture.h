// Generated single-channel recordings for the engine tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/recording/Recording.h"
#include "core/settings/VudSettings.h"
#include "fitting/FitLoop.h"
#include "singlechannel/DwellTimeFit.h"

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

// A fit loop without keys, STOP or texts.
inline FitLoopIo QuietIo(VudSettings& settings) {
  FitLoopIo io;
  io.settings = &settings;
  io.pollKey = [] { return 0; };
  io.stopPressed = [] { return false; };
  io.showText = [](int, int, const std::string&) {};
  return io;
}

// Two exponentials from the time constants tau1 and tau2 (ms), both free,
// the first amplitude free and the second the rest.
inline DwellTimeFitParams TwoExponentialStart(double tau1, double tau2) {
  DwellTimeFitParams p;
  p.expCount = 2;
  p.taus = {tau1, tau2};
  p.amplitudes = {0.5, 0.5};
  p.fitTau = {1, 1};
  p.fitAmplitude = {1, 0};
  return p;
}

}  // namespace singlechannel_test
