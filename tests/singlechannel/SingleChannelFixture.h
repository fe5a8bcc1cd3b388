// Generated single-channel recordings for the engine tests.
#pragma once

#include <array>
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

// A patch of four independent identical channels, 0.01 pA per sample unit:
// at every sample each channel is open with probability 0.25 and carries
// -2 pA, and noise of SD 0.5 pA is added (the sum of 12 uniform draws less
// their mean, nearly Gaussian). Integer arithmetic throughout, so that
// tests/data/singlechannel/four_channel_reference.py draws the same samples.
class FourChannelDraws {
 public:
  // 16 uniform bits: the top of a 64-bit linear congruential generator.
  std::uint32_t Uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 48);
  }
  std::int32_t Sample() {
    int open = 0;
    for (int c = 0; c < 4; ++c) open += Uniform() < 16384 ? 1 : 0;
    ++occupancy[static_cast<std::size_t>(open)];
    long long sum = 0;
    for (int j = 0; j < 12; ++j) sum += Uniform();
    // SD 0.5 pA = 50 units, rounded down (a cut toward zero would put
    // twice the mass on 0).
    const long long noise = ((sum - 6 * 65536LL) * 50) >> 16;
    return static_cast<std::int32_t>(-200 * open + noise);
  }

  // Samples drawn with k channels open.
  std::array<int, 5> occupancy{};

 private:
  std::uint64_t state_ = 83;
};

inline std::vector<std::int32_t> FourChannelPatch(int count = 100000) {
  FourChannelDraws draws;
  std::vector<std::int32_t> samples(static_cast<std::size_t>(count));
  for (auto& s : samples) s = draws.Sample();
  return samples;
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
